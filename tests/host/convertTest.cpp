// The host stand-in's conversions: each writer's text reads back to the same
// value, and every refused text leaves the reader's outputs untouched.
#include "host/hostFixture.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The 16 bytes stay zero if parsing fails, and a failed parse counts as a test failure.
Bytes ipv6(const char* text)
{
    Bytes address(16, 0);
    EXPECT_NE(jixlib_IPv6StringToAddr(address.data(), text), 0) << text;
    return address;
}

// The grouped hex form in which stored bytes are shown: a blank before every
// byte whose index is a non-zero multiple of 4.
std::string groupedHex(const Bytes& bytes)
{
    // Example: bytes 01 to 09 give "01020304 05060708 09".
    std::string text;
    char digits[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0)
            text += ' ';
        // "%2.2x" writes exactly two lower-case digits, and digits[3] leaves room for the
        // terminator.
        std::snprintf(digits, sizeof digits, "%2.2x", bytes[i]);
        text += digits;
    }
    return text;
}

// The host's failure switches and counts are reset before and after every test.
class HostConvertTest : public ::testing::Test {
protected:
    void SetUp() override { jixhostResetTesting(); }
    void TearDown() override { jixhostResetTesting(); }
};

// Addresses are numbers with the first dotted byte in the top 8 bits, so 0x0A000001 is 10.0.0.1.
TEST_F(HostConvertTest, IPv4TextsRoundTrip)
{
    const struct {
        uint32_t address;
        const char* text;
    } rows[] = {
        {0, "0.0.0.0"},
        {0x0A000001, "10.0.0.1"},
        {0xC0A8FE01, "192.168.254.1"},
        {0xFFFFFFFF, "255.255.255.255"},
    };
    for (const auto& row : rows) {
        char text[JIXLIB_IP_TEXT_SIZE];
        // The 'x' fill means a missing terminator would make the string compare fail; the writer
        // returns the buffer it was given.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(jixlib_IPAddrToString(text, row.address), text);
        EXPECT_STREQ(text, row.text);
        // The preset value shows whether the reader wrote its result.
        uint32_t address = 0x12345678;
        EXPECT_EQ(jixlib_IPStringToAddr(text, &address), 0) << text;
        EXPECT_EQ(address, row.address) << text;
    }
}

// Leading zeros, blanks, signs, a prefix length, hex and a wrong number of parts are all refused,
// and the output keeps 0xDEADBEEF. Null text and null output are refused too.
TEST_F(HostConvertTest, IPv4ReaderRefusesAnythingButFourDottedBytes)
{
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.1000", "01.2.3.4", "1.2.3.00", " 1.2.3.4",
                             "1.2.3.4 ", "1..2.3", "a.b.c.d", "1.2.3.-4", "1.2.3.+4", "1.2.3.4/8", "0x1.2.3.4",
                             "1.2.3.", ".1.2.3"}) {
        uint32_t address = 0xDEADBEEF;
        EXPECT_NE(jixlib_IPStringToAddr(text, &address), 0) << '"' << text << '"';
        EXPECT_EQ(address, 0xDEADBEEFu) << text;
    }
    uint32_t address = 0xDEADBEEF;
    EXPECT_NE(jixlib_IPStringToAddr(nullptr, &address), 0);
    EXPECT_NE(jixlib_IPStringToAddr("1.2.3.4", nullptr), 0);
}

// The writer gives lower case, drops leading zeros in each group and turns the longest run of zero
// groups into "::". In "1:0:0:2:0:0:0:3" the run of three wins over the run of two. A mapped IPv4
// address keeps its dotted tail.
TEST_F(HostConvertTest, IPv6TextsRoundTripInTheirCompressedForm)
{
    const struct {
        const char* written;
        const char* read;
    } rows[] = {
        {"::", "::"},
        {"::1", "::1"},
        {"2001:db8::1", "2001:db8::1"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"fe80::0001:0:0:2", "fe80::1:0:0:2"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
    };
    for (const auto& row : rows) {
        Bytes address = ipv6(row.written);
        char text[JIXLIB_IPV6_TEXT_SIZE];
        ASSERT_NE(jixlib_IPv6AddrToString(text, address.data()), 0);
        EXPECT_STREQ(text, row.read);
        // Reading the written text back must give the same 16 bytes.
        EXPECT_EQ(ipv6(text), address) << text;
    }
    // The bytes are stored in network order, with the first group in bytes 0 and 1.
    EXPECT_EQ(ipv6("2001:db8::1"), (Bytes{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// The IPv6 reader returns 0 on failure, unlike the IPv4 reader, which returns 0 on success;
// refused texts leave the 0xAA fill in place.
TEST_F(HostConvertTest, IPv6ReaderRefusesMalformedTexts)
{
    for (const char* text : {"", ":", ":1", "1:", "1:::2", "1::2::3", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9",
                             "12345::", "g::1", " ::1", "::1 ", "fe80::1%eth0", "1.2.3.4", "::1/128"}) {
        Bytes address(16, 0xAA);
        EXPECT_EQ(jixlib_IPv6StringToAddr(address.data(), text), 0) << '"' << text << '"';
        EXPECT_EQ(address, Bytes(16, 0xAA)) << text;
    }
}

// The attribute is 18 bytes: a zero byte, the prefix length, and the 16 address bytes.
TEST_F(HostConvertTest, IPv6PrefixesRoundTripThroughTextAndAttribute)
{
    const struct {
        const char* text;
        uint32_t length;
    } rows[] = {
        {"::/0", 0},
        {"2001:db8::/32", 32},
        {"2001:db8:1:2::/64", 64},
        {"2001:db8::1/128", 128},
    };
    for (const auto& row : rows) {
        uint8_t address[16] = {};
        uint32_t length = 999;
        ASSERT_NE(jixlib_IPv6StringToPrefix(address, &length, row.text), 0) << row.text;
        EXPECT_EQ(length, row.length);

        uint8_t attribute[JIXLIB_IPV6_PREFIX_ATTRIBUTE_SIZE];
        ASSERT_EQ(jixlib_radIPv6PrefixToAttribute(attribute, address, length), 18) << row.text;
        EXPECT_EQ(attribute[0], 0);
        EXPECT_EQ(attribute[1], row.length);
        EXPECT_EQ(std::memcmp(attribute + 2, address, 16), 0);

        uint8_t back[16];
        uint32_t backLength = 999;
        // Attribute back to bytes, then bytes to text, must give the row's text again.
        ASSERT_NE(jixlib_radAttributeToIPv6Prefix(attribute, sizeof attribute, back, &backLength), 0);
        char text[JIXLIB_IPV6_PREFIX_TEXT_SIZE];
        ASSERT_NE(jixlib_IPv6PrefixToString(text, back, backLength), 0);
        EXPECT_STREQ(text, row.text);
    }
}

// Refused: host bits set beyond the length, a length above 128, a missing or zero-padded length,
// blanks, a sign and bad digits. In every case the length and the address stay as they were.
TEST_F(HostConvertTest, IPv6PrefixReadersRefuseWhatNoWriterProduces)
{
    for (const char* text : {"2001:db8::1/64", "2001:db8::/129", "2001:db8::", "2001:db8::/", "2001:db8::/032",
                             "/32", "2001:db8::/3x", "2001:db8::/ 32", "2001:db8::/-1", "g::/16"}) {
        uint8_t address[16];
        std::memset(address, 0xAA, sizeof address);
        uint32_t length = 999;
        EXPECT_EQ(jixlib_IPv6StringToPrefix(address, &length, text), 0) << text;
        EXPECT_EQ(length, 999u) << text;
        EXPECT_EQ(address[0], 0xAA) << text;
    }

    // A short attribute carries only the bytes that the prefix needs.
    const uint8_t shortForm[] = {0, 32, 0x20, 0x01, 0x0d, 0xb8};
    uint8_t address[16];
    uint32_t length = 0;
    ASSERT_NE(jixlib_radAttributeToIPv6Prefix(shortForm, sizeof shortForm, address, &length), 0);
    char text[JIXLIB_IPV6_PREFIX_TEXT_SIZE];
    ASSERT_NE(jixlib_IPv6PrefixToString(text, address, length), 0);
    EXPECT_STREQ(text, "2001:db8::/32");

    // Each attribute is refused for the reason given, and length keeps 999.
    const struct {
        std::vector<uint8_t> attribute;
        const char* why;
    } refused[] = {
        {{0}, "shorter than its header"},
        {std::vector<uint8_t>(19, 0), "longer than 18 bytes"},
        {{0, 129, 0, 0}, "a length above 128"},
        {{0, 64, 0x20, 0x01, 0x0d, 0xb8}, "fewer bytes than the length needs"},
        {{0, 16, 0x20, 0x01, 0x0d, 0xb8}, "bits set beyond the length"},
    };
    for (const auto& row : refused) {
        length = 999;
        EXPECT_EQ(jixlib_radAttributeToIPv6Prefix(row.attribute.data(), static_cast<uint16_t>(row.attribute.size()),
                                                  address, &length),
                  0)
            << row.why;
        EXPECT_EQ(length, 999u) << row.why;
    }
    // The writers refuse host bits beyond the length and a length of 129, and a refused prefix
    // writes an empty string.
    Bytes hostBits = ipv6("2001:db8::1");
    uint8_t attribute[18];
    EXPECT_EQ(jixlib_radIPv6PrefixToAttribute(attribute, hostBits.data(), 64), 0);
    EXPECT_EQ(jixlib_radIPv6PrefixToAttribute(attribute, hostBits.data(), 129), 0);
    EXPECT_EQ(jixlib_IPv6PrefixToString(text, hostBits.data(), 64), 0);
    EXPECT_STREQ(text, "");
}

// The text reader takes four groups of up to four hex digits. The writer always gives four
// lower-case digits per group.
TEST_F(HostConvertTest, InterfaceIdentifiersRoundTripThroughTextAndAttribute)
{
    const struct {
        const char* read;
        const char* written;
    } rows[] = {
        {"0000:0000:0000:0001", "0000:0000:0000:0001"},
        {"0:0:0:1", "0000:0000:0000:0001"},
        {"ABCD:ef01:2345:6789", "abcd:ef01:2345:6789"},
        {"ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff"},
    };
    for (const auto& row : rows) {
        uint8_t address[16];
        std::memset(address, 0x55, sizeof address);
        uint32_t length = 0;
        // With 64 bits the identifier fills only the last 8 bytes of the address.
        ASSERT_NE(jixlib_IPv6StringToInterface(address, &length, row.read, 64), 0) << row.read;
        EXPECT_EQ(length, 64u);
        EXPECT_EQ(address[7], 0x55) << "the bytes before the identifier stay as the caller set them";

        uint8_t attribute[JIXLIB_IPV6_INTERFACE_ATTRIBUTE_SIZE];
        ASSERT_EQ(jixlib_radIPv6InterfaceToAttribute(attribute, address, length), 8);
        // The attribute holds just those 8 identifier bytes.
        EXPECT_EQ(std::memcmp(attribute, address + 8, 8), 0);

        uint8_t back[16];
        std::memset(back, 0x55, sizeof back);
        uint32_t backLength = 0;
        ASSERT_NE(jixlib_radAttributeToIPv6Interface(attribute, sizeof attribute, back, &backLength), 0);
        EXPECT_EQ(backLength, 64u);
        // Unlike the text reader, the attribute reader zeroes the bytes before the identifier,
        // even though back was filled with 0x55.
        EXPECT_EQ(back[0], 0);
        char text[JIXLIB_IPV6_INTERFACE_TEXT_SIZE];
        ASSERT_NE(jixlib_IPv6InterfaceToHexString(text, back, backLength), 0);
        EXPECT_STREQ(text, row.written);
    }

    // The bit count sets how many trailing bytes are shown: 16 bits gives the last group "0008",
    // and 128 bits gives all eight groups.
    Bytes address = ipv6("1:2:3:4:5:6:7:8");
    char text[JIXLIB_IPV6_INTERFACE_TEXT_SIZE];
    ASSERT_NE(jixlib_IPv6InterfaceToHexString(text, address.data(), 16), 0);
    EXPECT_STREQ(text, "0008");
    ASSERT_NE(jixlib_IPv6InterfaceToHexString(text, address.data(), 128), 0);
    EXPECT_STREQ(text, "0001:0002:0003:0004:0005:0006:0007:0008");
}

// Refused: compression, more or fewer than four groups, five-digit groups, blanks, bad digits and
// other separators. The length and the last byte stay untouched.
TEST_F(HostConvertTest, InterfaceReadersRefuseOtherShapes)
{
    for (const char* text : {"", "0:0:0", "0:0:0:0:1", "::1", "0:0::1", "00000:0:0:1", "0:0:0:1 ", " 0:0:0:1",
                             "g:0:0:0", "0:0:0:", "0-0-0-1"}) {
        uint8_t address[16];
        std::memset(address, 0xAA, sizeof address);
        uint32_t length = 999;
        EXPECT_EQ(jixlib_IPv6StringToInterface(address, &length, text, 64), 0) << '"' << text << '"';
        EXPECT_EQ(length, 999u);
        EXPECT_EQ(address[15], 0xAA);
    }
    uint8_t address[16] = {};
    uint32_t length = 0;
    char text[JIXLIB_IPV6_INTERFACE_TEXT_SIZE];
    uint8_t attribute[8];
    // These bit counts are refused by both the text reader and the text writer.
    for (uint32_t bits : {0u, 8u, 20u, 144u}) {
        EXPECT_EQ(jixlib_IPv6StringToInterface(address, &length, "0", bits), 0) << bits;
        EXPECT_EQ(jixlib_IPv6InterfaceToHexString(text, address, bits), 0) << bits;
    }
    // A 48-bit identifier has no attribute, and the attribute reader refuses a 7-byte attribute.
    EXPECT_EQ(jixlib_radIPv6InterfaceToAttribute(attribute, address, 48), 0);
    EXPECT_EQ(jixlib_radAttributeToIPv6Interface(attribute, 7, address, &length), 0);
}

// Blanks, tabs, CR and LF between byte pairs are skipped. Empty or blank-only text gives zero
// bytes, and length goes in as the buffer size and comes back as the byte count.
TEST_F(HostConvertTest, HexTextsDecodeWithOrWithoutTheirGroupingBlanks)
{
    const struct {
        const char* text;
        Bytes bytes;
    } rows[] = {
        {"", {}},
        {"  ", {}},
        {"00", {0}},
        {"0a0B0c0D", {0x0a, 0x0b, 0x0c, 0x0d}},
        {"01020304 05060708 09", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {" ff\tfe\r\nfd ", {0xff, 0xfe, 0xfd}},
    };
    for (const auto& row : rows) {
        uint8_t buffer[16];
        uint16_t length = sizeof buffer;
        ASSERT_EQ(jixlib_attribValidateAndConvertHexString(buffer, &length, row.text), 0) << row.text;
        EXPECT_EQ(Bytes(buffer, buffer + length), row.bytes) << row.text;
    }

    // 506 bytes give 1012 digits plus a blank before indices 4, 8, ..., 504, which is 126 blanks,
    // so 1138 characters. The text shown for these bytes must decode back to the same bytes.
    Bytes stored(506);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<uint8_t>(i * 7);
    std::string shown = groupedHex(stored);
    EXPECT_EQ(shown.size(), 1138u);
    uint8_t buffer[506];
    uint16_t length = sizeof buffer;
    ASSERT_EQ(jixlib_attribValidateAndConvertHexString(buffer, &length, shown.c_str()), 0);
    EXPECT_EQ(Bytes(buffer, buffer + length), stored);
}

TEST_F(HostConvertTest, HexTextsThatAreMalformedOrTooLongWriteNothing)
{
    // Refused: an odd digit count, a blank inside a pair, a 0x prefix, a sign and bad digits. The
    // length and the buffer stay unchanged.
    for (const char* text : {"0", "0g", "0 1", "0x01", "-1", "abc", "01 2"}) {
        uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        uint16_t length = sizeof buffer;
        EXPECT_NE(jixlib_attribValidateAndConvertHexString(buffer, &length, text), 0) << text;
        EXPECT_EQ(length, sizeof buffer) << text;
        EXPECT_EQ(buffer[0], 0xAA) << text;
    }
    uint8_t buffer[3] = {0xAA, 0xAA, 0xAA};
    // Three bytes do not fit a length of 2, so nothing is written; two bytes then fit.
    uint16_t length = 2;
    EXPECT_NE(jixlib_attribValidateAndConvertHexString(buffer, &length, "010203"), 0);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(jixlib_attribValidateAndConvertHexString(buffer, &length, "0102"), 0);
    EXPECT_EQ(length, 2);
}

// An optional 0x or 0X prefix and at most eight digits in either case are read. Blanks, signs,
// nine digits and a bare prefix are refused, and the output stays unchanged.
TEST_F(HostConvertTest, HexNumbersReadEightDigitsAtMost)
{
    const struct {
        const char* text;
        uint32_t value;
    } rows[] = {
        {"0", 0}, {"1a2B", 0x1a2b}, {"0x1A2b", 0x1a2b}, {"0XFF", 0xff}, {"FFFFFFFF", 0xffffffff}, {"0A000001", 0x0a000001},
    };
    for (const auto& row : rows) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(jixlib_attribValidateAndConvertHexNumber(&value, row.text), 0) << row.text;
        EXPECT_EQ(value, row.value) << row.text;
    }
    for (uint32_t value : {0u, 0x0A000001u, 0xFFFFFFFFu}) {
        char text[9];
        // "%08X" writes eight upper-case digits, and text[9] holds them with the terminator.
        std::snprintf(text, sizeof text, "%08X", value);
        uint32_t back = 0xDEADBEEF;
        EXPECT_EQ(jixlib_attribValidateAndConvertHexNumber(&back, text), 0) << text;
        EXPECT_EQ(back, value);
    }
    for (const char* text : {"", "0x", "123456789", "12 ", " 12", "g", "-1", "+1", "1.0"}) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_NE(jixlib_attribValidateAndConvertHexNumber(&value, text), 0) << '"' << text << '"';
        EXPECT_EQ(value, 0xDEADBEEFu) << text;
    }
}

// TZ is saved in SetUp and restored, or unset, in TearDown, with tzset after each change, so later
// tests see the original zone.
class HostDateTimeTest : public HostConvertTest {
protected:
    void SetUp() override
    {
        HostConvertTest::SetUp();
        const char* zone = std::getenv("TZ");
        hadZone_ = zone != nullptr;
        if (zone)
            zone_ = zone;
    }

    void TearDown() override
    {
        if (hadZone_)
            ::setenv("TZ", zone_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        HostConvertTest::TearDown();
    }

    static void useZone(const char* zone)
    {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

private:
    bool hadZone_ = false;
    std::string zone_;
};

// The texts are local times in the TZ zone; under UTC0 they are plain seconds since 1970. The last
// row is 0xFFFFFFFF, the largest time that fits in a uint32_t.
TEST_F(HostDateTimeTest, LocalTimesReadAsSecondsSince1970)
{
    useZone("UTC0");
    const struct {
        const char* text;
        uint32_t seconds;
    } rows[] = {
        {"1970/01/01 00:00:00", 0},
        {"2000/02/29 00:00:00", 951782400},
        {"2023/11/14 22:13:20", 1700000000},
        {"2106/02/07 06:28:15", 0xFFFFFFFF},
    };
    for (const auto& row : rows) {
        uint32_t seconds = 12345;
        EXPECT_EQ(jixlib_ConvertDateTimeStringToLong(row.text, &seconds), 0) << row.text;
        EXPECT_EQ(seconds, row.seconds) << row.text;
    }

    // In July the zone is UTC+2, so noon is 10:00 UTC, which is 1719828000. In January it is
    // UTC+1, so noon is 11:00 UTC, which is 1705316400. On 2024/03/31 the clock goes from 02:00 to
    // 03:00, so 02:30 never happens and is refused with the output untouched.
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    uint32_t seconds = 0;
    EXPECT_EQ(jixlib_ConvertDateTimeStringToLong("2024/07/01 12:00:00", &seconds), 0);
    EXPECT_EQ(seconds, 1719828000u);
    EXPECT_EQ(jixlib_ConvertDateTimeStringToLong("2024/01/15 12:00:00", &seconds), 0);
    EXPECT_EQ(seconds, 1705316400u);
    seconds = 12345;
    EXPECT_NE(jixlib_ConvertDateTimeStringToLong("2024/03/31 02:30:00", &seconds), 0)
        << "a time skipped by the change to summer time";
    EXPECT_EQ(seconds, 12345u);
}

// Refused: times before 1970, one second past 0xFFFFFFFF, February 29 in 2001, out-of-range
// fields, single-digit parts, a missing time, other separators and extra blanks.
TEST_F(HostDateTimeTest, TextsThatNameNoMomentAreRefused)
{
    useZone("UTC0");
    for (const char* text : {"", "1969/12/31 23:59:59", "2106/02/07 06:28:16", "2001/02/29 00:00:00",
                             "2000/13/01 00:00:00", "2000/00/10 00:00:00", "2000/01/32 00:00:00",
                             "2000/01/01 24:00:00", "2000/01/01 00:60:00", "2000/01/01 00:00:60",
                             "2000/1/01 00:00:00", "2000/01/01", "2000-01-01 00:00:00", "2000/01/01  00:00:00",
                             "2000/01/01 00:00:00 ", " 2000/01/01 00:00:00", "2000/01/01T00:00:00"}) {
        uint32_t seconds = 12345;
        EXPECT_NE(jixlib_ConvertDateTimeStringToLong(text, &seconds), 0) << '"' << text << '"';
        EXPECT_EQ(seconds, 12345u) << text;
    }
}

TEST_F(HostConvertTest, SwitchedConvertersFailWithoutTouchingTheirOutputs)
{
    // With these arguments only the first call fails; the next call converts normally.
    jixhostFailCall(jixhostCall::IPStringToAddr, 0, 1);
    uint32_t address = 7;
    EXPECT_NE(jixlib_IPStringToAddr("10.0.0.1", &address), 0);
    EXPECT_EQ(address, 7u);
    EXPECT_EQ(jixlib_IPStringToAddr("10.0.0.1", &address), 0);
    EXPECT_EQ(address, 0x0A000001u);

    // A failed IPv4 writer leaves an empty string rather than the old text.
    jixhostFailCall(jixhostCall::IPAddrToString);
    char text[JIXLIB_IPV6_TEXT_SIZE] = "stale";
    jixlib_IPAddrToString(text, 0x0A000001);
    EXPECT_STREQ(text, "");

    jixhostFailCall(jixhostCall::IPv6StringToAddr);
    Bytes bytes(16, 0xAA);
    EXPECT_EQ(jixlib_IPv6StringToAddr(bytes.data(), "::1"), 0);
    EXPECT_EQ(bytes, Bytes(16, 0xAA));

    jixhostFailCall(jixhostCall::attribValidateAndConvertHexString);
    uint8_t buffer[4] = {};
    uint16_t length = sizeof buffer;
    EXPECT_NE(jixlib_attribValidateAndConvertHexString(buffer, &length, "01"), 0);
    EXPECT_EQ(length, 4);

    // The failed call is still counted.
    jixhostFailCall(jixhostCall::ConvertDateTimeStringToLong);
    uint32_t seconds = 5;
    EXPECT_NE(jixlib_ConvertDateTimeStringToLong("2000/01/01 00:00:00", &seconds), 0);
    EXPECT_EQ(seconds, 5u);
    EXPECT_EQ(jixhostCallCount(jixhostCall::ConvertDateTimeStringToLong), 1u);
}

} // namespace
