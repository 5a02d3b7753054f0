// The one escape of configuration-database text in answers that can be
// written back.
#include "common/radStoredText.h"

#include <cstring>

#include "common/radProviderTextDetail.h"
#include "common/radProviderUtility.h"
#include "encodings/zepHex.h"
#include "strings/zepText.h"

namespace radProviderUtility {

namespace {

bool IsLineSpace(unsigned char byte) { return byte == '\t' || byte == '\n' || byte == '\r'; }

// Whether the "&" at text[at] begins a named entity or a "&#x" reference of
// two hexadecimal digits, either of which UnescapeXml would decode. The
// escape writes every other byte unchanged or as a reference that begins
// with "&" itself, so what follows the "&" in the stored text is what
// UnescapeXml sees behind it.
bool StartsDecodedReference(const std::string& text, size_t at) {
  for (const std::string* entity : {&XmlNames::strLtEntity, &XmlNames::strGtEntity, &XmlNames::strQuotEntity,
                                    &XmlNames::strAposEntity, &XmlNames::strAmpEntity}) {
    if (text.compare(at, entity->size(), *entity) == 0) return true;
  }
  unsigned char byte = 0;
  return text.size() - at >= 6 && text.compare(at, 3, "&#x") == 0 && text[at + 5] == ';' &&
         detail::HexPairToByte(text[at + 3], text[at + 4], &byte);
}

void AppendReference(std::string& text, unsigned char byte) {
  text += "&#x";
  zepHex::AppendByte(text, byte, zepHex::Letters::upper);
  text += ';';
}

// The text that UnescapeXml turns back into exactly these bytes, in which
// every byte that stays as it is is one that XML can carry: the other
// control characters, the bytes that are no character of the text, and an
// "&" that begins a decoded reference become "&#x" references. Tab, line
// feed and carriage return stay when keepWhitespace is set; every byte from
// 0x80 up stays when the text is 8-bit.
void EscapeStoredText(std::string& text, bool keepWhitespace, bool eightBit) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  const auto kept = [&](size_t at) {
    const unsigned char byte = bytes[at];
    if (byte == '&') return !StartsDecodedReference(text, at);
    return (byte >= 0x20 && byte < 0x80) || (eightBit && byte >= 0x80) || (keepWhitespace && IsLineSpace(byte));
  };
  // Most database texts are plain ASCII and come back untouched.
  size_t at = 0;
  while (at < size && kept(at)) ++at;
  if (at == size) return;
  // Built anew rather than replaced in place, so a text of many escapes
  // costs its length, not its length squared.
  std::string escaped;
  escaped.reserve(size + size / 2);
  escaped.append(text, 0, at);
  while (at < size) {
    if (kept(at)) {
      escaped += text[at];
      ++at;
      continue;
    }
    const size_t length = bytes[at] >= 0x80 ? detail::XmlCharacterLength(bytes, at, size) : 0;
    if (length != 0) {
      escaped.append(text, at, length);
      at += length;
      continue;
    }
    AppendReference(escaped, bytes[at]);
    ++at;
  }
  text.swap(escaped);
}

// Printable ASCII without markup characters, as most database texts are:
// the escape leaves it as it is.
bool IsPlainText(const std::string& text) {
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x80 || byte == '&' || byte == '<' || byte == '>' || byte == '"' || byte == '\'')
      return false;
  }
  return true;
}

}  // namespace

void EscapeStoredXml(std::string& text) {
  if (IsPlainText(text)) return;
  EscapeStoredText(text, true, false);
  EscapeXml(text);
  if (text.find_first_of("\t\n\r") == std::string::npos) return;
  std::string referenced;
  referenced.reserve(text.size() + 8);
  for (const char ch : text) {
    switch (ch) {
      case '\t': referenced += "&#9;"; break;
      case '\n': referenced += "&#10;"; break;
      case '\r': referenced += "&#13;"; break;
      default: referenced += ch; break;
    }
  }
  text.swap(referenced);
}

std::string StoredEightBitText(const char* text, size_t count) {
  std::string escaped = text != nullptr ? std::string(text, count) : std::string();
  EscapeStoredText(escaped, false, true);
  // Each byte is the character of its number; the escape left no NUL that
  // would end the conversion.
  return zepText::Utf8(zepText::ByteUnits(escaped));
}

}  // namespace radProviderUtility
