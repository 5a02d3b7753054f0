// The value verification provider's request parsing and its two checks.
#include "jix/CRadJixVerification.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/radProviderUtility.h"
#include "content/zepDomUtility.h"
#include "strings/zepText.h"
#include "host/jixlib.h"
#include "jix/radJixNodeLookup.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/zepRuntime.h"

namespace {

const char kVerify[] = "verify";
const char kResult[] = "result";
const char kTrue[] = "true";
const char kFalse[] = "false";
const char kEncryptedKey[] = "&encrypted=";
const char kHashedKey[] = "&hashed=";
const char kValueKey[] = "&value=";
const char kUriKey[] = "&uri=";

// Overwrites the whole storage of a text that held a clear or stored secret
// before it is freed; what an erase or a shorter copy left behind the end
// goes too.
void Cleanse(std::string& text) {
  text.resize(text.capacity());
  if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  text.clear();
}

void Cleanse(weltUnicodeString& text) {
  if (text.m_str != nullptr) OPENSSL_cleanse(text.m_str, text.Length() * sizeof(OLECHAR));
}

// Cleanses the texts it is given when the scope ends, on every way out.
class Cleanser {
 public:
  explicit Cleanser(std::initializer_list<std::string*> texts) : texts(texts) {}
  ~Cleanser() {
    for (std::string* text : texts) Cleanse(*text);
  }
  Cleanser(const Cleanser&) = delete;
  Cleanser& operator=(const Cleanser&) = delete;

 private:
  std::vector<std::string*> texts;
};

// Whether the two byte strings are equal, in a time that depends on their
// lengths only, never on where they first differ.
bool SameBytes(const char* a, size_t aLength, const char* b, size_t bLength) {
  const size_t n = aLength > bLength ? aLength : bLength;
  unsigned char difference = aLength == bLength ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < aLength ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < bLength ? static_cast<unsigned char>(b[i]) : 0;
    difference |= static_cast<unsigned char>(x ^ y);
  }
  return difference == 0;
}

// The decoded stored value must fit the host's conversion area.
constexpr uint16_t kHexBufferSize = 524;
constexpr size_t kDigestSize = 16;
// Four groups of eight hex digits with a blank between groups.
constexpr size_t kHashedFormLength = 35;
// A scrambled value: the salt, then at most this many bytes of text.
constexpr size_t kSaltSize = 4;
constexpr size_t kScrambledTextSize = 128;

// The key's value up to the next "&" (which stays) or the end; the key and
// its value leave the text. Empty when the key is absent.
std::string TakeValue(std::string& text, const char* key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return std::string();
  const size_t start = at + std::strlen(key);
  size_t end = text.find('&', start);
  if (end == std::string::npos) end = text.size();
  std::string value = text.substr(start, end - start);
  text.erase(at, end - at);
  return value;
}

enum class Quoted { kNone, kTaken, kUnterminated };

// A value in the given quotes that follows the key at `at`: the text
// between them, XML-unescaped, into candidate; the key through the closing
// quote leaves the text.
Quoted TakeQuoted(std::string& text, size_t at, char quote, std::string& candidate) {
  const size_t open = at + std::strlen(kValueKey);
  if (open >= text.size() || text[open] != quote) return Quoted::kNone;
  const size_t close = text.find(quote, open + 1);
  if (close == std::string::npos) return Quoted::kUnterminated;
  candidate = text.substr(open + 1, close - open - 1);
  radProviderUtility::UnescapeXml(candidate);
  OPENSSL_cleanse(&text[open + 1], close - open - 1);
  text.erase(at, close + 1 - at);
  return Quoted::kTaken;
}

}  // namespace

void CRadJixVerification::StartOwnSteps(zepInitUtility& utility) {
  nodeFinder.Release();
  zepGetProvider(zepDependencyMap, utility, "ResourceServer", &nodeFinder);
}

void CRadJixVerification::StopOwnSteps() { nodeFinder.Release(); }

bool CRadJixVerification::IsOwnUri(const std::u16string& uri) const {
  std::u16string prefix(uriPrefix.m_str, uriPrefix.Length());
  while (!prefix.empty() && prefix.back() == u'/') prefix.pop_back();
  if (prefix.empty() || uri.compare(0, prefix.size(), prefix) != 0) return prefix.empty();
  if (uri.size() == prefix.size()) return true;
  const char16_t next = uri[prefix.size()];
  return next == u'/' || next == u'?' || next == u'[';
}

bool CRadJixVerification::KnowsPath(BSTR /*tail*/) { return true; }

void CRadJixVerification::SerializeResource(BSTR tail, zepContentHandler& handler) {
  handler.StartElement(nullptr, kVerify, kVerify);
  bool result = false;

  const uint32_t length = weltUnicodeString::LengthOf(tail);
  if (length != 0 && !(length == 1 && tail[0] == u'/')) {
    // The request carries the candidate in clear; the conversion leaves no
    // copy of it behind but this one.
    std::string text = zepText::Utf8(tail);
    std::string candidate;
    const Cleanser secrets{&text, &candidate};
    if (text.empty() || text[0] != '&') text.insert(0, 1, '&');

    const std::string scrambledName = TakeValue(text, kEncryptedKey);
    const std::string hashedName = TakeValue(text, kHashedKey);

    const size_t at = text.find(kValueKey);
    if (at != std::string::npos) {
      if (TakeQuoted(text, at, '\'', candidate) == Quoted::kUnterminated ||
          TakeQuoted(text, at, '"', candidate) == Quoted::kUnterminated) {
        handler.Attribute(kResult, kFalse);
        handler.EndAttributes();
        handler.EndElement(nullptr, kVerify, kVerify);
        return;
      }
    }

    std::u16string uri;
    const size_t uriAt = text.find(kUriKey);
    if (uriAt != std::string::npos) {
      uri = zepText::Utf16(text.substr(uriAt + std::strlen(kUriKey)));
      text.erase(uriAt);
    }

    weltPtr<IDomNode> node;
    if (!uri.empty() && (!scrambledName.empty() || !hashedName.empty()) && !!nodeFinder && !IsOwnUri(uri)) {
      weltUnicodeString resource;
      resource = uri.c_str();
      radJixNodeLookup::FindResourceNode(nodeFinder, resource.m_str, node);
    }

    if (!!node) {
      const zepDataElement element(node);
      weltUnicodeString stored;
      if (!hashedName.empty()) {
        weltUnicodeString name = zepText::Bstr(zepText::SignExtended(hashedName));
        if (element.GetAttribute(name.m_str, stored)) result = CheckHashedValue(candidate, stored.m_str);
        Cleanse(stored);
      }
      if (!result && !scrambledName.empty()) {
        weltUnicodeString name = zepText::Bstr(zepText::SignExtended(scrambledName));
        if (element.GetAttribute(name.m_str, stored)) result = CheckScrambledValue(candidate, stored.m_str);
        Cleanse(stored);
      }
    }
  }

  handler.Attribute(kResult, result ? kTrue : kFalse);
  handler.EndAttributes();
  handler.EndElement(nullptr, kVerify, kVerify);
}

bool CRadJixVerification::CheckHashedValue(const std::string& candidate, BSTR stored) {
  if (candidate.empty()) return weltUnicodeString::LengthOf(stored) == 0;
  uint8_t digest[kDigestSize];
  md5_calc(digest, candidate.data(), static_cast<uint32_t>(candidate.size()));
  std::string form;
  std::string storedText = zepText::LowBytes(stored);
  const Cleanser secrets{&form, &storedText};
  form.reserve(kHashedFormLength);
  for (size_t i = 0; i < kDigestSize; ++i) {
    if (i != 0 && i % 4 == 0) form += ' ';
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%2.2x", digest[i]);
    form += digits;
    OPENSSL_cleanse(digits, sizeof digits);
  }
  OPENSSL_cleanse(digest, sizeof digest);
  return SameBytes(storedText.data(), storedText.size(), form.data(), form.size());
}

bool CRadJixVerification::CheckScrambledValue(const std::string& candidate, BSTR stored) {
  if (candidate.empty()) return weltUnicodeString::LengthOf(stored) == 0;
  std::string hex = zepText::LowBytes(stored);
  const Cleanser storedText{&hex};
  // Two digits a byte: a text with more digits than the buffer holds bytes
  // is refused before it is decoded.
  size_t digits = 0;
  for (char c : hex) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') ++digits;
  }
  if (digits > 2u * kHexBufferSize) return false;

  uint8_t bytes[kHexBufferSize] = {};
  uint16_t count = kHexBufferSize;  // the capacity on entry, the decoded count on return
  const bool decoded = jixlib_attribValidateAndConvertHexString(bytes, &count, hex.c_str()) == 0;
  if (count > kHexBufferSize) count = kHexBufferSize;

  // The clear text, as ScrambledValue keeps it: the salt's digest is the
  // key, a salt of zeros stands for the empty text. Kept here so that
  // every buffer that held it is cleansed.
  char text[kScrambledTextSize] = {};
  size_t length = 0;
  if (decoded && count >= kSaltSize && (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0) {
    uint8_t key[kDigestSize];
    md5_calc(key, bytes, kSaltSize);
    size_t n = count - kSaltSize;
    if (n > kScrambledTextSize) n = kScrambledTextSize;
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(bytes[kSaltSize + i] ^ key[i % kDigestSize]);
    OPENSSL_cleanse(key, sizeof key);
    length = strnlen(text, kScrambledTextSize);
  }
  const bool same = decoded && SameBytes(text, length, candidate.data(), candidate.size());
  OPENSSL_cleanse(text, sizeof text);
  OPENSSL_cleanse(bytes, sizeof bytes);
  return same;
}
