// Check and reply values as "attribute" elements and back, against the host
// stand-in's master dictionary; dictionary attributes as XML events; value
// type names and the time form.
#include "common/radAttributeXml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/radProviderTestText.h"
#include "content/contentRecorder.h"
#include "host/hostFixture.h"
#include "testSupport/testXml.h"
#include "strings/zepText.h"
#include "zep/zepException.h"
#include "testSupport/propertyRounds.h"

using namespace radProviderUtility;

namespace {

// The unpacked attribute list's sizes, offsets, flags and 16-bit accessors.
typedef UnpackedAttributeList Layout;

// Lower-case hex, two digits a byte with no separators. Each snprintf needs room for the two
// digits and its NUL.
std::string Hex(const std::string& bytes) {
  std::string hex;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

// Least significant byte first: 0x0A000001 gives 01 00 00 0a.
std::string LittleEndian32(uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return bytes;
}

// A list value: its 8-byte header and its bytes; length defaults to the
// number of bytes.
std::vector<uint8_t> Value(uint16_t type, const std::string& bytes, uint16_t flags, int length = -1) {
  // The length field can be given smaller than the bytes, which lets a row store "abcdef" with
  // length 3 and check that readers keep within the length.
  std::vector<uint8_t> value(Layout::kValueHeaderSize + bytes.size(), 0);
  Layout::PutUInt16(value.data() + Layout::kValueTypeOffset, type);
  Layout::PutUInt16(value.data() + Layout::kValueLengthOffset,
                    static_cast<uint16_t>(length < 0 ? bytes.size() : static_cast<size_t>(length)));
  Layout::PutUInt16(value.data() + Layout::kFlagsOffset, flags);
  std::copy(bytes.begin(), bytes.end(), value.begin() + Layout::kValueHeaderSize);
  return value;
}

// Loads the host's dictionary file as the master dictionary before each test, then zeroes the
// area, so every test starts with a count of 0.
class AttributeXmlTest : public HostDatabaseTest {
 protected:
  void SetUp() override {
    HostDatabaseTest::SetUp();
    std::string error;
    ASSERT_TRUE(jixhostLoadDictionary(sourcePath("platform/host/data/dictionary.txt").c_str(),
                                      jixhostMasterDictionaryName, &error))
        << error;
    dictionary = jixlib_dictFindDict(jixhostMasterDictionaryName);
    ASSERT_NE(dictionary, nullptr);
    area.assign(Layout::kAreaSize, 0);
  }

  // The "attribute" element of the XML, appended to the area.
  int32_t Read(const std::string& xml, int32_t kind) {
    // Parses the XML and passes its root element, the "attribute" element, to ReadAttributeXml
    // with the given kind. The answer is the number of bytes appended.
    weltPtr<IDomDocument> document = contentTest::ParseDom(xml);
    weltPtr<IDomElement> root;
    EXPECT_EQ(S_OK, document->get_documentElement(&root));
    return ReadAttributeXml(dictionary, area.data(), root, kind);
  }

  // The list in the area: "count=N" and "[type len flags bytes]" per value.
  std::string List() const {
    // The value count sits at the start of the area and the values begin at kListHeaderSize. The
    // loop stops once the next value header would pass the area's end.
    const uint16_t count = Layout::GetUInt16(area.data());
    std::string shown = "count=" + std::to_string(count);
    uint32_t offset = Layout::kListHeaderSize;
    for (uint16_t i = 0; i < count && offset + Layout::kValueHeaderSize <= area.size(); ++i) {
      const uint8_t* header = area.data() + offset;
      const uint16_t length = Layout::GetUInt16(header + Layout::kValueLengthOffset);
      char fields[64];
      // The fields are type and length in decimal and flags in hex, as "[type len flags bytes]".
      std::snprintf(fields, sizeof fields, " [%u %u 0x%02X ", Layout::GetUInt16(header + Layout::kValueTypeOffset),
                    length, Layout::GetUInt16(header + Layout::kFlagsOffset));
      shown += fields;
      shown += Hex(std::string(reinterpret_cast<const char*>(header) + Layout::kValueHeaderSize, length)) + "]";
      // The next value starts right after this value's bytes: its 8-byte header plus its length.
      offset += Layout::kValueHeaderSize + length;
    }
    return shown;
  }

  // A test may pass its own dictionary through 'in'. The master dictionary is used otherwise, and
  // the write is expected to succeed.
  std::string Write(const char* name, const std::vector<uint8_t>& value, int32_t kind, uint32_t position = 0,
                    DICT_S* in = nullptr) {
    std::ostringstream out;
    EXPECT_TRUE(WriteAttributeXml(in != nullptr ? in : dictionary, name, value.data(), kind, position, out)) << name;
    return out.str();
  }

  DICT_S* dictionary = nullptr;
  std::vector<uint8_t> area;
};

TEST_F(AttributeXmlTest, ReadConvertsEachValueType) {
  const struct {
    const char* attribute;
    const char* value;
    const char* extra;
    int32_t kind;
    std::string list;
  } rows[] = {
      {"User-Name", "bob", "", 16, "count=1 [0 4 0x11 626f6200]"},
      {"User-Name", "a&amp;amp;b", "", 16, "count=1 [0 4 0x11 61266200]"},
      {"Connect-Info", "x", "", 16, "count=1 [16 2 0x11 7800]"},
      // Numbers are read in base 10, with their range checked.
      {"NAS-Port", "010", "", 16, "count=1 [1 4 0x11 0a000000]"},
      {"NAS-Port", "4294967295", "", 16, "count=1 [1 4 0x11 ffffffff]"},
      {"NAS-Port", "4294967296", "", 16, "count=0"},
      {"NAS-Port", "12a", "", 16, "count=0"},
      {"NAS-Port", "-1", "", 16, "count=0"},
      {"NAS-Port", "", "", 16, "count=1 [1 0 0x11 ]"},
      {"Prompt", "255", "", 32, "count=1 [14 1 0x21 ff]"},
      {"Prompt", "256", "", 32, "count=0"},
      {"NAS-IP-Address", "10.0.0.1", "", 16, "count=1 [2 4 0x11 0100000a]"},
      // An address the host refuses is left out, not kept as 0.0.0.0.
      {"NAS-IP-Address", "10.0.0.256", "", 16, "count=0"},
      {"Class", "0a0b0c0d 0e", "", 32, "count=1 [10 5 0x21 0a0b0c0d0e]"},
      {"Class", "0g", "", 32, "count=0"},
      {"Framed-AppleTalk-Link", "10", "", 32, "count=1 [13 4 0x21 10000000]"},
      {"Framed-AppleTalk-Link", "xyz", "", 32, "count=0"},
      {"Deny-Access", "anything", "", 16, "count=1 [17 0 0x11 ]"},
      {"Framed-IP-Address", "pool1", "valueIsPoolName=\"true\"", 32, "count=1 [18 10 0x21 01000000706f6f6c3100]"},
      {"Framed-IP-Address", "10.1.1.1", "valueIsPoolName=\"false\"", 32, "count=1 [18 8 0x21 000000000101010a]"},
      {"Framed-IP-Address", "10.1.1.1", "", 32, "count=1 [18 8 0x21 000000000101010a]"},
      {"Framed-IP-Address", "pool1", "", 32, "count=0"},
      {"Framed-IPX-Network", "0000ABCD", "", 32, "count=1 [20 8 0x21 00000000cdab0000]"},
      {"Framed-IPX-Network", "zz", "", 32, "count=0"},
      {"Expiration", "2024/02/30 00:00:00", "", 16, "count=0"},
      {"NAS-IPv6-Address", "2001:db8::1", "", 16, "count=1 [21 16 0x11 20010db8000000000000000000000001]"},
      // A refused IPv6 text is kept as an empty value.
      {"NAS-IPv6-Address", "2001:zz::1", "", 16, "count=1 [21 0 0x11 ]"},
      {"Framed-IPv6-Prefix", "2001:db8::/32", "", 32,
       "count=1 [22 18 0x21 002020010db8000000000000000000000000]"},
      {"Framed-IPv6-Prefix", "2001:db8::1/32", "", 32, "count=1 [22 0 0x21 ]"},
      {"Framed-Interface-Id", "0000:0000:0000:0001", "", 32, "count=1 [23 8 0x21 0000000000000001]"},
      {"Framed-Interface-Id", "1:2", "", 32, "count=1 [23 0 0x21 ]"},
      {"No-Such-Attribute", "1", "", 16, "count=0"},
  };
  for (const auto& row : rows) {
    area.assign(Layout::kAreaSize, 0);
    const std::string xml = std::string("<attribute name=\"") + row.attribute + "\" type=\"x\" value=\"" + row.value +
                            "\" " + row.extra + "/>";
    const int32_t appended = Read(xml, row.kind);
    EXPECT_EQ(List(), row.list) << xml;
    const uint16_t count = Layout::GetUInt16(area.data());
    // The answer is the value header plus the first value's length; for "bob" that is 8 + 4 = 12,
    // and 0 when nothing was appended.
    EXPECT_EQ(appended, count == 0 ? 0 : 8 + Layout::GetUInt16(area.data() + 4 + Layout::kValueLengthOffset)) << xml;
  }
}

// default='true' adds 0x04 for kind 16. echo='true' is ignored for kind 16, but for kind 32 it
// sets 0x08 and stores no value bytes. Kind 64 gives the flags 0x01 alone.
TEST_F(AttributeXmlTest, ReadSetsCheckAndReplyFlags) {
  const struct {
    const char* xml;
    int32_t kind;
    std::string list;
  } rows[] = {
      {"<attribute name='Service-Type' type='int4' value='5' default='true'/>", 16, "count=1 [1 4 0x15 05000000]"},
      {"<attribute name='Service-Type' type='int4' value='5' default='false'/>", 16, "count=1 [1 4 0x11 05000000]"},
      {"<attribute name='Service-Type' type='int4' value='5' echo='true'/>", 16, "count=1 [1 4 0x11 05000000]"},
      {"<attribute name='Service-Type' type='int4' value='5' echo='true'/>", 32, "count=1 [1 0 0x29 ]"},
      {"<attribute name='Service-Type' type='int4' value='5' echo='false'/>", 32, "count=1 [1 4 0x21 05000000]"},
      {"<attribute name='Service-Type' type='int4' value='5'/>", 64, "count=1 [1 4 0x01 05000000]"},
  };
  for (const auto& row : rows) {
    area.assign(Layout::kAreaSize, 0);
    Read(row.xml, row.kind);
    EXPECT_EQ(List(), row.list) << row.xml;
  }
}

// The value must be the number the dictionary gives the named value, which these rows take to be 2
// for Framed-User. Leading space is allowed, but trailing text, another number, or one past 32
// bits such as 4294967298 is refused.
TEST_F(AttributeXmlTest, ReadChecksTheNumberOfANamedValue) {
  const struct {
    const char* xml;
    std::string list;
  } rows[] = {
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='2'/>",
       "count=1 [1 4 0x21 02000000]"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value=' 2'/>",
       "count=1 [1 4 0x21 02000000]"},
      // The number is all of the text, not its leading digits.
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value=' 2x'/>", "count=0"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='3'/>", "count=0"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='4294967298'/>",
       "count=0"},
      {"<attribute name='Prompt' type='int1' namedAttributeValue='Echo' value='1'/>", "count=1 [14 1 0x21 01]"},
      // An unknown name falls back to converting the value.
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Nobody' value='9'/>",
       "count=1 [1 4 0x21 09000000]"},
  };
  for (const auto& row : rows) {
    area.assign(Layout::kAreaSize, 0);
    Read(row.xml, 32);
    EXPECT_EQ(List(), row.list) << row.xml;
  }
}

// An element without its name, value or type throws zepTargetDoesNotExistException and appends
// nothing.
TEST_F(AttributeXmlTest, ReadRequiresNameValueAndType) {
  const char* elements[] = {
      "<attribute type='string' value='x'/>",
      "<attribute name='User-Name' type='string'/>",
      "<attribute name='User-Name' value='x'/>",
  };
  for (const char* xml : elements) {
    EXPECT_THROW(Read(xml, 16), zepTargetDoesNotExistException) << xml;
    EXPECT_EQ(List(), "count=0");
  }
}

// Values are appended behind those already in the area: "one" plus NUL is 8 + 4 = 12, and "two!"
// plus NUL is 8 + 5 = 13.
TEST_F(AttributeXmlTest, ReadAppendsBehindTheValuesThere) {
  EXPECT_EQ(Read("<attribute name='Reply-Message' type='string' value='one'/>", 32), 12);
  EXPECT_EQ(Read("<attribute name='Reply-Message' type='string' value='two!'/>", 32), 13);
  EXPECT_EQ(List(), "count=2 [0 4 0x21 6f6e6500] [0 5 0x21 74776f2100]");
}

// big's length takes away the list header, a value header, its NUL and 20, so after it is stored
// exactly 20 bytes remain. 12 letters plus NUL need 8 + 13 = 21 and are refused with the area
// unchanged. 11 letters need 8 + 12 = 20 and fit exactly.
TEST_F(AttributeXmlTest, ReadNeverWritesPastTheArea) {
  // One string value that leaves exactly 20 bytes free.
  const std::string big(Layout::kAreaSize - Layout::kListHeaderSize - Layout::kValueHeaderSize - 20 - 1, 'x');
  ASSERT_EQ(Read("<attribute name='Reply-Message' type='string' value='" + big + "'/>", 32),
            static_cast<int32_t>(8 + big.size() + 1));
  const std::vector<uint8_t> before = area;
  // 8 + 12 bytes still fit; 8 + 13 do not and are refused whole.
  EXPECT_THROW(Read("<attribute name='Reply-Message' type='string' value='abcdefghijkl'/>", 32), zepRangeException);
  EXPECT_EQ(area, before);
  EXPECT_EQ(Read("<attribute name='Reply-Message' type='string' value='abcdefghijk'/>", 32), 20);
  EXPECT_EQ(Layout::GetUInt16(area.data()), 2);

  // A list that ends with less room than a value header takes: not even an
  // empty value fits.
  area.assign(Layout::kAreaSize, 0);
  // One value whose length leaves 5 bytes free. An empty NAS-Port value still needs its 8-byte
  // header, so even it is refused.
  Layout::PutUInt16(area.data(), 1);
  Layout::PutUInt16(area.data() + 4 + Layout::kValueLengthOffset, Layout::kAreaSize - 4 - 8 - 5);
  const std::vector<uint8_t> almostFull = area;
  EXPECT_THROW(Read("<attribute name='NAS-Port' type='int4' value=''/>", 16), zepRangeException);
  EXPECT_EQ(area, almostFull);

  // A list whose values claim to run past the area is not walked past it.
  area.assign(Layout::kAreaSize, 0);
  // The first value claims 65000 bytes and the second, at 4 + 8 + 65000, claims 1000 more. Finding
  // the end of the list must not walk on past the area, so the append is refused and the count
  // stays 2.
  Layout::PutUInt16(area.data(), 2);
  Layout::PutUInt16(area.data() + 4 + Layout::kValueLengthOffset, 65000);
  Layout::PutUInt16(area.data() + 4 + 8 + 65000 + Layout::kValueLengthOffset, 1000);
  EXPECT_THROW(Read("<attribute name='Reply-Message' type='string' value='x'/>", 32), zepRangeException);
  EXPECT_EQ(Layout::GetUInt16(area.data()), 2);
}

// Kind 16 writes default=, kind 32 writes echo=, and kind 64 writes neither. order is position + 1
// for Reply-Message (2 gives 3) but 0 for NAS-Port at position 4. All five XML characters are
// escaped. A name not in the dictionary answers false and writes nothing.
TEST_F(AttributeXmlTest, WriteGivesOneElementPerValue) {
  const struct {
    const char* attribute;
    std::vector<uint8_t> value;
    int32_t kind;
    uint32_t position;
    std::string element;
  } rows[] = {
      {"User-Name", Value(0, std::string("ab\0", 3), 0x11), 16, 0,
       "<attribute name=\"User-Name\" type=\"string\" multivalued=\"false\" order=\"0\" default=\"false\" "
       "value=\"ab\" />"},
      {"Reply-Message", Value(0, std::string("<a&\"b'>\0", 8), 0x21), 32, 2,
       "<attribute name=\"Reply-Message\" type=\"string\" multivalued=\"true\" order=\"3\" echo=\"false\" "
       "value=\"&lt;a&amp;&quot;b&apos;&gt;\" />"},
      {"Filter-Id", Value(0, std::string("f\0", 2), 0x29), 32, 0,
       "<attribute name=\"Filter-Id\" type=\"string\" multivalued=\"true\" order=\"1\" echo=\"true\" value=\"\" />"},
      {"NAS-Port", Value(1, LittleEndian32(7), 0x15), 16, 4,
       "<attribute name=\"NAS-Port\" type=\"int4\" multivalued=\"true\" order=\"0\" default=\"true\" "
       "value=\"7\" />"},
      {"Service-Type", Value(1, LittleEndian32(2), 0x21), 32, 0,
       "<attribute name=\"Service-Type\" type=\"int4\" namedAttributeValue=\"Framed-User\" multivalued=\"false\" "
       "order=\"0\" echo=\"false\" value=\"2\" />"},
      {"Service-Type", Value(1, LittleEndian32(2), 0x11), 64, 0,
       "<attribute name=\"Service-Type\" type=\"int4\" namedAttributeValue=\"Framed-User\" multivalued=\"false\" "
       "order=\"0\" value=\"2\" />"},
      {"Framed-IP-Address", Value(18, LittleEndian32(1) + std::string("pool1\0", 6), 0x21), 32, 0,
       "<attribute name=\"Framed-IP-Address\" type=\"ipAddressPool\" valueIsPoolName=\"true\" "
       "multivalued=\"false\" order=\"0\" echo=\"false\" value=\"pool1\" />"},
      {"Framed-IP-Address", Value(18, LittleEndian32(0) + LittleEndian32(0x0A010101), 0x21), 32, 0,
       "<attribute name=\"Framed-IP-Address\" type=\"ipAddressPool\" valueIsPoolName=\"false\" "
       "multivalued=\"false\" order=\"0\" echo=\"false\" value=\"10.1.1.1\" />"},
      {"No-Such-Attribute", Value(0, std::string("x\0", 2), 0x11), 16, 0, ""},
  };
  for (const auto& row : rows) {
    std::ostringstream out;
    // A row expects a known attribute exactly when it gives an element.
    const bool known = row.element.size() != 0;
    EXPECT_EQ(WriteAttributeXml(dictionary, row.attribute, row.value.data(), row.kind, row.position, out), known);
    EXPECT_EQ(out.str(), row.element);
  }
}

// Each row compares the parsed "value" attribute, so the checks are on the text a client reads,
// with references resolved.
TEST_F(AttributeXmlTest, WriteRendersEachValueType) {
  const struct {
    const char* attribute;
    std::vector<uint8_t> value;
    std::string text;
  } rows[] = {
      {"Connect-Info", Value(16, std::string("nz\0", 3), 0x11), "nz"},
      // Unsigned numbers stay unsigned.
      {"NAS-Port", Value(1, LittleEndian32(4000000000u), 0x11), "4000000000"},
      // hex4 is shown as the hexadecimal digits that read it back.
      {"Framed-AppleTalk-Link", Value(13, LittleEndian32(16), 0x21), "00000010"},
      {"Prompt", Value(14, std::string("\x05", 1), 0x21), "5"},
      {"Prompt", Value(14, std::string("\xC8", 1), 0x21), "200"},
      {"NAS-IP-Address", Value(2, LittleEndian32(0x0A000001), 0x11), "10.0.0.1"},
      {"Class", Value(10, std::string("\x01\x02\x03\x04\xAB", 5), 0x21), "01020304 ab"},
      {"Deny-Access", Value(17, "", 0x11), ""},
      {"Framed-IPX-Network", Value(20, LittleEndian32(0) + LittleEndian32(0xABCD), 0x21), "0000ABCD"},
      {"Framed-IPX-Network", Value(20, LittleEndian32(7) + std::string("ipx\0", 4), 0x21), "ipx"},
      {"NAS-IPv6-Address",
       Value(21, std::string("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01", 16), 0x11), "2001:db8::1"},
      {"Framed-IPv6-Prefix",
       Value(22, std::string("\x00\x20\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\0", 18), 0x21), "2001:db8::/32"},
      {"Framed-Interface-Id", Value(23, std::string("\0\0\0\0\0\0\0\x01", 8), 0x21), "0000:0000:0000:0001"},
      {"Framed-Pool", Value(99, "abcd", 0x21), ""},
      // Values too short for their type render empty, read within their length.
      {"NAS-Port", Value(1, std::string("\x07\x00", 2), 0x11), ""},
      {"NAS-IP-Address", Value(2, "\x01\x02\x03", 0x11), ""},
      {"Framed-IP-Address", Value(18, std::string("\x01\x00", 2), 0x21), ""},
      {"Framed-IP-Address", Value(18, LittleEndian32(0) + "\x01\x02", 0x21), ""},
      {"Framed-IPX-Network", Value(20, LittleEndian32(0) + "\x01", 0x21), ""},
      {"NAS-IPv6-Address", Value(21, std::string(15, '\x01'), 0x11), ""},
      {"Framed-IPv6-Prefix", Value(22, std::string(1, '\x00'), 0x21), ""},
      {"Framed-Interface-Id", Value(23, std::string(7, '\x00'), 0x21), ""},
      {"Expiration", Value(19, "\x01\x02", 0x11), ""},
      {"Framed-AppleTalk-Link", Value(13, "\x10", 0x21), ""},
      // A text without its NUL ends at the value's length.
      {"User-Name", Value(0, "abcdef", 0x11, 3), "abc"},
      {"Service-Type", Value(1, std::string("\x02\x00", 2), 0x21), ""},
      {"User-Name", Value(0, "ignored", 0x11, 0), ""},
  };
  for (const auto& row : rows) {
    // Flag bit 0x20 marks a value of kind 32, as ReadAttributeXml stores it (0x21); otherwise the
    // kind is 16 (0x11).
    const int32_t kind = Layout::GetUInt16(row.value.data() + Layout::kFlagsOffset) & 0x20 ? 32 : 16;
    EXPECT_EQ(testSupport::ParsedAttribute(Write(row.attribute, row.value, kind), "value"), row.text)
        << row.attribute << " " << row.text;
  }
}

// A value that the element shows otherwise than it is stored would be
// stored cut or changed when written back: the reader is told why.
TEST_F(AttributeXmlTest, ValuesThatNoElementShowsWholeAreTold) {
  const char* const kAfterNul = "holds bytes after a NUL";
  const char* const kWidth = "is not as many bytes as its type holds";
  const char* const kNoText = "has bytes that its type has no text for";
  const struct {
    std::vector<uint8_t> value;
    const char* why;  // null: shown whole
  } rows[] = {
      {Value(0, std::string("ab\0", 3), 0x11), nullptr},
      {Value(0, std::string("ab\0\0", 4), 0x11), nullptr},
      {Value(0, "abcdef", 0x11, 3), nullptr},
      {Value(0, std::string("one\0two", 7), 0x21), kAfterNul},
      {Value(16, std::string("a\0\0b", 4), 0x11), kAfterNul},
      {Value(1, LittleEndian32(7), 0x21), nullptr},
      {Value(1, LittleEndian32(7) + LittleEndian32(9), 0x21), kWidth},
      {Value(1, std::string("\x07\x00", 2), 0x11), kWidth},
      {Value(2, "\x01\x02\x03", 0x11), kWidth},
      {Value(13, "\x10", 0x21), kWidth},
      {Value(19, "\x01\x02", 0x11), kWidth},
      {Value(14, "\x05\x06", 0x21), kWidth},
      {Value(10, std::string("\0\x01", 2), 0x21), nullptr},
      {Value(18, LittleEndian32(0) + LittleEndian32(1), 0x21), nullptr},
      {Value(18, LittleEndian32(0) + "\x01\x02", 0x21), kWidth},
      {Value(20, LittleEndian32(1) + std::string("ipx\0", 4), 0x21), nullptr},
      {Value(20, LittleEndian32(1) + std::string("ip\0x", 4), 0x21), kAfterNul},
      // A pool name is written back under the marker 1.
      {Value(20, LittleEndian32(7) + std::string("ipx\0", 4), 0x21), "holds a number that its layout does not give"},
      // The first byte of a prefix is reserved.
      {Value(22, std::string("\x00\x40\x20\x01\x0d\xb8\x00\x00\x00\x00", 10), 0x21), nullptr},
      {Value(22, std::string("\x01\x40\x20\x01\x0d\xb8\x00\x00\x00\x00", 10), 0x21), "has a reserved byte that is not 0"},
      // Flags that a write never gives the value's kind.
      {Value(0, "ab", 0x31), "has flags that its layout does not give"},
      {Value(0, "ab", 0x10), "has flags that its layout does not give"},
      {Value(0, "ab", 0x19), "has flags that its layout does not give"},
      {Value(21, std::string(15, '\x01'), 0x11), kWidth},
      {Value(22, std::string(1, '\x00'), 0x21), kNoText},
      {Value(17, "", 0x11), nullptr},
      {Value(17, "ab", 0x11), kNoText},
      {Value(99, "abcd", 0x21), kNoText},
      // An echoed reply is shown and stored again without a value.
      {Value(0, std::string("ab\0", 3), 0x21 | Layout::kFlagEcho), "carries bytes behind its echo flag"},
      {Value(0, "", 0x21 | Layout::kFlagEcho), nullptr},
  };
  for (const auto& row : rows) {
    const int32_t kind = Layout::GetUInt16(row.value.data() + Layout::kFlagsOffset) & 0x20 ? 32 : 16;
    // Answers null when the written element shows the value whole; otherwise it answers the text
    // giving the reason, which the row names.
    const char* why = ValueNotShownWhole(row.value.data(), kind);
    EXPECT_EQ(std::string(why != nullptr ? why : "whole"), std::string(row.why != nullptr ? row.why : "whole"))
        << Hex(std::string(row.value.begin(), row.value.end()));
  }
}

// A listing judges and writes each value from one rendering of it: for any
// stored value, the one call answers the fault that ValueFault finds and
// writes what WriteAttributeXmlOf writes, or nothing. Drawn values, seeded;
// RADKYM_PROPERTY_ROUNDS sets how many.
TEST_F(AttributeXmlTest, OneRenderingJudgesAndWritesEveryValueAsTheTwoCallsDo) {
  // Thousands of rounds, scaled by PropertyRounds; the fixed seed below draws the same values on
  // every run.
  const int rounds = testSupport::PropertyRounds(1) * 4000;
  const char* const names[] = {"User-Name",       "Service-Type",        "NAS-IP-Address",   "Class",
                               "Prompt",          "Framed-AppleTalk-Link", "Expiration",     "Framed-IP-Address",
                               "Framed-IPX-Network", "NAS-IPv6-Address", "Framed-IPv6-Prefix", "Framed-Interface-Id",
                               "Connect-Info",    "Deny-Access",         "Reply-Message"};
  const uint16_t flagChoices[] = {0x11, 0x21, 0x31, 0x19, 0x21 | Layout::kFlagEcho, 0x10, 0x01};
  std::mt19937 random(20261216);
  for (int round = 0; round < rounds; ++round) {
    const char* name = names[random() % (sizeof names / sizeof *names)];
    DICT_ATTR_S* attribute = jixlib_dict2GetAttrByName(dictionary, name);
    ASSERT_NE(attribute, nullptr) << name;
    // Mostly the dictionary's own type, so that the value's bytes are judged.
    const uint16_t ownType = attribute->constant < 0 ? JIXLIB_DICT_TYPE_CONSTANT : attribute->type;
    // Three draws in four keep that type. The rest take any code from 0 to 24, which includes
    // codes that have no name.
    const uint16_t type = random() % 4 != 0 ? ownType : static_cast<uint16_t>(random() % 25);
    std::string bytes(random() % 24, '\0');
    // Mostly NULs and small bytes, which pool markers, prefixes and padding read.
    for (char& byte : bytes) byte = static_cast<char>(random() % 3 == 0 ? random() % 256 : random() % 2);
    const std::vector<uint8_t> value =
        Value(type, bytes, flagChoices[random() % (sizeof flagChoices / sizeof *flagChoices)]);
    const int32_t kind = random() % 2 != 0 ? 16 : 32;
    const uint32_t order = random() % 3;

    std::ostringstream once;
    // The single call both judges and writes. Its fault must equal ValueFault's, and its output
    // must equal WriteAttributeXmlOf's when there is no fault, or be empty when there is one.
    const radStoredLayout::Fault fault = WriteWholeAttributeXml(dictionary, attribute, name, value.data(), kind,
                                                                order, once);
    const std::string shown = Hex(std::string(value.begin(), value.end())) + " as " + name +
                              " kind " + std::to_string(kind);
    ASSERT_EQ(fault, ValueFault(value.data(), kind, attribute)) << shown;
    std::ostringstream twice;
    if (fault == radStoredLayout::Fault::none)
      WriteAttributeXmlOf(dictionary, attribute, name, value.data(), kind, order, twice);
    ASSERT_EQ(once.str(), twice.str()) << shown;
  }
}

// "&amp;#x00;" parses as "&#x00;", which the second unescaping turns into a NUL. In the value or
// in the name, the element is refused as holdsNul and appends 0 bytes.
TEST_F(AttributeXmlTest, ATextThatHoldsANulOnceUnescapedIsNotAppended) {
  const char* const elements[] = {
      "<attribute name='Reply-Message' type='string' value='one&amp;#x00;two'/>",
      "<attribute name='Reply-Message' type='string' value='&amp;#x00;'/>",
      "<attribute name='Reply-Message&amp;#x00;x' type='string' value='one'/>",
  };
  for (const char* xml : elements) {
    area.assign(Layout::kAreaSize, 0);
    weltPtr<IDomDocument> document = contentTest::ParseDom(xml);
    weltPtr<IDomElement> root;
    ASSERT_EQ(S_OK, document->get_documentElement(&root));
    AttributeValueRead read;
    EXPECT_EQ(AppendAttributeXml(dictionary, area.data(), root, 32, read), 0) << xml;
    EXPECT_EQ(read.refusal, AttributeRefusal::holdsNul) << xml;
    EXPECT_EQ(List(), "count=0") << xml;
  }
}

// An element given as 16-bit units, as a client's parser hands it over.
std::string Utf8Element(const std::u16string& name, const std::u16string& named, const std::u16string& value,
                        const char* type) {
  // Built as UTF-16 so the tests can put in any 16-bit unit, then handed to the parser as UTF-8.
  std::u16string xml = u"<attribute name='" + name + u"' type='" + zepText::Utf16(std::string(type)) + u"'";
  if (!named.empty()) xml += u" namedAttributeValue='" + named + u"'";
  xml += u" value='" + value + u"'/>";
  return zepText::Utf8(xml);
}

// A value sent with the name of a dictionary value is its number whole, and
// a name that the dictionary does not give is refused: stored by its start
// or by its number alone, it would be another value than the one sent.
TEST_F(AttributeXmlTest, ANamedValueIsItsWholeNumberOrRefused) {
  // Leading space or a tab is taken, but any trailing text refuses the element as notConverted,
  // and so does an empty value. "0002" and "+0255" read as 2 and 255. An empty namedAttributeValue
  // counts as none given.
  const struct {
    const char* xml;
    AttributeRefusal refusal;
    std::string list;
  } rows[] = {
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='2'/>",
       AttributeRefusal::none, "count=1 [1 4 0x21 02000000]"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='0002'/>",
       AttributeRefusal::none, "count=1 [1 4 0x21 02000000]"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='2 junk'/>",
       AttributeRefusal::notConverted, "count=0"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='2x'/>",
       AttributeRefusal::notConverted, "count=0"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='0002x'/>",
       AttributeRefusal::notConverted, "count=0"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value='&#9;2zz'/>",
       AttributeRefusal::notConverted, "count=0"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Framed-User' value=''/>",
       AttributeRefusal::notConverted, "count=0"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='Nobody' value='9'/>",
       AttributeRefusal::unknownNamedValue, "count=0"},
      {"<attribute name='Service-Type' type='int4' namedAttributeValue='' value='9'/>", AttributeRefusal::none,
       "count=1 [1 4 0x21 09000000]"},
      // The list values' numbers follow the same rule.
      {"<attribute name='Session-Timeout' type='int4' value='2 junk'/>", AttributeRefusal::notConverted, "count=0"},
      {"<attribute name='Session-Timeout' type='int4' value=' 60'/>", AttributeRefusal::none,
       "count=1 [1 4 0x21 3c000000]"},
      {"<attribute name='Prompt' type='int1' value='1x'/>", AttributeRefusal::notConverted, "count=0"},
      {"<attribute name='Prompt' type='int1' value='+0255'/>", AttributeRefusal::none, "count=1 [14 1 0x21 ff]"},
  };
  for (const auto& row : rows) {
    area.assign(Layout::kAreaSize, 0);
    weltPtr<IDomDocument> document = contentTest::ParseDom(row.xml);
    weltPtr<IDomElement> root;
    ASSERT_EQ(S_OK, document->get_documentElement(&root));
    AttributeValueRead read;
    AppendAttributeXml(dictionary, area.data(), root, 32, read);
    EXPECT_EQ(read.refusal, row.refusal) << row.xml;
    EXPECT_EQ(List(), row.list) << row.xml;
  }
}

// Every name, named value and number of an element is read by its 16-bit
// units as they stand: a unit above 0x7F whose low byte spells an ASCII
// letter or digit ("œession-Timeout", U+0153) is never that letter or
// digit, so the element is refused rather than taken for another one. Drawn
// units and positions, seeded; RADKYM_PROPERTY_ROUNDS sets how many.
TEST_F(AttributeXmlTest, AUnitAboveAsciiNeverSpellsALetterOrDigit) {
  const struct {
    const char16_t* name;
    const char16_t* named;
    const char16_t* value;
    const char* type;
  } bases[] = {
      {u"Session-Timeout", u"", u"3600", "int4"},
      {u"Service-Type", u"Framed-User", u"2", "int4"},
      {u"Service-Type", u"", u"25", "int4"},
      {u"Prompt", u"", u"17", "int1"},
      {u"Prompt", u"Echo", u"1", "int1"},
      {u"Reply-Message", u"", u"hello", "string"},
      {u"Expiration", u"", u"2030/01/02 03:04:05", "time"},
  };
  // Every base element is first appended as it stands. This shows that each base is taken, so a
  // later refusal comes from the one unit that was changed.
  const int rounds = testSupport::PropertyRounds(1) * 1500;
  std::mt19937 random(20261216);
  std::vector<std::string> found;
  for (const auto& base : bases) {
    // The element as it stands is taken.
    area.assign(Layout::kAreaSize, 0);
    weltPtr<IDomDocument> document = contentTest::ParseDom(Utf8Element(base.name, base.named, base.value, base.type));
    weltPtr<IDomElement> root;
    ASSERT_EQ(S_OK, document->get_documentElement(&root));
    AttributeValueRead read;
    // Expiration is read as kind 16 and every other base as kind 32, here and in the drawn rounds.
    ASSERT_NE(0, AppendAttributeXml(dictionary, area.data(), root, std::string(base.type) == "time" ? 16 : 32, read))
        << zepText::Utf8(std::u16string(base.name));
  }
  for (int round = 0; round < rounds; ++round) {
    const auto& base = bases[random() % (sizeof bases / sizeof *bases)];
    std::u16string fields[3] = {base.name, base.named, base.value};
    // A string's value takes any character: only its name is drawn.
    const bool text = std::string(base.type) == "string";
    size_t field = random() % 3;
    // A string's value may hold any character, and an empty field has nothing to change, so both
    // cases fall back to drawing in the name.
    if (text || fields[field].empty()) field = 0;
    std::u16string& drawn = fields[field];
    std::vector<size_t> spelled;
    // Collects the positions of ASCII letters and digits. Every field drawn here holds at least
    // one, so spelled is never empty.
    for (size_t at = 0; at < drawn.size(); ++at)
      if ((drawn[at] >= u'0' && drawn[at] <= u'9') || (drawn[at] >= u'A' && drawn[at] <= u'Z') ||
          (drawn[at] >= u'a' && drawn[at] <= u'z'))
        spelled.push_back(at);
    const size_t at = spelled[random() % spelled.size()];
    // Any high byte but those of surrogates, which no XML text holds.
    uint32_t high = 1 + random() % 0xFF;
    while (high >= 0xD8 && high <= 0xDF) high = 1 + random() % 0xFF;
    drawn[at] = static_cast<char16_t>(high << 8 | drawn[at]);
    const std::string xml = Utf8Element(fields[0], fields[1], fields[2], base.type);
    area.assign(Layout::kAreaSize, 0);
    weltPtr<IDomDocument> document = contentTest::ParseDom(xml);
    weltPtr<IDomElement> root;
    ASSERT_EQ(S_OK, document->get_documentElement(&root)) << xml;
    AttributeValueRead read;
    const int32_t appended =
        AppendAttributeXml(dictionary, area.data(), root, std::string(base.type) == "time" ? 16 : 32, read);
    // Appending anything, a refusal of none, or a count above 0 each records the element as taken
    // for another one.
    if (appended != 0 || read.refusal == AttributeRefusal::none || Layout::GetUInt16(area.data()) != 0)
      found.push_back(xml + ": taken as " + List());
  }
  std::string lines;
  for (const std::string& line : found) lines += line + "\n";
  EXPECT_TRUE(found.empty()) << found.size() << " case(s):\n" << lines;
}

// The checks that judge a stored value against its attribute: a value kept
// under another type than the dictionary's, shown, would be written back
// under the dictionary's type or refused.
TEST_F(AttributeXmlTest, AValueOfAnotherTypeThanItsAttributesIsTold) {
  // Session-Timeout holds int4 (code 1). Kept as a string (0) or as hex4 (13), it is refused as
  // unknownTypeCode. Deny-Access holds constant (17), so code 1 is refused for it. Output is empty
  // exactly when there is a fault.
  const struct {
    const char* name;
    std::vector<uint8_t> value;
    radStoredLayout::Fault fault;
  } rows[] = {
      {"Session-Timeout", Value(1, LittleEndian32(60), 0x21), radStoredLayout::Fault::none},
      {"Session-Timeout", Value(0, std::string("60\0", 3), 0x21), radStoredLayout::Fault::unknownTypeCode},
      {"Session-Timeout", Value(13, LittleEndian32(60), 0x21), radStoredLayout::Fault::unknownTypeCode},
      {"Reply-Message", Value(16, std::string("hi\0", 3), 0x21), radStoredLayout::Fault::unknownTypeCode},
      {"Deny-Access", Value(17, "", 0x11), radStoredLayout::Fault::none},
      {"Deny-Access", Value(1, "", 0x11), radStoredLayout::Fault::unknownTypeCode},
  };
  for (const auto& row : rows) {
    DICT_ATTR_S* attribute = jixlib_dict2GetAttrByName(dictionary, row.name);
    ASSERT_NE(attribute, nullptr) << row.name;
    const int32_t kind = Layout::GetUInt16(row.value.data() + Layout::kFlagsOffset) & 0x20 ? 32 : 16;
    std::ostringstream out;
    EXPECT_EQ(WriteWholeAttributeXml(dictionary, attribute, row.name, row.value.data(), kind, 0, out), row.fault)
        << row.name << " " << Hex(std::string(row.value.begin(), row.value.end()));
    EXPECT_EQ(out.str().empty(), row.fault != radStoredLayout::Fault::none) << row.name;
  }
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Counts years from March, so a leap day falls last in its year, and counts in 400-year eras of
  // 146097 days. 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01: year 1969,
  // era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// 01:00 UTC on the last Sunday of the month: when the European zones change
// between summer and standard time.
int64_t EuropeanChange(int64_t year, int64_t month) {
  int64_t day = 31;
  // 1970-01-01 was a Thursday.
  while ((DaysFromCivil(year, month, day) % 7 + 11) % 7 != 0) --day;
  // Midnight of that day plus 3600 seconds: 01:00 UTC.
  return DaysFromCivil(year, month, day) * 86400 + 3600;
}

// The "value" of a written element.
std::string ShownValue(const std::string& element) {
  // 8 is the length of ` value="`; the value runs up to the next quote.
  const size_t at = element.find(" value=\"");
  if (at == std::string::npos) return std::string();
  const size_t start = at + 8;
  return element.substr(start, element.find('"', start) - start);
}

// A stored time, shown and written back in a zone that keeps summer time,
// is the same moment again, or it is not shown, naming why: the local time
// of the hour that repeats in autumn names two moments. Every other moment
// is shown. Drawn moments around the changes of spring and autumn over the
// years a stored time spans, seeded; RADKYM_PROPERTY_ROUNDS sets how many.
TEST_F(AttributeXmlTest, ATimeShownIsTheMomentStoredAcrossSummerTime) {
  // TZ is saved, set to Europe/Berlin, and restored at the end. tzset makes the C library read it
  // again each time.
  const char* oldZone = std::getenv("TZ");
  const std::string saved = oldZone != nullptr ? oldZone : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  DICT_ATTR_S* attribute = jixlib_dict2GetAttrByName(dictionary, "Expiration");
  ASSERT_NE(attribute, nullptr);
  const int rounds = testSupport::PropertyRounds(1) * 600;
  std::mt19937 random(20261216);
  std::vector<std::string> found;
  // The moment of the issue first, then drawn ones.
  for (int round = -1; round < rounds; ++round) {
    uint32_t time = 1792888200u;
    bool repeated = true;
    if (round >= 0) {
      // The changes fall on the last Sundays of March and October since 1996.
      const int64_t year = 1996 + random() % 110;
      const bool autumn = random() % 2 != 0;
      const int64_t change = EuropeanChange(year, autumn ? 10 : 3);
      const int64_t offset = static_cast<int64_t>(random() % 14401) - 7200;
      if (change + offset < 0 || change + offset > UINT32_MAX) continue;
      time = static_cast<uint32_t>(change + offset);
      // Both moments of each local time of the repeated hour.
      repeated = autumn && offset >= -3600 && offset < 3600;
    }
    const std::vector<uint8_t> value = Value(19, LittleEndian32(time), 0x11);
    std::ostringstream out;
    const radStoredLayout::Fault fault = WriteWholeAttributeXml(dictionary, attribute, "Expiration", value.data(),
                                                                16, 0, out);
    const std::string trace = std::to_string(time) + ": ";
    char text[64];
    // FormatTime's text is what is read back when the element gives no value, so even a time not
    // shown is tried as input.
    FormatTime(text, sizeof text, time);
    std::string shown = text;
    if (fault != radStoredLayout::Fault::none) {
      // Only namesTwoValues in the repeated hour is allowed as a fault. A time shown in that hour
      // is recorded as a failure too.
      if (!repeated || fault != radStoredLayout::Fault::namesTwoValues)
        found.push_back(trace + "not shown: " + radStoredLayout::FaultText(fault));
    } else {
      if (repeated) found.push_back(trace + "shown as " + out.str() + " in the repeated hour");
      shown = ShownValue(out.str());
    }
    // The text is taken as the moment stored, or refused when it names two.
    const std::string xml = "<attribute name='Expiration' type='time' value='" + shown + "'/>";
    area.assign(Layout::kAreaSize, 0);
    weltPtr<IDomDocument> document = contentTest::ParseDom(xml);
    weltPtr<IDomElement> root;
    ASSERT_EQ(S_OK, document->get_documentElement(&root));
    AttributeValueRead read;
    AppendAttributeXml(dictionary, area.data(), root, 16, read);
    // A repeated local time must be refused. Any other must be stored again as the same four
    // bytes.
    const std::string stored = repeated ? "count=0" : "count=1 [19 4 0x11 " + Hex(LittleEndian32(time)) + "]";
    if (List() != stored) found.push_back(trace + "written back from " + xml + " as " + List());
  }
  if (oldZone != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  std::string lines;
  for (const std::string& line : found) lines += line + "\n";
  EXPECT_TRUE(found.empty()) << found.size() << " case(s):\n" << lines;
}

// 506 bytes give 1012 hex digits plus a space after each of the 126 full groups of four bytes:
// 1138. The last bytes, 500 to 505, are f4 to f9, written "f4f5f6f7 f8f9".
TEST_F(AttributeXmlTest, HexadecimalOf506BytesIs1138Characters) {
  std::string bytes;
  for (int i = 0; i < 506; ++i) bytes.push_back(static_cast<char>(i));
  const std::string text = testSupport::ParsedAttribute(Write("Class", Value(10, bytes, 0x21), 32), "value");
  EXPECT_EQ(text.size(), 1138u);
  EXPECT_EQ(text.substr(0, 20), "00010203 04050607 08");
  EXPECT_EQ(text.substr(text.size() - 13), "f4f5f6f7 f8f9");
}

TEST_F(AttributeXmlTest, WrittenValuesReadBackAsTheyWere) {
  const struct {
    const char* attribute;
    const char* value;
    const char* extra;
    int32_t kind;
  } rows[] = {
      {"Framed-AppleTalk-Link", "0000ABCD", "", 32},
      {"NAS-Port", "4000000000", "", 16},
      {"Prompt", "200", "", 32},
      {"Expiration", "2024/01/02 03:04:05", "", 16},
      {"Class", "01020304 05", "", 32},
      {"Framed-IP-Address", "pool &amp; co", "valueIsPoolName='true'", 32},
      {"Framed-IPX-Network", "00C0FFEE", "", 32},
      {"Framed-IPv6-Prefix", "2001:db8::/32", "", 32},
      {"Framed-Interface-Id", "0000:0000:0000:0001", "", 32},
      {"User-Name", "caf\xC3\xA9 &lt;x&gt;", "", 16},
  };
  for (const auto& row : rows) {
    area.assign(Layout::kAreaSize, 0);
    const std::string xml = std::string("<attribute name='") + row.attribute + "' type='x' value='" + row.value +
                            "' " + row.extra + "/>";
    ASSERT_GT(Read(xml, row.kind), 0) << xml;
    // Skips the 4-byte list header so the stored value starts at the vector's front, as Write
    // expects.
    const std::vector<uint8_t> stored(area.begin() + 4, area.end());
    // The value as a client reads it, references resolved, on both sides.
    EXPECT_EQ(testSupport::ParsedAttribute(Write(row.attribute, stored, row.kind), "value"),
              testSupport::ParsedAttribute(xml, "value"))
        << xml;
  }
}

// A dictionary whose named value 4000000000 is past the signed 32-bit range. It is written with
// namedAttributeValue="Huge" and read back as 8 + 4 = 12 bytes; 0xEE6B2800 is stored as 00286bee.
TEST_F(AttributeXmlTest, NamedValuesBeyondTheSignedRangeRoundTrip) {
  const std::string path = tempFile(
      "attribute Big-Code 2000 int4 reply\n"
      "value Big-Code Huge 4000000000\n");
  std::string error;
  ASSERT_TRUE(jixhostLoadDictionary(path.c_str(), "big.dcm", &error)) << error;
  DICT_S* big = jixlib_dictFindDict("big.dcm");
  ASSERT_NE(big, nullptr);
  const std::string element = Write("Big-Code", Value(1, LittleEndian32(4000000000u), 0x21), 32, 0, big);
  EXPECT_EQ(element,
            "<attribute name=\"Big-Code\" type=\"int4\" namedAttributeValue=\"Huge\" multivalued=\"false\" "
            "order=\"0\" echo=\"false\" value=\"4000000000\" />");
  weltPtr<IDomDocument> document = contentTest::ParseDom(element);
  weltPtr<IDomElement> root;
  ASSERT_EQ(S_OK, document->get_documentElement(&root));
  EXPECT_EQ(ReadAttributeXml(big, area.data(), root, 32), 12);
  EXPECT_EQ(List(), "count=1 [1 4 0x21 00286bee]");
}

// An echoed reply is written with an empty value. A default check value keeps default="true" when
// written back.
TEST_F(AttributeXmlTest, EchoAndDefaultSurviveTheRoundTrip) {
  Read("<attribute name='Reply-Message' type='string' value='hello' echo='true'/>", 32);
  EXPECT_EQ(Write("Reply-Message", std::vector<uint8_t>(area.begin() + 4, area.end()), 32, 0),
            "<attribute name=\"Reply-Message\" type=\"string\" multivalued=\"true\" order=\"1\" echo=\"true\" "
            "value=\"\" />");
  area.assign(Layout::kAreaSize, 0);
  Read("<attribute name='User-Name' type='string' value='bob' default='true'/>", 16);
  EXPECT_EQ(Write("User-Name", std::vector<uint8_t>(area.begin() + 4, area.end()), 16, 0),
            "<attribute name=\"User-Name\" type=\"string\" multivalued=\"false\" order=\"0\" default=\"true\" "
            "value=\"bob\" />");
}

// The recorder lists every event: one namedAttribute child for each named value, each with its
// name and number, inside the attribute's own element.
TEST_F(AttributeXmlTest, DictionaryAttributeAsEvents) {
  contentTest::NarrowRecorder recorder;
  EXPECT_TRUE(WriteDictionaryAttribute(dictionary, jixlib_dict2GetAttrByName(dictionary, "Termination-Action"),
                                       "attr", recorder, 4));
  const std::vector<std::string> expected = {
      "StartElement null attr attr",
      "Attribute id Termination-Action",
      "Attribute multivalued false",
      "Attribute orderable false",
      "Attribute type int4",
      "Attribute namedAttribute true",
      "EndAttributes",
      "StartElement null namedAttribute namedAttribute",
      "Attribute name Default",
      "Attribute value 0",
      "EndAttributes",
      "EndElement null namedAttribute namedAttribute",
      "StartElement null namedAttribute namedAttribute",
      "Attribute name RADIUS-Request",
      "Attribute value 1",
      "EndAttributes",
      "EndElement null namedAttribute namedAttribute",
      "EndElement null attr attr",
  };
  EXPECT_EQ(recorder.events, expected);
}

// The usage value decides whether anything is written. With 2 or 0 nothing is written and no
// events are recorded. multivalued depends on the attribute as well as on the usage: NAS-Port with
// 1 is multivalued, but Reply-Message with 1 is not.
TEST_F(AttributeXmlTest, DictionaryAttributeFlagsByUsage) {
  const struct {
    const char* attribute;
    uint32_t usage;
    bool written;
    std::string attributes;
  } rows[] = {
      {"Reply-Message", 4, true, "multivalued true|orderable true|type string|namedAttribute false|"},
      {"Reply-Message", 1, true, "multivalued false|orderable true|type string|namedAttribute false|"},
      {"NAS-Port", 1, true, "multivalued true|orderable false|type int4|namedAttribute false|"},
      {"Tunnel-Server-Endpoint", 64, true, "multivalued true|orderable false|type string|namedAttribute false|"},
      {"Deny-Access", 1, true, "multivalued false|orderable false|type constant|namedAttribute false|"},
      {"Reply-Message", 2, false, ""},
      {"Reply-Message", 0, false, ""},
  };
  for (const auto& row : rows) {
    contentTest::NarrowRecorder recorder;
    EXPECT_EQ(WriteDictionaryAttribute(dictionary, jixlib_dict2GetAttrByName(dictionary, row.attribute), "a", recorder,
                                       row.usage),
              row.written);
    std::string attributes;
    // Keeps the "Attribute" events other than id, with their 10-character "Attribute " prefix
    // removed.
    for (const std::string& event : recorder.events)
      if (event.rfind("Attribute ", 0) == 0 && event.rfind("Attribute id ", 0) != 0)
        attributes += event.substr(10) + "|";
    EXPECT_EQ(attributes, row.attributes) << row.attribute << " " << row.usage;
    if (!row.written) {
      EXPECT_TRUE(recorder.events.empty());
    }
  }
}

TEST(ValueTypeNameTest, NamesOfTheDictionaryTypes) {
  const struct {
    uint16_t code;
    const char* name;
  } rows[] = {
      {0, "string"},         {1, "int4"},   {2, "ipAddress"},      {10, "hexadecimal"}, {13, "hex4"},
      {14, "int1"},          {16, "stringnz"}, {17, "constant"},   {18, "ipAddressPool"}, {19, "time"},
      {20, "ipxAddressPool"}, {21, "ipV6Address"}, {22, "ipV6Prefix"}, {23, "ipV6Interface"}, {5, ""},
      {6, ""},               {24, ""},      {3, ""},               {65535, ""},
  };
  // Codes with no name answer an empty string rather than null.
  for (const auto& row : rows) EXPECT_STREQ(GetValueTypeName(row.code), row.name) << row.code;
}

// TZ is set to UTC so the local time shown is UTC, then restored. The buffer is filled with 'x'
// first, so a missing terminator would show.
TEST(FormatTimeTest, LocalTimeWithFixedWidthFields) {
  const char* oldZone = std::getenv("TZ");
  const std::string saved = oldZone != nullptr ? oldZone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const struct {
    uint32_t time;
    size_t size;
    std::string text;
  } rows[] = {
      {0, 254, "1970/01/01 00:00:00"},
      {1704164645u, 254, "2024/01/02 03:04:05"},
      // Beyond the signed 32-bit range, on every target.
      {4294967295u, 254, "2106/02/07 06:28:15"},
      {0, 5, "1970"},
  };
  for (const auto& row : rows) {
    char buffer[254];
    std::memset(buffer, 'x', sizeof buffer);
    // With size 5 only "1970" and its NUL fit, so the text is cut rather than written past the
    // size given.
    FormatTime(buffer, row.size, row.time);
    EXPECT_EQ(std::string(buffer), row.text);
  }
  if (oldZone != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
