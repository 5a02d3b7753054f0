// The one way a client's text becomes a number or a boolean: read whole or
// refused, never read by its start.
#ifndef STRINGS_ZEPVALUETEXT_H
#define STRINGS_ZEPVALUETEXT_H

#include <cstdint>
#include <string>
#include <string_view>

// A text names a value only when all of it does. Leading blanks (space,
// tab, line feed, vertical tab, form feed, carriage return) are skipped;
// a number is then an optional sign and decimal digits (base 10 whatever
// its leading zeros), a boolean one of the words true, yes, on, false, no,
// off in any case or a whole decimal number (0 false, any other true).
// Anything after the value (a blank, a letter, a second number) makes the
// text no value at all: read by its start, "8080x" would store 8080 and
// "many" 0, which is not what the client sent.
//
// The 16-bit forms read the units as they stand: a unit above 0x7F is
// never a digit or a letter of a word, however its low byte reads.
namespace zepValueText {

// How a text read as a value of its type turned out; callers decide on
// this, never on a message.
enum class Reading : int32_t {
  // Wholly a value of the type, now in the out argument.
  whole = 0,
  // Not wholly a value of the type: empty, blanks only, a word, a number
  // with something after it.
  notValue,
  // A whole number that the type cannot hold (a sign the type does not
  // have included).
  outOfRange,
};

// A number from minimum to maximum; the out argument is written only for
// Reading::whole.
Reading ReadSigned(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value);
Reading ReadSigned(std::u16string_view text, int64_t minimum, int64_t maximum, int64_t& value);
// A number from 0 to maximum; "-0" is 0.
Reading ReadUnsigned(std::string_view text, uint64_t maximum, uint64_t& value);
Reading ReadUnsigned(std::u16string_view text, uint64_t maximum, uint64_t& value);

Reading ReadUInt32(std::string_view text, uint32_t& value);
Reading ReadUInt32(std::u16string_view text, uint32_t& value);
Reading ReadUInt16(std::string_view text, uint16_t& value);
Reading ReadInt32(std::string_view text, int32_t& value);

Reading ReadBoolean(std::string_view text, bool& value);
Reading ReadBoolean(std::u16string_view text, bool& value);

// A field of fixed width, such as a date's month or a time's minute: every
// unit a decimal digit (no blank, no sign, at least one digit), read as a
// number from minimum to maximum. Where a field stands at a fixed place,
// " 1" or "+1" in its place is no field.
Reading ReadDigits(std::u16string_view text, uint64_t minimum, uint64_t maximum, uint64_t& value);

// What a refusal tells the client, after the value it names: "is not a
// whole number from 0 to 65535", "is not true or false". Empty for
// Reading::whole.
std::string NumberRefusal(Reading reading, int64_t minimum, uint64_t maximum);
std::string BooleanRefusal(Reading reading);

}  // namespace zepValueText

#endif
