// The conversions of the content-handler adapters between narrow and 16-bit
// event arguments.
#include "content/zepContentHandler.h"

#include <cstring>

#include "strings/zepStringUtility.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"

namespace {

// The 16-bit copy of a narrow name or value, each byte widened to the unit of
// the same value; null stays null. Freed when the event has been handled,
// also when the handler throws.
class WideArgument {
 public:
  explicit WideArgument(const char* text) {
    if (text != nullptr) string = text;
  }
  operator BSTR() const { return string.m_str; }

 private:
  weltUnicodeString string;
};

// The count of a character-data argument: a negative length reaches up to
// the first NUL of the text from its start.
uint32_t NarrowCount(const char* from, int32_t length) {
  if (from == nullptr) return 0;
  if (length < 0) return static_cast<uint32_t>(std::strlen(from));
  return static_cast<uint32_t>(length);
}

uint32_t WideCount(const OLECHAR* from, int32_t length) {
  if (from == nullptr) return 0;
  if (length < 0) return weltUnicodeString::StringLength(from);
  return static_cast<uint32_t>(length);
}

}  // namespace

// zepBSTRContentHandler: narrow entry points.

void zepBSTRContentHandler::Characters(const char* text, int32_t start, int32_t length) {
  const char* from = text != nullptr ? text + start : nullptr;
  const uint32_t count = NarrowCount(from, length);
  weltUnicodeString data;
  zepStringUtility::CToBstr(&data, from, count);
  OnCharacters(data.m_str, 0, static_cast<int32_t>(count));
}

void zepBSTRContentHandler::IgnorableWhitespace(const char* text, int32_t start, int32_t length) {
  const char* from = text != nullptr ? text + start : nullptr;
  const uint32_t count = NarrowCount(from, length);
  weltUnicodeString data;
  zepStringUtility::CToBstr(&data, from, count);
  OnIgnorableWhitespace(data.m_str, 0, static_cast<int32_t>(count));
}

void zepBSTRContentHandler::EndElement(const char* uri, const char* localName, const char* qName) {
  OnEndElement(WideArgument(uri), WideArgument(localName), WideArgument(qName));
}

void zepBSTRContentHandler::EndPrefixMapping(const char* prefix) { OnEndPrefixMapping(WideArgument(prefix)); }

void zepBSTRContentHandler::NotationDecl(const char* name, const char* publicId, const char* systemId) {
  OnNotationDecl(WideArgument(name), WideArgument(publicId), WideArgument(systemId));
}

void zepBSTRContentHandler::ProcessingInstruction(const char* target, const char* data) {
  OnProcessingInstruction(WideArgument(target), WideArgument(data));
}

void zepBSTRContentHandler::SkippedEntity(const char* name) { OnSkippedEntity(WideArgument(name)); }

void zepBSTRContentHandler::StartElement(const char* uri, const char* localName, const char* qName) {
  OnStartElement(WideArgument(uri), WideArgument(localName), WideArgument(qName));
}

void zepBSTRContentHandler::Attribute(const char* name, const char* value) {
  OnAttribute(WideArgument(name), WideArgument(value));
}

void zepBSTRContentHandler::StartPrefixMapping(const char* prefix, const char* uri) {
  OnStartPrefixMapping(WideArgument(prefix), WideArgument(uri));
}

void zepBSTRContentHandler::UnparsedEntityDecl(const char* name, const char* publicId, const char* systemId,
                                               const char* notationName) {
  OnUnparsedEntityDecl(WideArgument(name), WideArgument(publicId), WideArgument(systemId),
                       WideArgument(notationName));
}

// zepCharacterContentHandler: 16-bit entry points.

void zepCharacterContentHandler::NarrowText(const OLECHAR* text, uint32_t length, std::string& narrow) {
  narrow.resize(length);
  for (uint32_t i = 0; i < length; ++i) narrow[i] = static_cast<char>(text[i] & 0xFF);
}

const char* zepCharacterContentHandler::Narrow(BSTR text, std::string& storage, bool keepNull) {
  if (text == nullptr) {
    storage.clear();
    return keepNull ? nullptr : storage.c_str();
  }
  NarrowText(text, SysStringLen(text), storage);
  return storage.c_str();
}

void zepCharacterContentHandler::NarrowCharacters(BSTR text, int32_t start, int32_t length, std::string& storage) {
  const OLECHAR* from = text != nullptr ? text + start : nullptr;
  const uint32_t count = WideCount(from, length);
  if (count == 0) {
    storage.clear();
    return;
  }
  NarrowText(from, count, storage);
}

void zepCharacterContentHandler::Characters(BSTR text, int32_t start, int32_t length) {
  std::string data;
  NarrowCharacters(text, start, length, data);
  OnCharacters(data.c_str(), 0, static_cast<int32_t>(data.size()));
}

void zepCharacterContentHandler::IgnorableWhitespace(BSTR text, int32_t start, int32_t length) {
  std::string data;
  NarrowCharacters(text, start, length, data);
  OnIgnorableWhitespace(data.c_str(), 0, static_cast<int32_t>(data.size()));
}

void zepCharacterContentHandler::EndElement(BSTR uri, BSTR localName, BSTR qName) {
  std::string u, l, q;
  OnEndElement(Narrow(uri, u, true), Narrow(localName, l, false), Narrow(qName, q, true));
}

void zepCharacterContentHandler::EndPrefixMapping(BSTR prefix) {
  std::string p;
  OnEndPrefixMapping(Narrow(prefix, p, false));
}

void zepCharacterContentHandler::NotationDecl(BSTR name, BSTR publicId, BSTR systemId) {
  std::string n, p, s;
  OnNotationDecl(Narrow(name, n, false), Narrow(publicId, p, false), Narrow(systemId, s, false));
}

void zepCharacterContentHandler::ProcessingInstruction(BSTR target, BSTR data) {
  std::string t, d;
  OnProcessingInstruction(Narrow(target, t, false), Narrow(data, d, false));
}

void zepCharacterContentHandler::SkippedEntity(BSTR name) {
  std::string n;
  OnSkippedEntity(Narrow(name, n, false));
}

void zepCharacterContentHandler::StartElement(BSTR uri, BSTR localName, BSTR qName) {
  std::string u, l, q;
  OnStartElement(Narrow(uri, u, true), Narrow(localName, l, false), Narrow(qName, q, true));
}

void zepCharacterContentHandler::Attribute(BSTR name, BSTR value) {
  std::string n, v;
  OnAttribute(Narrow(name, n, false), Narrow(value, v, false));
}

void zepCharacterContentHandler::StartPrefixMapping(BSTR prefix, BSTR uri) {
  std::string p, u;
  OnStartPrefixMapping(Narrow(prefix, p, false), Narrow(uri, u, false));
}

void zepCharacterContentHandler::UnparsedEntityDecl(BSTR name, BSTR publicId, BSTR systemId, BSTR notationName) {
  std::string n, p, s, t;
  OnUnparsedEntityDecl(Narrow(name, n, false), Narrow(publicId, p, false), Narrow(systemId, s, false),
                       Narrow(notationName, t, false));
}
