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
const char kEncryptedKey[] = "encrypted";
const char kHashedKey[] = "hashed";
const char kValueKey[] = "value";
const char kUriKey[] = "uri";

// Why a question does not read; each refuses the read, none answers "false".
enum class Unread { kNone, kNotText, kUnknownKey, kEmptyName, kUnquotedValue, kBadEscape, kMissingKey, kOwnResource };

// The refusal of each, by Unread; none holds a part of the question, which
// may hold the candidate.
const char* const kUnreadText[] = {
    "",
    "Invalid Request, the verification question holds a NUL character or an unpaired surrogate",
    "Invalid Request, the verification question holds a key other than hashed, encrypted, value and uri, or one twice",
    "Invalid Request, the verification question names an empty attribute",
    "Invalid Request, the candidate of the verification question is not one value in single or double quotes",
    "Invalid Request, the candidate of the verification question holds an escape that does not decode",
    "Invalid Request, the verification question lacks hashed or encrypted, value or a last uri",
    "Invalid Request, the verification question names a resource of the verification provider",
};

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

// One escape of a candidate at text[at] ("&" there) into out: "&lt;",
// "&gt;", "&quot;", "&apos;", "&amp;" or "&#x" and two hexadecimal digits of
// a character below 0x80 other than NUL. Read once, so that no decoded "&"
// starts another escape. The units read, or 0 when none reads.
size_t DecodeEscape(const std::string& text, size_t at, char& out) {
  static const struct {
    const char* name;
    char byte;
  } kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (const auto& named : kNamed) {
    const size_t n = std::strlen(named.name);
    if (text.compare(at, n, named.name) == 0) {
      out = named.byte;
      return n;
    }
  }
  unsigned char value = 0;
  if (text.compare(at, 3, "&#x") != 0 || at + 6 > text.size() || text[at + 5] != ';' ||
      !radProviderUtility::HexPairToByte(text[at + 3], text[at + 4], &value))
    return 0;
  if (value == 0 || value >= 0x80) return 0;
  out = static_cast<char>(value);
  return 6;
}

// A question read whole: "&" first or not, then the keys hashed= and
// encrypted= (at least one, each up to the next "&", not empty), value= (the
// candidate in single or double quotes, XML escapes decoded once) and last
// uri= (the rest of the text, not empty), each key once, nothing else. The
// candidate and the names are the text as sent; nothing is narrowed.
struct Question {
  std::u16string hashedName;
  std::u16string scrambledName;
  std::string candidate;
  std::u16string uri;

  Question() = default;
  Question(const Question&) = delete;
  Question& operator=(const Question&) = delete;
  ~Question() { Cleanse(candidate); }
};

Unread ReadQuestion(BSTR tail, Question& question) {
  const std::u16string units = zepText::Units(tail);
  // A 0 unit or an unpaired surrogate has no UTF-8 form: the text would
  // end before it.
  std::string text = zepText::Utf8(units);
  const Cleanser secrets{&text};
  if (zepText::Utf16(text) != units) return Unread::kNotText;

  bool hashed = false, scrambled = false, value = false;
  size_t at = !text.empty() && text[0] == '&' ? 1 : 0;
  while (at < text.size()) {
    const size_t equals = text.find('=', at);
    if (equals == std::string::npos) return Unread::kUnknownKey;
    const std::string key = text.substr(at, equals - at);
    const size_t start = equals + 1;
    if (key == kUriKey) {
      if (start >= text.size()) return Unread::kMissingKey;
      question.uri = zepText::Utf16(text.substr(start));
      return (hashed || scrambled) && value ? Unread::kNone : Unread::kMissingKey;
    }
    if (key == kValueKey && !value) {
      value = true;
      const char quote = start < text.size() ? text[start] : '\0';
      if (quote != '\'' && quote != '"') return Unread::kUnquotedValue;
      const size_t close = text.find(quote, start + 1);
      if (close == std::string::npos) return Unread::kUnquotedValue;
      for (size_t i = start + 1; i < close;) {
        char byte = text[i];
        const size_t read = byte == '&' ? DecodeEscape(text, i, byte) : 1;
        if (read == 0 || i + read > close) return Unread::kBadEscape;
        question.candidate += byte;
        i += read;
      }
      if (close + 1 >= text.size()) return Unread::kMissingKey;
      if (text[close + 1] != '&') return Unread::kUnquotedValue;
      at = close + 2;
      continue;
    }
    const bool isHashed = key == kHashedKey && !hashed;
    if (!isHashed && !(key == kEncryptedKey && !scrambled)) return Unread::kUnknownKey;
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    if (end == start) return Unread::kEmptyName;
    (isHashed ? hashed : scrambled) = true;
    (isHashed ? question.hashedName : question.scrambledName) = zepText::Utf16(text.substr(start, end - start));
    at = end + 1;
  }
  return Unread::kMissingKey;
}

// The stored forms are ASCII: a unit above 0x7F cannot be one, and would
// narrow to a byte that another text shares.
bool AsciiText(BSTR stored, std::string& text) {
  const uint32_t length = weltUnicodeString::LengthOf(stored);
  text.clear();
  for (uint32_t i = 0; i < length; ++i) {
    if (stored[i] > 0x7F) return false;
    text += static_cast<char>(stored[i]);
  }
  return true;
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

// Every tail goes to SerializeResource, which refuses a question that does
// not read with its cause: the refusal of an unknown path would write the
// path, and with it the candidate, into the log.
bool CRadJixVerification::KnowsPath(BSTR /*tail*/) { return true; }

void CRadJixVerification::SerializeResource(BSTR tail, zepContentHandler& handler) {
  Question question;
  Unread unread = ReadQuestion(tail, question);
  if (unread == Unread::kNone && IsOwnUri(question.uri)) unread = Unread::kOwnResource;
  if (unread != Unread::kNone) ZEP_THROW(zepRangeException, kUnreadText[static_cast<int>(unread)]);
  const std::string& candidate = question.candidate;
  bool result = false;

  weltPtr<IDomNode> node;
  if (!!nodeFinder) {
    weltUnicodeString resource;
    resource = question.uri.c_str();
    radJixNodeLookup::FindResourceNode(nodeFinder, resource.m_str, node);
  }

  if (!!node) {
    const zepDataElement element(node);
    weltUnicodeString stored;
    if (!question.hashedName.empty()) {
      weltUnicodeString name = zepText::Bstr(question.hashedName);
      if (element.GetAttribute(name.m_str, stored)) result = CheckHashedValue(candidate, stored.m_str);
      Cleanse(stored);
    }
    if (!result && !question.scrambledName.empty()) {
      weltUnicodeString name = zepText::Bstr(question.scrambledName);
      if (element.GetAttribute(name.m_str, stored)) result = CheckScrambledValue(candidate, stored.m_str);
      Cleanse(stored);
    }
  }

  handler.StartElement(nullptr, kVerify, kVerify);
  handler.Attribute(kResult, result ? kTrue : kFalse);
  handler.EndAttributes();
  handler.EndElement(nullptr, kVerify, kVerify);
}

bool CRadJixVerification::CheckHashedValue(const std::string& candidate, BSTR stored) {
  if (candidate.empty()) return weltUnicodeString::LengthOf(stored) == 0;
  uint8_t digest[kDigestSize];
  md5_calc(digest, candidate.data(), static_cast<uint32_t>(candidate.size()));
  std::string form;
  std::string storedText;
  const Cleanser secrets{&form, &storedText};
  if (!AsciiText(stored, storedText)) return false;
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
  std::string hex;
  const Cleanser storedText{&hex};
  if (!AsciiText(stored, hex)) return false;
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
