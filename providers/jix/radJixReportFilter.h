// The line filter of a report search, read straight from a line's bytes.
#ifndef JIX_RADJIXREPORTFILTER_H
#define JIX_RADJIXREPORTFILTER_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "jix/radJixReportFiles.h"
#include "jix/radJixReportRequest.h"

namespace radJixReport {

// Whether a report line passes the time window, client and user filters of
// a search; every line passes for the other request kinds. A search reads
// every line of a report's files, so the line is neither widened to 16 bits
// nor copied into values: its values are found where the report tokenizer
// finds them and compared byte by byte with the 16-bit filter texts, each
// byte taken as its sign-extended unit, which is what the tokenized line
// holds. A line is read only up to the last column a filter looks at.
class ReportLineFilter {
 public:
  // How a line read from its file fares.
  enum Verdict {
    kMatches,
    kFailsFilter,
    // The file gave fewer bytes than the line holds: the filter cannot tell,
    // and a line is never matched on a guess.
    kUnread,
  };

  ReportLineFilter(const RequestState& request, const ReportMap& report);

  bool LineMatchesFilter(const char* line, size_t length) const;
  // The line of length bytes at offset start of the stream, read a window
  // at a time as far as the filter looks, so a line of any length is
  // judged whole without being held.
  Verdict LineMatchesFilter(std::istream& stream, int64_t start, size_t length) const;
  // Whether every line passes, so that no line needs to be read for it.
  bool PassesEveryLine() const { return !searching || lastColumn < 0; }
  bool LineMatchesFilter(const std::string& line) const { return LineMatchesFilter(line.data(), line.size()); }

 private:
  // A 16-bit filter text as the bytes that widen to it, as far as such
  // bytes exist; complete is false when a unit further on has none.
  struct ByteText {
    explicit ByteText(const std::u16string& text);
    std::string bytes;
    size_t units;
    bool complete;
    // The value equals the whole text.
    bool Equals(const char* value, size_t length) const;
    // The value and the text agree over the shorter of their lengths.
    bool PrefixEquals(const char* value, size_t length) const;
  };

  int32_t CsvTime(const char* date, size_t dateLength, const char* time, size_t timeLength) const;
  // The filter over a line that Line reads; see the .cpp for what Line
  // offers.
  template <class Line>
  bool Walk(Line& line, size_t length) const;

  bool searching;
  bool byTime;
  bool byClient;
  bool byUser;
  bool userPrefix;
  int32_t windowStart;
  int32_t windowEnd;
  int32_t dateColumn = -1;
  int32_t timeColumn = -1;
  int32_t clientColumn = -1;
  int32_t userColumn = -1;
  // The last column a filter looks at; the values behind it change nothing.
  int32_t lastColumn = -1;
  ByteText client;
  ByteText user;
  // The last date and time converted and their time: report lines come in
  // runs of one second, and the conversion to local time is dear.
  mutable std::u16string lastDate;
  mutable std::u16string lastTime;
  mutable int32_t lastSeconds = -1;
};

}  // namespace radJixReport

#endif
