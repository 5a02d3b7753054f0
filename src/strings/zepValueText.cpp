// Texts read whole as numbers and booleans.
#include "strings/zepValueText.h"

#include <cstddef>
#include <limits>

namespace {

using zepValueText::Reading;

template <class Unit>
bool IsBlank(Unit unit) {
  return unit == ' ' || (unit >= '\t' && unit <= '\r');
}

template <class Unit>
size_t SkipBlanks(std::basic_string_view<Unit> text) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// A sign and decimal digits, all of the rest of the text. The magnitude
// stops growing once it is past every 64-bit bound, so a long run of
// digits is out of range rather than wrapped back into it.
template <class Unit>
Reading ReadMagnitude(std::basic_string_view<Unit> text, bool& negative, uint64_t& magnitude) {
  size_t at = SkipBlanks(text);
  negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return Reading::notValue;
  constexpr uint64_t kCeiling = UINT64_MAX / 10 - 9;
  bool tooLarge = false;
  magnitude = 0;
  for (; at < text.size(); ++at) {
    const Unit unit = text[at];
    if (unit < '0' || unit > '9') return Reading::notValue;
    if (magnitude > kCeiling) {
      tooLarge = true;
    } else {
      magnitude = magnitude * 10 + static_cast<uint64_t>(unit - '0');
    }
  }
  return tooLarge ? Reading::outOfRange : Reading::whole;
}

template <class Unit>
Reading Signed(std::basic_string_view<Unit> text, int64_t minimum, int64_t maximum, int64_t& value) {
  bool negative = false;
  uint64_t magnitude = 0;
  const Reading read = ReadMagnitude(text, negative, magnitude);
  if (read != Reading::whole) return read;
  if (negative) {
    // The magnitude of the minimum, computed without overflow.
    const uint64_t lowest = minimum < 0 ? uint64_t(-(minimum + 1)) + 1 : 0;
    if (magnitude == 0) {
      if (minimum > 0) return Reading::outOfRange;
      value = 0;
      return Reading::whole;
    }
    if (minimum >= 0 || magnitude > lowest) return Reading::outOfRange;
    value = magnitude == lowest ? minimum : -static_cast<int64_t>(magnitude);
    return Reading::whole;
  }
  if (maximum < 0 || magnitude > static_cast<uint64_t>(maximum) || static_cast<int64_t>(magnitude) < minimum)
    return Reading::outOfRange;
  value = static_cast<int64_t>(magnitude);
  return Reading::whole;
}

template <class Unit>
Reading Unsigned(std::basic_string_view<Unit> text, uint64_t maximum, uint64_t& value) {
  bool negative = false;
  uint64_t magnitude = 0;
  const Reading read = ReadMagnitude(text, negative, magnitude);
  if (read != Reading::whole) return read;
  if (magnitude > maximum || (negative && magnitude != 0)) return Reading::outOfRange;
  value = magnitude;
  return Reading::whole;
}

// Whether the rest of the text, from at, is the word in any case. The word
// is lower-case ASCII.
template <class Unit>
bool IsWord(std::basic_string_view<Unit> text, size_t at, const char* word) {
  for (; *word != '\0'; ++word, ++at) {
    if (at == text.size()) return false;
    Unit unit = text[at];
    if (unit >= 'A' && unit <= 'Z') unit = static_cast<Unit>(unit - 'A' + 'a');
    if (unit != static_cast<unsigned char>(*word)) return false;
  }
  return at == text.size();
}

template <class Unit>
Reading Boolean(std::basic_string_view<Unit> text, bool& value) {
  const size_t at = SkipBlanks(text);
  for (const char* word : {"true", "yes", "on"}) {
    if (IsWord(text, at, word)) {
      value = true;
      return Reading::whole;
    }
  }
  for (const char* word : {"false", "no", "off"}) {
    if (IsWord(text, at, word)) {
      value = false;
      return Reading::whole;
    }
  }
  // A number names a boolean by being 0 or not; any whole number does, so
  // that no spelling that reads as one is refused.
  bool negative = false;
  uint64_t magnitude = 0;
  const Reading read = ReadMagnitude(text, negative, magnitude);
  if (read == Reading::notValue) return Reading::notValue;
  value = read == Reading::outOfRange || magnitude != 0;
  return Reading::whole;
}

// A number of an unsigned type narrower than 64 bits; the out argument is
// written only when the text is wholly one of its values.
template <class Number, class Unit>
Reading NarrowUnsigned(std::basic_string_view<Unit> text, Number& value) {
  uint64_t number = 0;
  const Reading read = Unsigned(text, std::numeric_limits<Number>::max(), number);
  if (read == Reading::whole) value = static_cast<Number>(number);
  return read;
}

}  // namespace

namespace zepValueText {

Reading ReadSigned(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value) {
  return Signed(text, minimum, maximum, value);
}

Reading ReadSigned(std::u16string_view text, int64_t minimum, int64_t maximum, int64_t& value) {
  return Signed(text, minimum, maximum, value);
}

Reading ReadUnsigned(std::string_view text, uint64_t maximum, uint64_t& value) { return Unsigned(text, maximum, value); }

Reading ReadUnsigned(std::u16string_view text, uint64_t maximum, uint64_t& value) {
  return Unsigned(text, maximum, value);
}

Reading ReadUInt32(std::string_view text, uint32_t& value) { return NarrowUnsigned(text, value); }

Reading ReadUInt32(std::u16string_view text, uint32_t& value) { return NarrowUnsigned(text, value); }

Reading ReadUInt16(std::string_view text, uint16_t& value) { return NarrowUnsigned(text, value); }

Reading ReadInt32(std::string_view text, int32_t& value) {
  int64_t number = 0;
  const Reading read = Signed(text, INT32_MIN, INT32_MAX, number);
  if (read == Reading::whole) value = static_cast<int32_t>(number);
  return read;
}

Reading ReadBoolean(std::string_view text, bool& value) { return Boolean(text, value); }

Reading ReadBoolean(std::u16string_view text, bool& value) { return Boolean(text, value); }

Reading ReadDigits(std::u16string_view text, uint64_t minimum, uint64_t maximum, uint64_t& value) {
  if (text.empty()) return Reading::notValue;
  for (const char16_t unit : text) {
    if (unit < u'0' || unit > u'9') return Reading::notValue;
  }
  uint64_t number = 0;
  const Reading read = Unsigned(text, maximum, number);
  if (read != Reading::whole) return read;
  if (number < minimum) return Reading::outOfRange;
  value = number;
  return Reading::whole;
}

std::string NumberRefusal(Reading reading, int64_t minimum, uint64_t maximum) {
  if (reading == Reading::whole) return std::string();
  return "is not a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
}

std::string BooleanRefusal(Reading reading) {
  if (reading == Reading::whole) return std::string();
  return "is not true or false";
}

}  // namespace zepValueText
