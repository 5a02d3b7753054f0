// The user provider: password records (hash or scrambled copy) and the
// profile record written from an item's attributes and shown again on read,
// refusals that store nothing, and the host's refusal of a store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ScrambledValue.h"
#include "common/radHexText.h"
#include "kym/CRadKymUserProvider.h"
#include "kymItemFixture.h"
#include "serializer/radKymValueFormats.h"
#include "testSupport/testXml.h"

namespace {

// Every read body begins with this declaration; a single read that yields no user is this text
// alone, as the whole-value test checks.
const std::string kDecl = "<?xml version = \"1.0\"?>";

// The clear, hashed and encrypted password attributes all map to the one --Password property, so
// one item holds a single password record. The check and reply lists are mapped as elements, not
// attributes.
const char kUserMapping[] =
    "<config><mapping xml_name_inner='user' xml_name_outer='users'>"
    "<selectors><s kym_name='Users'/></selectors>"
    "<property_map kym_name='Full-Name' kym_type='string' xml_name='fullName'/>"
    "<property_map kym_name='--Password' kym_type='' xml_name='cleartextPassword'/>"
    "<property_map kym_name='--Password' kym_type='' xml_name='hashedPassword'/>"
    "<property_map kym_name='--Password' kym_type='' xml_name='encryptedPassword'/>"
    "<property_map kym_name='--Store-Hash' kym_type='' xml_name='storeHashOfPassword'/>"
    "<property_map kym_name='--Profile' kym_type='' xml_name='authenticationProfile'/>"
    "<property_map kym_name='check_list' kym_type='check_list' xml_name='checkItems' is_attribute='false'/>"
    "<property_map kym_name='reply_list' kym_type='reply_list' xml_name='replyItems' is_attribute='false'/>"
    "</mapping></config>";

// Callers pass byte values from 0 to 255; each int becomes one char of the returned string.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text.push_back(static_cast<char>(byte));
  return text;
}

// A one-value record as the provider stores it.
std::string Record(int type, int length, int flags, const std::string& value) {
  // The header is 10 bytes: a 4-byte count of 1, the type and the length each as two little-endian
  // bytes, a flags byte and a zero. For example, Record(5, 16, 0x11, digest) is 10 + 16 = 26
  // bytes, the size the whole-value test quotes for a hash record.
  return Bytes({1, 0, 0, 0, type & 0xff, type >> 8, length & 0xff, length >> 8, flags, 0}) + value;
}

// Returns the kHashSize raw digest bytes, not text; HexForm turns them into the spaced hex that
// reads show.
std::string Md5(const std::string& text) {
  uint8_t digest[radKymValueFormats::kHashSize];
  radKymValueFormats::HashValue(text.data(), text.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string HexForm(const std::string& bytes) {
  return radHexText::HexForm(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

using testSupport::ParsedAttribute;

class UserProviderTest : public KymItemProviderTest<CRadKymUserProvider> {
 protected:
  void SetUp() override {
    KymItemProviderTest::SetUp();
    // Every test in this fixture begins with the provider already started under kUserMapping at
    // /users/.
    ASSERT_EQ(S_OK, Start(kUserMapping, "/users/"));
  }
  // Returns the raw stored bytes of --Password, so tests compare it with Record(...) rather than
  // with XML.
  std::string Password(const char* user) { return property("Users", user, "--Password"); }
};

TEST_F(UserProviderTest, PasswordWritesStoreTheRecordThatTheReadShowsAgain) {
  // The hex of the ScrambledValue object's own bytes, in the form an encryptedPassword attribute
  // takes on a write.
  const std::string scrambledHex = [] {
    const ScrambledValue value = ScrambledValue::Scramble("pw", 2);
    return HexForm(std::string(reinterpret_cast<const char*>(&value), sizeof value));
  }();
  // When a row gives two password forms, the expectations show which one is stored: clear text
  // wins over a hash, with &amp; decoded before hashing, and a hash wins over a scrambled copy,
  // which also turns storeHash to true.
  struct Row {
    const char* name;
    std::string attributes;
    std::string hashed;     // shown on read, "(none)" when absent
    std::string encrypted;  // likewise; "*" for any 296 characters
    std::string storeHash;
  } rows[] = {
      {"hash of a clear text", "cleartextPassword='pw' storeHashOfPassword='true'", HexForm(Md5("pw")), "(none)",
       "true"},
      {"scrambled clear text", "cleartextPassword='pw' storeHashOfPassword='false'", "(none)", "*", "false"},
      // The switch is read as every boolean of a request is.
      {"hash asked for by YES", "cleartextPassword='pw' storeHashOfPassword='YES'", HexForm(Md5("pw")), "(none)",
       "true"},
      {"hash asked for by 1", "cleartextPassword='pw' storeHashOfPassword=' 1'", HexForm(Md5("pw")), "(none)", "true"},
      {"scrambled copy asked for by Off", "cleartextPassword='pw' storeHashOfPassword='Off'", "(none)", "*", "false"},
      {"scrambled copy asked for by 0", "cleartextPassword='pw' storeHashOfPassword='0'", "(none)", "*", "false"},
      {"clear text before a hash", "cleartextPassword='a&amp;b' hashedPassword='00112233' storeHashOfPassword='true'",
       HexForm(Md5("a&b")), "(none)", "true"},
      {"hash before a scrambled copy",
       "hashedPassword='0011 2233 44556677 8899AABB ccddeeff' encryptedPassword='" + scrambledHex + "'",
       "00112233 44556677 8899aabb ccddeeff", "(none)", "true"},
      {"scrambled copy as given", "encryptedPassword='" + scrambledHex + "'", "(none)", scrambledHex, "false"},
      {"no password", "", "(none)", "", "false"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row writes the same id 'u', and the checks expect only that row's password forms on
    // the read.
    const jixhostOutcome outcome = host.Put("/users/?mode=add", "<user id='u' " + row.attributes + "/>");
    ASSERT_EQ(200, outcome.status) << outcome.message;
    const std::string read = Get("/users/[@id='u']");
    EXPECT_EQ(row.hashed, ParsedAttribute(read, "hashedPassword"));
    // Only the length is checked: 132 bytes shown in groups of four bytes give 33 × 8 hex digits
    // plus 32 spaces, which is 296.
    if (std::string(row.encrypted) == "*") {
      EXPECT_EQ(296u, ParsedAttribute(read, "encryptedPassword").size());
    } else {
      EXPECT_EQ(row.encrypted, ParsedAttribute(read, "encryptedPassword"));
    }
    EXPECT_EQ(row.storeHash, ParsedAttribute(read, "storeHashOfPassword"));
    // A clear password is never shown back on any row.
    EXPECT_EQ("(none)", ParsedAttribute(read, "cleartextPassword"));
  }
}

TEST_F(UserProviderTest, StoredRecordsHaveTheirLayout) {
  ASSERT_EQ(200, host.Put("/users/?mode=add", "<user id='h' cleartextPassword='pw' storeHashOfPassword='true'/>")
                     .status);
  // A hash record is type 5, length 16 and flags 0x11, that is 26 bytes in all.
  EXPECT_EQ(Record(5, 16, 0x11, Md5("pw")), Password("h"));

  ASSERT_EQ(200, host.Put("/users/?mode=add", "<user id='s' cleartextPassword='pw' storeHashOfPassword='false'/>")
                     .status);
  const std::string scrambled = Password("s");
  // 142 is the 10-byte header plus 132 bytes, although the length field says 128; the unscramble
  // below reads those 132 bytes from offset 10.
  ASSERT_EQ(142u, scrambled.size());
  EXPECT_EQ(Record(6, 128, 0x11, ""), scrambled.substr(0, 10));
  EXPECT_EQ("pw", ScrambledValue::Unscramble(reinterpret_cast<const uint8_t*>(scrambled.data()) + 10, 132));

  // Written back unchanged from the read, the same record is stored again.
  const std::string shown = ParsedAttribute(Get("/users/[@id='s']"), "encryptedPassword");
  // A read of this scrambled record, written back unchanged, round-trips to the very same bytes.
  ASSERT_EQ(200, host.Put("/users/?mode=add", "<user id='s' encryptedPassword='" + shown + "'/>").status);
  EXPECT_EQ(scrambled, Password("s"));

  // 128 bytes fill the text area without a terminating zero.
  const std::string full(128, 'x');
  ASSERT_EQ(200, host.Put("/users/?mode=add",
                          "<user id='f' cleartextPassword='" + full + "' storeHashOfPassword='false'/>")
                     .status);
  // A 128-character password, the most the length field allows, unscrambles to all 128 characters.
  EXPECT_EQ(full, ScrambledValue::Unscramble(reinterpret_cast<const uint8_t*>(Password("f").data()) + 10, 132));

  ASSERT_EQ(200, host.Put("/users/?mode=add", "<user id='e'/>").status);
  // A user written with no password still gets a type 6 record, with length 0.
  EXPECT_EQ(Record(6, 0, 0x11, ""), Password("e"));

  ASSERT_EQ(200, host.Put("/users/?mode=add", "<user id='p' authenticationProfile='dial-in'/>").status);
  // The profile record is type 0 with flags 0x01; its length of 8 is the 7 characters plus the
  // NUL.
  EXPECT_EQ(Record(0, 8, 0x01, std::string("dial-in", 8)), property("Users", "p", "--Profile"));
  EXPECT_EQ("dial-in", ParsedAttribute(Get("/users/[@id='p']"), "authenticationProfile"));
  ASSERT_EQ(200, host.Put("/users/?mode=add", "<user id='p' authenticationProfile=''/>").status);
  // An empty profile removes the property, but the read still shows the attribute, empty.
  EXPECT_EQ("<missing>", property("Users", "p", "--Profile"));
  EXPECT_EQ("", ParsedAttribute(Get("/users/[@id='p']"), "authenticationProfile"));
}

TEST_F(UserProviderTest, PasswordThatCannotBeStoredAsAskedIsRefusedAndTheOldOneKept) {
  // Each row asks for a store that cannot be made as given. 129 bytes is one more than a scrambled
  // copy holds. 1014 hex digits overflow the hex area. 266 and 262 digits are 133 and 131 bytes,
  // against the 132 a scrambled copy needs. 30 and 34 digits are 15 and 17 bytes, against a
  // 16-byte hash. The replace, merge_all and replace_all rows are refused as well.
  struct Row {
    const char* name;
    std::string url;
    std::string body;
  } rows[] = {
      {"scrambled copy longer than 128 bytes", "/users/?mode=add",
       "<user id='u' cleartextPassword='" + std::string(129, 'x') + "' storeHashOfPassword='false'/>"},
      {"hash that is no hex", "/users/?mode=add", "<user id='u' hashedPassword='zz'/>"},
      {"scrambled copy that is no hex", "/users/?mode=add", "<user id='u' encryptedPassword='0g'/>"},
      {"hash longer than the hex area", "/users/?mode=add", "<user id='u' hashedPassword='" + std::string(1014, 'a') + "'/>"},
      {"scrambled copy longer than its 132 bytes", "/users/?mode=add",
       "<user id='u' encryptedPassword='" + std::string(266, 'a') + "'/>"},
      // Hex that is not the whole stored form of its kind.
      {"hash of one byte", "/users/?mode=add", "<user id='u' hashedPassword='aa'/>"},
      {"hash of 15 bytes", "/users/?mode=add", "<user id='u' hashedPassword='" + std::string(30, 'a') + "'/>"},
      {"hash of 17 bytes", "/users/?mode=add", "<user id='u' hashedPassword='" + std::string(34, 'a') + "'/>"},
      {"scrambled copy of one byte", "/users/?mode=add", "<user id='u' encryptedPassword='01'/>"},
      {"scrambled copy of 131 bytes", "/users/?mode=add",
       "<user id='u' encryptedPassword='" + std::string(262, 'a') + "'/>"},
      {"replace", "/users/mode=replace&child=[@id='u']",
       "<user id='u' cleartextPassword='" + std::string(129, 'x') + "' storeHashOfPassword='0'/>"},
      {"replace under a new id", "/users/mode=replace&child=[@id='u']", "<user id='v' hashedPassword='x'/>"},
      {"merge_all", "/users/?mode=merge_all", "<users><user id='u' hashedPassword='x'/></users>"},
      {"replace_all", "/users/?mode=replace_all", "<users><user id='u' hashedPassword='x'/></users>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The user is written afresh before each row, so every row checks against the same stored hash
    // of "old" and full name "Old".
    ASSERT_EQ(200, host.Put("/users/?mode=add",
                            "<user id='u' fullName='Old' cleartextPassword='old' storeHashOfPassword='true'/>")
                       .status);
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    // These are refusals, 403, and the audit names the Add/Modify operation. A fault of the
    // request gives 400, and a failed store gives 500.
    EXPECT_EQ(403, outcome.status);
    EXPECT_NE(std::string::npos, outcome.audit.find("Add/Modify")) << outcome.audit;
    EXPECT_EQ(Record(5, 16, 0x11, Md5("old")), Password("u"));
    EXPECT_EQ("Old", property("Users", "u", "Full-Name"));
    // No item is left behind under the new id 'v' from the replace row.
    EXPECT_FALSE(exists("Users", "v"));
    // The provider's scratch item must not outlive a refused write.
    EXPECT_FALSE(exists("Users", CRadKymUserProvider::ScratchItemName));
  }
}

// Beside a clear password, a storeHashOfPassword that names no boolean
// (or none at all) leaves unsaid how the password is stored: the item is
// refused as the caller's fault, on every road, and nothing is stored.
TEST_F(UserProviderTest, StoreHashOfPasswordThatNamesNoBooleanIsRefused) {
  struct Row {
    std::string url;
    // A leading space (' 1') is accepted in the password test, while a trailing one ('true ') is
    // refused here.
    std::string switchText;  // "(none)": the attribute is left out
  } rows[] = {
      {"/users/?mode=add", "maybe"},
      {"/users/?mode=add", ""},
      {"/users/?mode=add", "(none)"},
      {"/users/?mode=add", "true "},
      {"/users/?mode=add", "2x"},
      {"/users/mode=replace&child=[@id='u']", "yes please"},
      {"/users/?mode=merge_all", "t"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url + " " + row.switchText);
    ASSERT_EQ(200, host.Put("/users/?mode=add",
                            "<user id='u' fullName='Old' cleartextPassword='old' storeHashOfPassword='true'/>")
                       .status);
    // "(none)" drops the attribute altogether, which must be refused the same way as an empty
    // value.
    const std::string attribute = row.switchText == "(none)" ? "" : " storeHashOfPassword='" + row.switchText + "'";
    std::string body = "<user id='u' fullName='New' cleartextPassword='new'" + attribute + "/>";
    // merge_all takes the outer users element, so the user element is wrapped.
    if (row.url.find("merge_all") != std::string::npos) body = "<users>" + body + "</users>";
    const jixhostOutcome outcome = host.Put(row.url, body);
    EXPECT_EQ(400, outcome.status);
    // The message quotes the value as given; a missing attribute is quoted as empty.
    const std::string shown = row.switchText == "(none)" ? "" : row.switchText;
    EXPECT_NE(std::string::npos,
              outcome.message.find("Invalid Request, the value '" + shown +
                                   "' of 'storeHashOfPassword' is not true or false: nothing is stored!"))
        << outcome.message;
    // The old hash record and full name remain, so even fullName='New' was not stored.
    EXPECT_EQ(Record(5, 16, 0x11, Md5("old")), Password("u"));
    EXPECT_EQ("Old", property("Users", "u", "Full-Name"));
    EXPECT_FALSE(exists("Users", CRadKymUserProvider::ScratchItemName));
  }
}

TEST_F(UserProviderTest, ProfileTooLongForItsRecordIsRefused) {
  // A user's lists are read back through the item's one blob view, so the
  // longest profile that is stored is the one whose user still fits that
  // view with the record's and the view's own bytes.
  struct Row {
    // The lengths step down from one over the record limit to the longest accepted. 65525
    // characters plus the NUL plus the 10-byte header make 65536. At 65484 the record fits, but
    // the user does not fit the blob view; 65483 is accepted.
    size_t length;
    int32_t status;
    std::string message;
  } rows[] = {
      {65535 - 10, 403, ""},  // with its NUL one byte too many for its record
      {65535 - 11, 403, "the item 'u' is too large to be read back whole"},
      {65484, 403, "the item 'u' is too large to be read back whole"},
      {65483, 200, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    const std::string name(row.length, 'p');
    const jixhostOutcome outcome = host.Put("/users/?mode=add", "<user id='u' authenticationProfile='" + name + "'/>");
    EXPECT_EQ(row.status, outcome.status);
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
    if (row.status != 200) {
      // A refused profile leaves no user at all, not a user without a profile.
      EXPECT_FALSE(exists("Users", "u"));
      continue;
    }
    // EXPECT_TRUE is used in place of EXPECT_EQ, so a failure does not print both strings of some
    // 65 thousand characters.
    EXPECT_TRUE(name == ParsedAttribute(Get("/users/[@id='u']"), "authenticationProfile"));
  }
}

TEST_F(UserProviderTest, HostRefusingAStoreFailsTheWholeWrite) {
  ASSERT_EQ(200, host.Put("/users/?mode=add",
                          "<user id='u' fullName='Old' cleartextPassword='old' storeHashOfPassword='true'/>")
                     .status);
  struct Row {
    const char* name;
    jixhostCall call;
    // Which matching call fails is chosen by this count, as the row comments show: with 1 the
    // password record is the first raw store to fail, and with 2 the profile record.
    uint32_t skip;
  } rows[] = {
      // Full-Name is the only typed property; the password record is the
      // next store, the profile record the one after.
      {"password record", jixhostCall::kymSetPropertyRaw, 1},
      {"profile record", jixhostCall::kymSetPropertyRaw, 2},
      {"hex conversion at the store", jixhostCall::attribValidateAndConvertHexString, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One call fails after the given number of matching calls; the write must then leave the
    // earlier user whole.
    jixhostFailCall(row.call, row.skip, 1);
    const jixhostOutcome outcome =
        host.Put("/users/?mode=add", "<user id='u' fullName='New' hashedPassword='00112233 44556677 8899aabb "
                                     "ccddeeff' authenticationProfile='x'/>");
    // A failed host call is a server fault, 500, unlike the 400 and 403 refusals of the other
    // tests.
    EXPECT_EQ(500, outcome.status);
    EXPECT_EQ(Record(5, 16, 0x11, Md5("old")), Password("u"));
    EXPECT_EQ("Old", property("Users", "u", "Full-Name"));
    EXPECT_FALSE(exists("Users", CRadKymUserProvider::ScratchItemName));
    // Reset before the next row, so that row's failure setting does not reach later rows or tests.
    jixhostResetTesting();
  }
}

TEST_F(UserProviderTest, ReadShowsOnlyWhatTheStoredRecordAndTheMarksAllow) {
  // A user with only Full-Name still reads with every mapped attribute: an empty profile and empty
  // password forms, storeHash false and empty list elements.
  Put("Users", "none", "Full-Name", "n");
  EXPECT_EQ(kDecl +
                "<user id=\"none\" fullName=\"n\" authenticationProfile=\"\" encryptedPassword=\"\" hashedPassword=\"\" "
                "storeHashOfPassword=\"false\">\r\n<checkItems>\r\n</checkItems>\r\n<replyItems>\r\n</replyItems>\r\n"
                "</user>\r\n",
            Get("/users/[@id='none']"));
  const std::string hash = Record(5, 16, 0x11, Md5("pw"));
  // Records are stored raw and read through brief views. A hash record shows nothing under
  // encryptedPassword. Profile bytes stop at the first NUL, so trailing NULs still read as "abc".
  // A zero-length profile shows no attribute.
  struct Row {
    const char* property;
    std::string stored;
    const char* url;
    const char* expected;  // the element of the user in the brief list
  } rows[] = {
      {"--Password", hash, "/users/brief=encryptedPassword", "<user id=\"u\">\r\n"},
      {"--Password", hash, "/users/brief=hashedPassword",
       "<user id=\"u\" hashedPassword=\"8fe4c114 51281c09 4a6578e6 ddbf5eed\">\r\n"},
      {"--Profile", Record(0, 4, 0x01, std::string("abc\0", 4)), "/users/brief=authenticationProfile",
       "<user id=\"u\" authenticationProfile=\"abc\">\r\n"},
      {"--Profile", Record(0, 6, 0x01, std::string("abc\0\0\0", 6)), "/users/brief=authenticationProfile",
       "<user id=\"u\" authenticationProfile=\"abc\">\r\n"},
      {"--Profile", Record(0, 0, 0x01, ""), "/users/brief=authenticationProfile", "<user id=\"u\">\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // Deleting the user first leaves only the row's one property on the item.
    jixlib_kymDelete("Users", "u", nullptr, nullptr);
    Put("Users", "u", row.property, row.stored);
    const std::string list = Get(row.url);
    EXPECT_NE(std::string::npos, list.find(row.expected)) << list;
  }
  // The raw form carries the same values as raw items.
  jixlib_kymDelete("Users", "u", nullptr, nullptr);
  Put("Users", "u", "--Password", hash);
  // The raw view shows the hash digest in the same hex form as the full read.
  const std::string raw = Get("/users/raw[@id='u']");
  EXPECT_NE(std::string::npos, raw.find(HexForm(Md5("pw")))) << raw;
}

// A record that a read would show only in part (and a write-back store cut)
// leaves its user out of single reads and lists with the cause; a read
// that leaves the record out shows the user.
TEST_F(UserProviderTest, ARecordThatIsNotOneWholeValueLeavesTheUserOut) {
  const std::string its = "Item could not be read whole: its ";
  const std::string hash = Record(5, 16, 0x11, Md5("pw"));
  // The byte counts in each message are the whole stored value: for example, Record(5, 8, ...) is
  // 10 + 8 = 18 bytes, and the hash record with one extra byte is 27.
  struct Row {
    const char* property;
    std::string stored;
    std::string comment;
  } rows[] = {
      {"--Password", Bytes({1, 0, 0, 0}), its + "--Password (4 bytes) runs past its stored bytes"},
      {"--Password", Bytes({1, 0, 5, 0}) + hash.substr(4), its + "--Password (26 bytes) has a reserved byte that is not 0"},
      {"--Password", Record(5, 16, 0x13, Md5("pw")), its + "--Password (26 bytes) has flags that its layout does not give"},
      {"--Password", Record(5, 8, 0x11, "abcdefgh"), its + "--Password (18 bytes) is not as many bytes as its type holds"},
      {"--Profile", Record(7, 3, 0x01, std::string("ab\0", 3)), its + "--Profile (13 bytes) has a type code that its layout does not give"},
      {"--Password", Record(5, 16, 0x11, "abc"), its + "--Password (13 bytes) runs past its stored bytes"},
      {"--Password", hash + "x", its + "--Password (27 bytes) holds bytes after its end"},
      {"--Password", Bytes({2, 0}) + hash.substr(2) + hash.substr(4),
       its + "--Password (48 bytes) does not hold exactly one value"},
      {"--Password", Record(3, 2, 0x11, "ab"), its + "--Password (12 bytes) has a type code that its layout does not give"},
      {"--Profile", Record(0, 3, 0x01, "abcdef"), its + "--Profile (16 bytes) holds bytes after its end"},
      {"--Profile", Record(0, 8, 0x01, std::string("abc\0def\0", 8)), its + "--Profile (18 bytes) holds bytes after a NUL"},
      {"--Profile", Bytes({2, 0}) + Record(0, 2, 1, std::string("a\0", 2)).substr(2) + Bytes({0, 0, 2, 0, 1, 0, 'b', 0}),
       its + "--Profile (20 bytes) does not hold exactly one value"},
  };
  // User 'a' is sound, so the list still has a user to show while 'u' is left out.
  Put("Users", "a", "Full-Name", "a");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    jixlib_kymDelete("Users", "u", nullptr, nullptr);
    Put("Users", "u", "Full-Name", "u");
    Put("Users", "u", row.property, row.stored);
    // The same failure record is expected from a single read and from a list read.
    const std::string record = "<Read success='0' type='Users' id='u' Comment='" + row.comment + "'/>";
    const jixhostOutcome one = host.Get("/users/[@id='u']");
    // The single read yields no user element, only the declaration.
    EXPECT_EQ(kDecl, one.body);
    EXPECT_NE(std::string::npos, one.readFailures.find(record)) << one.readFailures;
    const jixhostOutcome all = host.Get("/users/");
    EXPECT_EQ(std::string::npos, all.body.find("id=\"u\"")) << all.body;
    EXPECT_NE(std::string::npos, all.body.find("<user id=\"a\"")) << all.body;
    EXPECT_NE(std::string::npos, all.readFailures.find(record)) << all.readFailures;
    // A brief view of fullName does not read the password or profile record, so 'u' is shown there
    // and no failure is recorded.
    const jixhostOutcome brief = host.Get("/users/brief=fullName");
    EXPECT_NE(std::string::npos, brief.body.find("<user id=\"u\"")) << brief.body;
    EXPECT_EQ("", brief.readFailures);
  }
}

// A NUL that a reference puts into a password or profile text is refused:
// the stored record would keep bytes that no read shows.
TEST_F(UserProviderTest, ANulInAPasswordOrProfileIsRefused) {
  // The doubled escape leaves a character reference in the parsed text. Each body carries one NUL,
  // in a clear password stored either way, in a profile, or in a hash.
  const char* bodies[] = {
      "<user id='u' cleartextPassword='a&amp;#x00;b' storeHashOfPassword='true'/>",
      "<user id='u' cleartextPassword='a&amp;#x00;b' storeHashOfPassword='false'/>",
      "<user id='u' authenticationProfile='dial&amp;#x00;in'/>",
      "<user id='u' hashedPassword='00112233445566778899AABBccddeeff&amp;#x00;x'/>",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const jixhostOutcome outcome = host.Put("/users/?mode=add", body);
    EXPECT_EQ(400, outcome.status);
    EXPECT_NE(std::string::npos, outcome.message.find("holds a NUL character")) << outcome.message;
    // Refused before any store: neither the user nor the scratch item exists afterwards.
    EXPECT_FALSE(exists("Users", "u"));
    EXPECT_FALSE(exists("Users", CRadKymUserProvider::ScratchItemName));
  }
}

TEST_F(UserProviderTest, LogLinesCarryNoSecretAndNoRawControlCharacters) {
  // Provider error lines are turned on so that ErrorLines has the refusal's log to check.
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  // The id holds a newline reference and the switch names no boolean, so the write is refused with
  // 400 and logs the item.
  ASSERT_EQ(400, host.Put("/users/?mode=add",
                          "<user id='a&#10;forged' cleartextPassword='s3cret' storeHashOfPassword='maybe'/>")
                     .status);
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_FALSE(lines.empty());
  bool named = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(std::string::npos, line.find("s3cret")) << line;
    EXPECT_EQ(std::string::npos, line.find("a\nforged")) << line;
    // At least one line must name the item, with its newline written as the two characters \n.
    named = named || line.find("a\\nforged") != std::string::npos;
  }
  EXPECT_TRUE(named);
}

TEST_F(UserProviderTest, AttributeListsAndPasswordTravelTogether) {
  const std::string body =
      "<user id='u' cleartextPassword='pw' storeHashOfPassword='true' authenticationProfile='guests'>"
      "<checkItems><attribute name='Service-Type' type='int4' value='2'/></checkItems>"
      "<replyItems><attribute name='Session-Timeout' type='int4' value='3600'/>"
      "<attribute name='Reply-Message' type='string' value='hi'/>"
      "</replyItems></user>";
  // One write carries the password, the profile and both attribute lists together.
  ASSERT_EQ(200, host.Put("/users/?mode=add", body).status);
  const std::string read = Get("/users/[@id='u']");
  EXPECT_NE(std::string::npos, read.find("Service-Type")) << read;
  EXPECT_NE(std::string::npos, read.find("Session-Timeout")) << read;
  EXPECT_EQ(HexForm(Md5("pw")), ParsedAttribute(read, "hashedPassword"));
  EXPECT_EQ("guests", ParsedAttribute(read, "authenticationProfile"));
  // The password record is no check item of the list.
  EXPECT_EQ(std::string::npos, read.find("Password\" value")) << read;
}

TEST_F(UserProviderTest, LivenessIsAlwaysAnswered) {
  // The ping answer is the declaration plus <ok/>, with no item read.
  EXPECT_EQ(kDecl + "<ok/>", Get("/users/ping"));
}

}  // namespace
