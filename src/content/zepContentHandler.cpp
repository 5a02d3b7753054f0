// The conversions of the content-handler adapters between narrow and 16-bit
// event arguments.
#include "content/zepContentHandler.h"

#include <cstring>
#include <memory>
#include <new>

#include "encodings/zepUtf.h"
#include "strings/zepStringUtility.h"
#include "strings/zepText.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"

namespace {

// The 16-bit form of a narrow argument, decoded from UTF-8 (expat hands its
// text on as UTF-8) by zepUtf::DecodeUtf8. Null stays null. The string
// lives only while the event is handled, so short ones use storage on the
// stack instead of an allocation per argument; its count stands before the
// text as in every BSTR, for consumers that ask for it.
class DecodedArgument {
 public:
  // Without a count, the text runs up to its first NUL.
  explicit DecodedArgument(const char* text) {
    if (text != nullptr) Decode(text, static_cast<uint32_t>(std::strlen(text)));
  }
  // A null text or a zero count leaves the string null and its length 0, so empty character data
  // reaches handlers as null.
  DecodedArgument(const char* text, uint32_t count) {
    if (text != nullptr && count > 0) Decode(text, count);
  }
  // Copies are deleted because string can point into this object's own inlineBlock.
  DecodedArgument(const DecodedArgument&) = delete;
  DecodedArgument& operator=(const DecodedArgument&) = delete;

  // The BSTR is valid only while this object lives.
  operator BSTR() const { return string; }
  uint32_t Length() const { return length; }

 private:
  static constexpr uint32_t kInlineUnits = 256;

  void Decode(const char* text, uint32_t count) {
    uint32_t* block = inlineBlock;
    // Never more units than bytes: the count, the units and the 0 unit.
    if (count > kInlineUnits) {
      if (count > weltUnicodeString::kMaxLength) ZEP_THROW(zepOutOfMemoryException, "*pbstrToBstr != NULL");
      // Eight-byte-per-unit maths: a count of 5 gives 1 + 2 + 1 = 4 uint32_t, which is 4 bytes for
      // the count and 12 bytes for up to 5 units plus the 0 unit.
      heapBlock.reset(new (std::nothrow) uint32_t[1 + count / 2 + 1]);
      if (!heapBlock) ZEP_THROW(zepOutOfMemoryException, "*pbstrToBstr != NULL");
      block = heapBlock.get();
    }
    string = reinterpret_cast<BSTR>(block + 1);
    // DecodeUtf8 returns the number of units written, which can be fewer than count; three bytes
    // of one three-byte sequence give 1 unit.
    length = zepUtf::DecodeUtf8(text, count, string);
    string[length] = 0;
    // The count word gets the decoded unit count, written only after decoding.
    block[0] = length;
  }

  BSTR string = nullptr;
  uint32_t length = 0;
  uint32_t inlineBlock[1 + kInlineUnits / 2 + 1];
  // heapBlock owns storage only for texts longer than kInlineUnits bytes; otherwise it stays
  // empty.
  std::unique_ptr<uint32_t[]> heapBlock;
};

// The count of a character-data argument: a negative length reaches up to
// the first NUL of the text from its start.
uint32_t NarrowCount(const char* from, int32_t length) {
  if (from == nullptr) return 0;
  // start has already been applied, so strlen counts from the offset position.
  if (length < 0) return static_cast<uint32_t>(std::strlen(from));
  return static_cast<uint32_t>(length);
}

// Works like NarrowCount for 16-bit text: a negative length reaches to the first 0 unit.
uint32_t WideCount(const OLECHAR* from, int32_t length) {
  if (from == nullptr) return 0;
  if (length < 0) return weltUnicodeString::StringLength(from);
  return static_cast<uint32_t>(length);
}

}  // namespace

// zepBSTRContentHandler: narrow entry points.

void zepBSTRContentHandler::Characters(const char* text, int32_t start, int32_t length) {
  // start is added only to a non-null text, so a null text stays null with a count of 0.
  const char* from = text != nullptr ? text + start : nullptr;
  const DecodedArgument data(from, NarrowCount(from, length));
  // Handlers get start 0 and the length in decoded units, which can differ from the byte length
  // they were given.
  OnCharacters(data, 0, static_cast<int32_t>(data.Length()));
}

void zepBSTRContentHandler::IgnorableWhitespace(const char* text, int32_t start, int32_t length) {
  const char* from = text != nullptr ? text + start : nullptr;
  const DecodedArgument data(from, NarrowCount(from, length));
  OnIgnorableWhitespace(data, 0, static_cast<int32_t>(data.Length()));
}

void zepBSTRContentHandler::EndElement(const char* uri, const char* localName, const char* qName) {
  // The temporaries live until the end of the full expression, so their BSTRs stay valid for the
  // whole call.
  OnEndElement(DecodedArgument(uri), DecodedArgument(localName), DecodedArgument(qName));
}

void zepBSTRContentHandler::EndPrefixMapping(const char* prefix) { OnEndPrefixMapping(DecodedArgument(prefix)); }

void zepBSTRContentHandler::NotationDecl(const char* name, const char* publicId, const char* systemId) {
  OnNotationDecl(DecodedArgument(name), DecodedArgument(publicId), DecodedArgument(systemId));
}

void zepBSTRContentHandler::ProcessingInstruction(const char* target, const char* data) {
  OnProcessingInstruction(DecodedArgument(target), DecodedArgument(data));
}

void zepBSTRContentHandler::SkippedEntity(const char* name) { OnSkippedEntity(DecodedArgument(name)); }

void zepBSTRContentHandler::StartElement(const char* uri, const char* localName, const char* qName) {
  OnStartElement(DecodedArgument(uri), DecodedArgument(localName), DecodedArgument(qName));
}

void zepBSTRContentHandler::Attribute(const char* name, const char* value) {
  OnAttribute(DecodedArgument(name), DecodedArgument(value));
}

void zepBSTRContentHandler::StartPrefixMapping(const char* prefix, const char* uri) {
  OnStartPrefixMapping(DecodedArgument(prefix), DecodedArgument(uri));
}

void zepBSTRContentHandler::UnparsedEntityDecl(const char* name, const char* publicId, const char* systemId,
                                               const char* notationName) {
  OnUnparsedEntityDecl(DecodedArgument(name), DecodedArgument(publicId), DecodedArgument(systemId),
                       DecodedArgument(notationName));
}

// zepCharacterContentHandler: 16-bit entry points.

void zepCharacterContentHandler::NarrowText(const OLECHAR* text, uint32_t length, std::string& narrow) {
  // This path does not decode UTF-8; narrow becomes whatever zepText::LowBytes makes of the units.
  narrow = zepText::LowBytes(std::u16string_view(text, length));
}

// For a null text, keepNull picks between a null pointer and an empty string; either way the
// result lives as long as storage.
const char* zepCharacterContentHandler::Narrow(BSTR text, std::string& storage, bool keepNull) {
  if (text == nullptr) {
    storage.clear();
    return keepNull ? nullptr : storage.c_str();
  }
  // SysStringLen takes the length from the BSTR itself, so embedded 0 units are kept.
  NarrowText(text, SysStringLen(text), storage);
  return storage.c_str();
}

void zepCharacterContentHandler::NarrowCharacters(BSTR text, int32_t start, int32_t length, std::string& storage) {
  const OLECHAR* from = text != nullptr ? text + start : nullptr;
  const uint32_t count = WideCount(from, length);
  // An empty or null range gives an empty string rather than null.
  if (count == 0) {
    storage.clear();
    return;
  }
  NarrowText(from, count, storage);
}

void zepCharacterContentHandler::Characters(BSTR text, int32_t start, int32_t length) {
  std::string data;
  NarrowCharacters(text, start, length, data);
  // Handlers always get a non-null pointer here, with a length of 0 for empty text.
  OnCharacters(data.c_str(), 0, static_cast<int32_t>(data.size()));
}

void zepCharacterContentHandler::IgnorableWhitespace(BSTR text, int32_t start, int32_t length) {
  std::string data;
  NarrowCharacters(text, start, length, data);
  OnIgnorableWhitespace(data.c_str(), 0, static_cast<int32_t>(data.size()));
}

void zepCharacterContentHandler::EndElement(BSTR uri, BSTR localName, BSTR qName) {
  std::string u, l, q;
  // The uri and qName arguments may reach the handler as null, while localName becomes "" at
  // worst; u, l and q outlive the call, so the pointers stay valid.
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
