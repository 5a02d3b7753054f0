// The library's text conversions, on the UTF-8 rules of zepUtf.
#include "strings/zepText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encodings/zepUtf.h"
#include "zep/zepException.h"

namespace {

// The most bytes a converted text may take: its size and the 32-bit counts
// of the conversions must hold it.
constexpr size_t kMaxBytes = PTRDIFF_MAX < UINT32_MAX ? PTRDIFF_MAX : UINT32_MAX;

// A count that the 32-bit conversions and strings can take, refused
// otherwise like any other allocation that cannot be had.
uint32_t Count(size_t count) {
  // Counts over kMaxLength raise out-of-memory rather than being truncated to 32 bits.
  if (count > weltUnicodeString::kMaxLength) ZEP_THROW(zepOutOfMemoryException, "count <= kMaxLength");
  return static_cast<uint32_t>(count);
}

// Chooses 1 to 4 bytes by range; 0xE9 gives C3 A9. Surrogate values from Utf8Whole get their own
// 3-byte form.
void AppendUtf8(std::string& out, uint32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | value >> 6);
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | value >> 12);
    out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | value >> 18);
    out += static_cast<char>(0x80 | (value >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace

namespace zepText {

std::string Utf8(const OLECHAR* text) {
  if (text == nullptr) return std::string();
  // The view ends at the first 0 unit.
  return Utf8(std::u16string_view(text));
}

std::string Utf8(std::u16string_view text) {
  const uint32_t n = Count(text.size());
  // Keeps 4 * n + 1 within kMaxBytes.
  if (n > (kMaxBytes - 1) / 4) ZEP_THROW(zepOutOfMemoryException, "n <= (kMaxBytes - 1) / 4");
  // At most 4 bytes a unit, plus the terminator; converted in place, so no
  // copy of the text is left behind anywhere else.
  std::string utf8(static_cast<size_t>(4) * n + 1, '\0');
  const uint32_t written = zepUtf::Utf16ToUtf8(text.data(), n, &utf8[0], 4 * n + 1);
  utf8.resize(written - 1);
  return utf8;
}

// Unlike Utf8, every unit is converted: 0 units are kept and unpaired surrogates are encoded
// alone. The pair D83D DE00 gives 0x3D << 10 + 0x200 + 0x10000 = 0x1F600, four bytes.
std::string Utf8Whole(std::u16string_view text) {
  std::string utf8;
  // One byte a unit is the least the result can take.
  utf8.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    }
    AppendUtf8(utf8, unit);
  }
  return utf8;
}

std::string Utf8Whole(const OLECHAR* text, size_t count) {
  if (text == nullptr) return std::string();
  return Utf8Whole(std::u16string_view(text, count));
}

std::string Utf8Whole(const OLECHAR* text) {
  if (text == nullptr) return std::string();
  return Utf8Whole(std::u16string_view(text));
}

// The copy ends at the first NUL.
std::u16string Utf16(const char* text) {
  if (text == nullptr) return std::u16string();
  return Utf16(std::string(text));
}

std::u16string Utf16(const std::string& text) {
  const uint32_t n = Count(text.size());
  // At most one unit a byte, plus the terminator.
  std::u16string units(static_cast<size_t>(n) + 1, u'\0');
  // Utf8ToUtf16 stops at a NUL, writes each byte that begins no well-formed sequence as its own
  // unit, and counts its terminator.
  const uint32_t written = zepUtf::Utf8ToUtf16(text.data(), n, &units[0], n + 1);
  units.resize(written - 1);
  return units;
}

weltUnicodeString BstrFromUtf8(const char* text) { return Bstr(Utf16(text)); }

weltUnicodeString BstrFromUtf8(const std::string& text) { return Bstr(Utf16(text)); }

std::u16string Units(BSTR text) {
  return text != nullptr ? std::u16string(text, weltUnicodeString::LengthOf(text)) : std::u16string();
}

std::u16string Units(const weltUnicodeString& text) { return Units(text.m_str); }

weltUnicodeString Bstr(std::u16string_view units) {
  const uint32_t n = Count(units.size());
  BSTR text = weltUnicodeString::TextOfStorage(weltUnicodeString::AllocateStorage(n));
  if (n != 0) std::memcpy(text, units.data(), n * sizeof(OLECHAR));
  text[n] = 0;
  weltUnicodeString bstr;
  bstr.Attach(text);
  return bstr;
}

std::string LowBytes(BSTR text) {
  if (text == nullptr) return std::string();
  return LowBytes(std::u16string_view(text, weltUnicodeString::LengthOf(text)));
}

std::string LowBytes(const weltUnicodeString& text) { return LowBytes(text.m_str); }

// Keeps the low 8 bits of each unit, so 0x20AC becomes 0xAC.
std::string LowBytes(std::u16string_view units) {
  std::string bytes(units.size(), '\0');
  for (size_t i = 0; i < units.size(); ++i) bytes[i] = static_cast<char>(units[i] & 0xFF);
  return bytes;
}

// Each byte is read unsigned, 0 to 255; this reverses LowBytes for units up to 0xFF.
std::u16string ByteUnits(std::string_view bytes) {
  std::u16string units(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) units[i] = static_cast<unsigned char>(bytes[i]);
  return units;
}

weltUnicodeString BstrOfBytes(std::string_view bytes) { return Bstr(ByteUnits(bytes)); }

// All or nothing: any unit above 0xFF clears bytes and fails.
bool ByteText(std::u16string_view units, std::string& bytes) {
  bytes.clear();
  bytes.reserve(units.size());
  for (const char16_t unit : units) {
    if (unit > 0xFF) {
      bytes.clear();
      return false;
    }
    bytes += static_cast<char>(unit);
  }
  return true;
}

// Bytes 0x80 to 0xFF become 0xFF80 to 0xFFFF; 0x7F stays 0x007F.
char16_t SignExtendedUnit(char byte) {
  return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(byte)));
}

std::u16string SignExtended(std::string_view bytes) {
  std::u16string units(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) units[i] = SignExtendedUnit(bytes[i]);
  return units;
}

// A unit passes only if sign-extending its low byte gives it back; on failure, bytes keeps those
// before it.
bool SignNarrowed(std::u16string_view units, std::string& bytes) {
  bytes.clear();
  bytes.reserve(units.size());
  for (const char16_t unit : units) {
    const char byte = static_cast<char>(unit & 0xFF);
    if (SignExtendedUnit(byte) != unit) return false;
    bytes += byte;
  }
  return true;
}

// Accepts 0 to 0xFF and 0xFF80 to 0xFFFF, so 0x80 and 0xFF80 both give byte 0x80.
bool UnitByte(char16_t unit, char& byte) {
  if (unit > 0xFF && unit < 0xFF80) return false;
  byte = static_cast<char>(unit & 0xFF);
  return true;
}

// All or nothing through UnitByte: one refused unit clears bytes.
bool ExactBytes(std::u16string_view units, std::string& bytes) {
  bytes.clear();
  bytes.reserve(units.size());
  for (char16_t unit : units) {
    char byte;
    if (!UnitByte(unit, byte)) {
      bytes.clear();
      return false;
    }
    bytes += byte;
  }
  return true;
}

}  // namespace zepText
