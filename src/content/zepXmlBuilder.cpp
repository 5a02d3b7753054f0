// The XML text writer.
#include "content/zepXmlBuilder.h"

#include <cstring>

#include "encodings/zepUtf.h"

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>";
constexpr char kAttributeEquals[] = " = '";

// The length of character data: a negative length reaches up to the first
// NUL; no text is empty.
size_t TextLength(const char* text, int32_t length) {
  if (text == nullptr) return 0;
  if (length < 0) return std::strlen(text);
  return static_cast<size_t>(length);
}

}  // namespace

void zepXmlBuilder::NarrowText(const OLECHAR* text, uint32_t length, std::string& narrow) {
  // At most four bytes per unit, and the terminator that the conversion
  // always writes.
  narrow.resize(static_cast<size_t>(length) * 4 + 1);
  const uint32_t written = zepUtf::Utf16ToUtf8(text, length, &narrow[0], static_cast<uint32_t>(narrow.size()));
  narrow.resize(written - 1);
}

void zepXmlBuilder::WritePiece(const char* text, size_t length) {
  if (text != scratch.data()) scratch.assign(text, length);
  // The validating copy runs in place: its output is always a prefix of its
  // input, which ends at the first NUL or refused sequence.
  const uint32_t count = scratch.size() < UINT32_MAX ? static_cast<uint32_t>(scratch.size()) : UINT32_MAX - 1;
  scratch.push_back('\0');
  const uint32_t written = zepUtf::CopyValidUtf8(scratch.data(), count, &scratch[0], count + 1);
  stream.write(scratch.data(), static_cast<std::streamsize>(written - 1));
}

void zepXmlBuilder::WriteName(const char* name) {
  if (name == nullptr) return;
  WritePiece(name, std::strlen(name));
}

void zepXmlBuilder::WriteEscaped(const char* text, size_t length) {
  scratch.clear();
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        scratch.append("&quot;");
        break;
      case '&':
        scratch.append("&amp;");
        break;
      case '\'':
        scratch.append("&apos;");
        break;
      case '<':
        scratch.append("&lt;");
        break;
      case '>':
        scratch.append("&gt;");
        break;
      default:
        scratch.push_back(c);
        break;
    }
  }
  WritePiece(scratch.data(), scratch.size());
}

void zepXmlBuilder::EndLine() {
  WriteLiteral("\n", 1);
  stream.flush();
}

void zepXmlBuilder::StartDocument() {
  WriteLiteral(kDeclaration, sizeof kDeclaration - 1);
  EndLine();
}

void zepXmlBuilder::EndDocument() { stream.flush(); }

void zepXmlBuilder::EndAttributes() {
  WriteLiteral(">", 1);
  EndLine();
}

void zepXmlBuilder::OnStartElement(const char* /*uri*/, const char* localName, const char* /*qName*/) {
  WriteLiteral("<", 1);
  WriteName(localName);
}

void zepXmlBuilder::OnAttribute(const char* name, const char* value) {
  WriteLiteral(" ", 1);
  WriteName(name);
  WriteLiteral(kAttributeEquals, sizeof kAttributeEquals - 1);
  if (value != nullptr) WriteEscaped(value, std::strlen(value));
  WriteLiteral("'", 1);
}

void zepXmlBuilder::OnCharacters(const char* text, int32_t start, int32_t length) {
  const char* from = text != nullptr ? text + start : nullptr;
  const size_t count = TextLength(from, length);
  if (count == 0) return;
  WriteEscaped(from, count);
}

void zepXmlBuilder::OnIgnorableWhitespace(const char* text, int32_t start, int32_t length) {
  const char* from = text != nullptr ? text + start : nullptr;
  const size_t count = TextLength(from, length);
  if (count == 0) return;
  WritePiece(from, count);
}

void zepXmlBuilder::OnEndElement(const char* /*uri*/, const char* localName, const char* /*qName*/) {
  WriteLiteral("</", 2);
  WriteName(localName);
  WriteLiteral(">", 1);
  EndLine();
}
