// The 16-byte class, interface and library identifier of the object model.
#ifndef WELT_WELTGUID_H
#define WELT_WELTGUID_H

#include <cstdint>
#include <cstring>
#include <stdexcept>

// Laid out as in COM: a 32-bit, two 16-bit fields (little-endian on every
// target of this library) and 8 bytes in textual order. Identifiers are only
// ever tested for equality, as 16 raw bytes.
struct weltGuid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  // From the fields, as the textual form groups them:
  //   weltGuid{0x562B0E57, 0x2C0C, 0x457B, {0xBE, 0xDC, 0x1C, 0x64, 0x4D, 0x75, 0x07, 0x35}}
  // From the text, the 8-4-4-4-12 form without braces:
  //   weltGuid::FromText("562B0E57-2C0C-457B-BEDC-1C644D750735")
  // Used for a constexpr constant, a malformed text does not compile.
  static constexpr weltGuid FromText(const char (&text)[37]) {
    weltGuid id{};
    int pos = 0;
    id.Data1 = static_cast<uint32_t>(ParseHex(text, pos, 8));
    ExpectDash(text, pos);
    id.Data2 = static_cast<uint16_t>(ParseHex(text, pos, 4));
    ExpectDash(text, pos);
    id.Data3 = static_cast<uint16_t>(ParseHex(text, pos, 4));
    ExpectDash(text, pos);
    for (int i = 0; i < 8; ++i) {
      if (i == 2) ExpectDash(text, pos);
      id.Data4[i] = static_cast<uint8_t>(ParseHex(text, pos, 2));
    }
    if (text[pos] != '\0') throw std::invalid_argument("weltGuid text too long");
    return id;
  }

  friend bool operator==(const weltGuid& a, const weltGuid& b) {
    return std::memcmp(&a, &b, sizeof(weltGuid)) == 0;
  }
  friend bool operator!=(const weltGuid& a, const weltGuid& b) { return !(a == b); }

 private:
  static constexpr uint64_t ParseHex(const char* text, int& pos, int digits) {
    uint64_t value = 0;
    for (int i = 0; i < digits; ++i, ++pos) {
      char c = text[pos];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
      if (digit < 0) throw std::invalid_argument("weltGuid text holds a non-hex digit");
      value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
  }
  static constexpr void ExpectDash(const char* text, int& pos) {
    if (text[pos] != '-') throw std::invalid_argument("weltGuid text lacks a dash");
    ++pos;
  }
};

static_assert(sizeof(weltGuid) == 16, "an identifier is 16 bytes");

#endif
