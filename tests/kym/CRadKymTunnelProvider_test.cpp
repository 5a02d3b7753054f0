// The tunnel provider: the stored list of called-station identifiers read
// as XML and written back, within what its read buffer holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kym/CRadKymTunnelProvider.h"
#include "kymProviderFixture.h"

namespace {

// Tests the tunnel provider's Called-Station-Ids property, stored as identifiers that each end in
// a NUL, followed by one more NUL, and shown as one calledStationID element per identifier inside
// calledStationIDs. Each test starts the provider under kMapping at /tunnels/, stores raw bytes or
// sends a body, then compares the read, the recorded read failures, the logged error lines or the
// stored bytes. Reads must show a list whole or leave the tunnel out. Writes must store it whole
// or refuse it with the old bytes kept.
const char kMapping[] =
    "<config><mapping xml_name_inner='tunnel' xml_name_outer='tunnels'>"
    "<selectors><s kym_name='Tunnels'/></selectors>"
    "<property_map kym_name='Tunnel-Type' kym_type='uint32' xml_name='tunnelType'/>"
    "<property_map kym_name='Called-Station-Ids' kym_type='' xml_name='calledStationIDs' is_attribute='false'/>"
    "</mapping></config>";

// The stored property's name, used wherever a test stores or inspects the list's raw bytes
// directly.
const char kList[] = "Called-Station-Ids";

class TunnelTest : public KymProviderTest {
 protected:
  void SetUp() override {
    KymProviderTest::SetUp();
    // Every test needs the provider running at /tunnels/. The ASSERT ends the test here if
    // starting fails, showing the fixture's last handled message.
    ASSERT_EQ(S_OK, Start<CRadKymTunnelProvider>(kMapping, "/tunnels/")) << LastHandled();
  }
};

TEST_F(TunnelTest, StoredListReadsAsOneElementPerIdentifier) {
  // Marks rows that store no list at all, which differ from a property set to empty bytes; it is
  // compared with row.stored before anything is set.
  const std::string kMissing = "(missing)";
  // The last row stores 249 + 1 + 3 + 1 + 1 = 255 bytes, exactly what a read holds, so it is still
  // shown whole.
  struct Row {
    const char* what;
    std::string stored;
    std::string elements;
    std::vector<std::string> logged;
  } rows[] = {
      {"two identifiers",
       std::string("A\0B\0\0", 5),
       "<calledStationID value=\"A\"/><calledStationID value=\"B\"/>",
       {}},
      {"markup characters",
       std::string("a&b\0<c\0\0", 8),
       "<calledStationID value=\"a&amp;b\"/><calledStationID value=\"&lt;c\"/>",
       {}},
      {"the empty list", std::string("\0", 1), "", {}},
      {"a missing list", kMissing, "", {"error no Called-Station-Ids found in kym\n"}},
      {"an empty property", "", "", {"error no Called-Station-Ids found in kym\n"}},
      {"a list without its final NUL",
       std::string("A\0B\0", 4),
       "<calledStationID value=\"A\"/><calledStationID value=\"B\"/>",
       {}},
      {"8-bit text", std::string("caf\xe9\0\0", 6), "<calledStationID value=\"caf\xc3\xa9\"/>", {}},
      {"a list that fills the buffer",
       std::string(249, 'x') + std::string("\0abc\0\0", 6),
       "<calledStationID value=\"" + std::string(249, 'x') + "\"/><calledStationID value=\"abc\"/>",
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Deleting and adding t again each round keeps one row's list from carrying into the next; the
    // missing-list row needs the item to exist without the property.
    jixlib_kymDelete("Tunnels", "t", nullptr, nullptr);
    addItem("Tunnels", "t");
    if (row.stored != kMissing) setProperty("Tunnels", "t", kList, row.stored);
    // Cleared after the stores so that only the read's own error lines are compared.
    jixhostLoggingTest::ClearMessages();
    EXPECT_EQ(kymTest::kDecl + "<tunnel id=\"t\" tunnelType=\"\">\r\n<calledStationIDs>" + row.elements +
                  "</calledStationIDs></tunnel>\r\n",
              Get("/tunnels/[@id='t']"));
    // Only a missing list or an empty property logs an error, and it is the same line for both;
    // every other row logs nothing.
    EXPECT_EQ(row.logged, ErrorLines());
  }
  // Forms that leave the element out do not read the list at all.
  jixhostLoggingTest::ClearMessages();
  // The brief form names only tunnelType, so the tunnel appears without its calledStationIDs
  // element.
  EXPECT_EQ(kymTest::kDecl + "<tunnels>\r\n<tunnel id=\"t\" tunnelType=\"\">\r\n</tunnel>\r\n</tunnels>\r\n",
            Get("/tunnels/brief=tunnelType"));
  EXPECT_EQ(std::string::npos, Get("/tunnels/raw").find("calledStation"));
  EXPECT_TRUE(ErrorLines().empty());
}

// A list that a read cannot show whole is never shown cut: the tunnel is
// left out of single reads and lists with its cause, and shown again by the
// reads that leave its list out.
TEST_F(TunnelTest, AStoredListTheReadCannotHoldLeavesTheTunnelOut) {
  // Holds the identifiers 100 to 399, three digits and a NUL each, plus the closing NUL: 300 × 4 +
  // 1 = 1201 bytes, far beyond the 255 a read holds.
  std::string ids300;
  for (int i = 0; i < 300; ++i) ids300 += std::to_string(100 + i) + std::string("\0", 1);
  ids300.push_back('\0');
  ASSERT_EQ(1201u, ids300.size());
  const std::string tooLarge =
      "Item is too large to be read whole: its called-station list is longer than the 255 bytes a read holds";
  // failReads marks the row whose list is left out because the host fails the read, not because of
  // the stored bytes. The first row stores 254 + 2 = 256 bytes, one more than a read holds.
  const struct Row {
    const char* what;
    std::string stored;
    bool failReads;
    std::string comment;
  } rows[] = {
      {"one byte more than the buffer", std::string(254, 'x') + std::string("\0\0", 2), false, tooLarge},
      {"300 identifiers", ids300, false, tooLarge},
      {"a list the host fails to hand out", std::string("A\0\0", 3), true,
       "Item could not be read whole: the host did not hand out its called-station list"},
      // Shown up to the end of the list, the bytes after it would be lost on
      // the way back.
      {"bytes after the list's end", std::string("a\0\0hidden\0\0", 11), false,
       "Item could not be read whole: its called-station list holds bytes after its end"},
      {"a NUL after the list's end", std::string("a\0\0\0", 4), false,
       "Item could not be read whole: its called-station list holds bytes after its end"},
      {"an identifier without its NUL", std::string("A\0B", 3), false,
       "Item could not be read whole: its called-station list lacks the NUL that ends a text"},
  };
  // A second, valid tunnel must still appear in the list reads, which shows that only t is left
  // out.
  put("Tunnels", "a", kList, std::string("A\0\0", 3));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Clears any call failure set for the previous row before t is stored again.
    jixhostResetTesting();
    put("Tunnels", "t", kList, row.stored);
    const std::string record = "<Read success='0' type='Tunnels' id='t' Comment='" + row.comment + "'/>";
    if (row.failReads) {
      // Only the list's read fails, the last that the read makes: a value
      // read before it that fails leaves the item out with its own cause.
      host.Get("/tunnels/[@id='t']");
      // Counting the raw property reads of one read that does not fail locates the list's read as
      // the last call, however many values are read before it.
      const uint32_t reads = jixhostCallCount(jixhostCall::kymGetPropertyRaw);
      jixhostResetTesting();
      jixhostFailCall(jixhostCall::kymGetPropertyRaw, reads - 1, 1);
    }
    const jixhostOutcome one = host.Get("/tunnels/[@id='t']");
    EXPECT_EQ(kymTest::kDecl, one.body);
    EXPECT_NE(std::string::npos, one.readFailures.find(record)) << one.readFailures;
    // The list and brief checks are made only for rows whose stored bytes, not an injected
    // failure, leave the tunnel out.
    if (row.failReads) continue;
    const jixhostOutcome all = host.Get("/tunnels/");
    EXPECT_EQ(std::string::npos, all.body.find("id=\"t\"")) << all.body;
    EXPECT_NE(std::string::npos, all.body.find("<tunnel id=\"a\"")) << all.body;
    EXPECT_NE(std::string::npos, all.readFailures.find(record)) << all.readFailures;
    // The brief form does not read the list, so t comes back with no read failure recorded.
    const jixhostOutcome brief = host.Get("/tunnels/brief=tunnelType");
    EXPECT_NE(std::string::npos, brief.body.find("<tunnel id=\"t\"")) << brief.body;
    EXPECT_EQ("", brief.readFailures);
  }
  // Leaves no call failure set for the tests that follow.
  jixhostResetTesting();
}

TEST_F(TunnelTest, WrittenListIsStoredWholeOrRefused) {
  // The old list, "old" with its NUL and the closing NUL. It is stored before each row, so a
  // refused write can be shown to keep it byte for byte.
  const std::string kOld("old\0\0", 5);
  const std::string kMissing = "<missing>";
  const std::string x253(253, 'x');
  // Values are decoded once more after XML parsing: '&amp;lt;' is stored as '<', and '&amp;#x00;'
  // puts a NUL into an identifier, which is refused. 253 x's store as 253 + 2 = 255 bytes and are
  // taken. One more x makes 256 bytes, which is refused with 403 because it could not be read
  // back.
  struct Row {
    const char* what;
    std::string content;  // of the tunnel element
    int32_t status;
    std::string stored;
    // Left empty, the refusal text is found at position 0 of any message, so rows without a
    // refusal text pass the message check.
    std::string refusal = "";  // a part of the answer's message
  } rows[] = {
      {"no list", "", 200, kMissing},
      {"the empty list", "<calledStationIDs/>", 200, std::string("\0", 1)},
      {"two identifiers",
       "<calledStationIDs><calledStationID value='x'/><calledStationID value='y'/></calledStationIDs>", 200,
       std::string("x\0y\0\0", 5)},
      {"laid out on lines", "<calledStationIDs>\n  <calledStationID value='x'/>\n  <!-- y -->\n</calledStationIDs>",
       200, std::string("x\0\0", 3)},
      {"an element name that no read shows", "<calledStationIDs><id value='x'/></calledStationIDs>", 400, kOld,
       "Invalid Request, the element <id> in <calledStationIDs> is unknown: nothing is stored!"},
      {"an escaped entity", "<calledStationIDs><calledStationID value='&amp;lt;'/></calledStationIDs>", 200,
       std::string("<\0\0", 3)},
      {"8-bit text", "<calledStationIDs><calledStationID value='caf&#xE9;'/></calledStationIDs>", 200,
       std::string("caf\xe9\0\0", 6)},
      {"two lists, of which one would be dropped",
       "<calledStationIDs><calledStationID value='x'/></calledStationIDs><calledStationIDs><calledStationID value='y'/>"
       "</calledStationIDs>",
       400, kOld, "Invalid Request, <calledStationIDs> is sent more than once: nothing is stored!"},
      {"a list of 255 bytes", "<calledStationIDs><calledStationID value='" + x253 + "'/></calledStationIDs>", 200,
       x253 + std::string("\0\0", 2)},
      {"a list too long to read back", "<calledStationIDs><calledStationID value='" + x253 + "x'/></calledStationIDs>", 403, kOld},
      {"an empty identifier", "<calledStationIDs><calledStationID value='x'/><calledStationID value=''/><calledStationID value='y'/></calledStationIDs>", 400,
       kOld},
      {"a NUL in an identifier", "<calledStationIDs><calledStationID value='a&amp;#x00;b'/></calledStationIDs>", 400, kOld,
       "Invalid Request, the called-station id 'a\\x00b' holds a NUL character: nothing is stored!"},
      {"a character beyond 8 bits", "<calledStationIDs><calledStationID value='&#x100;'/></calledStationIDs>", 400, kOld},
      {"an identifier without value", "<calledStationIDs><calledStationID value='x'/><calledStationID/></calledStationIDs>", 400, kOld,
       "Could not find required string attribute 'value'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Deleting first means the item holds only the old list when the body arrives.
    jixlib_kymDelete("Tunnels", "t", nullptr, nullptr);
    put("Tunnels", "t", kList, kOld);
    const jixhostOutcome outcome = host.Put("/tunnels/?mode=add", "<tunnel id='t'>" + row.content + "</tunnel>");
    EXPECT_EQ(row.status, outcome.status) << outcome.audit;
    EXPECT_NE(std::string::npos, outcome.message.find(row.refusal)) << outcome.message;
    // The 403 message states the measured size, 256 bytes, against the 255 a read holds.
    if (row.status == 403) {
      EXPECT_NE(std::string::npos, outcome.message.find("Invalid Request, the item 't' is too large to be read back whole: nothing is stored! Its "
                "called-station list takes 256 bytes, a read holds 255."))
          << outcome.message;
    }
    EXPECT_EQ(row.stored, property("Tunnels", "t", kList));
    // No item under the serializer's scratch name may remain after any row, whether taken or
    // refused.
    EXPECT_FALSE(exists("Tunnels", radKymSerializer::ScratchItemName));
  }
}

}  // namespace
