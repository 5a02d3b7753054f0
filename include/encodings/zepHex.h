// Hexadecimal digits: the one table that every writer of hexadecimal text
// takes its digits from, and the one reading of a digit.
#ifndef ENCODINGS_ZEPHEX_H
#define ENCODINGS_ZEPHEX_H

#include <string>

class zepHex {
 public:
  enum class Letters { lower, upper };

  // The digit of a value from 0 to 15.
  static char Digit(unsigned value, Letters letters = Letters::lower) {
    return (letters == Letters::lower ? "0123456789abcdef" : "0123456789ABCDEF")[value & 0x0F];
  }
  // The byte's two digits, appended.
  static void AppendByte(std::string& text, unsigned char byte, Letters letters = Letters::lower) {
    text += Digit(byte >> 4, letters);
    text += Digit(byte & 0x0F, letters);
  }
  // The value of a digit (either case); -1 for any other unit.
  static int DigitValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return -1;
  }
  // Two digits as one byte; false, with byte untouched, for anything else.
  static bool PairToByte(char high, char low, unsigned char& byte) {
    const int h = DigitValue(static_cast<unsigned char>(high));
    const int l = DigitValue(static_cast<unsigned char>(low));
    if (h < 0 || l < 0) return false;
    byte = static_cast<unsigned char>(h << 4 | l);
    return true;
  }
};

#endif
