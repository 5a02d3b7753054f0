// Texts a client might send for a number or a boolean, and what each names
// when read whole, worked out apart from the library's own conversions so
// that a property test can judge them.
#ifndef TESTS_TESTSUPPORT_TESTVALUETEXTS_H
#define TESTS_TESTSUPPORT_TESTVALUETEXTS_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace testSupport {

// Numbers in and out of range, signs, blanks, words, tails, nothing.
inline std::string DrawValueText(std::mt19937& random) {
  static const char* const kWords[] = {"true", "TRUE", "Yes", "on", "false", "No", "OFF", "maybe", "many",
                                       "0x10", "1e3",  "-",   "+",  "",      " ",  "t"};
  static const char* const kNumbers[] = {"0",          "1",          "65535",      "65536",       "2147483647",
                                         "2147483648", "4294967295", "4294967296", "99999999999", "007"};
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  if (pick(4) == 0) return kWords[pick(sizeof kWords / sizeof *kWords)];
  std::string text(pick(3) == 0 ? pick(3) : 0, ' ');
  const size_t sign = pick(5);
  if (sign == 0) text += '-';
  if (sign == 1) text += '+';
  if (pick(2) == 0) {
    text += kNumbers[pick(sizeof kNumbers / sizeof *kNumbers)];
  } else {
    const size_t digits = 1 + pick(12);
    for (size_t i = 0; i < digits; ++i) text += static_cast<char>('0' + pick(10));
  }
  const size_t tail = pick(6);
  if (tail == 0) text += "x";
  if (tail == 1) text += " ";
  if (tail == 2) text += "5s";
  return text;
}

// What a text is when read whole: blanks, one sign, digits and nothing else.
struct WholeText {
  enum Kind { none, word, number } kind = none;
  // For a word: true, yes, on give true, false, no, off false.
  bool truth = false;
  bool negative = false;
  // The digits without leading zeros ("0" for zero).
  std::string digits;
};

inline WholeText ReadWholeText(const std::string& text) {
  WholeText whole;
  const size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return whole;
  std::string rest = text.substr(at);
  std::string lower;
  for (char c : rest) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "true" || lower == "yes" || lower == "on" || lower == "false" || lower == "no" || lower == "off") {
    whole.kind = WholeText::word;
    whole.truth = lower == "true" || lower == "yes" || lower == "on";
    return whole;
  }
  if (rest[0] == '+' || rest[0] == '-') {
    whole.negative = rest[0] == '-';
    rest.erase(0, 1);
  }
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return whole;
  rest.erase(0, rest.find_first_not_of('0'));
  whole.kind = WholeText::number;
  whole.digits = rest.empty() ? "0" : rest;
  if (whole.digits == "0") whole.negative = false;
  return whole;
}

// Whether the digits, as a magnitude, are at most the limit's (both without
// leading zeros).
inline bool AtMost(const std::string& digits, const std::string& limit) {
  return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

// The text read whole as a number from minimum to maximum; false when it
// is no such number.
inline bool WholeNumberIn(const std::string& text, int64_t minimum, int64_t maximum, int64_t& value) {
  const WholeText whole = ReadWholeText(text);
  if (whole.kind != WholeText::number || !AtMost(whole.digits, "9223372036854775807")) return false;
  const int64_t magnitude = std::stoll(whole.digits);
  value = whole.negative ? -magnitude : magnitude;
  return value >= minimum && value <= maximum;
}

}  // namespace testSupport

#endif
