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
enum class Unread { kNone, kNotText, kUnknownKey, kUnquotedValue, kBadEscape, kMissingKey, kOwnResource };

// The refusal of each, by Unread; none holds a part of the question, which
// may hold the candidate.
const char* const kUnreadText[] = {
    "",
    "Invalid Request, the verification question holds a NUL character or an unpaired surrogate",
    "Invalid Request, the verification question holds a key other than hashed, encrypted, value and uri, or one twice",
    "Invalid Request, the candidate of the verification question is not one value in single or double quotes",
    "Invalid Request, the candidate of the verification question holds an escape that does not decode",
    "Invalid Request, the verification question lacks an attribute's name (hashed or encrypted) or a uri",
    "Invalid Request, the verification question names a resource of the verification provider",
};

// A question whose resource gives no document: the cause holds the read's
// HRESULT and nothing of the question.
const char kNothingRead[] =
    "Invalid Request, the resource that the verification question names could not be read, nothing was compared "
    "(the read answered ";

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

// A question read whole: "&" first or not, then items joined by "&": the
// keys hashed= and encrypted= (each a name up to the next "&"; an empty one
// gives no name), value= (the candidate in single or double quotes, XML
// escapes decoded once) and uri= (the rest of the text), in any order. Before
// uri= every item is one of the keys, each once; after it, an item that is a
// key not given yet is taken out and everything else is the URI. At least
// one name and a URI; a question without value= asks with the empty
// candidate. The candidate and the names are the text as sent; nothing is
// narrowed.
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

// Which keys the question has given so far.
struct GivenKeys {
  bool hashed = false;
  bool scrambled = false;
  bool value = false;
};

// The key of the item at text[at] that is not given yet, or none: its
// name's length with the "=" in *keyLength.
enum class Key { kNone, kHashed, kScrambled, kValue };
Key KeyAt(const std::string& text, size_t at, const GivenKeys& given, size_t* keyLength) {
  const struct {
    const char* name;
    Key key;
    bool given;
  } kKeys[] = {{kHashedKey, Key::kHashed, given.hashed},
               {kEncryptedKey, Key::kScrambled, given.scrambled},
               {kValueKey, Key::kValue, given.value}};
  for (const auto& known : kKeys) {
    const size_t n = std::strlen(known.name);
    if (known.given || text.compare(at, n, known.name) != 0 || at + n >= text.size() || text[at + n] != '=') continue;
    *keyLength = n + 1;
    return known.key;
  }
  return Key::kNone;
}

// Takes the item of the key whose value starts at text[start] into the
// question; *end receives where the item ends (the "&" after it, or the end
// of the text).
Unread TakeItem(const std::string& text, Key key, size_t start, Question& question, GivenKeys& given, size_t* end) {
  if (key != Key::kValue) {
    *end = text.find('&', start);
    if (*end == std::string::npos) *end = text.size();
    // An empty name gives none.
    const std::u16string name = zepText::Utf16(text.substr(start, *end - start));
    (key == Key::kHashed ? given.hashed : given.scrambled) = true;
    (key == Key::kHashed ? question.hashedName : question.scrambledName) = name;
    return Unread::kNone;
  }
  given.value = true;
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
  *end = close + 1;
  if (*end < text.size() && text[*end] != '&') return Unread::kUnquotedValue;
  return Unread::kNone;
}

Unread ReadQuestion(BSTR tail, Question& question) {
  const std::u16string units = zepText::Units(tail);
  // A 0 unit or an unpaired surrogate has no UTF-8 form: the text would
  // end before it.
  std::string text = zepText::Utf8(units);
  const Cleanser secrets{&text};
  if (zepText::Utf16(text) != units) return Unread::kNotText;

  GivenKeys given;
  size_t at = !text.empty() && text[0] == '&' ? 1 : 0;
  // Before uri=: every item is a key, each once.
  while (at < text.size() && text.compare(at, 4, "uri=") != 0) {
    size_t keyLength = 0;
    const Key key = KeyAt(text, at, given, &keyLength);
    if (key == Key::kNone) return Unread::kUnknownKey;
    size_t end = 0;
    const Unread unread = TakeItem(text, key, at + keyLength, question, given, &end);
    if (unread != Unread::kNone) return unread;
    at = end + 1;
  }
  if (at >= text.size()) return Unread::kMissingKey;

  // After uri=: the keys not given yet come out, the rest is the URI.
  std::string uri;
  const Cleanser uriText{&uri};
  size_t from = at + 4;
  for (size_t amp = text.find('&', from); amp != std::string::npos; amp = text.find('&', amp + 1)) {
    size_t keyLength = 0;
    const Key key = KeyAt(text, amp + 1, given, &keyLength);
    if (key == Key::kNone) continue;
    uri.append(text, from, amp - from);
    size_t end = 0;
    const Unread unread = TakeItem(text, key, amp + 1 + keyLength, question, given, &end);
    if (unread != Unread::kNone) return unread;
    // The "&" that ends the item stays with the URI's rest.
    from = end;
    if (end >= text.size()) break;
    amp = end - 1;
  }
  if (from < text.size()) uri.append(text, from, std::string::npos);
  question.uri = zepText::Utf16(uri);
  if (question.uri.empty() || (question.hashedName.empty() && question.scrambledName.empty()))
    return Unread::kMissingKey;
  return Unread::kNone;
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
  HRESULT read = E_POINTER;
  if (!!nodeFinder) {
    weltUnicodeString resource;
    resource = question.uri.c_str();
    radJixNodeLookup::FindResourceNode(nodeFinder, resource.m_str, node, nullptr, &read);
  }
  // Nothing was read, so nothing can be compared: a "false" would read as
  // "the value does not match".
  if (!node) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(read));
    ZEP_THROW(zepRangeException, (std::string(kNothingRead) + code + ")").c_str());
  }

  {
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
