// The raw list form: item bytes, the header and its body length.
#include "common/RawList.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/radProviderTestText.h"
#include "zep/zepException.h"

using providerTest::ShowBytes;

namespace {

// The expected bytes of one item, built by hand.
std::string Item(const std::string& text) {
  // The length goes in two bytes, high byte first, and the text follows. For example, 300 gives
  // 0x01 0x2C.
  std::string item;
  item.push_back(static_cast<char>(text.size() >> 8));
  item.push_back(static_cast<char>(text.size() & 0xFF));
  return item + text;
}

// The rows cover an empty text, one that needs the high length byte, XML characters written raw,
// and 65535, the longest length two bytes hold. Write answers the bytes it wrote: 2 plus the text.
TEST(RawItemTest, LengthIsBigEndianBeforeTheBytes) {
  const struct {
    std::string text;
    std::string item;
  } rows[] = {
      {"id", std::string("\x00\x02id", 4)},
      {std::string(300, 'x'), "\x01\x2C" + std::string(300, 'x')},
      {"", std::string("\x00\x00", 2)},
      {"<a&b>", std::string("\x00\x05<a&b>", 7)},
      {std::string(65535, 'y'), "\xFF\xFF" + std::string(65535, 'y')},
  };
  for (const auto& row : rows) {
    std::ostringstream out;
    EXPECT_EQ(RawItem::Write(out, row.text), 2 + row.text.size());
    EXPECT_EQ(out.str(), row.item) << ShowBytes(row.text.substr(0, 20));
  }
}

TEST(RawItemTest, NullAndNumbers) {
  std::ostringstream out;
  // A null text is written as an empty item, two zero bytes, also when a length is given with it.
  // WriteNumber writes decimal text as an item: "4294967295" is 10 + 2 = 12 bytes and "0" is 3.
  EXPECT_EQ(RawItem::Write(out, static_cast<const char*>(nullptr)), 2u);
  EXPECT_EQ(RawItem::Write(out, nullptr, 12), 2u);
  EXPECT_EQ(RawItem::WriteNumber(out, 4294967295u), 12u);
  EXPECT_EQ(RawItem::WriteNumber(out, 0), 3u);
  EXPECT_EQ(ShowBytes(out.str()), ShowBytes(std::string(4, '\0') + Item("4294967295") + Item("0")));
}

TEST(RawItemTest, TextTooLongForTheLengthIsRefusedWhole) {
  std::ostringstream out;
  // 65536 does not fit the two-byte length, so Write throws before anything reaches the stream.
  EXPECT_THROW(RawItem::Write(out, std::string(65536, 'z')), zepRangeException);
  EXPECT_EQ(out.str(), "");
}

TEST(RawItemTest, SwapBytes16) {
  uint16_t swapped = 0;
  // SwapBytes16 writes its result into its first argument.
  SwapBytes16(swapped, 0x012C);
  EXPECT_EQ(swapped, 0x2C01);
}

TEST(RawListTest, HeaderDescribesTheBodyThatFollows) {
  RawList list("clients", "client");
  list.AddColumn("id");
  list.AddColumn("address");
  list.AddColumn("count");
  list.AddValue("nas1");
  list.AddValue("10.0.0.1");
  list.AddNumber(7);
  list.EndRecord();
  list.AddValue("a<b&c");
  list.AddValue(nullptr);
  list.AddNumber(4000000000u);
  list.EndRecord();

  // Each value is an item: a null value becomes an empty item and a number becomes its decimal
  // text.
  const std::string body = Item("nas1") + Item("10.0.0.1") + Item("7") + Item("a<b&c") + Item("") +
                           Item("4000000000");
  // The header is made of items in this order: record count, body length in bytes, list name,
  // record name, column count, then the column names.
  const std::string header = Item("2") + Item(std::to_string(body.size())) + Item("clients") + Item("client") +
                             Item("3") + Item("id") + Item("address") + Item("count");
  EXPECT_EQ(list.RecordCount(), 2u);
  EXPECT_EQ(list.BodyLength(), body.size());
  std::ostringstream out;
  list.WriteTo(out);
  EXPECT_EQ(ShowBytes(out.str()), ShowBytes(header + body));
}

// With no records, both the record count and the body length are written as "0".
TEST(RawListTest, ListWithoutRecordsEndsAfterTheColumnNames) {
  RawList list("sessions", "session");
  list.AddColumn("id");
  std::ostringstream out;
  list.WriteTo(out);
  EXPECT_EQ(ShowBytes(out.str()),
            ShowBytes(Item("0") + Item("0") + Item("sessions") + Item("session") + Item("1") + Item("id")));
}

TEST(RawListTest, OverlongValueIsRefusedAndNotCounted) {
  RawList list("o", "i");
  list.AddColumn("id");
  // 70000 bytes cannot be an item, so AddValue throws and the body length stays 0.
  EXPECT_THROW(list.AddValue(std::string(70000, 'v').c_str()), zepRangeException);
  EXPECT_EQ(list.BodyLength(), 0u);
}

}  // namespace
