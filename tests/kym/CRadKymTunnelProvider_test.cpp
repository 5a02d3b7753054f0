// The tunnel provider: the stored list of called-station identifiers read
// as XML and written back, within what its read buffer holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kym/CRadKymTunnelProvider.h"
#include "kymProviderFixture.h"

namespace {

const char kMapping[] =
    "<config><mapping xml_name_inner='tunnel' xml_name_outer='tunnels'>"
    "<selectors><s kym_name='Tunnels'/></selectors>"
    "<property_map kym_name='Tunnel-Type' kym_type='uint32' xml_name='tunnelType'/>"
    "<property_map kym_name='Called-Station-Ids' kym_type='' xml_name='calledStationIDs' is_attribute='false'/>"
    "</mapping></config>";

const char kList[] = "Called-Station-Ids";

class TunnelTest : public KymProviderTest {
 protected:
  void SetUp() override {
    KymProviderTest::SetUp();
    ASSERT_EQ(S_OK, Start<CRadKymTunnelProvider>(kMapping, "/tunnels/")) << LastHandled();
  }
};

TEST_F(TunnelTest, StoredListReadsAsOneElementPerIdentifier) {
  const std::string kMissing = "(missing)";
  const std::string x250(250, 'x');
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
      {"a list without its final NULs",
       std::string("A\0B", 3),
       "<calledStationID value=\"A\"/><calledStationID value=\"B\"/>",
       {}},
      {"8-bit text", std::string("caf\xe9\0\0", 6), "<calledStationID value=\"caf\xc3\xa9\"/>", {}},
      // Only the first 255 bytes are read: the identifier they cut is left
      // out rather than shown in part.
      {"a list longer than the buffer",
       x250 + std::string("\0abcdef\0\0", 9),
       "<calledStationID value=\"" + x250 + "\"/>",
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    jixlib_kymDelete("Tunnels", "t", nullptr, nullptr);
    addItem("Tunnels", "t");
    if (row.stored != kMissing) setProperty("Tunnels", "t", kList, row.stored);
    jixhostLoggingTest::ClearMessages();
    EXPECT_EQ(kymTest::kDecl + "<tunnel id=\"t\" tunnelType=\"\">\r\n<calledStationIDs>" + row.elements +
                  "</calledStationIDs></tunnel>\r\n",
              Get("/tunnels/[@id='t']"));
    EXPECT_EQ(row.logged, ErrorLines());
  }
  // Forms that leave the element out do not read the list at all.
  jixhostLoggingTest::ClearMessages();
  EXPECT_EQ(kymTest::kDecl + "<tunnels>\r\n<tunnel id=\"t\" tunnelType=\"\">\r\n</tunnel>\r\n</tunnels>\r\n",
            Get("/tunnels/brief=tunnelType"));
  EXPECT_EQ(std::string::npos, Get("/tunnels/raw").find("calledStation"));
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(TunnelTest, WrittenListIsStoredWholeOrRefused) {
  const std::string kOld("old\0\0", 5);
  const std::string kMissing = "<missing>";
  const std::string x253(253, 'x');
  struct Row {
    const char* what;
    std::string content;  // of the tunnel element
    int32_t status;
    std::string stored;
  } rows[] = {
      {"no list", "", 200, kMissing},
      {"the empty list", "<calledStationIDs/>", 200, std::string("\0", 1)},
      {"two identifiers",
       "<calledStationIDs><calledStationID value='x'/><calledStationID value='y'/></calledStationIDs>", 200,
       std::string("x\0y\0\0", 5)},
      {"laid out on lines", "<calledStationIDs>\n  <calledStationID value='x'/>\n  <!-- y -->\n</calledStationIDs>",
       200, std::string("x\0\0", 3)},
      {"any element name", "<calledStationIDs><id value='x'/></calledStationIDs>", 200, std::string("x\0\0", 3)},
      {"an escaped entity", "<calledStationIDs><calledStationID value='&amp;lt;'/></calledStationIDs>", 200,
       std::string("<\0\0", 3)},
      {"8-bit text", "<calledStationIDs><calledStationID value='caf&#xE9;'/></calledStationIDs>", 200,
       std::string("caf\xe9\0\0", 6)},
      {"only the first list",
       "<calledStationIDs><c value='x'/></calledStationIDs><calledStationIDs><c value='y'/>"
       "</calledStationIDs>",
       200, std::string("x\0\0", 3)},
      {"a list of 255 bytes", "<calledStationIDs><c value='" + x253 + "'/></calledStationIDs>", 200,
       x253 + std::string("\0\0", 2)},
      {"a list too long to read back", "<calledStationIDs><c value='" + x253 + "x'/></calledStationIDs>", 400, kOld},
      {"an empty identifier", "<calledStationIDs><c value='x'/><c value=''/><c value='y'/></calledStationIDs>", 400,
       kOld},
      {"a NUL in an identifier", "<calledStationIDs><c value='a&amp;#x00;b'/></calledStationIDs>", 400, kOld},
      {"a character beyond 8 bits", "<calledStationIDs><c value='&#x100;'/></calledStationIDs>", 400, kOld},
      {"an identifier without value", "<calledStationIDs><c value='x'/><c/></calledStationIDs>", 500, kOld},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    jixlib_kymDelete("Tunnels", "t", nullptr, nullptr);
    put("Tunnels", "t", kList, kOld);
    const jixhostOutcome outcome = host.Put("/tunnels/?mode=add", "<tunnel id='t'>" + row.content + "</tunnel>");
    EXPECT_EQ(row.status, outcome.status) << outcome.audit;
    EXPECT_EQ(row.stored, property("Tunnels", "t", kList));
    EXPECT_FALSE(exists("Tunnels", radKymSerializer::ScratchItemName));
  }
}

}  // namespace
