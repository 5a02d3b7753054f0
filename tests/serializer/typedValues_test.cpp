// The typed values of the write road: a value that is given but cannot be
// stored refuses the item before anything changes, and a new clear secret
// sent beside the stored form that a read gave wins over it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/ScrambledValue.h"
#include "common/radHexText.h"
#include "host/jixlibTesting.h"
#include "serializer/radKymValueFormats.h"
#include "serializerFixture.h"
#include "testSupport/testXml.h"

namespace {

// One property of every converted type, and two secrets each with its
// stored name and its clear name, listed in both orders.
const char kValuesMapping[] =
    "<config><users xml_name_inner='user' xml_name_outer='users'>"
    "<selectors><s kym_name='Users'/></selectors>"
    "<property_map kym_name='Name' kym_type='string' xml_name='name'/>"
    "<property_map kym_name='Hash' kym_type='hashed' xml_name='hash'/>"
    "<property_map kym_name='Addr' kym_type='ipaddr' xml_name='addr'/>"
    "<property_map kym_name='Addr6' kym_type='ipv6addr' xml_name='addr6'/>"
    "<property_map kym_name='Prefix' kym_type='ipv6prefix' xml_name='prefix'/>"
    "<property_map kym_name='Interface' kym_type='ipv6interface' xml_name='interface'/>"
    "<property_map kym_name='Secret' kym_type='encrypted' xml_name='secret'/>"
    "<property_map kym_name='Secret' kym_type='to_be_encrypted' xml_name='newSecret'/>"
    "<property_map kym_name='Password' kym_type='to_be_hashed' xml_name='newPassword'/>"
    "<property_map kym_name='Password' kym_type='hashed' xml_name='password'/>"
    "</users></config>";

class TypedValuesTest : public SerializerTest {
 protected:
  void SetUp() override {
    SerializerTest::SetUp();
    jixhostResetTesting();
    ASSERT_EQ(S_OK, StartProvider(kValuesMapping));
  }
  void TearDown() override {
    jixhostResetTesting();
    SerializerTest::TearDown();
  }

  // The element with the attribute set to the value (the read road writes
  // every mapped attribute, the clear ones empty).
  static std::string WithAttribute(std::string element, const std::string& name, const std::string& value) {
    const std::string start = " " + name + "=\"";
    const size_t at = element.find(start);
    if (at == std::string::npos) return element.insert(std::string("<user").size(), start + value + "\"");
    const size_t from = at + start.size();
    return element.replace(from, element.find('"', from) - from, value);
  }

  static std::string HexOf(const std::string& bytes) {
    return radHexText::HexForm(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  static std::string Digest(const std::string& text) {
    uint8_t digest[radKymValueFormats::kHashSize];
    radKymValueFormats::HashValue(text.data(), text.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
  }
};

TEST_F(TypedValuesTest, GivenValuesThatCannotBeStoredAreRefused) {
  const std::string kHex = "\nInvalid HexString!\n\n";
  const std::string kAddress = "\nInvalid Request, a value is not a valid address!\n\n";
  const std::string kNotHash = "\nInvalid Request, a hash must be given as the hex form of its 16 bytes!\n\n";
  const std::string hash16 = "00112233 44556677 8899aabb ccddeeff";
  const std::string hash16Bytes =
      Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff});
  std::string secret132;
  for (int i = 0; i < 132; ++i) secret132 += i % 4 == 0 && i != 0 ? " 5a" : "5a";
  // What item "a" holds afterwards: a refusal keeps the old item as it was,
  // a write stores exactly the bytes of the values given (the item's name is
  // not given, so the written item has none).
  const std::map<std::string, std::string> kOld = {{"Name", "old"}};
  const std::map<std::string, std::string> kNothing = {};
  struct Row {
    std::string attributes;
    int32_t status;
    std::string message;  // for a refusal
    std::map<std::string, std::string> stored;
  } rows[] = {
      {"secret='zz'", 403, kHex, kOld},
      {"secret='abc'", 403, kHex, kOld},
      {"secret='0a0b0c0x'", 403, kHex, kOld},
      {"hash='zz'", 403, kHex, kOld},
      {"hash='abc'", 403, kHex, kOld},
      {"password='g0'", 403, kHex, kOld},
      {"hash='00112233445566778899aabbccddeeff00'", 403, kNotHash, kOld},
      {"addr='10.9.9.9 abc'", 403, kAddress, kOld},
      {"addr=' 10.1.2.3'", 403, kAddress, kOld},
      {"addr='10.1.2'", 403, kAddress, kOld},
      {"addr6='12345::'", 403, kAddress, kOld},
      {"addr6='fe80::1::2'", 403, kAddress, kOld},
      {"prefix='2001:db8::/129'", 403, kAddress, kOld},
      {"prefix='2001:db8::1/32'", 403, kAddress, kOld},
      {"interface='1:2:3'", 403, kAddress, kOld},
      {"interface='1:2:3:4:5'", 403, kAddress, kOld},
      // The refused value is refused wherever it stands among good ones.
      {"name='x' addr='10.1.2.3' secret='zz' hash='" + hash16 + "'", 403, kHex, kOld},
      // Empty attributes still store nothing and refuse nothing.
      {"secret='' hash='' addr='' addr6='' prefix='' interface=''", 200, "", kNothing},
      {"secret='" + secret132 + "' hash='" + hash16 + "' addr='10.1.2.3' addr6='fe80::1' prefix='2001:db8::/32' "
       "interface='1:2:3:4'",
       200, "",
       {{"Secret", std::string(132, '\x5a')},
        {"Hash", hash16Bytes},
        {"Addr", Bytes({10, 1, 2, 3})},
        {"Addr6", Bytes({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"Prefix", Bytes({0, 32, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"Interface", Bytes({0, 1, 0, 2, 0, 3, 0, 4})}}},
      {"hash='" + hash16 + "' password='FFEEDDCC BBAA9988 77665544 33221100'", 200, "",
       {{"Hash", hash16Bytes},
        {"Password", Bytes({0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                            0x00})}}},
  };
  for (const char* url : {"/users/?mode=add", "/users/mode=replace&child=[@id='a']", "/users/?mode=merge_all"}) {
    for (const Row& row : rows) {
      const std::string what = std::string(url) + " " + row.attributes;
      jixlib_kymDelete("Users", "a", nullptr, nullptr);
      put("Users", "a", "Name", "old");
      const std::string element = std::string("<user id='a' ") + row.attributes + "/>";
      const bool bulk = std::string(url).find("merge") != std::string::npos;
      const jixhostOutcome outcome = host.Put(url, bulk ? "<users>" + element + "</users>" : element);
      ASSERT_EQ(S_OK, outcome.hr) << what;
      EXPECT_EQ(row.status, outcome.status) << what << outcome.message;
      if (row.status != 200) {
        // A merge names the record it refused after the record's own reason.
        EXPECT_EQ(row.message + (bulk ? "\nmerge_all into /users/: the record 'a' was refused; no record was stored\n\n" : ""),
                  outcome.message)
            << what;
      }
      EXPECT_FALSE(exists("Users", radKymSerializer::ScratchItemName)) << what;
      ASSERT_TRUE(exists("Users", "a")) << what;
      for (const char* name : {"Name", "Hash", "Addr", "Addr6", "Prefix", "Interface", "Secret", "Password"}) {
        const auto expected = row.stored.find(name);
        EXPECT_EQ(expected != row.stored.end() ? expected->second : "<missing>", property("Users", "a", name))
            << what << " " << name;
      }
    }
  }
}

TEST_F(TypedValuesTest, ANewClearSecretWinsOverTheStoredFormReadBack) {
  ASSERT_EQ(200, host.Put("/users/?mode=add", "<user id='a' name='n' newSecret='first' newPassword='first'/>").status);
  struct Row {
    const char* url;
    const char* secret;    // the new clear secret, or null
    const char* password;  // the new clear password, or null
    std::string storedSecret;
    std::string storedPassword;
  } rows[] = {
      {"/users/mode=replace&child=[@id='a']", "second", nullptr, "second", Digest("first")},
      {"/users/mode=replace&child=[@id='a']", nullptr, "second", "second", Digest("second")},
      {"/users/?mode=add", "third", "third", "third", Digest("third")},
      {"/users/?mode=merge_all", "fourth", nullptr, "fourth", Digest("third")},
      // Written back unchanged, the stored forms keep what they hold.
      {"/users/mode=replace&child=[@id='a']", nullptr, nullptr, "fourth", Digest("third")},
  };
  for (const Row& row : rows) {
    const std::string what = std::string(row.url) + " " + (row.secret ? row.secret : "-") + " " +
                             (row.password ? row.password : "-");
    // Read, change, write back.
    const std::string answer = Get("/users/[@id='a']");
    const size_t start = answer.find("<user ");
    ASSERT_NE(std::string::npos, start) << what << answer;
    std::string element = answer.substr(start);
    // Both stored forms are shown, so that what is tried is writing them back.
    ASSERT_EQ(HexOf(property("Users", "a", "Secret")), testSupport::ParsedAttribute(answer, "secret")) << what;
    ASSERT_EQ(HexOf(property("Users", "a", "Password")), testSupport::ParsedAttribute(answer, "password")) << what;
    if (row.secret != nullptr) element = WithAttribute(element, "newSecret", row.secret);
    if (row.password != nullptr) element = WithAttribute(element, "newPassword", row.password);
    const bool bulk = std::string(row.url).find("merge") != std::string::npos;
    const jixhostOutcome outcome = host.Put(row.url, bulk ? "<users>" + element + "</users>" : element);
    ASSERT_EQ(S_OK, outcome.hr) << what;
    EXPECT_EQ(200, outcome.status) << what << outcome.message;
    const std::string secret = property("Users", "a", "Secret");
    EXPECT_EQ(row.storedSecret,
              ScrambledValue::Unscramble(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()))
        << what;
    EXPECT_EQ(row.storedPassword, property("Users", "a", "Password")) << what;
  }
}

TEST_F(TypedValuesTest, AClearSecretWinsOverAStoredFormThatIsNoHex) {
  // The stored form is not looked at once a new clear one is given.
  const jixhostOutcome outcome = host.Put("/users/?mode=add", "<user id='a' secret='zz' newSecret='clear'/>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  const std::string secret = property("Users", "a", "Secret");
  EXPECT_EQ("clear", ScrambledValue::Unscramble(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()));
}

// The host reads a stored prefix without its first byte, which the layout
// reserves and a write stores as 0. Each value of that byte: 0 is shown and
// written back as stored; any other leaves the item out of a single read
// and of the listing, naming the cause, rather than show a prefix that a
// write-back would store with another byte.
TEST_F(TypedValuesTest, AStoredPrefixIsShownOnlyWithTheReservedByteAWriteStores) {
  const std::string prefix = Bytes({0, 48, 0x20, 0x01, 0x0d, 0xb8, 0x00, 0x2a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string cause = "Item could not be read whole: its value prefix has a reserved byte that is not 0";
  put("Users", "b", "Name", "beside");
  for (int reserved = 0; reserved < 256; ++reserved) {
    const std::string what = "reserved byte " + std::to_string(reserved);
    std::string stored = prefix;
    stored[0] = static_cast<char>(reserved);
    jixlib_kymDelete("Users", "a", nullptr, nullptr);
    put("Users", "a", "Prefix", stored);
    for (const char* url : {"/users/[@id='a']", "/users/"}) {
      const jixhostOutcome read = host.Get(url);
      ASSERT_EQ(S_OK, read.hr) << what << url;
      if (reserved == 0) {
        EXPECT_NE(std::string::npos, read.body.find("<user id=\"a\" addr=\"\" addr6=\"\" hash=\"\" interface=\"\" name=\"\" "
                                                    "password=\"\" newPassword=\"\" prefix=\"2001:db8:2a::/48\""))
            << what << url << read.body;
        EXPECT_EQ("", read.readFailures) << what << url;
      } else {
        EXPECT_EQ(std::string::npos, read.body.find("<user id=\"a\"")) << what << url << read.body;
        EXPECT_NE(std::string::npos, read.readFailures.find(cause)) << what << url << read.readFailures;
      }
    }
    EXPECT_NE(std::string::npos, Get("/users/").find("<user id=\"b\"")) << what;
  }
  // The prefix shown is written back as it was stored.
  jixlib_kymDelete("Users", "a", nullptr, nullptr);
  put("Users", "a", "Prefix", prefix);
  const std::string answer = Get("/users/[@id='a']");
  const size_t start = answer.find("<user ");
  ASSERT_NE(std::string::npos, start) << answer;
  const jixhostOutcome written = host.Put("/users/mode=replace&child=[@id='a']", answer.substr(start));
  EXPECT_EQ(200, written.status) << written.message;
  EXPECT_EQ(prefix, property("Users", "a", "Prefix"));
}

}  // namespace
