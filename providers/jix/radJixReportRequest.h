// The read requests of the authentication report provider: which report a
// URL names, what it asks for, and the values that paging, searching and
// downloading use.
#ifndef JIX_RADJIXREPORTREQUEST_H
#define JIX_RADJIXREPORTREQUEST_H

#include <cstdint>
#include <string>

namespace radJixReport {

enum RequestKind : int32_t {
  request_none = 0,
  report_list = 1,
  report_enable = 2,
  file_download = 3,
  file_list = 4,
  file_page = 5,
  file_search = 6,
};

// Why a request that names its kind cannot be done as asked.
enum RequestRefusal : int32_t {
  refusal_none = 0,
  // enable=TEXT where TEXT is not wholly a boolean (zepValueText): read as
  // false, it would switch the report off.
  refusal_enable_not_boolean = 1,
  // A paging or search number (pageSize, an offset, maxReturns) that is not
  // wholly a number of its range: read by its start, "5x" would page from
  // an offset the client never named.
  refusal_number_not_whole = 2,
  // logFile=TEXT where TEXT is not a date part of a report file name: no
  // file of the report is named, and a download answered empty would read
  // as an empty file.
  refusal_log_file_not_date_part = 3,
  // A date part that makes, with the report id, no plain name of the report
  // folder (refusedText holds the whole file name).
  refusal_file_name_not_plain = 4,
  // A switch of a report that is not configured: nothing would be switched,
  // and an answer would read as done.
  refusal_report_not_configured = 5,
  // A log element of an update without its id, or without its enable: the
  // switch would fall back on the state a request before it left behind.
  refusal_log_without_id = 6,
  refusal_log_without_enable = 7,
  // A search window's date or time that is not wholly one of its form and
  // of the calendar: read by its start, "20261x14" searched from January
  // and "20260230" from March.
  refusal_date_not_whole = 8,
  refusal_time_not_whole = 9,
  // A window's time without the date of its bound.
  refusal_time_without_date = 10,
  // A window's bound, date and time each whole, that is no moment of the
  // server's clock (MomentReading::noSuchMoment); refusedText holds the
  // date, a blank and the time.
  refusal_no_such_moment = 11,
  // An element or an attribute of an update's body that the report list
  // does not have (refusedText), in the element refusedKey: taken, it
  // would be passed over without a word.
  refusal_unknown_element = 12,
  refusal_unknown_attribute = 13,
  // A query holding a value that the query reader cannot read whole
  // (radProviderUtility::QueryReadsWhole): skipped, "oldestDate=2026\zz14"
  // would search from no bound; cut at a zero byte, "10:30:00\00x" would
  // be read as 10:30:00. refusedText holds the query.
  refusal_query_not_whole = 14,
  // A path whose selector misspells the token id ("ID", "idx"), names an
  // empty id or two ids, or that has no query (refusedText holds the path):
  // read as it stands, it would answer another request.
  refusal_path_not_whole = 15,
  // A query key the grammar does not read (refusedKey): passed over, the
  // answer would not be the one asked for.
  refusal_unknown_query_key = 16,
  // A query that asks for nothing of the report (refusedText holds it).
  refusal_nothing_asked = 17,
  // Offsets whose guards do not frame them, oldest to newest.
  refusal_offsets_not_ordered = 18,
  // A read of a report that is not configured (refusedText holds the id).
  refusal_report_not_known = 19,
  // A direction other than down and up: read as forward, "Down" would page
  // the other way than asked.
  refusal_direction_not_word = 20,
  // A value of download, refresh or logFilesAvailable (refusedKey) that is
  // not wholly a boolean: read as asking, "refresh=nonsense" would measure
  // the file again though no client asked.
  refusal_switch_not_boolean = 21,
  // Text (refusedText) in an element of an update's body (refusedKey),
  // where the report list has none.
  refusal_text_in_body = 22,
};

// The most lines one page shows and one search returns. A larger pageSize
// or maxReturns is clamped to it: the answer's offsets frame exactly the
// lines shown, so a client pages on from there as after any page.
constexpr int32_t kMaxPageSize = 1000;
constexpr int32_t kMaxReturns = 1000;

struct RequestState {
  RequestState() { Reset(); }
  void Reset();

  RequestKind kind;
  std::u16string reportId;
  // reportId + "_" + the logFile value + ".csv"; empty when none was given.
  std::u16string fileName;
  int32_t windowStart;
  int32_t windowEnd;
  std::u16string user;
  std::u16string radiusClient;
  // Compared as unsigned.
  int32_t pageSize;
  int32_t offsetOldest;
  int32_t offsetNewest;
  int32_t offsetOldestGuard;
  int32_t offsetNewestGuard;
  bool directionDown;
  bool refresh;
  bool enable;
  // Set with ParseGetUrl's false; refusedKey names the query key whose
  // text, refusedText, was refused.
  RequestRefusal refusal;
  std::u16string refusedKey;
  std::u16string refusedText;
  int32_t maxReturns;
  bool filterByTime;
  bool filterByClient;
  bool filterByUser;
  bool userPrefix;
};

// Resets the state and parses the URI tail (without its leading "?" and "/")
// into it: a selector, "/" and a query "name=value&...", segments separated
// by runs of "/" and those after the query not read. The selector's tokens
// (radProviderUtility::ReadIdToken) name the report: the token after the
// first token "id", whatever the element's name ("log?id=ID",
// "x[@id='ID']", "log(id)ID"); a selector that is a name and one whole
// [@id=V] group names V as ParseWholeXPathPredicates reads it. Every query
// key must be one the grammar reads. True when the request is valid; the
// empty tail, a liveness request (IsPingRequest) and a selector without the
// token "id" (whatever the query holds) ask for the report list, while one
// that misspells it ("ID", "idx"), an empty id and a second id are refused. direction is down or up;
// download, refresh and logFilesAvailable ask alone, empty or as a whole
// boolean. Any false keeps its refusal in the state. A logFile value must
// be a date part of the file-name form (8 or 13 plain characters), and the
// whole file name (report id, "_", value, ".csv") a plain name, so that it
// stays inside the report directory; either refusal is kept in the state.
// pageSize and maxReturns are clamped to
// kMaxPageSize and kMaxReturns. An enable value that is not wholly a boolean,
// or a number that is not wholly one of its range (pageSize 0 to 4294967295,
// the offsets 0 to 2147483647, maxReturns a signed 32-bit number), or a
// window date or time that ReadMoment does not read whole, makes the request
// invalid with its refusal.
bool ParseGetUrl(RequestState& state, const std::u16string& tail);

// What the client is told of a refusal: key names the query key or the
// report whose text was refused; empty for refusal_none.
std::string RefusalText(RequestRefusal refusal, const std::u16string& key, const std::u16string& text);

// The same for the state's refusal.
std::string RefusalText(const RequestState& state);

// Whether the text can stand in a file name of the report directory: ASCII
// from the blank to "~", without "/", "\" and "..".
bool IsPlainName(const std::u16string& text);

}  // namespace radJixReport

#endif
