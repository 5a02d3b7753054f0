// An item body is taken whole or refused: drawn users whose check and reply
// lists may come twice, or hold a value without its name, and drawn tunnels
// whose called-station lists may come twice, or hold an identifier without
// its value, either answer 400 naming what cannot be taken, with the stored
// item as it was, or answer 200 and read back with every value sent.
// A server certificate's clear-text password is the provider's own part,
// taken under a mapping that does not name it.
// Seeded; RADKYM_PROPERTY_ROUNDS sets the number of puts (200 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "kym/CRadKymCertificateProvider.h"
#include "kym/CRadKymTunnelProvider.h"
#include "kym/CRadKymUserProvider.h"
#include "kymItemFixture.h"
#include "testSupport/propertyRounds.h"

namespace {

// Sends whole PUT bodies to three providers and checks that each body is either stored completely
// or refused with the stored item unchanged. User and tunnel bodies are drawn from a seeded
// std::mt19937. DrawList builds each list and reports both how many values it sent and whether the
// body must be refused; Count then checks the read-back against that number.
// testSupport::PropertyRounds gives the number of rounds. Fixed rows pin the exact refusal
// messages, and the certificate test covers the clear-text password that is taken without any
// mapping naming it.
const char kUserMapping[] =
    "<config><mapping xml_name_inner='user' xml_name_outer='users'>"
    "<selectors><s kym_name='Users'/></selectors>"
    "<property_map kym_name='Full-Name' kym_type='string' xml_name='fullName'/>"
    "<property_map kym_name='check_list' kym_type='check_list' xml_name='checkItems' is_attribute='false'/>"
    "<property_map kym_name='reply_list' kym_type='reply_list' xml_name='replyItems' is_attribute='false'/>"
    "</mapping></config>";

const char kTunnelMapping[] =
    "<config><mapping xml_name_inner='tunnel' xml_name_outer='tunnels'>"
    "<selectors><s kym_name='Tunnels'/></selectors>"
    "<property_map kym_name='Called-Station-Ids' kym_type='' xml_name='calledStationIDs' is_attribute='false'/>"
    "</mapping></config>";

// Counts occurrences that do not overlap, resuming the search after each match: "aaaa" searched
// for "aa" gives 2.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// One list element of a drawn body: its values, one in `odds` without what
// names it; refused tells that the body cannot be taken.
std::string DrawList(std::mt19937& random, const std::string& element, const std::string& value, size_t& sent,
                     bool& refused) {
  std::string xml = "<" + element + ">";
  // Draws 0, 1 or 2 values. About one in ten keeps only the prefix up to its first space, e.g.
  // "<attribute/>" or "<calledStationID/>". That value lacks its name or value attribute, so the
  // whole body must be refused.
  for (size_t values = random() % 3; values > 0; --values) {
    if (random() % 10 == 0) {
      refused = true;
      xml += value.substr(0, value.find(' ')) + "/>";
      continue;
    }
    // Numbering from sent + 1 keeps values distinct across both lists of a body. After two values,
    // the user prefix gets value='3' and the tunnel prefix makes 's3'. Values cut short are not
    // counted.
    xml += value + std::to_string(sent + 1) + "'/>";
    ++sent;
  }
  return xml + "</" + element + ">";
}

class UserBodiesTest : public KymItemProviderTest<CRadKymUserProvider> {
 protected:
  void SetUp() override {
    KymItemProviderTest::SetUp();
    ASSERT_EQ(S_OK, Start(kUserMapping, "/users/"));
  }
};

TEST_F(UserBodiesTest, DrawnListsAreTakenWholeOrRefusedWithNothingChanged) {
  // The starting user holds one NAS-Port check item, so both a refusal that leaves it and a
  // replace that clears it can be seen.
  ASSERT_EQ(200, host.Put("/users/?mode=add",
                          "<user id='u' fullName='old'><checkItems><attribute name='NAS-Port' type='int4' value='9'/>"
                          "</checkItems></user>")
                     .status);
  std::mt19937 random(20261216);
  const int rounds = testSupport::PropertyRounds(200);
  int refusals = 0;
  for (int round = 0; round < rounds; ++round) {
    bool refused = false;
    size_t checks = 0;
    size_t replies = 0;
    std::string lists;
    // One draw in five gives two lists; otherwise a second draw gives 0 or 1. Any repeated list
    // marks the body as refused before its values are drawn.
    const size_t checkLists = random() % 5 == 0 ? 2 : random() % 2;
    const size_t replyLists = random() % 5 == 0 ? 2 : random() % 2;
    if (checkLists > 1 || replyLists > 1) refused = true;
    for (size_t i = 0; i < checkLists; ++i)
      lists += DrawList(random, "checkItems", "<attribute name='NAS-Port' type='int4' value='", checks, refused);
    for (size_t i = 0; i < replyLists; ++i)
      lists += DrawList(random, "replyItems", "<attribute name='Reply-Message' type='string' value='r", replies,
                        refused);
    // Captured before the put so a refused body can be shown to change nothing.
    const std::string before = Get("/users/[@id='u']");
    const std::string body = "<user id='u' fullName='n" + std::to_string(round) + "'>" + lists + "</user>";
    // A replace of the child stands for the whole user. A list missing from the body therefore
    // reads back with zero values, which is why the counts below may be 0 even though the user
    // started with a check item.
    const jixhostOutcome outcome = host.Put("/users/mode=replace&child=[@id='u']", body);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + body + " -> " + std::to_string(outcome.status) + " " +
                 outcome.message);
    if (refused) {
      ++refusals;
      ASSERT_EQ(400, outcome.status);
      // One body can hold both a repeated list and a value without its name, so either refusal is
      // accepted.
      EXPECT_TRUE(outcome.message.find("is sent more than once: nothing is stored!") != std::string::npos ||
                  outcome.message.find("Could not find required string attribute 'name'") != std::string::npos)
          << outcome.message;
      EXPECT_EQ(before, Get("/users/[@id='u']"));
      continue;
    }
    ASSERT_EQ(200, outcome.status);
    const std::string read = Get("/users/[@id='u']");
    EXPECT_EQ(checks, Count(read, "name=\"NAS-Port\"")) << read;
    EXPECT_EQ(replies, Count(read, "name=\"Reply-Message\"")) << read;
  }
  // Repeated lists alone give 1 − 0.8 × 0.8 = 36% refusals, and nameless values add more, so the
  // bounds check that both the refused and the accepted path run often.
  EXPECT_GT(refusals, rounds / 5);
  EXPECT_LT(refusals, rounds * 4 / 5);
}

TEST_F(UserBodiesTest, RefusalsNameWhatCannotBeTaken) {
  struct Row {
    const char* lists;
    const char* refusal;
  };
  const Row rows[] = {
      {"<checkItems><attribute name='NAS-Port' type='int4' value='1'/></checkItems>"
       "<checkItems><attribute name='NAS-Port' type='int4' value='2'/></checkItems>",
       "Invalid Request, <checkItems> is sent more than once: nothing is stored!"},
      {"<replyItems><attribute name='Reply-Message' type='string' value='a'/></replyItems>"
       "<replyItems><attribute name='Reply-Message' type='string' value='b'/></replyItems>",
       "Invalid Request, <replyItems> is sent more than once: nothing is stored!"},
      // A value whose name is misspelt names no attribute: the misspelling
      // is refused as a part that no read shows.
      {"<checkItems><attribute nam='NAS-Port' type='int4' value='1'/></checkItems>",
       "Invalid Request, the attribute 'nam' of <attribute> is unknown: nothing is stored!"},
      {"<replyItem><attribute name='Reply-Message' type='string' value='a'/></replyItem>",
       "Invalid Request, the element <replyItem> in <user> is unknown: nothing is stored!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lists);
    const jixhostOutcome outcome =
        host.Put("/users/?mode=add", std::string("<user id='u'>") + row.lists + "</user>");
    EXPECT_EQ(400, outcome.status);
    EXPECT_NE(std::string::npos, outcome.message.find(row.refusal)) << outcome.message;
    // In add mode no user existed before, so a refusal must leave none behind.
    EXPECT_FALSE(exists("Users", "u"));
  }
}

class TunnelBodiesTest : public KymItemProviderTest<CRadKymTunnelProvider> {
 protected:
  void SetUp() override {
    KymItemProviderTest::SetUp();
    ASSERT_EQ(S_OK, Start(kTunnelMapping, "/tunnels/"));
  }
};

TEST_F(TunnelBodiesTest, DrawnListsAreTakenWholeOrRefusedWithNothingChanged) {
  const std::string kOld("old\0\0", 5);
  std::mt19937 random(20261217);
  const int rounds = testSupport::PropertyRounds(200);
  int refusals = 0;
  for (int round = 0; round < rounds; ++round) {
    // Restores the old list every round, so a refused round is compared against known bytes.
    Put("Tunnels", "t", "Called-Station-Ids", kOld);
    bool refused = false;
    size_t sent = 0;
    std::string lists;
    // One draw in four gives two lists, so at least 25% of rounds are refused by repetition alone.
    const size_t count = random() % 4 == 0 ? 2 : random() % 2;
    if (count > 1) refused = true;
    for (size_t i = 0; i < count; ++i)
      lists += DrawList(random, "calledStationIDs", "<calledStationID value='s", sent, refused);
    const std::string body = "<tunnel id='t'>" + lists + "</tunnel>";
    const jixhostOutcome outcome = host.Put("/tunnels/mode=replace&child=[@id='t']", body);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + body + " -> " + std::to_string(outcome.status) + " " +
                 outcome.message);
    if (refused) {
      ++refusals;
      ASSERT_EQ(400, outcome.status);
      EXPECT_TRUE(outcome.message.find("is sent more than once: nothing is stored!") != std::string::npos ||
                  outcome.message.find("Could not find required string attribute 'value'") != std::string::npos)
          << outcome.message;
      EXPECT_EQ(kOld, property("Tunnels", "t", "Called-Station-Ids"));
      continue;
    }
    ASSERT_EQ(200, outcome.status);
    std::string stored;
    // Rebuilds the stored form the sent values should give: two values give "s1\0s2\0\0".
    for (size_t i = 1; i <= sent; ++i) stored += "s" + std::to_string(i) + '\0';
    stored += '\0';
    // The stored bytes are compared only when one list was sent; a body with no list leaves them
    // unchecked here.
    if (count == 1) {
      EXPECT_EQ(stored, property("Tunnels", "t", "Called-Station-Ids"));
    }
  }
  EXPECT_GT(refusals, rounds / 5);
  EXPECT_LT(refusals, rounds * 4 / 5);
}

// The certificate tables as a deployment maps them: the password is stored
// only in its scrambled form, and no mapping names the clear text.
const char kServerMapping[] =
    "<config><mapping xml_name_inner='serverCertificate' xml_name_outer='serverCertificates'>"
    "<selectors><s kym_name='++Server-Certificates'/></selectors>"
    "<property_map kym_name='--Password' kym_type='encrypted' xml_name='encryptedPassword'/>"
    "<property_map kym_name='' kym_type='' xml_name='issued_to'/>"
    "<property_map kym_name='' kym_type='' xml_name='data'/>"
    "</mapping></config>";

// Maps no password property, so a cleartextPassword sent for a root certificate is an unknown
// attribute.
const char kRootMapping[] =
    "<config><mapping xml_name_inner='rootCertificate' xml_name_outer='rootCertificates'>"
    "<selectors><s kym_name='Root-Certificates'/></selectors>"
    "<property_map kym_name='' kym_type='' xml_name='data'/>"
    "</mapping></config>";

class CertificateBodiesTest : public KymItemProviderTest<CRadKymCertificateProvider> {
 protected:
  void SetUp() override {
    KymItemProviderTest::SetUp();
    // Applied before each test; the rows check for the certificate's file ROOT/a inside this
    // directory.
    dir.Apply();
  }
  TestPrivateDir dir;
};

TEST_F(CertificateBodiesTest, ServerCertificateClearTextPasswordIsReadWithoutAMappingForIt) {
  // The certificate data is sent as the hex of a test file, the same way the mapping's data
  // attribute takes it.
  const std::string data = "data='" + HexOf(TestData("server-modern.p12")) + "'";
  const std::string root = "data='" + HexOf(TestData("root-ca.der")) + "'";
  struct Row {
    const char* name;
    const char* mapping;
    std::string url;
    std::string body;
    int32_t status;
    const char* message;  // a part of the refusal's
  } rows[] = {
      {"the password", kServerMapping, "/certs/?mode=add",
       "<serverCertificate id='a' " + data + " cleartextPassword='secret'/>", 200, ""},
      {"a wrong password", kServerMapping, "/certs/?mode=add",
       "<serverCertificate id='a' " + data + " cleartextPassword='wrong'/>", 403,
       "Password does not match with Certificate!\n"},
      {"the password in a merge", kServerMapping, "/certs/?mode=merge_all",
       "<serverCertificates><serverCertificate id='a' " + data +
           " cleartextPassword='secret'/></serverCertificates>",
       200, ""},
      {"another attribute", kServerMapping, "/certs/?mode=add",
       "<serverCertificate id='a' " + data + " cleartextPassword='secret' clearPassword='secret'/>", 400,
       "the attribute 'clearPassword' of <serverCertificate> is unknown: nothing is stored!"},
      // A root certificate has no password that its provider reads.
      {"a root certificate's password", kRootMapping, "/certs/?mode=add",
       "<rootCertificate id='a' " + root + " cleartextPassword='secret'/>", 400,
       "the attribute 'cleartextPassword' of <rootCertificate> is unknown: nothing is stored!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Started in every row because the rows use different mappings; StopAll at the end of the row
    // pairs with it.
    ASSERT_EQ(S_OK, Start(row.mapping, "/certs/"));
    // The database is chosen by comparing the row's mapping pointer with kServerMapping, not by
    // comparing the text.
    const char* database = row.mapping == kServerMapping ? "++Server-Certificates" : "Root-Certificates";
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    EXPECT_EQ(row.status, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
    // A taken body leaves both the kym item and the file ROOT/a; any refusal leaves neither.
    EXPECT_EQ(row.status == 200, exists(database, "a"));
    EXPECT_EQ(row.status == 200, dir.Exists("ROOT/a"));
    // Removing the item and its file lets the next row add 'a' from nothing.
    jixlib_kymDelete(database, "a", nullptr, nullptr);
    ::unlink(dir.Path("ROOT/a").c_str());
    host.StopAll();
  }
}

}  // namespace
