// The RADIUS client provider: the address parsers, and the address checks
// that every write road runs with the item's own key left out of the host's
// searches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kym/CRadKymNasDeviceProvider.h"
#include "kymProviderFixture.h"

namespace {

// The three mapped types give the provider an IPv4 address, an IPv6 address and a block size to
// check on every write.
const char kMapping[] =
    "<config><mapping xml_name_inner='client' xml_name_outer='clients'>"
    "<selectors><s kym_name='Clients'/></selectors>"
    "<property_map kym_name='IP-Address' kym_type='ipaddr' xml_name='ipAddress'/>"
    "<property_map kym_name='IPv6-Address' kym_type='ipv6addr' xml_name='ipV6Address'/>"
    "<property_map kym_name='Range' kym_type='uint32' xml_name='range'/>"
    "</mapping></config>";

// Widens each byte to one 16-bit unit; every input in these tests is ASCII.
std::u16string Units(const char* text) {
  std::u16string units;
  for (; *text != 0; ++text) units.push_back(static_cast<unsigned char>(*text));
  return units;
}

// Whitespace is accepted before each number, text after the fourth number is ignored, and leading
// zeros read as decimal, so 010 is 10. A space before a dot is refused, and so is any number above
// 255, however large.
TEST(NasDeviceParsers, IPv4TextIsFourNumbersOfAtMost255) {
  struct Row {
    const char* text;
    bool valid;
    uint32_t address;
  } rows[] = {
      {"10.1.2.3", true, 0x0A010203},
      {" \t10.1.2.3", true, 0x0A010203},
      {"10.1.2.3 and more", true, 0x0A010203},
      {"10.1.2.3.4", true, 0x0A010203},
      {"10. 1.\t2.\n3", true, 0x0A010203},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"010.001.002.003", true, 0x0A010203},
      {"1.2.3.256", false, 0},
      {"1.2.300.4", false, 0},
      {"4294967296.0.0.1", false, 0},
      {"99999999999999999999.0.0.1", false, 0},
      {"10 .1.2.3", false, 0},
      {"10.1.2", false, 0},
      {"1..2.3", false, 0},
      {"...", false, 0},
      {"-1.2.3.4", false, 0},
      {"", false, 0},
  };
  for (const Row& row : rows) {
    const std::u16string text = Units(row.text);
    // The sentinel shows that a failed parse leaves the output untouched.
    uint32_t address = 0x12345678;
    const bool valid =
        CRadKymNasDeviceProvider::ParseIPv4Text(text.data(), static_cast<uint32_t>(text.size()), address);
    EXPECT_EQ(row.valid, valid) << row.text;
    EXPECT_EQ(row.valid ? row.address : 0x12345678u, address) << row.text;
  }
}

// At most one "::" and at most eight groups are allowed, and a group's digit count is not limited
// ("12345::" passes). Only hex digits are accepted, so an embedded dotted IPv4 tail fails.
TEST(NasDeviceParsers, IPv6TextHoldsEightGroupsAtMost) {
  struct Row {
    const char* text;
    bool valid;
  } rows[] = {
      {"::", true},
      {"1::", true},
      {"::1", true},
      {"1::2", true},
      {"1:2:3:4:5:6:7:8", true},
      {"fe80::1", true},
      {"FE80:0:0:0:0:0:0:ABCD", true},
      {"1:2:3:4:5:6:7::", true},
      {"1::2:3:4:5:6:7", true},
      {"12345::", true},
      {":1", false},
      {"1:::2", false},
      {"1::2::3", false},
      {"1:2:3:4:5:6:7", false},
      {"1:", false},
      {"1:2:3:4:5:6:7:8::", false},
      {"::ffff:1.2.3.4", false},
      {"g::", false},
      {"", false},
      // Groups beyond the eighth are refused before any is used.
      {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4:5:6:7:8:9:a:b:c:d:e:f:0:1:2:3:4", false},
      {"1::2:3:4:5:6:7:8", false},
      {"1:2:3:4:5:6:7:8:9::", false},
  };
  for (const Row& row : rows) {
    const std::u16string text = Units(row.text);
    EXPECT_EQ(row.valid, CRadKymNasDeviceProvider::ParseIPv6Text(text.data(), static_cast<uint32_t>(text.size())))
        << row.text;
  }
}

// Leading whitespace is skipped and a sign is accepted. A negative value wraps modulo 2^32, so -5
// becomes 0xFFFFFFFB. Values past 32 bits clamp to 0xFFFFFFFF, text after the digits is ignored,
// and no digits gives 0.
TEST(NasDeviceParsers, CountTextReadsAsTheStoredNumber) {
  struct Row {
    const char* text;
    uint32_t count;
  } rows[] = {
      {"4", 4},
      {" \t\r\n12x", 12},
      {"+5", 5},
      {"-1", 0xFFFFFFFF},
      {"-5", 0xFFFFFFFB},
      {"4294967295", 0xFFFFFFFF},
      {"4294967296", 0xFFFFFFFF},
      {"99999999999999999999", 0xFFFFFFFF},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"0", 0},
  };
  for (const Row& row : rows) {
    const std::u16string text = Units(row.text);
    EXPECT_EQ(row.count, CRadKymNasDeviceProvider::ParseCountText(text.data(), static_cast<uint32_t>(text.size())))
        << row.text;
  }
}

class NasDeviceTest : public KymProviderTest {
 protected:
  // A fresh database holding nas-1 (192.0.2.10, a block of 4) and a&b
  // (198.51.100.1), and fresh host records.
  void Reseed() {
    // Reopens the database and resets host records, so each row starts with the same three clients
    // and no searches or injected failures.
    jixhostCloseDatabase();
    std::string error;
    ASSERT_TRUE(jixhostOpenDatabase(nullptr, &error)) << error;
    jixhostResetTesting();
    // Addresses are stored as their four bytes in dotted order, and the block size 4 as bytes 4,
    // 0, 0, 0.
    put("Clients", "nas-1", "IP-Address", Bytes({192, 0, 2, 10}));
    put("Clients", "nas-1", "Range", Bytes({4, 0, 0, 0}));
    put("Clients", "a&b", "IP-Address", Bytes({198, 51, 100, 1}));
  }

  // The host's searches, one a line: "conflict ADDRESS except NAME" or
  // "overlap ADDRESS COUNT except NAME".
  static std::string Searches() {
    std::string text;
    for (const jixhostClientSearch& search : jixhostClientSearches()) {
      // The fixed fields fit well within 160 characters, and the except name is appended outside
      // the buffer.
      char line[160];
      if (search.overlap)
        std::snprintf(line, sizeof line, "overlap %08x %d", search.address, search.count);
      else
        std::snprintf(line, sizeof line, "conflict %08x", search.address);
      text += line;
      text += search.hasExceptItem ? " except " + search.exceptItem : " except none";
      text += "\n";
    }
    return text;
  }
};

TEST_F(NasDeviceTest, EveryWriteChecksTheAddressesLeavingItsOwnKeyOut) {
  ASSERT_EQ(S_OK, Start<CRadKymNasDeviceProvider>(kMapping, "/clients/")) << LastHandled();
  // These four texts are the refusals the provider can give on a write, each expected wrapped in
  // newlines.
  const std::string kConflict = "IPv4 Address conflicts with existing client IPv4 Address!\n";
  const std::string kTooHigh = "New Range cannot be greater than 223.255.255.0!\n";
  const std::string kOverlap = "New Range cannot overlap with existing range!\n";
  const std::string kOneAddress = "Please enter one Ip address!\n";
  struct Row {
    const char* what;
    const char* url;
    const char* body;
    bool hostAnswersConflict;
    int32_t status;
    std::string message;  // empty: no refusal text
    const char* searches;
    const char* present;  // an item that must exist afterwards, or null
    const char* absent;   // an item that must not exist afterwards, or null
  } rows[] = {
      {"add of a taken address", "/clients/?mode=add", "<client id='nas-2' ipAddress='192.0.2.10'/>", false, 403,
       kConflict, "conflict c000020a except nas-2\n", nullptr, "nas-2"},
      {"add again of an existing client", "/clients/?mode=add", "<client id='nas-1' ipAddress='192.0.2.10' range='4'/>",
       false, 200, "", "conflict c000020a except nas-1\noverlap c000020a 4 except nas-1\n", "nas-1", nullptr},
      {"merge without overwrite", "/clients/?mode=merge_nooverwrite",
       "<clients><client id='nas-2' ipAddress='192.0.2.10'/></clients>", false, 403,
       kConflict + "\n\nmerge_nooverwrite into /clients/: the record 'nas-2' was refused; no record was stored\n",
       "conflict c000020a except nas-2\n", nullptr, "nas-2"},
      {"merge", "/clients/?mode=merge_all", "<clients><client id='nas-2' ipAddress='192.0.2.10'/></clients>", false,
       403, kConflict + "\n\nmerge_all into /clients/: the record 'nas-2' was refused; no record was stored\n", "conflict c000020a except nas-2\n", nullptr, "nas-2"},
      {"replacement of the collection", "/clients/?mode=replace_all",
       "<clients><client id='nas-1' ipAddress='192.0.2.10' range='4'/>"
       "<client id='nas-2' ipAddress='192.0.2.10'/></clients>",
       false, 403,
       kConflict + "\n\nreplace_all into /clients/ failed at the writes (the record 'nas-2' was refused): the collection was put back as it was, nothing was changed\n",
       "conflict c000020a except nas-1\noverlap c000020a 4 except nas-1\nconflict c000020a except nas-2\n", "nas-1",
       "nas-2"},
      {"replacement under a new id, checked once", "/clients/mode=replace&child=[@id='nas-1']",
       "<client id='nas-9' ipAddress='192.0.2.10' range='4'/>", false, 200, "",
       "conflict c000020a except nas-1\noverlap c000020a 4 except nas-1\n", "nas-9", "nas-1"},
      {"refused replacement keeps the old item", "/clients/mode=replace&child=[@id='nas-1']",
       "<client id='nas-9' ipAddress='198.51.100.1'/>", false, 403, kConflict, "conflict c6336401 except nas-1\n",
       "nas-1", "nas-9"},
      {"replacement of an id with an entity", "/clients/mode=replace&child=[@id='a&amp;b']",
       "<client id='a&amp;b' ipAddress='198.51.100.1'/>", false, 200, "", "conflict c6336401 except a&b\n", "a&b",
       nullptr},
      {"block ending at the limit", "/clients/?mode=add", "<client id='nas-3' ipAddress='223.255.254.0' range='256'/>",
       false, 200, "", "conflict dffffe00 except nas-3\noverlap dffffe00 256 except nas-3\n", "nas-3", nullptr},
      {"block past the limit", "/clients/?mode=add", "<client id='nas-3' ipAddress='223.255.254.0' range='257'/>",
       false, 403, kTooHigh, "conflict dffffe00 except nas-3\n", nullptr, "nas-3"},
      {"block that wraps", "/clients/?mode=add", "<client id='nas-3' ipAddress='255.255.255.0' range='512'/>", false,
       403, kTooHigh, "conflict ffffff00 except nas-3\n", nullptr, "nas-3"},
      {"negative block, stored as 4294967295", "/clients/?mode=add",
       "<client id='nas-3' ipAddress='10.0.0.1' range='-1'/>", false, 403, kTooHigh, "conflict 0a000001 except nas-3\n",
       nullptr, "nas-3"},
      {"signed block is the stored block", "/clients/?mode=add",
       "<client id='nas-3' ipAddress='192.0.2.8' range='+5'/>", false, 403, kOverlap,
       "conflict c0000208 except nas-3\noverlap c0000208 5 except nas-3\n", nullptr, "nas-3"},
      {"block of one address", "/clients/?mode=add", "<client id='nas-3' ipAddress='192.0.2.11' range='1'/>", false,
       200, "", "conflict c000020b except nas-3\n", "nas-3", nullptr},
      {"catch-all client", "/clients/?mode=add", "<client id='&lt;ANY&gt;'/>", false, 200, "",
       "conflict 00000000 except <ANY>\n", "<ANY>", nullptr},
      {"catch-all spelled small", "/clients/?mode=add", "<client id='&lt;any&gt;'/>", false, 403, kOneAddress, "",
       nullptr, "<any>"},
      {"IPv6 address after an incomplete IPv4 one", "/clients/?mode=add",
       "<client id='nas-4' ipAddress='10.1.2' ipV6Address='fe80::1'/>", false, 403, kOneAddress, "", nullptr,
       "nas-4"},
      {"IPv6 address after an empty IPv4 one", "/clients/?mode=add",
       "<client id='nas-4' ipAddress='' ipV6Address='fe80::1'/>", false, 200, "", "conflict 00000000 except nas-4\n",
       "nas-4", nullptr},
      {"octet above 255", "/clients/?mode=add", "<client id='nas-4' ipAddress='1.2.3.256'/>", false, 403, kOneAddress,
       "", nullptr, "nas-4"},
      {"nine IPv6 groups", "/clients/?mode=add", "<client id='nas-4' ipV6Address='1:2:3:4:5:6:7:8:9'/>", false, 403,
       kOneAddress, "", nullptr, "nas-4"},
      {"address 0 never conflicts", "/clients/?mode=add", "<client id='nas-4' ipAddress='0.0.0.0'/>", true, 200, "",
       "conflict 00000000 except nas-4\n", "nas-4", nullptr},
      {"a host that cannot search refuses", "/clients/?mode=add", "<client id='nas-4' ipAddress='10.9.9.9'/>", true,
       403, kConflict, "conflict 0a090909 except nas-4\n", nullptr, "nas-4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reseed();
    // A failed conflict search counts as a conflict, except for address 0, which is accepted
    // anyway.
    if (row.hostAnswersConflict) jixhostFailCall(jixhostCall::dbFindIPAddressConflict);
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(row.status, outcome.status) << outcome.audit;
    if (!row.message.empty()) {
      EXPECT_EQ("\n" + row.message + "\n", outcome.message);
    }
    EXPECT_EQ(row.searches, Searches());
    if (row.present != nullptr) {
      EXPECT_TRUE(exists("Clients", row.present)) << row.present;
    }
    if (row.absent != nullptr) {
      EXPECT_FALSE(exists("Clients", row.absent)) << row.absent;
    }
  }
  // A refused replacement changed nothing of the item it would replace.
  Reseed();
  host.Put("/clients/mode=replace&child=[@id='nas-1']", "<client id='nas-1' ipAddress='198.51.100.1'/>");
  EXPECT_EQ(Bytes({192, 0, 2, 10}), property("Clients", "nas-1", "IP-Address"));
  EXPECT_EQ(Bytes({4, 0, 0, 0}), property("Clients", "nas-1", "Range"));
}

// Writes are stricter than the parsers: leading or trailing spaces, trailing text and leading
// zeros, which ParseIPv4Text accepts, are refused here, and so is "12345::", which ParseIPv6Text
// accepts.
TEST_F(NasDeviceTest, AddressesTheStoreCannotKeepAreRefused) {
  ASSERT_EQ(S_OK, Start<CRadKymNasDeviceProvider>(kMapping, "/clients/")) << LastHandled();
  const std::string kOneAddress = "\nPlease enter one Ip address!\n\n";
  struct Row {
    const char* attributes;
    int32_t status;
    // The stored IPv4 address of an accepted client.
    std::string ipv4;
    bool hasIPv6;
  } rows[] = {
      {"ipAddress='10.9.9.9 abc'", 403, "<missing>", false},
      {"ipAddress=' 10.1.2.3'", 403, "<missing>", false},
      {"ipAddress='10.1.2.3 '", 403, "<missing>", false},
      {"ipAddress='010.1.2.3'", 403, "<missing>", false},
      {"ipV6Address='12345::'", 403, "<missing>", false},
      {"ipV6Address='fe80::1 '", 403, "<missing>", false},
      {"ipAddress='10.1.2' ipV6Address='fe80::1'", 403, "<missing>", false},
      {"ipAddress='10.1.2.3' ipV6Address='12345::'", 403, "<missing>", false},
      {"ipAddress='10.1.2.3' ipV6Address='fe80::1'", 200, Bytes({10, 1, 2, 3}), true},
      {"ipAddress='10.1.2.3'", 200, Bytes({10, 1, 2, 3}), false},
      {"ipV6Address='fe80::1'", 200, "<missing>", true},
      {"ipAddress='' ipV6Address='fe80::1'", 200, "<missing>", true},
  };
  // Each row runs twice, once as an add and once as a replacement of nas-1 by nas-5. A refusal
  // must leave nas-1's address as it was.
  for (const char* url : {"/clients/?mode=add", "/clients/mode=replace&child=[@id='nas-1']"}) {
    for (const Row& row : rows) {
      const std::string what = std::string(url) + " " + row.attributes;
      Reseed();
      const jixhostOutcome outcome = host.Put(url, std::string("<client id='nas-5' ") + row.attributes + "/>");
      ASSERT_EQ(S_OK, outcome.hr) << what;
      EXPECT_EQ(row.status, outcome.status) << what;
      if (row.status != 200) {
        EXPECT_EQ(kOneAddress, outcome.message) << what;
        EXPECT_FALSE(exists("Clients", "nas-5")) << what;
        EXPECT_EQ(Bytes({192, 0, 2, 10}), property("Clients", "nas-1", "IP-Address")) << what;
        continue;
      }
      EXPECT_EQ(row.ipv4, property("Clients", "nas-5", "IP-Address")) << what;
      EXPECT_EQ(row.hasIPv6, exists("Clients", "nas-5", "IPv6-Address")) << what;
    }
  }
  // The catch-all client needs no address, but one it is given is kept.
  Reseed();
  // The catch-all client, when given an address that does not parse, is refused and not stored.
  EXPECT_EQ(403, host.Put("/clients/?mode=add", "<client id='&lt;ANY&gt;' ipAddress='any'/>").status);
  EXPECT_FALSE(exists("Clients", "<ANY>"));
}

TEST_F(NasDeviceTest, TwoClientsAreAcceptedOrRefusedWhateverTheirOrder) {
  ASSERT_EQ(S_OK, Start<CRadKymNasDeviceProvider>(kMapping, "/clients/")) << LastHandled();
  const std::string kConflict = "IPv4 Address conflicts with existing client IPv4 Address!\n";
  const std::string kOverlap = "New Range cannot overlap with existing range!\n";
  const char* const kBlock = "<client id='b-block' ipAddress='10.7.0.8' range='8'/>";
  struct Row {
    const char* what;
    const char* first;
    const char* second;
    jixhostCall failing;  // count_: none
    std::string refusal;  // of whichever comes second; empty: both accepted
  } rows[] = {
      {"a single client inside a block", kBlock, "<client id='a-single' ipAddress='10.7.0.12'/>", jixhostCall::count_,
       ""},
      {"a single client at the block's last address", kBlock, "<client id='a-single' ipAddress='10.7.0.15'/>",
       jixhostCall::count_, ""},
      {"a block after a block", kBlock, "<client id='c-block' ipAddress='10.7.0.16' range='4'/>",
       jixhostCall::count_, ""},
      {"a block over a block", kBlock, "<client id='c-block' ipAddress='10.7.0.12' range='8'/>", jixhostCall::count_,
       kOverlap},
      {"a block inside a block", kBlock, "<client id='c-block' ipAddress='10.7.0.9' range='2'/>", jixhostCall::count_,
       kOverlap},
      {"the same address twice", kBlock, "<client id='a-single' ipAddress='10.7.0.8'/>", jixhostCall::count_,
       kConflict},
      // Clients that cannot be searched count as an overlap.
      {"a block whose search cannot be made", "<client id='a-single' ipAddress='10.7.0.12'/>", kBlock,
       jixhostCall::kymEnumerate, kOverlap},
  };
  for (const Row& row : rows) {
    for (bool reversed : {false, true}) {
      // Rows with an injected failure run only in the given order, because the failure is set just
      // before the second Put.
      if (reversed && row.failing != jixhostCall::count_) continue;
      const std::string what = std::string(row.what) + (reversed ? ", reversed" : "");
      Reseed();
      const char* first = reversed ? row.second : row.first;
      const char* second = reversed ? row.first : row.second;
      ASSERT_EQ(200, host.Put("/clients/?mode=add", first).status) << what;
      // Failing kymEnumerate means the overlap search cannot list the clients, and the block is
      // then refused as an overlap.
      if (row.failing != jixhostCall::count_) jixhostFailCall(row.failing);
      // In a merge, the refused client's own record comes before its
      // refusal.
      const jixhostOutcome outcome =
          host.Put("/clients/?mode=merge_all", std::string("<clients>") + second + "</clients>");
      // Clears the injected failure right after the Put, before the checks.
      jixhostResetTesting();
      ASSERT_EQ(S_OK, outcome.hr) << what;
      if (row.refusal.empty()) {
        EXPECT_EQ(200, outcome.status) << what << "\n" << outcome.message;
        continue;
      }
      EXPECT_EQ(403, outcome.status) << what;
      // The id begins at index 12, just after "<client id='", and runs up to the next quote.
      const std::string secondId = std::string(second).substr(12, std::string(second).find('\'', 12) - 12);
      // The merge names the record it refused.
      EXPECT_EQ("\n" + row.refusal + "\n\nmerge_all into /clients/: the record '" + secondId + "' was refused; no record was stored\n\n",
                outcome.message)
          << what;
      const size_t record = outcome.audit.find("<id>" + secondId + "</id>");
      EXPECT_NE(std::string::npos, record) << what << "\n" << outcome.audit;
      // The audit names the refused record before it gives the 403.
      EXPECT_LT(record, outcome.audit.find("403")) << what << "\n" << outcome.audit;
    }
  }
}

TEST_F(NasDeviceTest, ARefusedClientIsNamedBeforeItsRefusal) {
  ASSERT_EQ(S_OK, Start<CRadKymNasDeviceProvider>(kMapping, "/clients/")) << LastHandled();
  Reseed();
  // The first client is free and the second takes nas-1's address, so only the second is refused.
  const jixhostOutcome outcome = host.Put("/clients/?mode=merge_all",
                                          "<clients><client id='good' ipAddress='10.8.0.1'/>"
                                          "<client id='taken' ipAddress='192.0.2.10'/></clients>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(403, outcome.status);
  const size_t good = outcome.audit.find("<id>good</id>");
  const size_t taken = outcome.audit.find("<id>taken</id>");
  const size_t refusal = outcome.audit.find("403");
  ASSERT_NE(std::string::npos, good) << outcome.audit;
  ASSERT_NE(std::string::npos, taken) << outcome.audit;
  // The audit lists the records in the order they were sent, and the refusal comes after both; the
  // free client stays stored.
  EXPECT_LT(good, taken) << outcome.audit;
  EXPECT_LT(taken, refusal) << outcome.audit;
  EXPECT_TRUE(exists("Clients", "good"));
  EXPECT_FALSE(exists("Clients", "taken"));
}

}  // namespace
