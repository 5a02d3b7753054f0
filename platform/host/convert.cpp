// The host's value conversions: IPv4 and IPv6 texts, the RADIUS forms of
// IPv6 prefixes and interface identifiers, hexadecimal texts and local times.
// Every reader accepts exactly what its writer writes (and the usual
// variants of the same value) and refuses everything else without touching
// its outputs, so a refused text can never pass as a value such as 0.0.0.0.

// Times are unsigned 32-bit seconds, beyond what a 32-bit time_t holds; the
// 64-bit time interfaces keep the 32-bit build meaning what the 64-bit one
// does (the build sets the 64-bit file offsets they require). It must be
// defined before the first system header.
#define _TIME_BITS 64

#include "host/jixlib.h"
#include "kymdbInternal.h"
#include "zep/zepPlatformText.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// Compilation stops here if 64-bit times are not in effect; ConvertDateTimeStringToLong compares
// mktime's result against 0xFFFFFFFF and needs a time_t wider than 32 bits for that.
static_assert(sizeof(time_t) == 8, "the time conversion needs a 64-bit time_t");

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// These are the separators that jixhostParseHex skips between byte pairs, so "0a 1B" and "0a1b"
// read the same; a separator cannot split a pair.
bool isHexSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads a decimal number of at most `maxDigits` digits without a leading
// zero (other than the number 0 itself); advances `text` past it.
bool readDecimal(const char*& text, unsigned maxDigits, uint32_t* value)
{
    if (!isDigit(*text) || (text[0] == '0' && isDigit(text[1])))
        return false;
    uint32_t number = 0;
    unsigned digits = 0;
    for (; isDigit(*text); ++text) {
        // The count is checked before each digit is added, so with maxDigits 3 the largest value
        // is 999 and number cannot overflow. "1234" fails at its fourth digit, leaving text partly
        // advanced and *value unwritten.
        if (++digits > maxDigits)
            return false;
        number = number * 10 + static_cast<uint32_t>(*text - '0');
    }
    *value = number;
    return true;
}

// Reads exactly `count` decimal digits (leading zeros allowed).
bool readFixedDigits(const char*& text, unsigned count, int* value)
{
    int number = 0;
    for (unsigned i = 0; i < count; ++i, ++text) {
        // The loop stops at the first non-digit, so a field written with too few digits fails; for
        // example, a month written as one digit is refused.
        if (!isDigit(*text))
            return false;
        number = number * 10 + (*text - '0');
    }
    *value = number;
    return true;
}

bool hostBitsClear(const uint8_t address[16], uint32_t prefixLength)
{
    // Every bit from prefixLength to 127 must be zero. Bit 70 is in byte 8, tested with mask 0x80
    // >> 6 = 0x02. With length 128 nothing is checked, and with length 0 the whole address must be
    // zero.
    for (uint32_t bit = prefixLength; bit < 128; ++bit)
        if (address[bit / 8] & (0x80u >> (bit % 8)))
            return false;
    return true;
}

bool validInterfaceBits(uint32_t bits)
{
    // Interface identifiers are whole 16-bit groups, so the valid sizes are 16, 32, and so on up
    // to 128 bits, which is 1 to 8 groups.
    return bits >= 16 && bits <= 128 && bits % 16 == 0;
}

bool parseIPv6(const char* text, uint8_t address[16])
{
    return text && inet_pton(AF_INET6, text, address) == 1;
}

// "address/length", the length 0 to 128 without leading zeros.
bool parsePrefix(const char* text, uint8_t address[16], uint32_t* prefixLength)
{
    if (!text)
        return false;
    const char* slash = std::strrchr(text, '/');
    // strrchr takes the last slash, so in "a/b/64" the address part is "a/b", which inet_pton
    // refuses. The address part plus its terminator must fit in addressText.
    if (!slash || static_cast<size_t>(slash - text) >= JIXLIB_IPV6_TEXT_SIZE)
        return false;
    char addressText[JIXLIB_IPV6_TEXT_SIZE];
    std::memcpy(addressText, text, static_cast<size_t>(slash - text));
    addressText[slash - text] = '\0';
    const char* at = slash + 1;
    uint32_t length;
    uint8_t parsed[16];
    // Nothing may follow the length. All checks run on local copies, so address and prefixLength
    // are written only when the whole text is valid. "fe80::/10" reads, while "fe80::1/64" is
    // refused because it has host bits set.
    if (!readDecimal(at, 3, &length) || *at || length > 128 || !parseIPv6(addressText, parsed) ||
        !hostBitsClear(parsed, length))
        return false;
    std::memcpy(address, parsed, sizeof parsed);
    *prefixLength = length;
    return true;
}

} // namespace

bool jixhostParseIPv4(const char* text, uint32_t* address)
{
    if (!text)
        return false;
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *text++ != '.')
            return false;
        uint32_t number;
        if (!readDecimal(text, 3, &number) || number > 255)
            return false;
        value = value << 8 | number;
    }
    // Trailing text, such as a space or a fifth part, is refused.
    if (*text)
        return false;
    *address = value;
    return true;
}

bool jixhostParseHex(const char* text, std::vector<uint8_t>* bytes)
{
    if (!text)
        return false;
    for (const char* at = text; *at;) {
        if (isHexSeparator(*at)) {
            ++at;
            continue;
        }
        // Each byte must be two adjacent hex digits. A non-hex character fails without looking at
        // the next one. Bytes pushed before a failure stay in *bytes, and an empty text succeeds
        // with no bytes.
        int high = zepTextHexValue(at[0]);
        int low = high < 0 ? -1 : zepTextHexValue(at[1]);
        if (low < 0)
            return false;
        bytes->push_back(static_cast<uint8_t>(high << 4 | low));
        at += 2;
    }
    return true;
}

extern "C" {

char* jixlib_IPAddrToString(char* text, uint32_t address)
{
    // jixhostEnterCall runs first on every call, even with a null buffer. When it reports true,
    // the caller gets an empty string instead of an address.
    bool fail = jixhostEnterCall(jixhostCall::IPAddrToString);
    if (!text)
        return text;
    if (fail)
        *text = '\0';
    else
        std::snprintf(text, JIXLIB_IP_TEXT_SIZE, "%u.%u.%u.%u", address >> 24, address >> 16 & 0xFF,
                      address >> 8 & 0xFF, address & 0xFF);
    return text;
}

int32_t jixlib_IPStringToAddr(const char* text, uint32_t* address)
{
    // This returns 0 on success and 1 on failure, the reverse of the IPv6 functions below, which
    // return 1 on success.
    if (jixhostEnterCall(jixhostCall::IPStringToAddr) || !address)
        return 1;
    return jixhostParseIPv4(text, address) ? 0 : 1;
}

int32_t jixlib_IPv6AddrToString(char* text, const uint8_t address[16])
{
    bool fail = jixhostEnterCall(jixhostCall::IPv6AddrToString);
    if (!text)
        return 0;
    *text = '\0';
    if (fail || !address)
        return 0;
    return inet_ntop(AF_INET6, address, text, JIXLIB_IPV6_TEXT_SIZE) ? 1 : 0;
}

int32_t jixlib_IPv6StringToAddr(uint8_t address[16], const char* text)
{
    if (jixhostEnterCall(jixhostCall::IPv6StringToAddr) || !address)
        return 0;
    uint8_t parsed[16];
    if (!parseIPv6(text, parsed))
        return 0;
    std::memcpy(address, parsed, sizeof parsed);
    return 1;
}

int32_t jixlib_IPv6PrefixToString(char* text, const uint8_t address[16], uint32_t prefixLength)
{
    bool fail = jixhostEnterCall(jixhostCall::IPv6PrefixToString);
    if (!text)
        return 0;
    *text = '\0';
    // A prefix with host bits set cannot be written, so this writer produces only texts that
    // parsePrefix reads back.
    if (fail || !address || prefixLength > 128 || !hostBitsClear(address, prefixLength))
        return 0;
    char addressText[JIXLIB_IPV6_TEXT_SIZE];
    if (!inet_ntop(AF_INET6, address, addressText, sizeof addressText))
        return 0;
    // inet_ntop writes the compressed form, so 2001:db8:: with length 32 gives "2001:db8::/32".
    std::snprintf(text, JIXLIB_IPV6_PREFIX_TEXT_SIZE, "%s/%u", addressText, prefixLength);
    return 1;
}

int32_t jixlib_IPv6StringToPrefix(uint8_t address[16], uint32_t* prefixLength, const char* text)
{
    if (jixhostEnterCall(jixhostCall::IPv6StringToPrefix) || !address || !prefixLength)
        return 0;
    return parsePrefix(text, address, prefixLength) ? 1 : 0;
}

int32_t jixlib_IPv6InterfaceToHexString(char* text, const uint8_t address[16], uint32_t length)
{
    bool fail = jixhostEnterCall(jixhostCall::IPv6InterfaceToHexString);
    if (!text)
        return 0;
    *text = '\0';
    if (fail || !address || !validInterfaceBits(length))
        return 0;
    char* at = text;
    // The identifier is the last length/8 bytes; for 64 bits that is bytes 8 to 15, written as
    // four groups of four digits with leading zeros. The size 6 fits a colon, four digits and the
    // terminator.
    for (uint32_t byte = 16 - length / 8; byte < 16; byte += 2) {
        at += std::snprintf(at, 6, "%s%02x%02x", at == text ? "" : ":", address[byte], address[byte + 1]);
    }
    return 1;
}

int32_t jixlib_IPv6StringToInterface(uint8_t address[16], uint32_t* length, const char* text, uint32_t bits)
{
    if (jixhostEnterCall(jixhostCall::IPv6StringToInterface) || !address || !length || !text ||
        !validInterfaceBits(bits))
        return 0;
    uint8_t groups[16];
    const uint32_t groupCount = bits / 16;
    const char* at = text;
    // Each group has 1 to 4 hex digits, separated by ':', and the group count must be exactly
    // bits/16. "0:0:0:1" reads with 64 bits but not with 48, where the fourth group is left over.
    for (uint32_t group = 0; group < groupCount; ++group) {
        if (group > 0 && *at++ != ':')
            return 0;
        uint32_t value = 0;
        unsigned digits = 0;
        for (; zepTextHexValue(*at) >= 0; ++at) {
            if (++digits > 4)
                return 0;
            value = value << 4 | static_cast<uint32_t>(zepTextHexValue(*at));
        }
        if (digits == 0)
            return 0;
        groups[2 * group] = static_cast<uint8_t>(value >> 8);
        groups[2 * group + 1] = static_cast<uint8_t>(value);
    }
    if (*at)
        return 0;
    // Only the last bits/8 bytes of address are written; the leading bytes keep what the caller
    // had there.
    std::memcpy(address + 16 - bits / 8, groups, bits / 8);
    *length = bits;
    return 1;
}

int32_t jixlib_radAttributeToIPv6Prefix(const uint8_t* attribute, uint16_t attributeLength, uint8_t address[16],
                                        uint32_t* prefixLength)
{
    if (jixhostEnterCall(jixhostCall::radAttributeToIPv6Prefix) || !attribute || !address || !prefixLength)
        return 0;
    // attributeLength counts the two leading bytes: a first byte not read here, then the prefix
    // length. Only the bytes that the length covers must be present, so length 64 needs at least 8
    // prefix bytes (attributeLength 10).
    if (attributeLength < 2 || attributeLength > JIXLIB_IPV6_PREFIX_ATTRIBUTE_SIZE)
        return 0;
    const uint32_t length = attribute[1];
    const size_t prefixBytes = attributeLength - 2u;
    if (length > 128 || prefixBytes * 8 < length)
        return 0;
    uint8_t parsed[16] = {};
    // Prefix bytes that are not present stay zero: with attributeLength 10, address bytes 8 to 15
    // are 0.
    std::memcpy(parsed, attribute + 2, prefixBytes);
    if (!hostBitsClear(parsed, length))
        return 0;
    std::memcpy(address, parsed, sizeof parsed);
    *prefixLength = length;
    return 1;
}

int32_t jixlib_radIPv6PrefixToAttribute(uint8_t attribute[18], const uint8_t address[16], uint32_t prefixLength)
{
    if (jixhostEnterCall(jixhostCall::radIPv6PrefixToAttribute) || !attribute || !address ||
        prefixLength > 128 || !hostBitsClear(address, prefixLength))
        return 0;
    // The attribute is written at full size: a zero first byte, the length, and all 16 address
    // bytes.
    attribute[0] = 0;
    attribute[1] = static_cast<uint8_t>(prefixLength);
    std::memcpy(attribute + 2, address, 16);
    return JIXLIB_IPV6_PREFIX_ATTRIBUTE_SIZE;
}

int32_t jixlib_radAttributeToIPv6Interface(const uint8_t* attribute, uint16_t attributeLength, uint8_t address[16],
                                           uint32_t* length)
{
    if (jixhostEnterCall(jixhostCall::radAttributeToIPv6Interface) || !attribute || !address || !length ||
        attributeLength != JIXLIB_IPV6_INTERFACE_ATTRIBUTE_SIZE)
        return 0;
    // The attribute holds only the low 64 bits; the upper half of the address is zeroed and the
    // length is always 64.
    std::memset(address, 0, 8);
    std::memcpy(address + 8, attribute, 8);
    *length = 64;
    return 1;
}

int32_t jixlib_radIPv6InterfaceToAttribute(uint8_t attribute[8], const uint8_t address[16], uint32_t length)
{
    if (jixhostEnterCall(jixhostCall::radIPv6InterfaceToAttribute) || !attribute || !address || length != 64)
        return 0;
    // Only length 64 can be written, and the upper 8 address bytes are dropped.
    std::memcpy(attribute, address + 8, 8);
    return JIXLIB_IPV6_INTERFACE_ATTRIBUTE_SIZE;
}

int32_t jixlib_attribValidateAndConvertHexString(uint8_t* buffer, uint16_t* length, const char* text)
{
    // This returns 1 for bad arguments or a refused text, 2 when the bytes do not fit in *length,
    // and 0 on success with *length set to the count. A null buffer is allowed only with *length
    // 0, which accepts only a text with no byte pairs.
    if (jixhostEnterCall(jixhostCall::attribValidateAndConvertHexString) || !length || (!buffer && *length))
        return 1;
    std::vector<uint8_t> bytes;
    if (!jixhostParseHex(text, &bytes))
        return 1;
    // When 2 is returned, buffer and *length are left as they were.
    if (bytes.size() > *length)
        return 2;
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    *length = static_cast<uint16_t>(bytes.size());
    return 0;
}

int32_t jixlib_attribValidateAndConvertHexNumber(uint32_t* value, const char* text)
{
    if (jixhostEnterCall(jixhostCall::attribValidateAndConvertHexNumber) || !value || !text)
        return 1;
    // The text is an optional 0x or 0X, then 1 to 8 hex digits. "0x" alone has no digits and
    // fails, and so does the nine-digit "100000000".
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    uint32_t number = 0;
    unsigned digits = 0;
    for (; *text; ++text) {
        int digit = zepTextHexValue(*text);
        if (digit < 0 || ++digits > 8)
            return 1;
        number = number << 4 | static_cast<uint32_t>(digit);
    }
    if (digits == 0)
        return 1;
    *value = number;
    return 0;
}

int32_t jixlib_ConvertDateTimeStringToLong(const char* text, uint32_t* value)
{
    if (jixhostEnterCall(jixhostCall::ConvertDateTimeStringToLong) || !value || !text)
        return 1;
    // "YYYY/MM/DD hh:mm:ss", the form in which times are shown.
    int year, month, day, hour, minute, second;
    const char* at = text;
    if (!readFixedDigits(at, 4, &year) || *at++ != '/' || !readFixedDigits(at, 2, &month) || *at++ != '/' ||
        !readFixedDigits(at, 2, &day) || *at++ != ' ' || !readFixedDigits(at, 2, &hour) || *at++ != ':' ||
        !readFixedDigits(at, 2, &minute) || *at++ != ':' || !readFixedDigits(at, 2, &second) || *at)
        return 1;
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // With tm_isdst set to -1, mktime decides from the local time zone whether daylight saving
    // applies, so the result is the local time's seconds since the epoch.
    fields.tm_isdst = -1;
    const time_t seconds = std::mktime(&fields);
    // mktime moves fields that name no real moment (February 30th, a time
    // skipped by a daylight-saving change): such texts are refused.
    if (fields.tm_year != year - 1900 || fields.tm_mon != month - 1 || fields.tm_mday != day ||
        fields.tm_hour != hour || fields.tm_min != minute || fields.tm_sec != second)
        return 1;
    // A negative result is refused, whether it is a moment before the epoch or mktime's -1
    // failure. So is anything past 0xFFFFFFFF, the largest value *value can hold.
    if (seconds < 0 || seconds > static_cast<time_t>(0xFFFFFFFFu))
        return 1;
    *value = static_cast<uint32_t>(seconds);
    return 0;
}

} // extern "C"
