// The conversions of the content-handler adapters between narrow and 16-bit
// event arguments.
#include "content/zepContentHandler.h"

#include <cstring>
#include <memory>
#include <new>

#include "strings/zepStringUtility.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"

namespace {

// The 16-bit form of a narrow argument, decoded from UTF-8 (expat hands its
// text on as UTF-8): a well-formed sequence becomes its character (a pair of
// surrogates above U+FFFF), and a byte that begins none is widened to the
// unit of the same value, as it always was. Null stays null. The string
// lives only while the event is handled, so short ones use storage on the
// stack instead of an allocation per argument; its count stands before the
// text as in every BSTR, for consumers that ask for it.
class DecodedArgument {
 public:
  explicit DecodedArgument(const char* text) {
    if (text != nullptr) Decode(text, static_cast<uint32_t>(std::strlen(text)));
  }
  DecodedArgument(const char* text, uint32_t count) {
    if (text != nullptr && count > 0) Decode(text, count);
  }
  DecodedArgument(const DecodedArgument&) = delete;
  DecodedArgument& operator=(const DecodedArgument&) = delete;

  operator BSTR() const { return string; }
  uint32_t Length() const { return length; }

 private:
  static constexpr uint32_t kInlineUnits = 256;

  void Decode(const char* text, uint32_t count) {
    uint32_t* block = inlineBlock;
    // Never more units than bytes: the count, the units and the 0 unit.
    if (count > kInlineUnits) {
      if (count > weltUnicodeString::kMaxLength) ZEP_THROW(zepOutOfMemoryException, "*pbstrToBstr != NULL");
      heapBlock.reset(new (std::nothrow) uint32_t[1 + count / 2 + 1]);
      if (!heapBlock) ZEP_THROW(zepOutOfMemoryException, "*pbstrToBstr != NULL");
      block = heapBlock.get();
    }
    string = reinterpret_cast<BSTR>(block + 1);
    length = zepContentText::DecodeUtf8(text, count, string);
    string[length] = 0;
    block[0] = length;
  }

  BSTR string = nullptr;
  uint32_t length = 0;
  uint32_t inlineBlock[1 + kInlineUnits / 2 + 1];
  std::unique_ptr<uint32_t[]> heapBlock;
};

}  // namespace

uint32_t zepContentText::DecodeUtf8(const char* text, uint32_t count, OLECHAR* units) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  uint32_t i = 0;
  uint32_t n = 0;
  while (i < count) {
    // Names and values are mostly ASCII: eight bytes at a time while no
    // byte has its high bit set.
    while (count - i >= 8) {
      uint64_t eight;
      std::memcpy(&eight, in + i, 8);
      if ((eight & 0x8080808080808080ull) != 0) break;
      for (uint32_t k = 0; k < 8; ++k) units[n + k] = in[i + k];
      n += 8;
      i += 8;
    }
    if (i >= count) break;
    const unsigned char b = in[i];
    if (b < 0x80) {
      units[n++] = b;
      ++i;
      continue;
    }
    uint32_t need = 0;
    uint32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      value = b & 0x0F;
      if (b == 0xE0) low = 0xA0;   // overlong
      if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      value = b & 0x07;
      if (b == 0xF0) low = 0x90;   // overlong
      if (b == 0xF4) high = 0x8F;  // beyond U+10FFFF
    }
    bool wellFormed = need > 0 && count - i > need;
    for (uint32_t k = 1; wellFormed && k <= need; ++k) {
      const unsigned char c = in[i + k];
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      if (c < lo || c > hi) {
        wellFormed = false;
      } else {
        value = (value << 6) | (c & 0x3F);
      }
    }
    if (!wellFormed) {
      units[n++] = b;
      ++i;
      continue;
    }
    if (value >= 0x10000) {
      value -= 0x10000;
      units[n++] = static_cast<OLECHAR>(0xD800 + (value >> 10));
      units[n++] = static_cast<OLECHAR>(0xDC00 + (value & 0x3FF));
    } else {
      units[n++] = static_cast<OLECHAR>(value);
    }
    i += need + 1;
  }
  return n;
}

namespace {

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
  const DecodedArgument data(from, NarrowCount(from, length));
  OnCharacters(data, 0, static_cast<int32_t>(data.Length()));
}

void zepBSTRContentHandler::IgnorableWhitespace(const char* text, int32_t start, int32_t length) {
  const char* from = text != nullptr ? text + start : nullptr;
  const DecodedArgument data(from, NarrowCount(from, length));
  OnIgnorableWhitespace(data, 0, static_cast<int32_t>(data.Length()));
}

void zepBSTRContentHandler::EndElement(const char* uri, const char* localName, const char* qName) {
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
