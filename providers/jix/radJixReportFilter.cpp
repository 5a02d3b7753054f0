// The search filter over a report line's bytes.
#include "jix/radJixReportFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

}  // namespace

ReportLineFilter::ByteText::ByteText(const std::u16string& text) : units(text.size()), complete(true) {
  bytes.reserve(text.size());
  for (char16_t unit : text) {
    const char byte = static_cast<char>(unit & 0xFF);
    if (zepText::SignExtendedUnit(byte) != unit) {
      // No byte widens to this unit, so no value reaches past it.
      complete = false;
      break;
    }
    bytes += byte;
  }
}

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
  // The steps of the report tokenizer over the bytes: the first value
  // starts past the opening quotes; each step passes the closing quotes,
  // and the comma and opening quote of the next value when the line goes on
  // beyond them.
  size_t index = 0;
  while (index < length && line[index] == '"') ++index;
  size_t tokenLength = MeasureToken(line, length, index);
  const char* date = nullptr;
  size_t dateLength = 0;
  const char* time = nullptr;
  size_t timeLength = 0;
  for (int32_t i = 0; index < length; ++i) {
    const char* value = line + index;
    const size_t valueLength = tokenLength;
    index += tokenLength;
    if (index >= length) {
      tokenLength = 0;
    } else {
      size_t skip = 0;
      while (index + skip < length && line[index + skip] == '"') ++skip;
      if (index != 0 && index + skip + 2 < length) skip += 2;
      index += skip;
      tokenLength = MeasureToken(line, length, index);
    }

    if (i == dateColumn) {
      date = value;
      dateLength = valueLength;
    } else if (i == timeColumn) {
      time = value;
      timeLength = valueLength;
    } else if (i == clientColumn) {
      if (!client.Equals(value, valueLength)) return false;
    } else if (i == userColumn) {
      if (!(userPrefix ? user.PrefixEquals(value, valueLength) : user.Equals(value, valueLength))) return false;
    }
    if (dateLength != 0 && timeLength != 0) {
      const int32_t t = CsvTime(date, dateLength, time, timeLength);
      if (t < windowStart || t > windowEnd) return false;
      dateLength = 0;
      timeLength = 0;
    }
    if (i >= lastColumn) break;
  }
  return true;
}

}  // namespace radJixReport
