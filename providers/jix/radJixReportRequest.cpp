// The URL grammar of the authentication report provider.
#include "jix/radJixReportRequest.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "common/radBodyShape.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"
#include "jix/radJixReportFiles.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace radJixReport {

namespace {

constexpr std::u16string_view kIdToken = u"id";
// Every key the query may hold.
constexpr const char16_t* kQueryKeys[] = {
    u"logFilesAvailable", u"logFile", u"oldestDate", u"oldestTime", u"newestDate", u"newestTime",
    u"user", u"radiusClient", u"download", u"pageSize", u"offsetOldest", u"offsetNewest",
    u"offsetOldestGuard", u"offsetNewestGuard", u"direction", u"refresh", u"maxReturns", u"enable"};
// The end of every refusal of a read's value.
constexpr char kNothingRead[] = ": nothing was read!";

// The query's items by name.
class Query {
 public:
  explicit Query(const std::u16string& text) {
    weltUnicodeString query;
    query.Attach(weltUnicodeString::AllocateCopy(text.data(), static_cast<uint32_t>(text.size())));
    if (query.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, "bstrResult != NULL");
    readsWhole = radProviderUtility::QueryReadsWhole(query.m_str);
    hasItems = radProviderUtility::ParseQueryString(query.m_str, map);
  }

  bool HasItems() const { return hasItems; }
  // Whether every value is as sent: none skipped, none cut short.
  bool ReadsWhole() const { return readsWhole; }

  // True with the value when the query names the key.
  bool Get(const char16_t* key, std::u16string& value) const {
    const radProviderUtility::XPathPredicate* item = map.Find(key);
    if (item == nullptr) return false;
    value = item->value.m_str != nullptr ? std::u16string(item->value.m_str, item->value.Length()) : std::u16string();
    return true;
  }

  bool Has(const char16_t* key) const { return map.Find(key) != nullptr; }

  // True when every key is one of kQueryKeys; else false with the first
  // other key.
  bool KeysKnown(std::u16string& unknown) const {
    for (radProviderUtility::XPathPredicate* item = map.First(); item != nullptr; item = map.Next(item)) {
      const std::u16string_view name(item->name.m_str, item->name.Length());
      bool known = false;
      for (const char16_t* key : kQueryKeys) known = known || name == key;
      if (!known) {
        unknown.assign(name);
        return false;
      }
    }
    return true;
  }

 private:
  radProviderUtility::XPathPredicateMap map;
  bool hasItems = false;
  bool readsWhole = false;
};

// The paging and search numbers, in the order the query is looked at, with
// the range each is read whole in. pageSize counts as unsigned and is
// clamped after; an offset is a byte offset of a file, never negative;
// maxReturns is signed (a negative one returns nothing).
struct PageNumber {
  const char16_t* key;
  int32_t RequestState::*field;
  int64_t minimum;
  int64_t maximum;
  RequestKind kind;
};
constexpr int64_t kLargestOffset = INT32_MAX;
const PageNumber kPageNumbers[] = {
    {u"pageSize", &RequestState::pageSize, 0, UINT32_MAX, file_page},
    {u"offsetOldest", &RequestState::offsetOldest, 0, kLargestOffset, file_page},
    {u"offsetNewest", &RequestState::offsetNewest, 0, kLargestOffset, file_page},
    {u"offsetOldestGuard", &RequestState::offsetOldestGuard, 0, kLargestOffset, file_page},
    {u"offsetNewestGuard", &RequestState::offsetNewestGuard, 0, kLargestOffset, file_page},
};
const PageNumber kMaxReturnsNumber = {u"maxReturns", &RequestState::maxReturns, INT32_MIN, INT32_MAX, file_search};

// Keeps the refusal in the state; false, the parse's answer.
bool Refuse(RequestState& state, RequestRefusal refusal, const std::u16string& key, const std::u16string& text) {
  state.refusal = refusal;
  state.refusedKey = key;
  state.refusedText = text;
  return false;
}

// Reads the number whole into its field and sets the request's kind; false
// with the refusal kept in the state otherwise.
bool ReadNumber(const PageNumber& number, const std::u16string& text, RequestState& state) {
  state.kind = number.kind;
  int64_t value = 0;
  if (zepValueText::ReadSigned(text, number.minimum, number.maximum, value) != zepValueText::Reading::whole)
    return Refuse(state, refusal_number_not_whole, number.key, text);
  // pageSize's upper half is kept as the unsigned compare reads it back.
  state.*number.field = static_cast<int32_t>(static_cast<uint32_t>(value));
  return true;
}

// The client's text as a refusal shows it: the first units only, as the
// log shows them.
std::string Shown(const std::u16string& text) {
  constexpr size_t kShownUnits = 64;
  std::string shown = radProviderUtility::LogText(zepText::Utf8Whole(std::u16string_view(text).substr(0, kShownUnits)));
  if (text.size() > kShownUnits) shown += "...";
  return shown;
}

std::string NumberRefusal(const PageNumber& number, const std::u16string& text) {
  const uint64_t maximum = static_cast<uint64_t>(number.maximum);
  return "Invalid Request, the " + zepText::Utf8Whole(std::u16string_view(number.key)) + " '" + Shown(text) + "' " +
         zepValueText::NumberRefusal(zepValueText::Reading::notValue, number.minimum, maximum) + kNothingRead;
}

// The bounds of a search window: the keys of a bound's date and time, the
// form they are read in and the field the moment goes to, the start first.
struct WindowBound {
  const char16_t* dateKey;
  const char16_t* timeKey;
  DateTimeForm form;
  int32_t RequestState::*field;
};
const WindowBound kWindowBounds[] = {
    {u"oldestDate", u"oldestTime", kWindowStart, &RequestState::windowStart},
    {u"newestDate", u"newestTime", kWindowEnd, &RequestState::windowEnd},
};

// Reads the bound's moment into its field; false with the refusal kept in
// the state otherwise, naming the key whose text was refused.
bool ReadBound(const WindowBound& bound, const std::u16string& date, const std::u16string& time,
               RequestState& state) {
  switch (ReadMoment(date, time, bound.form, state.*bound.field)) {
    case MomentReading::whole:
      return true;
    case MomentReading::dateNotWhole:
      return Refuse(state, refusal_date_not_whole, bound.dateKey, date);
    case MomentReading::timeNotWhole:
      return Refuse(state, refusal_time_not_whole, bound.timeKey, time);
    case MomentReading::timeWithoutDate:
      return Refuse(state, refusal_time_without_date, bound.timeKey, time);
    case MomentReading::noSuchMoment:
      break;
  }
  return Refuse(state, refusal_no_such_moment, bound.dateKey, time.empty() ? date : date + u" " + time);
}

// How the selector names the report: the token after its first token
// "id", whatever the element's name and the characters around them. Those
// it refuses would be read as another request: without the token "id" the
// list would answer one that misspells it ("ID", "idx"), an empty id would
// answer the list too, and of two ids one would go unread.
enum class SelectorReading { list, report, misspeltId, emptyId, twoIds };

// A selector that is an element's name and one whole [@id=V] group names V
// as the predicate reader reads it, its entities decoded and a delimiter in
// it kept ("a&lt;b" is "a<b"); the token after "id" would be its start.
bool ReadWholeIdGroup(const std::u16string& selector, std::u16string& reportId) {
  const size_t group = selector.find(u'[');
  if (group == std::u16string::npos ||
      selector.find_first_of(radProviderUtility::kTokenDelimiters.data(), 0,
                             radProviderUtility::kTokenDelimiters.size()) != group)
    return false;
  weltUnicodeString groups;
  groups.Attach(weltUnicodeString::AllocateCopy(selector.data() + group, static_cast<uint32_t>(selector.size() - group)));
  if (groups.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, "bstrResult != NULL");
  radProviderUtility::XPathPredicateMap predicates;
  if (!radProviderUtility::ParseWholeXPathPredicates(groups.m_str, predicates) ||
      predicates.Next(predicates.First()) != nullptr)
    return false;
  const radProviderUtility::XPathPredicate* id = predicates.Find(kIdToken.data());
  if (id == nullptr) return false;
  reportId.assign(id->value.m_str, id->value.Length());
  return true;
}

SelectorReading ReadSelector(const std::u16string& selector, std::u16string& reportId) {
  if (ReadWholeIdGroup(selector, reportId)) return reportId.empty() ? SelectorReading::emptyId : SelectorReading::report;
  const radProviderUtility::IdToken id = radProviderUtility::ReadIdToken(selector);
  switch (id.reading) {
    case radProviderUtility::IdTokenReading::none:
      return SelectorReading::list;
    case radProviderUtility::IdTokenReading::misspelt:
      return SelectorReading::misspeltId;
    case radProviderUtility::IdTokenReading::last:
      return SelectorReading::emptyId;
    case radProviderUtility::IdTokenReading::named:
      break;
  }
  if (id.laterIds > 0) return SelectorReading::twoIds;
  reportId = id.value;
  return SelectorReading::report;
}

// A key that asks for something by being there (download, refresh,
// logFilesAvailable): alone or empty it asks, a whole boolean asks or not,
// any other value is refused rather than read as asking.
bool ReadSwitch(const Query& query, const char16_t* key, bool& asked, RequestState& state) {
  std::u16string value;
  asked = false;
  if (!query.Get(key, value)) return true;
  if (value.empty()) {
    asked = true;
    return true;
  }
  if (zepValueText::ReadBoolean(value, asked) == zepValueText::Reading::whole) return true;
  return Refuse(state, refusal_switch_not_boolean, key, value);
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
  refusedKey.clear();
  refusedText.clear();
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

namespace {

// The texts of a search window's bounds, start and end: date and time.
using WindowTexts = std::array<std::array<std::u16string, 2>, 2>;

// The keys that search and download the report's files, in the order the
// query is looked at; each later one's kind overrides an earlier one's.
bool ReadFileKeys(const Query& query, RequestState& state, WindowTexts& window) {
  std::u16string value;
  if (query.Get(u"logFile", value)) {
    // Only a file of the report directory itself may be named, and the
    // whole name is checked: a value ending in "." would put ".." before
    // the extension.
    state.fileName = state.reportId + u"_" + value + u".csv";
    if (!IsDatePart(value)) return Refuse(state, refusal_log_file_not_date_part, u"logFile", value);
    if (!IsPlainName(state.fileName)) return Refuse(state, refusal_file_name_not_plain, u"logFile", state.fileName);
  }
  for (size_t i = 0; i < window.size(); ++i) {
    if (query.Get(kWindowBounds[i].dateKey, window[i][0])) state.kind = file_search;
    if (query.Get(kWindowBounds[i].timeKey, window[i][1])) state.kind = file_search;
  }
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
  bool asked = false;
  if (!ReadSwitch(query, u"download", asked, state)) return false;
  if (asked) state.kind = file_download;
  return true;
}

// The keys that page through a file, then the search's limit and the
// switch of the report.
bool ReadPageKeys(const Query& query, RequestState& state) {
  std::u16string value;
  for (const PageNumber& number : kPageNumbers) {
    if (query.Get(number.key, value) && !ReadNumber(number, value, state)) return false;
  }
  if (query.Get(u"direction", value)) {
    state.kind = file_page;
    if (value != u"down" && value != u"up") return Refuse(state, refusal_direction_not_word, u"direction", value);
    state.directionDown = value == u"down";
  }
  if (!ReadSwitch(query, u"refresh", state.refresh, state)) return false;
  if (query.Get(kMaxReturnsNumber.key, value) && !ReadNumber(kMaxReturnsNumber, value, state)) return false;
  if (query.Get(u"enable", value)) {
    state.kind = report_enable;
    if (zepValueText::ReadBoolean(value, state.enable) != zepValueText::Reading::whole)
      return Refuse(state, refusal_enable_not_boolean, u"enable", value);
  }
  return true;
}

// Every key of the query, in the order of the grammar: logFilesAvailable
// alone lists the files, and no other key is looked at.
bool ReadQueryKeys(const Query& query, RequestState& state, WindowTexts& window) {
  bool listFiles = false;
  if (!ReadSwitch(query, u"logFilesAvailable", listFiles, state)) return false;
  if (listFiles) {
    state.kind = file_list;
    return true;
  }
  if (!ReadFileKeys(query, state, window) || !ReadPageKeys(query, state)) return false;
  // pageSize counts as unsigned, maxReturns as signed (a negative one
  // returns nothing).
  if (static_cast<uint32_t>(state.pageSize) > static_cast<uint32_t>(kMaxPageSize)) state.pageSize = kMaxPageSize;
  if (state.maxReturns > kMaxReturns) state.maxReturns = kMaxReturns;
  return true;
}

void SetFilters(const WindowTexts& window, RequestState& state) {
  for (const auto& texts : window) state.filterByTime = state.filterByTime || !texts[0].empty() || !texts[1].empty();
  state.filterByClient = !state.radiusClient.empty();
  state.filterByUser = !state.user.empty();
}

// The window's bounds, the start first.
bool ReadWindow(const WindowTexts& window, RequestState& state) {
  for (size_t i = 0; i < window.size(); ++i) {
    if (!ReadBound(kWindowBounds[i], window[i][0], window[i][1], state)) return false;
  }
  return true;
}

}  // namespace

bool ParseGetUrl(RequestState& state, const std::u16string& tail) {
  state.Reset();
  weltUnicodeString path;
  path.Attach(weltUnicodeString::AllocateCopy(tail.data(), static_cast<uint32_t>(tail.size())));
  if (path.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, "bstrResult != NULL");
  // A liveness request is answered as the list is.
  if (tail.empty() || radProviderUtility::IsPingRequest(path.m_str)) {
    state.kind = report_list;
    return true;
  }

  // The selector and the query, between runs of "/"; later segments are
  // not read.
  const std::vector<std::u16string> segments = radProviderUtility::PathSegments(tail);
  const std::u16string selector = segments.empty() ? std::u16string() : segments[0];
  switch (ReadSelector(selector, state.reportId)) {
    case SelectorReading::list:
      state.kind = report_list;
      return true;
    case SelectorReading::misspeltId:
    case SelectorReading::emptyId:
    case SelectorReading::twoIds:
      return Refuse(state, refusal_path_not_whole, std::u16string(), tail);
    case SelectorReading::report:
      break;
  }
  if (segments.size() < 2) return Refuse(state, refusal_path_not_whole, std::u16string(), tail);

  const std::u16string& queryText = segments[1];
  const Query query(queryText);
  // A value read without its item, or by its start, would be one the
  // client never sent: a window without its bound, a time cut short.
  if (!query.ReadsWhole()) return Refuse(state, refusal_query_not_whole, std::u16string(), queryText);
  if (!query.HasItems()) return Refuse(state, refusal_nothing_asked, std::u16string(), queryText);
  std::u16string unknown;
  if (!query.KeysKnown(unknown)) return Refuse(state, refusal_unknown_query_key, unknown, queryText);

  WindowTexts window;
  if (!ReadQueryKeys(query, state, window)) return false;
  SetFilters(window, state);
  if (state.filterByTime && !ReadWindow(window, state)) return false;

  if (state.kind == request_none) return Refuse(state, refusal_nothing_asked, std::u16string(), queryText);
  if (!(state.offsetOldestGuard <= state.offsetOldest && state.offsetOldest <= state.offsetNewest &&
        state.offsetNewest <= state.offsetNewestGuard))
    return Refuse(state, refusal_offsets_not_ordered, std::u16string(), queryText);
  return true;
}

std::string RefusalText(RequestRefusal refusal, const std::u16string& key, const std::u16string& text) {
  constexpr char kNothingSwitched[] = ": no report was switched!";
  constexpr char kNothingDone[] = ": nothing was done!";
  switch (refusal) {
    case refusal_none:
      break;
    case refusal_enable_not_boolean:
      return "Invalid Request, the enable '" + Shown(text) + "' " +
             zepValueText::BooleanRefusal(zepValueText::Reading::notValue) + kNothingSwitched;
    case refusal_number_not_whole:
      for (const PageNumber& number : kPageNumbers) {
        if (key == number.key) return NumberRefusal(number, text);
      }
      return NumberRefusal(kMaxReturnsNumber, text);
    case refusal_log_file_not_date_part:
      return "Invalid Request, the logFile '" + Shown(text) +
             "' is not the date part of a report file name (yyyymmdd or yyyymmdd_hhmm)" + kNothingDone;
    case refusal_file_name_not_plain:
      return "Invalid Request, the report file name '" + Shown(text) + "' is not a plain name of the report folder" +
             kNothingDone;
    case refusal_report_not_configured:
      return "Invalid Request, the report '" + Shown(text) + "' is not configured" + kNothingSwitched;
    case refusal_log_without_id:
      return std::string("Invalid Request, a <log> names no report id") + kNothingSwitched;
    case refusal_log_without_enable:
      return "Invalid Request, the <log> of the report '" + Shown(text) + "' names no enable state" + kNothingSwitched;
    case refusal_date_not_whole:
      return "Invalid Request, the " + zepText::Utf8Whole(key) + " '" + Shown(text) + "' is not a date of the form yyyymmdd" +
             kNothingRead;
    case refusal_time_not_whole:
      return "Invalid Request, the " + zepText::Utf8Whole(key) + " '" + Shown(text) + "' is not a time of day of the form hh:mm:ss" +
             kNothingRead;
    case refusal_time_without_date:
      return "Invalid Request, the " + zepText::Utf8Whole(key) + " '" + Shown(text) + "' is sent without the date of its day" +
             kNothingRead;
    case refusal_no_such_moment:
      return "Invalid Request, the " + zepText::Utf8Whole(key) + " '" + Shown(text) +
             "' is not a moment of the server's local time from 1970-01-01 00:00:00 to 2038-01-19 03:14:07 UTC" + kNothingRead;
    case refusal_query_not_whole:
      return "Invalid Request, the query '" + Shown(text) +
             "' holds a value that cannot be read whole (an escape that is not two hexadecimal digits or that "
             "gives a zero byte, a 0 unit, an unpaired surrogate)" + kNothingRead;
    case refusal_unknown_element:
      return radBodyShape::RefusalText(
          {radBodyShape::Part::element, zepText::Utf8Whole(key), zepText::Utf8Whole(text), {}},
          radBodyShape::Outcome::nothingSwitched);
    case refusal_path_not_whole:
      return "Invalid Request, the path '" + Shown(text) +
             "' names no one report and a query as log[@id='ID']/query does (the token id, a report id after it "
             "and no second id, \"/\" and a query)" + kNothingRead;
    case refusal_unknown_query_key:
      return "Invalid Request, the query key '" + Shown(key) + "' is not known" + kNothingRead;
    case refusal_nothing_asked:
      return "Invalid Request, the query '" + Shown(text) + "' asks for nothing of the report" + kNothingRead;
    case refusal_offsets_not_ordered:
      return "Invalid Request, the offsets of the query '" + Shown(text) +
             "' are not ordered offsetOldestGuard <= offsetOldest <= offsetNewest <= offsetNewestGuard" + kNothingRead;
    case refusal_report_not_known:
      return "Invalid Request, the report '" + Shown(text) + "' is not configured" + kNothingRead;
    case refusal_direction_not_word:
      return "Invalid Request, the direction '" + Shown(text) + "' is neither down nor up" + kNothingRead;
    case refusal_switch_not_boolean:
      return "Invalid Request, the " + zepText::Utf8Whole(key) + " '" + Shown(text) + "' " +
             zepValueText::BooleanRefusal(zepValueText::Reading::notValue) + kNothingRead;
    case refusal_text_in_body:
      return radBodyShape::RefusalText(
          {radBodyShape::Part::text, zepText::Utf8Whole(key), zepText::Utf8Whole(text), {}},
          radBodyShape::Outcome::nothingSwitched);
    case refusal_unknown_attribute:
      return radBodyShape::RefusalText(
          {radBodyShape::Part::attribute, zepText::Utf8Whole(key), zepText::Utf8Whole(text), {}},
          radBodyShape::Outcome::nothingSwitched);
  }
  return std::string();
}

std::string RefusalText(const RequestState& state) {
  return RefusalText(state.refusal, state.refusedKey, state.refusedText);
}

}  // namespace radJixReport
