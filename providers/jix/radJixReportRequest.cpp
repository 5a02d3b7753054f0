// The URL grammar of the authentication report provider.
#include "jix/radJixReportRequest.h"

#include <string_view>
#include <vector>

#include "common/radProviderUtility.h"
#include "strings/zepValueText.h"
#include "jix/radJixReportFiles.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace radJixReport {

namespace {

// Where the report id stands in the selector: between any of these.
constexpr std::u16string_view kSelectorDelimiters = u"?=&@[]'()\"";
constexpr std::u16string_view kIdToken = u"id";

using radProviderUtility::Tokens;

// The query's items by name.
class Query {
 public:
  explicit Query(const std::u16string& text) {
    weltUnicodeString query;
    query.Attach(weltUnicodeString::AllocateCopy(text.data(), static_cast<uint32_t>(text.size())));
    if (query.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, "bstrResult != NULL");
    hasItems = radProviderUtility::ParseQueryString(query.m_str, map);
  }

  bool HasItems() const { return hasItems; }

  // True with the value when the query names the key.
  bool Get(const char16_t* key, std::u16string& value) const {
    const radProviderUtility::XPathPredicate* item = map.Find(key);
    if (item == nullptr) return false;
    value = item->value.m_str != nullptr ? std::u16string(item->value.m_str, item->value.Length()) : std::u16string();
    return true;
  }

  bool Has(const char16_t* key) const { return map.Find(key) != nullptr; }

 private:
  radProviderUtility::XPathPredicateMap map;
  bool hasItems = false;
};

// A number as the unsigned attribute reader takes one: blanks, tabs and line
// feeds skipped, decimal digits kept in 32 bits; none give 0.
int32_t ReadNumber(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10u + (text[i] - u'0');
  return static_cast<int32_t>(value);
}

// A date part of a report file name.
bool IsDatePart(const std::u16string& text) {
  return (text.size() == 8 || text.size() == 13) && IsPlainName(text);
}

}  // namespace

void RequestState::Reset() {
  kind = request_none;
  reportId.clear();
  fileName.clear();
  windowStart = -1;
  windowEnd = -1;
  user.clear();
  radiusClient.clear();
  pageSize = 0;
  offsetOldest = -1;
  offsetNewest = -1;
  offsetOldestGuard = -1;
  offsetNewestGuard = -1;
  directionDown = true;
  refresh = false;
  enable = false;
  refusal = refusal_none;
  enableText.clear();
  maxReturns = -1;
  filterByTime = false;
  filterByClient = false;
  filterByUser = false;
  userPrefix = false;
}

bool IsPlainName(const std::u16string& text) {
  if (text.find(u"..") != std::u16string::npos) return false;
  for (char16_t unit : text) {
    if (unit < u' ' || unit > u'~' || unit == u'/' || unit == u'\\') return false;
  }
  return true;
}

bool ParseGetUrl(RequestState& state, const std::u16string& tail) {
  state.Reset();
  const std::vector<std::u16string> segments = Tokens(tail, u"/");
  if (!segments.empty()) {
    const std::vector<std::u16string> tokens = Tokens(segments[0], kSelectorDelimiters);
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i] != kIdToken) continue;
      if (i + 1 < tokens.size()) state.reportId = tokens[i + 1];
      break;
    }
  }
  if (state.reportId.empty()) {
    state.kind = report_list;
    return true;
  }

  if (segments.size() < 2) return false;
  const Query query(segments[1]);
  if (!query.HasItems()) return false;

  bool fileNameValid = true;
  std::u16string oldestDate, oldestTime, newestDate, newestTime;
  std::u16string value;
  if (query.Has(u"logFilesAvailable")) {
    state.kind = file_list;
  } else {
    if (query.Get(u"logFile", value)) {
      // Only a file of the report directory itself may be named, and the
      // whole name is checked: a value ending in "." would put ".." before
      // the extension.
      state.fileName = state.reportId + u"_" + value + u".csv";
      fileNameValid = IsDatePart(value) && IsPlainName(state.fileName);
    }
    if (query.Get(u"oldestDate", oldestDate)) state.kind = file_search;
    if (query.Get(u"oldestTime", oldestTime)) state.kind = file_search;
    if (query.Get(u"newestDate", newestDate)) state.kind = file_search;
    if (query.Get(u"newestTime", newestTime)) state.kind = file_search;
    if (query.Get(u"user", value)) {
      state.kind = file_search;
      const size_t star = value.find(u'*');
      state.user = value.substr(0, star);
      state.userPrefix = star != std::u16string::npos;
    }
    if (query.Get(u"radiusClient", value)) {
      state.kind = file_search;
      state.radiusClient = value;
    }
    if (query.Has(u"download")) state.kind = file_download;
    struct PageNumber {
      const char16_t* key;
      int32_t RequestState::*field;
    };
    static const PageNumber kPageNumbers[] = {
        {u"pageSize", &RequestState::pageSize},
        {u"offsetOldest", &RequestState::offsetOldest},
        {u"offsetNewest", &RequestState::offsetNewest},
        {u"offsetOldestGuard", &RequestState::offsetOldestGuard},
        {u"offsetNewestGuard", &RequestState::offsetNewestGuard},
    };
    for (const PageNumber& number : kPageNumbers) {
      if (!query.Get(number.key, value)) continue;
      state.kind = file_page;
      state.*number.field = ReadNumber(value);
    }
    if (query.Get(u"direction", value)) {
      state.kind = file_page;
      state.directionDown = value == u"down";
    }
    if (query.Has(u"refresh")) state.refresh = true;
    if (query.Get(u"maxReturns", value)) {
      state.kind = file_search;
      state.maxReturns = ReadNumber(value);
    }
    if (query.Get(u"enable", value)) {
      state.kind = report_enable;
      if (zepValueText::ReadBoolean(value, state.enable) != zepValueText::Reading::whole) {
        state.refusal = refusal_enable_not_boolean;
        state.enableText = value;
        return false;
      }
    }
  }

  // pageSize counts as unsigned, maxReturns as signed (a negative one
  // returns nothing).
  if (static_cast<uint32_t>(state.pageSize) > static_cast<uint32_t>(kMaxPageSize)) state.pageSize = kMaxPageSize;
  if (state.maxReturns > kMaxReturns) state.maxReturns = kMaxReturns;

  state.filterByTime = !oldestDate.empty() || !oldestTime.empty() || !newestDate.empty() || !newestTime.empty();
  state.filterByClient = !state.radiusClient.empty();
  state.filterByUser = !state.user.empty();
  if (state.filterByTime) {
    state.windowStart = ParseDateTime(oldestDate, oldestTime, kWindowStart);
    if (state.windowStart == -1) return false;
    state.windowEnd = ParseDateTime(newestDate, newestTime, kWindowEnd);
    if (state.windowEnd == -1) return false;
  }
  return state.kind != request_none && fileNameValid && state.offsetOldestGuard <= state.offsetOldest &&
         state.offsetOldest <= state.offsetNewest && state.offsetNewest <= state.offsetNewestGuard;
}

}  // namespace radJixReport
