// The one set of conversions between the library's 16-bit strings and its
// narrow text: UTF-8 both ways, units, and the 8-bit forms of the host.
#ifndef STRINGS_ZEPTEXT_H
#define STRINGS_ZEPTEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"

// Narrow text inside the library is UTF-8; these are the only ways 16-bit
// text becomes narrow and back. The UTF-8 rules are those of zepUtf:
// invalid input never raises anything; 16-bit text ends before an unpaired
// surrogate, and UTF-8 decodes a byte of no well-formed sequence as the
// unit of its value.
// Where a routine takes a BSTR it reads the string's stored count; where it
// takes a const pointer alone it reads up to the first 0 unit. Allocation
// failures raise zepOutOfMemoryException.
namespace zepText {

// --- UTF-8 -------------------------------------------------------------------

// 16-bit text as UTF-8, up to its first 0 unit; an unpaired surrogate ends
// it. Null gives "".
std::string Utf8(const OLECHAR* text);
std::string Utf8(std::u16string_view text);

// Every one of the units as UTF-8, for records whose escape shows what no
// reader decodes: a 0 unit becomes a NUL byte and an unpaired surrogate the
// three bytes of its value, so that nothing after either is lost.
std::string Utf8Whole(std::u16string_view text);
// The same over count units at text (none for null).
std::string Utf8Whole(const OLECHAR* text, size_t count);
// The same up to the first 0 unit; null gives "".
std::string Utf8Whole(const OLECHAR* text);

// UTF-8 as 16-bit text, up to its first NUL; a byte that begins no
// well-formed sequence becomes the unit of its value (zepUtf::DecodeUtf8).
// Null gives the empty text.
std::u16string Utf16(const char* text);
std::u16string Utf16(const std::string& text);
// A new 16-bit string of UTF-8 text, by the same rules; never null.
weltUnicodeString BstrFromUtf8(const char* text);
weltUnicodeString BstrFromUtf8(const std::string& text);

// --- Units -------------------------------------------------------------------

// A string's units, all of its stored count; no string gives the empty text.
std::u16string Units(BSTR text);
std::u16string Units(const weltUnicodeString& text);
// A new string holding the units; never null.
weltUnicodeString Bstr(std::u16string_view units);

// --- 8-bit text ----------------------------------------------------------------

// The low byte of each unit: the 8-bit names, ids and paths that the host
// keeps, and mapping names, which are ASCII. Lossy for any unit above 0xFF:
// never the way to put a client's text into a message or a record.
std::string LowBytes(BSTR text);
std::string LowBytes(const weltUnicodeString& text);
std::string LowBytes(std::u16string_view units);

// Each byte as the unit of the same value (0x00 to 0xFF), as a 16-bit
// constant is built.
std::u16string ByteUnits(std::string_view bytes);
weltUnicodeString BstrOfBytes(std::string_view bytes);
// The way back from ByteUnits: each unit as the byte of the same value;
// false, with bytes cleared, when a unit above 0xFF has no such byte, so
// that what is stored reads back as the units it came from.
bool ByteText(std::u16string_view units, std::string& bytes);

// Each byte as a signed value: 0x80 to 0xFF become 0xFF80 to 0xFFFF, as the
// server-state providers widen the host's bytes.
char16_t SignExtendedUnit(char byte);
std::u16string SignExtended(std::string_view bytes);

// The way back from SignExtended: each unit as the byte that widens to it
// with its sign; false at the first unit that no byte widens to, with bytes
// holding the bytes of the units before it.
bool SignNarrowed(std::u16string_view units, std::string& bytes);

// The byte that a unit stands for in the server-state providers' 8-bit
// text: a unit up to 0xFF or a sign-extended one (0xFF80 and up); false for
// any other, which would narrow to a different character.
bool UnitByte(char16_t unit, char& byte);
// The bytes that the units stand for; false, with bytes cleared, when a unit
// stands for none.
bool ExactBytes(std::u16string_view units, std::string& bytes);

}  // namespace zepText

#endif
