// XML escaping and unescaping, "|" lists, the liveness test and the shared
// 16-bit names.
#include "common/radProviderUtility.h"

#include "common/radProviderTextDetail.h"
#include "zep/zepException.h"

namespace radProviderUtility {

namespace XmlNames {

const zepBSTRConstant bstrPing("ping");
const zepBSTRConstant bstrProvider("Provider");
const zepBSTRConstant bstrSlash("/");
const zepBSTRConstant bstrAmpersand("&");
const zepBSTRConstant bstrEquals("=");
const zepBSTRConstant bstrBar("|");
const zepBSTRConstant bstrComma(",");
const zepBSTRConstant bstrZero("0");
const zepBSTRConstant bstrOne("1");
const zepBSTRConstant bstrTrue("true");
const zepBSTRConstant bstrName("name");
const zepBSTRConstant bstrValue("value");
const zepBSTRConstant bstrType("type");
const zepBSTRConstant bstrValueIsPoolName("valueIsPoolName");
const zepBSTRConstant bstrEcho("echo");
const zepBSTRConstant bstrDefault("default");
const zepBSTRConstant bstrNamedAttributeValue("namedAttributeValue");

}  // namespace XmlNames

XPathPredicate* XPathPredicateMap::Find(const OLECHAR* name) const {
  // The tree's lookup wants a key object; lend it the caller's text without
  // copying and take it back before the key is destroyed.
  CComBSTR key;
  key.m_str = const_cast<OLECHAR*>(name);
  XPathPredicate* found = zepOwningBBT::Find(key);
  key.Detach();
  return found;
}

namespace {

// The entity of one of the five special characters, or null.
const std::string* EntityOf(unsigned ch) {
  switch (ch) {
    case '&': return &XmlNames::strAmpEntity;
    case '<': return &XmlNames::strLtEntity;
    case '>': return &XmlNames::strGtEntity;
    case '"': return &XmlNames::strQuotEntity;
    case '\'': return &XmlNames::strAposEntity;
    default: return nullptr;
  }
}

// The five named entities into their characters. The entities all begin
// with their only "&", so no two occurrences overlap and none is made by
// decoding another; one left-to-right scan therefore gives what a pass per
// entity gives, with "&amp;" taking the place of the last pass: its "&" is
// never read again, so "&amp;lt;" gives "&lt;".
void ReplaceNamedEntities(std::string& text) {
  static const struct {
    const std::string* entity;
    char ch;
  } kEntities[] = {
      {&XmlNames::strLtEntity, '<'},    {&XmlNames::strGtEntity, '>'},  {&XmlNames::strQuotEntity, '"'},
      {&XmlNames::strAposEntity, '\''}, {&XmlNames::strAmpEntity, '&'},
  };
  size_t at = text.find('&');
  if (at == std::string::npos) return;
  std::string result;
  result.reserve(text.size());
  size_t copied = 0;
  while (at != std::string::npos) {
    size_t next = at + 1;
    for (const auto& known : kEntities) {
      if (text.compare(at, known.entity->size(), *known.entity) != 0) continue;
      result.append(text, copied, at - copied);
      result.push_back(known.ch);
      copied = at + known.entity->size();
      next = copied;
      break;
    }
    at = text.find('&', next);
  }
  result.append(text, copied, std::string::npos);
  text.swap(result);
}

// "&#x" + two hexadecimal digits + ";" becomes the byte of the digits.
void ReplaceNumericReferences(std::string& text) {
  static const char kReference[] = "&#x";
  const size_t kLength = 6;
  size_t at = text.find(kReference);
  if (at == std::string::npos) return;
  std::string result;
  result.reserve(text.size());
  size_t copied = 0;
  while (at != std::string::npos && text.size() - at >= kLength) {
    unsigned char byte = 0;
    if (text[at + 5] == ';' && detail::HexPairToByte(text[at + 3], text[at + 4], &byte)) {
      result.append(text, copied, at - copied);
      result.push_back(static_cast<char>(byte));
      copied = at + kLength;
      at = text.find(kReference, copied);
    } else {
      at = text.find(kReference, at + 1);
    }
  }
  result.append(text, copied, std::string::npos);
  text.swap(result);
}

}  // namespace

std::vector<std::u16string> Tokens(std::u16string_view text, std::u16string_view delimiters) {
  std::vector<std::u16string> tokens;
  size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of(delimiters.data(), at, delimiters.size());
    if (at == std::u16string::npos) break;
    size_t end = text.find_first_of(delimiters.data(), at, delimiters.size());
    if (end == std::u16string::npos) end = text.size();
    tokens.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return tokens;
}

void EscapeXml(std::string& text) {
  // Measured first, so the escaped text is built in one allocation.
  size_t escapedSize = 0;
  for (char ch : text) {
    const std::string* entity = EntityOf(static_cast<unsigned char>(ch));
    escapedSize += entity != nullptr ? entity->size() : 1;
  }
  if (escapedSize == text.size()) return;
  std::string result;
  result.reserve(escapedSize);
  for (char ch : text) {
    if (const std::string* entity = EntityOf(static_cast<unsigned char>(ch)))
      result += *entity;
    else
      result.push_back(ch);
  }
  text.swap(result);
}

void EscapeXml(CComBSTR& text) {
  const uint32_t length = text.Length();
  uint64_t escapedLength = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const OLECHAR unit = text.m_str[i];
    const std::string* entity = unit < 256 ? EntityOf(unit) : nullptr;
    escapedLength += entity != nullptr ? entity->size() : 1;
  }
  if (escapedLength == length) return;
  if (escapedLength > CComBSTR::kMaxLength) ZEP_THROW(zepOutOfMemoryException, "escaped text too long");
  BSTR escaped = detail::NewString(nullptr, static_cast<uint32_t>(escapedLength));
  OLECHAR* out = escaped;
  for (uint32_t i = 0; i < length; ++i) {
    const OLECHAR unit = text.m_str[i];
    const std::string* entity = unit < 256 ? EntityOf(unit) : nullptr;
    if (entity == nullptr) {
      *out++ = unit;
      continue;
    }
    for (char ch : *entity) *out++ = static_cast<OLECHAR>(ch);
  }
  text.Free();
  text.m_str = escaped;
}

bool UnescapeXml(std::string& text) {
  // An escaped entity name is decoded once only; the numeric references
  // come after the named ones, so an escaped numeric reference is decoded
  // all the way to its byte.
  ReplaceNamedEntities(text);
  ReplaceNumericReferences(text);
  return text.find('\0') == std::string::npos;
}

std::string NulRefusal(const std::string& what) {
  return "Invalid Request, " + what + " holds a NUL character: nothing is stored!";
}

void NormalizeList(std::string& text) {
  std::string result;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('|', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) {
      if (!result.empty()) result.push_back('|');
      result.append(text, at, end - at);
    }
    at = end + 1;
  }
  text.swap(result);
}

bool BooleanListToDigits(std::string& text) {
  bool bTrue = false;
  bool bFalse = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('|', at);
    if (end == std::string::npos) end = text.size();
    const size_t length = end - at;
    if (length != 0) {
      if (text.compare(at, length, XmlNames::szFalse) == 0) {
        bFalse = true;
      } else if (text.compare(at, length, XmlNames::szTrue) == 0) {
        bTrue = true;
      } else {
        return false;
      }
    }
    at = end + 1;
  }
  if (bTrue && bFalse)
    text = XmlNames::szZeroOne;
  else if (bTrue)
    text = XmlNames::szOne;
  else if (bFalse)
    text = XmlNames::szZero;
  else
    text.clear();
  return true;
}

bool IsPingRequest(BSTR path) {
  const uint32_t length = CComBSTR::LengthOf(path);
  uint32_t at = 0;
  while (at < length && path[at] == u'/') ++at;
  const BSTR ping = XmlNames::bstrPing;
  const uint32_t pingLength = XmlNames::bstrPing.Length();
  if (length - at < pingLength) return false;
  for (uint32_t i = 0; i < pingLength; ++i)
    if (path[at + i] != ping[i]) return false;
  at += pingLength;
  return at == length || path[at] == u'/';
}

bool HexPairToByte(char high, char low, unsigned char* byte) { return detail::HexPairToByte(high, low, byte); }

}  // namespace radProviderUtility
