// The current-session provider's listing and its hand-out of deletion posts.
#include "jix/CRadJixCurrentSessionProvider.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/CRadJixResultObject.h"
#include "common/RawList.h"
#include "common/radHostText.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "content/radKym_ostringstream.h"
#include "jix/CRadJixCurrentSessionPost.h"
#include "strings/zepText.h"
#include "strings/zepBuffer.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const char kMasterDictionary[] = "dictiona.dcm";
const char kNoMasterDictionary[] = "The master dictionary is not found!";
const char kNasPortType[] = "NAS-Port-Type";
const char kTextXml[] = "text/xml";
const char kTextPlain[] = "text/plain";
const char kDelete[] = "delete";
const char kRaw[] = "raw";
const char kBrief[] = "brief";
const char kNulInRequest[] = "a session listing request holds a NUL character (or the escape \\00)";


// The attribute names in the order of the XML form; each is also a brief
// name and a raw column name.
enum SessionField { kFieldId, kFieldUser, kFieldPort, kFieldPortType, kFieldDate, kFieldSessionId,
                    kFieldAddress, kFieldMultiSessionId, kFieldCount };
const char* const kFieldNames[kFieldCount] = {"id",   "user",      "port",    "porttype",
                                              "date", "sessionID", "address", "multiSessionID"};
const char* const kDefaultBrief[] = {"id", "sessionID", "multiSessionID"};
// The filters of a listing's query.
const char* const kFilterKeys[] = {"nas", "userId", "nasPrefix", "userIdPrefix"};

// Room for each formatted field, terminator included.
constexpr size_t kFieldSize = 255;

bool Is(BSTR text, const char* expected) {
  const uint32_t length = weltUnicodeString::LengthOf(text);
  if (length != std::strlen(expected)) return false;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] != static_cast<unsigned char>(expected[i])) return false;
  }
  return true;
}

// A NUL unit, or the escape "\00" that decodes to one, would end a filter's
// value early, and the listing would then show sessions that the request
// did not ask for.
bool HoldsNul(BSTR tail) {
  const uint32_t length = weltUnicodeString::LengthOf(tail);
  for (uint32_t i = 0; i < length; ++i) {
    if (tail[i] == 0) return true;
    if (tail[i] == u'\\' && i + 2 < length && tail[i + 1] == u'0' && tail[i + 2] == u'0') return true;
  }
  return false;
}

// The bare prefix (null, empty, "?" and "/" alone) carries no query.
bool HasQuery(BSTR tail) {
  std::vector<std::u16string> segments;
  return !radProviderUtility::ReadPathSegments(tail, segments) || !segments.empty();
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Byte-wise equality with the ASCII capitals folded; n bytes of each.
bool SameFolded(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

// --- filters ---------------------------------------------------------------

// One condition on a session. The value is held as UTF-8, the form of the
// host's texts, so names beyond ASCII compare as they are written.
class currentSessionQueryFilter {
 public:
  explicit currentSessionQueryFilter(BSTR filterValue) { value.AssignUtf16(filterValue); }
  virtual ~currentSessionQueryFilter() = default;
  currentSessionQueryFilter(const currentSessionQueryFilter&) = delete;
  currentSessionQueryFilter& operator=(const currentSessionQueryFilter&) = delete;

  virtual bool Match(const _CurrentSessInfo& session) const = 0;

 protected:
  size_t ValueLength() const { return std::strlen(value.Data()); }

  // A missing field matches only when the whole value may be empty.
  bool Equal(const char* field) const {
    if (field == nullptr) return false;
    const size_t n = ValueLength();
    return std::strlen(field) == n && SameFolded(field, value.Data(), n);
  }
  bool Prefix(const char* field) const {
    const size_t n = ValueLength();
    if (n == 0) return true;
    if (field == nullptr || std::strlen(field) < n) return false;
    return SameFolded(field, value.Data(), n);
  }

  zepBuffer<char> value;
};

class NasFilter : public currentSessionQueryFilter {
 public:
  using currentSessionQueryFilter::currentSessionQueryFilter;
  bool Match(const _CurrentSessInfo& session) const override { return Equal(session.nasId); }
};

class UserIdFilter : public currentSessionQueryFilter {
 public:
  using currentSessionQueryFilter::currentSessionQueryFilter;
  bool Match(const _CurrentSessInfo& session) const override { return Equal(session.userName); }
};

class NasPrefixFilter : public currentSessionQueryFilter {
 public:
  using currentSessionQueryFilter::currentSessionQueryFilter;
  bool Match(const _CurrentSessInfo& session) const override { return Prefix(session.nasId); }
};

class UserIdPrefixFilter : public currentSessionQueryFilter {
 public:
  using currentSessionQueryFilter::currentSessionQueryFilter;
  bool Match(const _CurrentSessInfo& session) const override { return Prefix(session.userName); }
};

// --- field formatters ------------------------------------------------------

void FormatSessionDate(char* text, size_t size, const _CurrentSessInfo& session) {
  struct tm local;
  std::memset(&local, 0, sizeof local);
  const time_t start = session.startTime;
  // A time the C library cannot convert reads as all zeros.
  if (localtime_r(&start, &local) == nullptr) std::memset(&local, 0, sizeof local);
  std::snprintf(text, size, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void FormatSessionPort(char* text, size_t size, const _CurrentSessInfo& session) {
  if (session.port != nullptr) std::snprintf(text, size, "%u", *session.port);
}

void FormatSessionPortType(char* text, size_t size, const _CurrentSessInfo& session, DICT_S* dictionary) {
  // Looked up once for the process; an unknown attribute stays unknown.
  static DICT_ATTR_S* const attribute = jixlib_dict2GetAttrByName(dictionary, kNasPortType);
  if (attribute == nullptr || session.portType == nullptr) return;
  const DICT_VALUE_S* named = jixlib_dict2GetValueByNamNum(dictionary, attribute, *session.portType);
  if (named != nullptr) {
    std::snprintf(text, size, "%.*s", static_cast<int>(strnlen(named->name, sizeof named->name)), named->name);
  } else {
    std::snprintf(text, size, "%u", *session.portType);
  }
}

void FormatSessionAddress(char* text, size_t size, const _CurrentSessInfo& session) {
  const uint32_t address = jixlib_GetSessionIpAddress(&session);
  if (address == 0) return;
  char dotted[kFieldSize] = {};
  jixlib_IPAddrToString(dotted, address);
  std::snprintf(text, size, "%.*s", static_cast<int>(strnlen(dotted, sizeof dotted - 1)), dotted);
}

void WriteSessionAttribute(std::ostream& out, const char* name, const char* value) {
  std::string escaped = value != nullptr ? value : "";
  // The host's texts come from RADIUS requests and may hold any byte.
  radProviderUtility::EscapeHostXml(escaped);
  out << ' ' << name << "=\"" << escaped << '"';
}

// --- one enumeration pass --------------------------------------------------

class currentSessionQuery {
 public:
  currentSessionQuery(CRadJixCurrentSessionProvider& provider, BSTR tail, std::ostream& out, IUnknown* answer)
      : provider(provider), out(out), answer(answer) {
    if (!HasQuery(tail)) return;
    radProviderUtility::XPathPredicateMap pairs;
    if (!radProviderUtility::ParseQueryString(tail, pairs)) return;
    Add<NasFilter>(pairs, kFilterKeys[0]);
    Add<UserIdFilter>(pairs, kFilterKeys[1]);
    Add<NasPrefixFilter>(pairs, kFilterKeys[2]);
    Add<UserIdPrefixFilter>(pairs, kFilterKeys[3]);
  }

  currentSessionQuery(const currentSessionQuery&) = delete;
  currentSessionQuery& operator=(const currentSessionQuery&) = delete;

  // Writes the session when every filter accepts it; always goes on.
  bool WriteSession(const _CurrentSessInfo& session) {
    for (const auto& filter : filters) {
      if (!filter->Match(session)) return true;
    }

    char fields[kFieldCount][kFieldSize] = {};
    FormatSessionDate(fields[kFieldDate], kFieldSize, session);
    FormatSessionPort(fields[kFieldPort], kFieldSize, session);
    FormatSessionPortType(fields[kFieldPortType], kFieldSize, session, provider.masterDictionary);
    FormatSessionAddress(fields[kFieldAddress], kFieldSize, session);
    const char* values[kFieldCount] = {session.nasId,      session.userName,  fields[kFieldPort],
                                       fields[kFieldPortType], fields[kFieldDate], session.sessionId,
                                       fields[kFieldAddress],  session.multiSessionId};

    if (provider.raw != 0) {
      // A value that a raw item cannot carry would fail every session of
      // the listing, or be shown cut: the session is left out, with its cause.
      for (int field = 0; field < kFieldCount; ++field) {
        if (!InRow(field) || values[field] == nullptr) continue;
        const size_t length = std::strlen(values[field]);
        if (length > RawItem::kMaxTextLength) {
          LeaveOut(session, std::string("its ") + kFieldNames[field] + " of " + std::to_string(length) +
                                " bytes is longer than the " + std::to_string(RawItem::kMaxTextLength) +
                                " bytes a raw item holds");
          return true;
        }
      }
      WriteRawRow(values);
    } else {
      WriteXmlElement(values);
    }
    ++provider.sessionCount;
    return true;
  }

 private:
  template <class Filter>
  void Add(const radProviderUtility::XPathPredicateMap& pairs, const char* key) {
    weltUnicodeString name;
    name = key;
    const radProviderUtility::XPathPredicate* pair = pairs.Find(name.m_str);
    if (pair != nullptr) filters.push_back(std::make_unique<Filter>(pair->value.m_str));
  }

  void WriteXmlElement(const char* const* values) {
    out << '<' << provider.innerName.c_str() << ' ';
    for (int field = 0; field < kFieldCount; ++field) {
      if (provider.brief && provider.briefSet.Find(BriefKey(kFieldNames[field])) == nullptr) continue;
      WriteSessionAttribute(out, kFieldNames[field], values[field]);
    }
    out << "/>";
  }

  void WriteRawRow(const char* const* values) {
    if (!provider.brief) {
      for (int field = 0; field < kFieldCount; ++field) RawItem::Write(out, values[field]);
      return;
    }
    // The columns of the header, in its order; a name that is no attribute
    // gets an empty item, so every row has as many items as the header names.
    for (auto* node = provider.briefSet.First(); node != nullptr; node = provider.briefSet.Next(node)) {
      const char* value = nullptr;
      for (int field = 0; field < kFieldCount; ++field) {
        if (std::strcmp(node->name.c_str(), kFieldNames[field]) == 0) value = values[field];
      }
      RawItem::Write(out, value);
    }
  }

  // Whether the raw row carries the field: every field, or in brief mode
  // those that the set names.
  bool InRow(int field) const {
    return !provider.brief || provider.briefSet.Find(BriefKey(kFieldNames[field])) != nullptr;
  }

  // Records the session as left out of the answer, named by its session
  // id, and logs it.
  void LeaveOut(const _CurrentSessInfo& session, const std::string& cause) {
    const char* id = session.sessionId != nullptr ? session.sessionId : "";
    AuditReadFailure(answer, provider.innerName.c_str(), id, cause.c_str());
    if (provider.errorLog.IsEnabled()) {
      zepLogBuffer(&provider.errorLog) << "the session '" << radProviderUtility::LogText(id)
                                       << "' is left out of the listing: " << cause;
    }
  }

  static zepNotBSTRImp<char> BriefKey(const char* name) {
    zepNotBSTRImp<char> key;
    key = name;
    return key;
  }

  CRadJixCurrentSessionProvider& provider;
  std::ostream& out;
  // Where the read records of sessions left out go.
  IUnknown* answer;
  std::vector<std::unique_ptr<currentSessionQueryFilter>> filters;
};

static bool EnumerateSessionCallback(void* context, _CurrentSessInfo* session) {
  if (context == nullptr || session == nullptr) return false;
  return static_cast<currentSessionQuery*>(context)->WriteSession(*session);
}

// --- the provider ----------------------------------------------------------

int CRadJixCurrentSessionProvider::BriefMap::Compare(const zepNotBSTRImp<char>& a, const zepNotBSTRImp<char>& b) {
  return std::strcmp(a.c_str(), b.c_str());
}

CRadJixCurrentSessionProvider::CRadJixCurrentSessionProvider() : radJixProviderShell(zepDependencyMap) {}

void CRadJixCurrentSessionProvider::StartOwnSteps(zepInitUtility& utility) {
  RequireXmlNames(utility);
  masterDictionary = jixlib_dictFindDict(kMasterDictionary);
  if (masterDictionary == nullptr) ZEP_THROW(zepRunTimeException, kNoMasterDictionary);
}

HRESULT CRadJixCurrentSessionProvider::AnswerUpdate(BSTR /*uri*/, IUnknown* /*body*/, IZepResult** /*result*/) {
  return ZEP_E_UPDATE_NOT_SUPPORTED;
}

void CRadJixCurrentSessionProvider::SerializeResource(BSTR /*tail*/, zepContentHandler& /*handler*/) {}

HRESULT CRadJixCurrentSessionProvider::AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) {
  if (answer == nullptr || second == nullptr) return E_POINTER;
  HRESULT result = S_OK;
  const HRESULT hr = ZEP_BOUNDARY([&] {
    weltUnicodeString tail;
    UriTail(uri, tail);

    if (Is(tail.m_str, kDelete)) {
      weltPtr<weltObject<CRadJixCurrentSessionPost>> post;
      zepCreateInstance(&post);
      post->SetProvider(this, uri);
      *answer = static_cast<IRadPost*>(post.Detach());
      return;
    }

    if (HoldsNul(tail.m_str)) ZEP_THROW(zepRangeException, kNulInRequest);

    os_scoped_lock lock(&sessionMutex, true);
    if (!ReadListingOptions(tail.m_str)) {
      result = RefusePath(tail.m_str);
      return;
    }

    radKym_ostringstream<char> stream;
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    if (raw == 0) {
      document->contentType = kTextXml;
      stream << radProviderUtility::XmlNames::szXmlDeclaration;
    } else {
      document->contentType = kTextPlain;
    }

    weltObject<CRadKymCollectionDocument>* listing = document;
    ListSessions(tail.m_str, stream, static_cast<IZepMediaContent*>(listing));
    if (!stream) ZEP_THROW(zepOutOfMemoryException, "session listing");

    const std::string text = stream.str();
    if (raw != 0) WriteRawSessionHeader(sessionCount, static_cast<uint32_t>(text.size()), columnCount, *document);
    document->AppendBody(text.data(), static_cast<uint32_t>(text.size()));
    *answer = static_cast<IZepMediaContent*>(document.Detach());
  });
  return FAILED(hr) ? hr : result;
}

bool CRadJixCurrentSessionProvider::IsListedAttribute(BSTR name) {
  for (const char* field : kFieldNames)
    if (Is(name, field)) return true;
  return false;
}

bool CRadJixCurrentSessionProvider::ReadListingOptions(BSTR tail) {
  brief = false;
  raw = 0;
  sessionCount = 0;
  columnCount = 3;
  briefSet.DeleteAll();
  for (const char* name : kDefaultBrief) {
    weltUnicodeString wide;
    wide = name;
    briefSet.Insert(new BriefMap(wide.m_str));
  }

  if (!HasQuery(tail)) {
    columnCount = 8;
    return true;
  }

  // The "&"-separated items whose key is a filter's are filters: their
  // values are no keywords ("userId=raw" filters). In the rest, any run of
  // the delimiters separates tokens, each a keyword: "raw", "brief" with
  // the attribute name after it, and "ping" or "delete" heading the tail
  // (listings like the bare prefix). A filter stands between tokens, so
  // "brief" before one has no name. A token that names nothing, or a filter
  // given twice, would list sessions that the request did not ask for.
  const std::u16string query = zepText::Units(tail);
  std::vector<std::u16string> filtered;
  std::vector<std::u16string> tokens;  // an empty token stands for a filter
  size_t at = 0;
  for (bool last = false; !last;) {
    size_t end = query.find(u'&', at);
    last = end == std::u16string::npos;
    if (last) end = query.size();
    const std::u16string item = query.substr(at, end - at);
    at = end + 1;
    const size_t equals = item.find(u'=');
    const std::u16string name = item.substr(0, equals);
    if (std::find(std::begin(kFilterKeys), std::end(kFilterKeys), zepText::Utf8Whole(name)) != std::end(kFilterKeys)) {
      // A filter once, with a value that decodes whole; a key without "="
      // has the empty value.
      if (std::find(filtered.begin(), filtered.end(), name) != filtered.end()) return false;
      filtered.push_back(name);
      weltUnicodeString text = zepText::Bstr(equals == std::u16string::npos ? std::u16string() : item.substr(equals + 1));
      CComBSTR unquoted;
      radProviderUtility::RemoveQuotes(text.m_str, &unquoted);
      CComBSTR decoded;
      if (!radProviderUtility::DecodeQueryValue(unquoted.m_str, &decoded)) return false;
      tokens.emplace_back();
      continue;
    }
    for (std::u16string& token : radProviderUtility::Tokens(item, radProviderUtility::kPathTokenDelimiters))
      tokens.push_back(std::move(token));
  }
  const std::u16string rawWord = zepText::Utf16(kRaw);
  const std::u16string briefWord = zepText::Utf16(kBrief);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::u16string& token = tokens[i];
    if (token.empty()) continue;
    if (token == rawWord) {
      raw = 1;
      continue;
    }
    if (token == briefWord) {
      brief = true;
      // "brief" alone shows the attributes shown to begin with; a name is
      // the next token, unless that is a filter or the keyword raw.
      if (i + 1 == tokens.size() || tokens[i + 1].empty() || tokens[i + 1] == rawWord) continue;
      const std::u16string& attribute = tokens[++i];
      if (std::find(std::begin(kFieldNames), std::end(kFieldNames), zepText::Utf8Whole(attribute)) ==
          std::end(kFieldNames))
        return false;
      weltUnicodeString wideName = zepText::Bstr(attribute);
      std::unique_ptr<BriefMap> node(new BriefMap(wideName.m_str));
      if (briefSet.Find(node->name) != nullptr) continue;
      briefSet.Insert(node.release());
      ++columnCount;
      continue;
    }
    if (i == 0 && (token == zepText::Utf16("ping") || token == zepText::Utf16(kDelete))) continue;
    return false;
  }
  if (!brief) columnCount = 8;
  return true;
}

void CRadJixCurrentSessionProvider::ListSessions(BSTR tail, std::ostream& out, IUnknown* answer) {
  currentSessionQuery query(*this, tail, out, answer);
  if (raw == 0) out << '<' << outerName.c_str() << '>';
  jixlib_sessionsEnumerateAfter(nullptr, nullptr, nullptr, nullptr, &query, EnumerateSessionCallback);
  if (raw == 0) out << "</" << outerName.c_str() << '>';
}

void CRadJixCurrentSessionProvider::WriteRawSessionHeader(uint32_t count, uint32_t bodyLength, uint32_t columns,
                                                          CRadKymCollectionDocument& document) {
  radKym_ostringstream<char> header;
  RawItem::WriteNumber(header, count);
  RawItem::WriteNumber(header, bodyLength);
  RawItem::Write(header, outerName.c_str());
  RawItem::Write(header, innerName.c_str());
  RawItem::WriteNumber(header, columns);
  if (brief) {
    for (BriefMap* node = briefSet.First(); node != nullptr; node = briefSet.Next(node)) {
      RawItem::Write(header, node->name.c_str());
    }
  } else {
    for (const char* name : kFieldNames) RawItem::Write(header, name);
  }
  if (!header) ZEP_THROW(zepOutOfMemoryException, "session list header");
  const std::string text = header.str();
  document.AppendBody(text.data(), static_cast<uint32_t>(text.size()));
}
