// Identifiers: their byte layout, their text form and raw-byte equality.
#include <gtest/gtest.h>

#include <cstring>

#include "welt/weltGuid.h"
#include "zep/weltSystemIDs.h"

namespace {

// Copies the identifier's 16 bytes out of the object and compares them raw, so the test checks
// storage order rather than field values.
void ExpectBytes(const weltGuid& id, const uint8_t (&bytes)[16]) {
  uint8_t actual[16];
  std::memcpy(actual, &id, 16);
  EXPECT_EQ(0, std::memcmp(actual, bytes, 16));
}

TEST(GuidTest, TextAndFieldsGiveTheComByteOrder) {
  // The first three fields appear byte-reversed and the last eight bytes appear in text order:
  // 0x03E9 from the text is stored as E9 03, while BE 22 follows as written.
  constexpr uint8_t kBytes[16] = {0x8A, 0xDF, 0xCE, 0x7F, 0xE9, 0x03, 0x9C, 0x4E,
                                  0xBE, 0x22, 0xD8, 0x8D, 0x43, 0x22, 0x01, 0x52};
  constexpr weltGuid fromText = weltGuid::FromText("7FCEDF8A-03E9-4E9C-BE22-D88D43220152");
  // Hex digits are accepted in either case and must give the same bytes.
  constexpr weltGuid lowerCase = weltGuid::FromText("7fcedf8a-03e9-4e9c-be22-d88d43220152");
  constexpr weltGuid fromFields{0x7FCEDF8A, 0x03E9, 0x4E9C, {0xBE, 0x22, 0xD8, 0x8D, 0x43, 0x22, 0x01, 0x52}};
  ExpectBytes(fromText, kBytes);
  ExpectBytes(lowerCase, kBytes);
  ExpectBytes(fromFields, kBytes);
}

TEST(GuidTest, EqualOnlyWhenAllSixteenBytesAre) {
  const weltGuid id = weltGuid::FromText("69254BC7-8EE1-4B3B-A5F9-3DA3CE7658A1");
  weltGuid copy = id;
  EXPECT_TRUE(copy == id);
  EXPECT_FALSE(copy != id);
  for (size_t i = 0; i < 16; ++i) {
    weltGuid changed = id;
    // Flipping the low bit of one byte at a time shows that equality looks at every byte, not only
    // some of the fields.
    reinterpret_cast<uint8_t*>(&changed)[i] ^= 0x01;
    EXPECT_FALSE(changed == id) << "byte " << i;
    EXPECT_TRUE(changed != id) << "byte " << i;
  }
  // Two class identifiers of the catalogue that differ in their last byte.
  EXPECT_NE(weltGuid::FromText("69254BC7-8EE1-4B3B-A5F9-3DA3CE7658A1"),
            weltGuid::FromText("69254BC7-8EE1-4B3B-A5F9-3DA3CE765877"));
}

TEST(GuidTest, MalformedTextIsRefused) {
  const char* rows[] = {
      "7FCEDF8A-03E9-4E9C-BE22-D88D4322015G",  // not a hex digit
      "7FCEDF8A-03E9-4E9C-BE22+D88D43220152",  // separator
      "7FCEDF8A03E9-4E9C-BE22-D88D432201520",  // dash missing
  };
  for (const char* row : rows) {
    char text[37];
    // Each row is 36 characters plus its terminator, so copying 37 bytes takes the whole text.
    std::memcpy(text, row, 37);
    EXPECT_THROW(weltGuid::FromText(text), std::invalid_argument) << row;
  }
}

TEST(GuidTest, RuntimeInterfaceIdentifiersAreTheStandardOnes) {
  // The constants must equal the well-known COM identifiers, whose text form is given here.
  EXPECT_EQ(weltSystemIDs::IUnknown, weltGuid::FromText("00000000-0000-0000-C000-000000000046"));
  EXPECT_EQ(weltSystemIDs::IClassFactory, weltGuid::FromText("00000001-0000-0000-C000-000000000046"));
}

}  // namespace
