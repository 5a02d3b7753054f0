// The search filter over a report line's bytes.
#include "jix/radJixReportFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "strings/zepText.h"

namespace radJixReport {

namespace {

// The length of the value at the index: up to the next double quote or the
// end of the line. Values are too short for a call to memchr to pay; eight
// bytes are looked at a time until a word holds a quote, then byte by byte.
size_t MeasureToken(const char* text, size_t length, size_t index) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  constexpr uint64_t kQuotes = kOnes * static_cast<unsigned char>('"');
  size_t end = index;
  for (; end + 8 <= length; end += 8) {
    uint64_t word;
    std::memcpy(&word, text + end, sizeof word);
    const uint64_t x = word ^ kQuotes;
    // Non-zero when a byte of x is zero, that is when the word holds a quote.
    if (((x - kOnes) & ~x & kHighs) != 0) break;
  }
  while (end < length && text[end] != '"') ++end;
  return end - index;
}

// The date and time values that a CSV time is made of; values of other
// lengths give no time.
constexpr size_t kCsvDateLength = 10;
constexpr size_t kCsvTimeLength = 8;

// A line held whole in memory. A Line offers: whether the byte at an index
// is a double quote, the index of the next double quote from an index on
// (or the length), the first count bytes from an index (count never beyond
// the line), and whether a read of the file failed on the way.
class HeldLine {
 public:
  HeldLine(const char* bytes, size_t length) : bytes(bytes), length(length) {}
  bool Quote(size_t at) const { return bytes[at] == '"'; }
  size_t NextQuote(size_t from) const { return from + MeasureToken(bytes, length, from); }
  const char* Bytes(size_t at, size_t /*count*/, std::string& /*copy*/) const { return bytes + at; }
  bool Failed() const { return false; }

 private:
  const char* bytes;
  size_t length;
};

// A line read from its file a window at a time, only as far as it is
// asked for.
class StreamedLine {
 public:
  StreamedLine(std::istream& stream, int64_t start, size_t length) : stream(stream), start(start), length(length) {}

  bool Quote(size_t at) { return Load(at) && window[at - windowStart] == '"'; }

  size_t NextQuote(size_t from) {
    for (size_t at = from; at < length; at = windowStart + windowCount) {
      if (!Load(at)) return length;
      const char* held = window.data() + (at - windowStart);
      const void* quote = std::memchr(held, '"', windowStart + windowCount - at);
      if (quote != nullptr) return at + static_cast<size_t>(static_cast<const char*>(quote) - held);
    }
    return length;
  }

  const char* Bytes(size_t at, size_t count, std::string& copy) {
    copy.assign(count, '\0');
    if (count > 0 && Read(at, &copy[0], count) != count) failed = true;
    return copy.data();
  }

  bool Failed() const { return failed; }

 private:
  static constexpr size_t kWindow = 64 * 1024;

  size_t Read(size_t at, char* into, size_t count) {
    stream.clear();
    stream.seekg(start + static_cast<int64_t>(at));
    stream.read(into, static_cast<std::streamsize>(count));
    const std::streamsize read = stream.gcount();
    stream.clear();
    return read > 0 ? static_cast<size_t>(read) : 0;
  }

  // Brings the byte at the index into the window; false when the file has
  // no such byte (any more).
  bool Load(size_t at) {
    if (failed) return false;
    if (at >= windowStart && at < windowStart + windowCount) return true;
    // A short line takes a window of its own length.
    if (window.empty()) window.resize(std::min(kWindow, length));
    const size_t wanted = std::min(window.size(), length - at);
    const size_t read = Read(at, window.data(), wanted);
    windowStart = at;
    windowCount = read;
    if (read == wanted) return true;
    failed = true;
    return false;
  }

  std::istream& stream;
  int64_t start;
  size_t length;
  std::vector<char> window;
  size_t windowStart = 0;
  size_t windowCount = 0;
  bool failed = false;
};

}  // namespace

ReportLineFilter::ByteText::ByteText(const std::u16string& text)
    : units(text.size()), complete(zepText::SignNarrowed(text, bytes)) {}

bool ReportLineFilter::ByteText::Equals(const char* value, size_t length) const {
  return complete && length == units && (length == 0 || std::memcmp(value, bytes.data(), length) == 0);
}

bool ReportLineFilter::ByteText::PrefixEquals(const char* value, size_t length) const {
  const size_t n = std::min(length, units);
  if (n == 0) return true;
  if (n > bytes.size()) return false;
  return std::memcmp(value, bytes.data(), n) == 0;
}

ReportLineFilter::ReportLineFilter(const RequestState& request, const ReportMap& report)
    : searching(request.kind == file_search),
      byTime(request.filterByTime),
      byClient(request.filterByClient),
      byUser(request.filterByUser),
      userPrefix(request.userPrefix),
      windowStart(request.windowStart),
      windowEnd(request.windowEnd),
      client(request.radiusClient),
      user(request.user) {
  if (!searching) return;
  if (byTime) {
    dateColumn = report.dateColumn;
    timeColumn = report.timeColumn;
    lastColumn = std::max(dateColumn, timeColumn);
  }
  if (byClient) {
    clientColumn = report.clientColumn;
    lastColumn = std::max(lastColumn, clientColumn);
  }
  if (byUser) {
    userColumn = report.userColumn;
    lastColumn = std::max(lastColumn, userColumn);
  }
}

int32_t ReportLineFilter::CsvTime(const char* date, size_t dateLength, const char* time, size_t timeLength) const {
  const auto same = [](char byte, char16_t unit) { return zepText::SignExtendedUnit(byte) == unit; };
  // Only called with both texts non-empty, so an empty lastDate means none
  // was converted yet.
  if (!lastDate.empty() && lastDate.size() == dateLength && lastTime.size() == timeLength &&
      std::equal(date, date + dateLength, lastDate.begin(), same) &&
      std::equal(time, time + timeLength, lastTime.begin(), same)) {
    return lastSeconds;
  }
  lastDate.clear();
  lastTime.clear();
  for (size_t i = 0; i < dateLength; ++i) lastDate += zepText::SignExtendedUnit(date[i]);
  for (size_t i = 0; i < timeLength; ++i) lastTime += zepText::SignExtendedUnit(time[i]);
  lastSeconds = ParseDateTime(lastDate, lastTime, kCsvValues);
  return lastSeconds;
}

bool ReportLineFilter::LineMatchesFilter(const char* line, size_t length) const {
  if (!searching || lastColumn < 0) return true;
  HeldLine held(line, length);
  return Walk(held, length);
}

ReportLineFilter::Verdict ReportLineFilter::LineMatchesFilter(std::istream& stream, int64_t start,
                                                              size_t length) const {
  if (!searching || lastColumn < 0) return kMatches;
  StreamedLine streamed(stream, start, length);
  const bool matches = Walk(streamed, length);
  // A failed read leaves the walk with a shorter line than the file's.
  if (streamed.Failed()) return kUnread;
  return matches ? kMatches : kFailsFilter;
}

template <class Line>
bool ReportLineFilter::Walk(Line& line, size_t length) const {
  // The steps of the report tokenizer over the bytes: the first value
  // starts past the opening quotes; each step passes the closing quotes,
  // and the comma and opening quote of the next value when the line goes on
  // beyond them. Of a value only its length and as many bytes as its check
  // compares are read.
  size_t index = 0;
  while (index < length && line.Quote(index)) ++index;
  size_t tokenEnd = line.NextQuote(index);
  std::string dateCopy;
  std::string timeCopy;
  std::string valueCopy;
  const char* date = nullptr;
  size_t dateLength = 0;
  const char* time = nullptr;
  size_t timeLength = 0;
  for (int32_t i = 0; index < length; ++i) {
    const size_t value = index;
    const size_t valueLength = tokenEnd - index;
    index = tokenEnd;
    if (index < length) {
      size_t skip = 0;
      while (index + skip < length && line.Quote(index + skip)) ++skip;
      if (index != 0 && index + skip + 2 < length) skip += 2;
      index += skip;
      tokenEnd = line.NextQuote(index);
    }

    if (i == dateColumn) {
      date = line.Bytes(value, std::min(valueLength, kCsvDateLength), dateCopy);
      dateLength = valueLength;
    } else if (i == timeColumn) {
      time = line.Bytes(value, std::min(valueLength, kCsvTimeLength), timeCopy);
      timeLength = valueLength;
    } else if (i == clientColumn) {
      const char* bytes = line.Bytes(value, std::min(valueLength, client.units), valueCopy);
      if (!client.Equals(bytes, valueLength)) return false;
    } else if (i == userColumn) {
      const char* bytes = line.Bytes(value, std::min(valueLength, user.units), valueCopy);
      if (!(userPrefix ? user.PrefixEquals(bytes, valueLength) : user.Equals(bytes, valueLength))) return false;
    }
    if (dateLength != 0 && timeLength != 0) {
      // Values of other lengths make no time, as the conversion of the
      // tokenized values finds.
      const bool shaped = dateLength == kCsvDateLength && timeLength == kCsvTimeLength;
      const int32_t t = shaped ? CsvTime(date, dateLength, time, timeLength) : -1;
      if (t < windowStart || t > windowEnd) return false;
      dateLength = 0;
      timeLength = 0;
    }
    if (i >= lastColumn) break;
  }
  return true;
}

}  // namespace radJixReport
