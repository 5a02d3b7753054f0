// Parsers of the path predicates and query strings of request URLs.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/radProviderTextDetail.h"
#include "strings/zepText.h"
#include "common/radProviderUtility.h"
#include "zep/zepException.h"
#include "zep/zepTrace.h"

namespace radProviderUtility {

namespace {

// Takes the two new strings over into a new pair of the map; message is the
// text of the failure raised when no pair can be allocated.
void InsertPair(XPathPredicateMap& map, BSTR name, BSTR value, const char* message) {
  CComBSTR ownedName;
  ownedName.m_str = name;
  CComBSTR ownedValue;
  ownedValue.m_str = value;
  std::unique_ptr<XPathPredicate> predicate(new (std::nothrow) XPathPredicate);
  if (!predicate) ZEP_THROW(zepOutOfMemoryException, message);
  predicate->name.m_str = ownedName.Detach();
  predicate->value.m_str = ownedValue.Detach();
  map.Insert(predicate.release());
}

const char kPredicateNode[] = "pPredicate";
const char kQueryNode[] = "pQueryString";

using PairTexts = std::vector<std::pair<std::string, std::string>>;

void InsertPredicates(const PairTexts& pairs, XPathPredicateMap& map) {
  for (const auto& [pairName, pairValue] : pairs) {
    CComBSTR wideName;
    wideName.m_str = zepText::BstrFromUtf8(pairName.c_str()).Detach();
    BSTR wideValue = zepText::BstrFromUtf8(pairValue.c_str()).Detach();
    InsertPair(map, wideName.Detach(), wideValue, kPredicateNode);
  }
}

}  // namespace

bool ParseWholeXPathPredicates(BSTR path, XPathPredicateMap& map) {
  const std::string text = zepText::Utf8(path);
  // A 0 unit or an unpaired surrogate would end the text early: what
  // follows it would go unread.
  if (text != zepText::Utf8Whole(path, CComBSTR::LengthOf(path))) return false;
  const char kQuotes[] = "'\"";
  PairTexts pairs;
  size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 2, "[@") != 0) return false;
    const size_t equals = text.find('=', at + 2);
    if (equals == std::string::npos) return false;
    std::string name = text.substr(at + 2, equals - at - 2);
    // A name holding one would be read otherwise by the next reader.
    if (name.find_first_of("[]'\"") != std::string::npos) return false;
    const size_t valueAt = equals + 1;
    size_t close = std::string::npos;
    std::string value;
    if (valueAt < text.size() && (text[valueAt] == '\'' || text[valueAt] == '"')) {
      // The next quote of either kind ends the value; it must be the kind
      // that opened it, and the group ends right there. A value closed by
      // the other kind would be read as another.
      const size_t quote = text.find_first_of(kQuotes, valueAt + 1);
      if (quote == std::string::npos || text[quote] != text[valueAt] || quote + 1 >= text.size() ||
          text[quote + 1] != ']')
        return false;
      value = text.substr(valueAt + 1, quote - valueAt - 1);
      close = quote + 1;
    } else {
      close = text.find(']', valueAt);
      if (close == std::string::npos) return false;
      value = text.substr(valueAt, close - valueAt);
      // A quote in an unquoted value would be taken for the end of one.
      if (value.find_first_of(kQuotes) != std::string::npos) return false;
    }
    if (!UnescapeXml(value)) return false;
    pairs.emplace_back(std::move(name), std::move(value));
    at = close + 1;
  }
  if (pairs.empty()) return false;
  InsertPredicates(pairs, map);
  return true;
}

std::vector<std::u16string> PathSegments(std::u16string_view path) { return Tokens(path, u"/"); }

IdToken ReadIdToken(std::u16string_view segment) {
  constexpr std::u16string_view kId = u"id";
  const auto lower = [](char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; };
  const std::vector<std::u16string> tokens = Tokens(segment, kTokenDelimiters);
  IdToken found;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::u16string& token = tokens[i];
    if (token != kId) {
      if (token.size() >= kId.size() && lower(token[0]) == u'i' && lower(token[1]) == u'd')
        found.reading = IdTokenReading::misspelt;
      continue;
    }
    if (i + 1 == tokens.size()) {
      found.reading = IdTokenReading::last;
      found.value.clear();
      return found;
    }
    found.reading = IdTokenReading::named;
    found.value = tokens[i + 1];
    found.laterIds = static_cast<size_t>(std::count(tokens.begin() + static_cast<long>(i) + 2, tokens.end(), kId));
    return found;
  }
  return found;
}

PredicateReading ReadPredicatePairs(std::u16string_view text) {
  // The reader's states: between groups, in a name, in a quoted value, in
  // an unquoted value. Only a closed value makes a pair.
  enum class State { outside, name, quoted, unquoted };
  State state = State::outside;
  PredicateSpan pair;
  // A "[" passed over in the segment, and where the last "]" passed over
  // after one stands.
  bool bracketPassed = false;
  size_t bracketClosedAt = std::u16string_view::npos;
  PredicateReading reading;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
    const bool inValue = state == State::quoted || state == State::unquoted;
    switch (unit) {
      case u'[':
        if (!inValue && next == u'@') {
          if (state == State::outside) pair = PredicateSpan{i, 0, true, false};
          state = State::name;
          ++i;
        } else if (state == State::outside) {
          bracketPassed = true;
        }
        break;
      case u'=':
        if (inValue) break;
        if (state == State::outside) {
          const bool afterBrackets = bracketClosedAt != std::u16string_view::npos && bracketClosedAt + 1 == i;
          pair = PredicateSpan{i, 0, false, afterBrackets};
        }
        if (next == u'\'' || next == u'"') {
          state = State::quoted;
          ++i;
        } else {
          state = State::unquoted;
        }
        break;
      case u'\'':
      case u'"':
        if (state == State::quoted) {
          pair.end = i + 1;
          reading.pairs.push_back(pair);
          state = State::outside;
        }
        break;
      case u'/':
        if (state == State::outside) bracketPassed = false;
        break;
      case u']':
        if (state == State::unquoted) {
          pair.end = i + 1;
          reading.pairs.push_back(pair);
          state = State::outside;
        } else if (state == State::outside && bracketPassed) {
          bracketClosedAt = i;
        }
        break;
      default:
        break;
    }
  }
  if (state != State::outside) reading.openAt = pair.begin;
  return reading;
}

bool ReadPathSegments(BSTR tail, std::vector<std::u16string>& segments) {
  segments.clear();
  const std::u16string_view path(tail != nullptr ? tail : u"", CComBSTR::LengthOf(tail));
  if (path.find_first_not_of(u"?/") == std::u16string_view::npos) return true;
  size_t at = 0;
  while (at < path.size()) {
    const size_t end = std::min(path.find(u'/', at), path.size());
    if (end == at) {
      segments.clear();
      return false;
    }
    segments.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

bool ParseQueryString(BSTR query, XPathPredicateMap& map) {
  const uint32_t length = CComBSTR::LengthOf(query);
  uint32_t at = 0;
  while (at < length) {
    uint32_t end = at;
    while (end < length && query[end] != u'&') ++end;
    if (end > at) {
      uint32_t equals = at;
      while (equals < end && query[equals] != u'=') ++equals;
      const uint32_t valueStart = equals < end ? equals + 1 : end;
      CComBSTR rawValue;
      rawValue.m_str = detail::NewString(query + valueStart, end - valueStart);
      CComBSTR unquoted;
      RemoveQuotes(rawValue.m_str, &unquoted);
      CComBSTR decoded;
      if (DecodeQueryValue(unquoted.m_str, &decoded)) {
        BSTR name = detail::NewString(query + at, equals - at);
        InsertPair(map, name, decoded.Detach(), kQueryNode);
      }
    }
    at = end + 1;
  }
  return !map.IsEmpty();
}

void RemoveQuotes(BSTR text, BSTR* pResult) {
  ZEP_ASSERT(pResult != nullptr);
  std::string utf8 = zepText::Utf8(text);
  for (const char quote : {'\'', '"'}) {
    if (utf8.size() >= 2 && utf8.front() == quote && utf8.back() == quote) utf8 = utf8.substr(1, utf8.size() - 2);
  }
  *pResult = zepText::BstrFromUtf8(utf8.c_str()).Detach();
}

namespace {

// The text's UTF-8 with each backslash and the two hexadecimal digits after
// it as the byte they give; false at an escape that is not two hexadecimal
// digits. A zero byte is kept.
bool DecodeQueryBytes(BSTR text, std::string& decoded) {
  const std::string utf8 = zepText::Utf8(text);
  decoded.clear();
  decoded.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    // A backslash among the last two characters is taken as it is.
    if (utf8[i] != '\\' || i + 2 >= utf8.size()) {
      decoded.push_back(utf8[i]);
      continue;
    }
    unsigned char byte = 0;
    if (!detail::HexPairToByte(utf8[i + 1], utf8[i + 2], &byte)) return false;
    decoded.push_back(static_cast<char>(byte));
    i += 2;
  }
  return true;
}

}  // namespace

bool DecodeQueryValue(BSTR text, BSTR* pResult) {
  ZEP_ASSERT(pResult != nullptr);
  std::string decoded;
  if (!DecodeQueryBytes(text, decoded)) return false;
  // A decoded zero byte ends the text there.
  *pResult = zepText::BstrFromUtf8(decoded.c_str()).Detach();
  return true;
}

bool QueryReadsWhole(BSTR query) {
  const uint32_t length = CComBSTR::LengthOf(query);
  // A 0 unit or an unpaired surrogate would end a value early.
  if (zepText::Utf8(query) != zepText::Utf8Whole(query, length)) return false;
  for (uint32_t at = 0; at < length;) {
    uint32_t end = at;
    while (end < length && query[end] != u'&') ++end;
    uint32_t equals = at;
    while (equals < end && query[equals] != u'=') ++equals;
    if (equals < end) {
      CComBSTR raw;
      raw.m_str = detail::NewString(query + equals + 1, end - equals - 1);
      CComBSTR unquoted;
      RemoveQuotes(raw.m_str, &unquoted);
      std::string decoded;
      if (!DecodeQueryBytes(unquoted.m_str, decoded) || decoded.find('\0') != std::string::npos) return false;
    }
    at = end + 1;
  }
  return true;
}

}  // namespace radProviderUtility
