// Dates and times of day a client might send, whole and spoilt, and what
// each names when read whole, worked out apart from the library's own
// readers so that a property test can judge them.
#ifndef TESTS_TESTSUPPORT_TESTDATETEXTS_H
#define TESTS_TESTSUPPORT_TESTDATETEXTS_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace testSupport {

// A date (year, month, day) or a time of day (hour, minute, second).
struct Fields {
  int values[3] = {0, 0, 0};
};

inline bool IsLeap(int year) { return year % 400 == 0 || (year % 100 != 0 && year % 4 == 0); }

inline int MonthDays(int year, int month) {
  if (month == 2) return IsLeap(year) ? 29 : 28;
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

inline bool IsAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The number of the ASCII digits from at, count of them; -1 when any is
// another unit.
inline int DigitsAt(const std::u16string& text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!IsAsciiDigit(text[i])) return -1;
    value = value * 10 + (text[i] - u'0');
  }
  return value;
}

// "yyyymmdd", a day of the calendar.
inline bool WholeDate(const std::u16string& text, Fields& date) {
  if (text.size() != 8) return false;
  const int year = DigitsAt(text, 0, 4);
  const int month = DigitsAt(text, 4, 2);
  const int day = DigitsAt(text, 6, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > MonthDays(year, month)) return false;
  date.values[0] = year;
  date.values[1] = month;
  date.values[2] = day;
  return true;
}

// "hh?mm?ss", each "?" a unit that is no ASCII digit.
inline bool WholeTime(const std::u16string& text, Fields& time) {
  if (text.size() != 8 || IsAsciiDigit(text[2]) || IsAsciiDigit(text[5])) return false;
  const int hour = DigitsAt(text, 0, 2);
  const int minute = DigitsAt(text, 3, 2);
  const int second = DigitsAt(text, 6, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  time.values[0] = hour;
  time.values[1] = minute;
  time.values[2] = second;
  return true;
}

// Units that stand in for a digit or a separator in a spoilt text: letters,
// signs, blanks, wide and Arabic-Indic digits, units whose low byte is a
// digit, and the separators a time is written with. None is a character
// that a URL's query gives a meaning of its own.
inline char16_t DrawStrayUnit(std::mt19937& random) {
  static const char16_t kUnits[] = {u'x', u'O', u'l', u' ', u'\t', u'+', u'-', u'.', u':', u',', u'_', u'*',
                                    u'\uFF10', u'\uFF15', u'\u0660', u'\u0669', u'\u0131', u'\u0139', u'\u0230',
                                    u'\u00B2', u'\u00A0', u'\u3000', u'\uFFFD'};
  return kUnits[random() % (sizeof kUnits / sizeof *kUnits)];
}

inline std::u16string TwoDigits(int value) {
  return std::u16string(1, static_cast<char16_t>(u'0' + value / 10 % 10)) +
         static_cast<char16_t>(u'0' + value % 10);
}

// One of the ways a text is spoilt: a unit replaced by a stray one, one
// dropped, one added, a field's first digit turned into a sign.
inline void Spoil(std::u16string& text, std::mt19937& random) {
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  if (text.empty()) {
    text += DrawStrayUnit(random);
    return;
  }
  switch (pick(5)) {
    case 0:
    case 1:
      text[pick(text.size())] = DrawStrayUnit(random);
      break;
    case 2:
      text.erase(pick(text.size()), 1);
      break;
    case 3:
      text.insert(pick(text.size() + 1), 1, pick(2) == 0 ? static_cast<char16_t>(u'0' + pick(10)) : DrawStrayUnit(random));
      break;
    default:
      text[pick(text.size())] = pick(2) == 0 ? u'+' : u'-';
      break;
  }
}

// A date text: mostly a day of the calendar from 1960 to 2045 (past both
// ends of 32-bit seconds), else fields out of range (month 0 or 13, day 0,
// a day past its month's end, February 29th of a year that has none), or a
// whole one spoilt.
inline std::u16string DrawDateText(std::mt19937& random) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const int kYears[] = {1900, 1969, 1970, 2000, 2023, 2024, 2037, 2038, 2100};
  int year = pick(3) == 0 ? kYears[pick(sizeof kYears / sizeof *kYears)] : 1960 + pick(86);
  int month = 1 + pick(12);
  int day = 1 + pick(MonthDays(year, month));
  switch (pick(8)) {
    case 0:
      month = pick(2) == 0 ? 0 : 13 + pick(87);
      break;
    case 1:
      day = pick(2) == 0 ? 0 : MonthDays(year, month) + 1 + pick(32 - MonthDays(year, month) + 67);
      break;
    case 2:
      month = 2;
      day = 29;
      break;
    default:
      break;
  }
  std::u16string text = TwoDigits(year / 100) + TwoDigits(year % 100) + TwoDigits(month) + TwoDigits(day);
  if (pick(3) == 0) Spoil(text, random);
  return text;
}

// A time text: mostly a whole one with ":" or "." between its fields, else
// fields out of range (hour 24, minute or second 60 and on), separators
// that are digits or anything else, or a whole one spoilt.
inline std::u16string DrawTimeText(std::mt19937& random) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int fields[3] = {pick(24), pick(60), pick(60)};
  if (pick(6) == 0) fields[0] = 24 + pick(76);
  if (pick(6) == 0) fields[1 + pick(2)] = 60 + pick(40);
  char16_t separators[2] = {u':', u':'};
  if (pick(4) == 0) separators[pick(2)] = pick(2) == 0 ? u'.' : static_cast<char16_t>(u'0' + pick(10));
  if (pick(6) == 0) separators[pick(2)] = DrawStrayUnit(random);
  std::u16string text =
      TwoDigits(fields[0]) + separators[0] + TwoDigits(fields[1]) + separators[1] + TwoDigits(fields[2]);
  if (pick(4) == 0) Spoil(text, random);
  return text;
}

}  // namespace testSupport

#endif
