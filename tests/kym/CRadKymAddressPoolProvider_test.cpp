// The address pool provider: the stored array of ranges read as XML, with
// dotted starts for IPv4 pools and hexadecimal ones for others, and written
// back whole or refused.
#include <gtest/gtest.h>

#include <string>

#include "kym/CRadKymAddressPoolProvider.h"
#include "kymProviderFixture.h"

namespace {

// Two selectors tie each database to the value of the pool's type attribute: IP-Addr-Pool to "ip"
// and IPX-Addr-Pool to "ipx". The Ranges property has no kym_type and is_attribute='false', so it
// appears as a child element named addressRanges and not as an attribute.
const char kMapping[] =
    "<config><mapping xml_name_inner='addressPool' xml_name_outer='addressPools'>"
    "<selectors xml_name='type'><a kym_name='IP-Addr-Pool' xml_value='ip'/><b kym_name='IPX-Addr-Pool' "
    "xml_value='ipx'/>"
    "</selectors>"
    "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
    "<property_map kym_name='Ranges' kym_type='' xml_name='addressRanges' is_attribute='false'/>"
    "</mapping></config>";

// One stored range: start and count, 32 bits each in host byte order.
std::string Entry(uint32_t start, uint32_t count) {
  // Copies the four bytes of start as they lie in memory, then the four of count, so each range is
  // 8 bytes long; for example, two entries make a 16-byte value.
  std::string entry(reinterpret_cast<const char*>(&start), 4);
  return entry + std::string(reinterpret_cast<const char*>(&count), 4);
}

// Builds an addressRanges list of count ranges that all begin at the same start text and each hold
// one address. The write test uses it to reach kMaxRanges exactly and to go one past it.
std::string Ranges(uint32_t count, const char* start) {
  std::string ranges = "<addressRanges>";
  for (uint32_t i = 0; i < count; ++i)
    ranges += std::string("<addressRange startingAddress='") + start + "' numberOfAddresses='1'/>";
  return ranges + "</addressRanges>";
}

// Every test in this file starts the provider under /addressPools/ with kMapping. A failed start
// stops the test and shows the last handled message.
class AddressPoolTest : public KymProviderTest {
 protected:
  void SetUp() override {
    KymProviderTest::SetUp();
    ASSERT_EQ(S_OK, Start<CRadKymAddressPoolProvider>(kMapping, "/addressPools/")) << LastHandled();
  }
};

TEST_F(AddressPoolTest, StoredRangesReadAsOneElementEach) {
  // Marks a row whose Ranges property is never set at all, which is not the same as a row whose
  // stored value is empty.
  const std::string kMissing = "(missing)";
  struct Row {
    const char* what;
    const char* database;
    const char* type;
    std::string stored;
    const char* ranges;
  } rows[] = {
      {"an IPv4 pool", "IP-Addr-Pool", "ip", Entry(0x0A000001, 5) + Entry(0x0A000101, 10),
       "<addressRange startingAddress=\"10.0.0.1\" numberOfAddresses=\"5\"/>"
       "<addressRange startingAddress=\"10.0.1.1\" numberOfAddresses=\"10\"/>"},
      {"another pool", "IPX-Addr-Pool", "ipx", Entry(0xA1B2, 16) + Entry(0xFFFFFFFF, 4294967295u),
       "<addressRange startingAddress=\"0000A1B2\" numberOfAddresses=\"16\"/>"
       "<addressRange startingAddress=\"FFFFFFFF\" numberOfAddresses=\"4294967295\"/>"},
      {"no ranges", "IP-Addr-Pool", "ip", kMissing, ""},
  };
  // Each row deletes p before and after its read, so no pool from an earlier row, in either
  // database, stays under the id.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    jixlib_kymDelete(row.database, "p", nullptr, nullptr);
    addItem(row.database, "p");
    // In the "no ranges" row nothing is stored, yet the single read still shows an empty
    // addressRanges element.
    if (row.stored != kMissing) setProperty(row.database, "p", "Ranges", row.stored);
    // IPv4 starts are shown dotted from the stored number, for example 0x0A000101 becomes
    // 10.0.1.1. Other starts are shown as eight uppercase hex digits with leading zeros, for
    // example 0xA1B2 becomes 0000A1B2. Counts are shown in decimal, up to 4294967295.
    EXPECT_EQ(kymTest::kDecl + "<addressPool id=\"p\" type=\"" + row.type + "\" description=\"\">\r\n<addressRanges>" +
                  row.ranges + "</addressRanges></addressPool>\r\n",
              Get("/addressPools/[@id='p']"));
    jixlib_kymDelete(row.database, "p", nullptr, nullptr);
  }
  put("IP-Addr-Pool", "p", "Ranges", Entry(1, 1));
  // A brief=description read shows only the id and the description: it has no type attribute and
  // no ranges.
  EXPECT_EQ(kymTest::kDecl +
                "<addressPools>\r\n<addressPool id=\"p\" description=\"\">\r\n</addressPool>\r\n"
                "</addressPools>\r\n",
            Get("/addressPools/brief=description"));
  // A raw read of the collection holds no addressRange element.
  EXPECT_EQ(std::string::npos, Get("/addressPools/raw").find("addressRange"));
}

// Ranges that a read cannot show whole are never shown cut: the pool is
// left out of single reads and lists with its cause, and shown again by the
// reads that leave its ranges out.
TEST_F(AddressPoolTest, StoredRangesTheReadCannotHoldLeaveThePoolOut) {
  // full holds exactly kMaxRanges ranges of 8 bytes each. Adding 904 more makes the 5000-range
  // row, which is 4096 + 904, the 4096 named in tooLarge.
  std::string full;
  for (uint32_t i = 0; i < CRadKymAddressPoolProvider::kMaxRanges; ++i) full += Entry(0x0A000001 + i, 1);
  std::string ranges5000 = full;
  for (uint32_t i = 0; i < 904; ++i) ranges5000 += Entry(0x0B000001 + i, 1);
  // These are the texts expected as the Comment of the read-failure record: the first for values
  // past the limit, the second for bytes that do not split into whole 8-byte ranges.
  const std::string tooLarge = "Item is too large to be read whole: its address ranges are more than the 4096 a read holds";
  const std::string kNotWhole = "Item could not be read whole: its list of address ranges runs past its stored bytes";
  const struct Row {
    const char* what;
    std::string stored;
    bool failReads;
    std::string comment;  // empty: shown whole
  } rows[] = {
      {"the most ranges a read holds", full, false, ""},
      {"one byte more", full + std::string(1, '\0'), false, tooLarge},
      {"5000 ranges", ranges5000, false, tooLarge},
      {"ranges the host fails to hand out", Entry(1, 1), true,
       "Item could not be read whole: the host did not hand out its address ranges"},
      // Shown as the whole ranges, the bytes of a cut one would be lost on
      // the way back.
      {"a range and 2 bytes", Entry(0xC0000201, 2) + std::string(2, '\1'), false, kNotWhole},
      {"a range and 7 bytes", Entry(0xC0000201, 2) + std::string(7, '\1'), false, kNotWhole},
      {"7 bytes", std::string(7, '\1'), false, kNotWhole},
  };
  // Pool a keeps one valid range, so the list reads have an item that must still appear when p is
  // left out.
  put("IP-Addr-Pool", "a", "Ranges", Entry(0x0A000001, 1));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Clears call counts, injected failures and recorded failures, so each row starts from
    // nothing.
    jixhostResetTesting();
    put("IP-Addr-Pool", "p", "Ranges", row.stored);
    // This record must be found in readFailures: success='0', the database, the id and the row's
    // cause.
    const std::string record = "<Read success='0' type='IP-Addr-Pool' id='p' Comment='" + row.comment + "'/>";
    // A clean read first counts how many raw property reads one single read makes. The injected
    // failure then targets the last of them, the ranges' read, so that no earlier value is what
    // fails.
    if (row.failReads) {
      // Only the list's read fails, the last that the read makes: a value
      // read before it that fails leaves the item out with its own cause.
      host.Get("/addressPools/[@id='p']");
      const uint32_t reads = jixhostCallCount(jixhostCall::kymGetPropertyRaw);
      jixhostResetTesting();
      jixhostFailCall(jixhostCall::kymGetPropertyRaw, reads - 1, 1);
    }
    const jixhostOutcome one = host.Get("/addressPools/[@id='p']");
    // Only the row with exactly kMaxRanges ranges reaches here: it reports no failures and shows
    // every range.
    if (row.comment.empty()) {
      EXPECT_EQ("", one.readFailures);
      size_t shown = 0;
      // The search text ends in a space, so the "<addressRanges>" wrapper is never counted as a
      // range.
      for (size_t at = one.body.find("<addressRange "); at != std::string::npos; at = one.body.find("<addressRange ", at + 1))
        ++shown;
      EXPECT_EQ(CRadKymAddressPoolProvider::kMaxRanges, shown);
      continue;
    }
    // The body is only the XML declaration: no part of the pool is shown.
    EXPECT_EQ(kymTest::kDecl, one.body);
    EXPECT_NE(std::string::npos, one.readFailures.find(record)) << one.readFailures;
    // The injected failure was aimed at the single read's order of calls, so this row skips the
    // list checks.
    if (row.failReads) continue;
    const jixhostOutcome all = host.Get("/addressPools/");
    EXPECT_EQ(std::string::npos, all.body.find("id=\"p\"")) << all.body;
    EXPECT_NE(std::string::npos, all.body.find("<addressPool id=\"a\"")) << all.body;
    EXPECT_NE(std::string::npos, all.readFailures.find(record)) << all.readFailures;
    // A brief read does not read the ranges, so p is shown and no failure is recorded.
    const jixhostOutcome brief = host.Get("/addressPools/brief=description");
    EXPECT_NE(std::string::npos, brief.body.find("<addressPool id=\"p\"")) << brief.body;
    EXPECT_EQ("", brief.readFailures);
  }
  // Clears any injected failure and records, so they do not reach later tests.
  jixhostResetTesting();
}

TEST_F(AddressPoolTest, WrittenRangesAreStoredWholeOrRefused) {
  // kOld is stored before each write, so any refused row must leave exactly these 8 bytes in
  // place.
  const std::string kOld = Entry(1, 1);
  // The expected result when the Ranges property is absent. The "no ranges" row shows that an
  // added pool without addressRanges drops the old value instead of keeping it.
  const std::string kMissing = "<missing>";
  std::string full;
  // The same start is repeated kMaxRanges times, and such duplicate ranges are stored as given.
  for (uint32_t i = 0; i < CRadKymAddressPoolProvider::kMaxRanges; ++i) full += Entry(0x0A000001, 1);
  struct Row {
    const char* what;
    const char* type;
    std::string content;  // of the pool element
    int32_t status;
    std::string stored;
  } rows[] = {
      {"no ranges", "ip", "", 200, kMissing},
      {"an empty list", "ip", "<addressRanges/>", 200, ""},
      {"two IPv4 ranges", "ip",
       "<addressRanges><addressRange startingAddress='10.0.0.1' numberOfAddresses='5'/>"
       "<addressRange startingAddress='10.0.1.1' numberOfAddresses=' 10'/></addressRanges>",
       200, Entry(0x0A000001, 5) + Entry(0x0A000101, 10)},
      {"a hexadecimal start", "ipx",
       "<addressRanges><addressRange startingAddress='A1B2' numberOfAddresses='16'/></addressRanges>", 200,
       Entry(0xA1B2, 16)},
      {"laid out on lines", "ip",
       "<addressRanges>\n <addressRange startingAddress='10.0.0.1' numberOfAddresses='1'/>\n</addressRanges>", 200,
       Entry(0x0A000001, 1)},
      // Parts that no read shows are refused, not skipped.
      {"another element among the ranges", "ip",
       "<addressRanges><note/><addressRange startingAddress='10.0.0.1' numberOfAddresses='1'/></addressRanges>",
       400, kOld},
      {"text among the ranges", "ip",
       "<addressRanges> text <addressRange startingAddress='10.0.0.1' numberOfAddresses='1'/></addressRanges>", 400,
       kOld},
      {"another element beside the ranges", "ip",
       "<addressRanges><addressRange startingAddress='10.0.0.1' numberOfAddresses='1'/></addressRanges><other/>", 400,
       kOld},
      {"two lists in one", "ip",
       "<addressRanges><addressRange startingAddress='10.0.0.1' numberOfAddresses='1'/></addressRanges>"
       "<addressRanges><addressRange startingAddress='10.0.0.9' numberOfAddresses='2'/></addressRanges>",
       200, Entry(0x0A000001, 1) + Entry(0x0A000009, 2)},
      {"the most ranges a pool holds", "ip", Ranges(CRadKymAddressPoolProvider::kMaxRanges, "10.0.0.1"), 200, full},
      {"one range more", "ip", Ranges(CRadKymAddressPoolProvider::kMaxRanges + 1, "10.0.0.1"), 403, kOld},
      {"a start that is no address", "ip",
       "<addressRanges><addressRange startingAddress='10.0.0.300' numberOfAddresses='1'/></addressRanges>", 400, kOld},
      {"a start that is not hexadecimal", "ipx",
       "<addressRanges><addressRange startingAddress='xyz' numberOfAddresses='1'/></addressRanges>", 400, kOld},
      {"a range without its count", "ip",
       "<addressRanges><addressRange startingAddress='10.0.0.1' numberOfAddresses='1'/>"
       "<addressRange startingAddress='10.0.0.2'/></addressRanges>",
       400, kOld},
      {"a range without its start", "ip", "<addressRanges><addressRange numberOfAddresses='1'/></addressRanges>", 400,
       kOld},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const char* database = std::string(row.type) == "ip" ? "IP-Addr-Pool" : "IPX-Addr-Pool";
    // One pool under the id: a pool of the other kind would refuse the add.
    for (const char* either : {"IP-Addr-Pool", "IPX-Addr-Pool"}) jixlib_kymDelete(either, "p", nullptr, nullptr);
    // Seeds p in the chosen database with kOld, so the check at the end shows whether the write
    // replaced it.
    put(database, "p", "Ranges", kOld);
    const jixhostOutcome outcome =
        host.Put("/addressPools/?mode=add",
                 std::string("<addressPool id='p' type='") + row.type + "'>" + row.content + "</addressPool>");
    EXPECT_EQ(row.status, outcome.status) << outcome.audit;
    // Only the row with one range past kMaxRanges is refused as 403, with a message saying that
    // nothing is stored.
    if (row.status == 403) {
      EXPECT_NE(std::string::npos, outcome.message.find("Invalid Request, the item 'p' is too large to be read back whole: nothing is stored! It has more "
                "than the 4096 address ranges a read holds."))
          << outcome.message;
    }
    // Expected results: an empty list stores an empty value; a count of ' 10' with a leading space
    // is read as 10; two lists are joined in order; any refusal keeps kOld.
    EXPECT_EQ(row.stored, property(database, "p", "Ranges"));
    // Whether the write is accepted or refused, the serializer's scratch item does not remain
    // afterwards.
    EXPECT_FALSE(exists(database, radKymSerializer::ScratchItemName));
  }
}

}  // namespace
