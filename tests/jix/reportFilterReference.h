// The search filter of the report provider read the slow, plain way: the
// line widened to 16 bits, split by the report tokenizer into values, each
// value compared as a 16-bit string. The provider's byte-level filter must
// answer every line as this does.
#ifndef TESTS_JIX_REPORTFILTERREFERENCE_H
#define TESTS_JIX_REPORTFILTERREFERENCE_H

#include <string>

#include "jix/CRadJixAuthReportProvider.h"
#include "jix/radJixReportFiles.h"
#include "jix/radJixReportRequest.h"

inline bool ReferenceLineMatchesFilter(const radJixReport::RequestState& r, const radJixReport::ReportMap& report,
                                       const std::string& line) {
  if (r.kind != radJixReport::file_search) return true;
  bool timePassed = true;
  bool clientPassed = true;
  bool userPassed = true;
  std::u16string dateText;
  std::u16string timeText;
  radJixReport::CRadJixAuthReportStringTokenizer values(zepText::SignExtended(line));
  for (int32_t i = 0; !values.AtEnd() && timePassed && clientPassed && userPassed; ++i) {
    const std::u16string value = values.NextValue();
    if (i == report.dateColumn && r.filterByTime) {
      dateText = value;
    } else if (i == report.timeColumn && r.filterByTime) {
      timeText = value;
    } else if (i == report.clientColumn && r.filterByClient) {
      clientPassed = value == r.radiusClient;
    } else if (i == report.userColumn && r.filterByUser) {
      userPassed = r.userPrefix ? radJixReport::ComparePrefix(value, r.user) == 0 : value == r.user;
    }
    if (!dateText.empty() && !timeText.empty()) {
      const int32_t t = radJixReport::ParseDateTime(dateText, timeText, radJixReport::kCsvValues);
      timePassed = r.windowStart <= t && t <= r.windowEnd;
      dateText.clear();
      timeText.clear();
    }
  }
  return timePassed && clientPassed && userPassed;
}

#endif
