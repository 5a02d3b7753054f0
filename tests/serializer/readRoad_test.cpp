// The read road of the configuration-database serializer, driven through
// the resource server: single reads, lists in XML and raw form, brief
// lists, blob items with their check lists, and the failure answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CRadJixResultObject.h"
#include "common/ScrambledValue.h"
#include "common/radAttributeXml.h"
#include "content/radKym_ostringstream.h"
#include "serializer/radKymValueFormats.h"
#include "serializerFixture.h"

namespace {

const std::string kDecl = "<?xml version = \"1.0\"?>";

class ReadRoadTest : public SerializerTest {
 protected:
  void Seed() {
    put("Users", "a", "Name", "alice&");
    put("Users", "a", "Count", Bytes({7, 0, 0, 0}));
    put("Users", "a", "Hash", Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    put("Users", "a", "Addr", Bytes({10, 0, 0, 1}));
    put("Users", "b", "Name", "bob");
    put("++Profiles", "a", "Name", "pa");
  }
};

TEST_F(ReadRoadTest, AnswersEachUrlForm) {
  ASSERT_EQ(S_OK, StartProvider());
  Seed();
  const std::string userB =
      "<user id=\"b\" kind=\"local\" addr=\"\" count=\"\" hash=\"\" name=\"bob\" secret=\"\">\r\n"
      "<checkItems>\r\n</checkItems>\r\n</user>\r\n";
  struct Row {
    const char* url;
    std::string expected;
  } rows[] = {
      {"/users/[@id='a']",
       kDecl +
           "<user id=\"a\" kind=\"local\" addr=\"10.0.0.1\" count=\"7\" hash=\"01020304 05060708\" "
           "name=\"alice&amp;\" secret=\"\">\r\n<checkItems>\r\n</checkItems>\r\n</user>\r\n"},
      {"/users/[@id='b']", kDecl + userB},
      {"/users/no_xmldirective[@id='b']", userB},
      {"/users/[@id='zz']", kDecl},
      {"/users/brief=name",
       kDecl + "<users>\r\n<user id=\"a\" name=\"alice&amp;\">\r\n</user>\r\n<user id=\"b\" name=\"bob\">\r\n</user>\r\n"
               "<user id=\"a\" name=\"pa\">\r\n</user>\r\n</users>\r\n"},
      {"/users/brief=name&brief=kind",
       kDecl + "<users>\r\n<user id=\"a\" kind=\"local\" name=\"alice&amp;\">\r\n</user>\r\n"
               "<user id=\"b\" kind=\"local\" name=\"bob\">\r\n</user>\r\n"
               "<user id=\"a\" kind=\"profile\" name=\"pa\">\r\n</user>\r\n</users>\r\n"},
      {"/users/brief", kDecl + "<users>\r\n<user id=\"a\">\r\n</user>\r\n<user id=\"b\">\r\n</user>\r\n"
                               "<user id=\"a\">\r\n</user>\r\n</users>\r\n"},
      {"/users/raw[@id='b']",
       Raw("b") + Raw("local") + Raw("") + Raw("") + Raw("") + Raw("bob") + Raw("")},
      {"/users/ping", kDecl + "<ok/>"},
      {"/users/[@name='a']", "(no answer)"},
      {"/users/raw/", "(no answer)"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.expected, Get(row.url)) << row.url;
}

// The items are listed in the byte order of their keys, whatever order the
// host enumerates them in.
TEST_F(ReadRoadTest, KeysEnumeratedOutOfOrderAreListedInByteOrder) {
  ASSERT_EQ(S_OK, StartProvider());
  Seed();
  put("Users", "c", "Name", "carol");
  put("Users", "B", "Name", "big bob");
  const char* const urls[] = {"/users/", "/users/raw", "/users/brief=name", "/users/raw/brief=name"};
  for (const char* url : urls) {
    jixhostSetEnumerateReversed(false);
    const std::string inOrder = Get(url);
    EXPECT_NE(std::string::npos, inOrder.find("carol")) << url;
    jixhostSetEnumerateReversed(true);
    EXPECT_EQ(inOrder, Get(url)) << url;
  }
  jixhostSetEnumerateReversed(false);
}

TEST_F(ReadRoadTest, ContentTypeFollowsTheForm) {
  ASSERT_EQ(S_OK, StartProvider());
  Seed();
  EXPECT_EQ("text/xml", host.Get("/users/").contentType);
  EXPECT_EQ("text/plain", host.Get("/users/raw").contentType);
}

TEST_F(ReadRoadTest, RawListHasHeaderCountingItsBody) {
  ASSERT_EQ(S_OK, StartProvider());
  Seed();
  const std::string body = Raw("a") + Raw("alice&") + Raw("b") + Raw("bob") + Raw("a") + Raw("pa");
  const std::string header = Raw("3") + Raw(std::to_string(body.size())) + Raw("users") + Raw("user") + Raw("2") +
                             Raw("id") + Raw("name");
  EXPECT_EQ(header + body, Get("/users/raw/brief=name"));
}

TEST_F(ReadRoadTest, EmptyDatabasesList) {
  ASSERT_EQ(S_OK, StartProvider());
  EXPECT_EQ(kDecl + "<users>\r\n</users>\r\n", Get("/users/"));
  EXPECT_EQ(Raw("0") + Raw("0") + Raw("users") + Raw("user") + Raw("8") + Raw("id") + Raw("kind") + Raw("addr") +
                Raw("count") + Raw("hash") + Raw("name") + Raw("secret") + Raw("note"),
            Get("/users/raw"));
}

TEST_F(ReadRoadTest, EncryptedPropertyReadsAsItsStoredBytesNeverInClear) {
  ASSERT_EQ(S_OK, StartProvider());
  const ScrambledValue scrambled = ScrambledValue::Scramble("pw", 2);
  const std::string stored(reinterpret_cast<const char*>(&scrambled), sizeof scrambled);
  put("Users", "s", "Secret", stored);
  put("Users", "z", "Secret", std::string(sizeof scrambled, '\0'));
  put("++Profiles", "s", "Secret", stored);
  const std::string hex = radKymValueFormats::HexForm(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
  ASSERT_EQ(264u + 32u, hex.size());
  // Both roads show the same form, the one the write road takes back.
  EXPECT_NE(std::string::npos, Get("/users/[@id='s']").find(" secret=\"" + hex + "\"")) << Get("/users/[@id='s']");
  EXPECT_EQ(std::string::npos, Get("/users/[@id='s']").find("\"pw\""));
  const std::string list = Get("/users/");
  EXPECT_EQ(2u, [&] {
    size_t count = 0;
    for (size_t at = list.find(hex); at != std::string::npos; at = list.find(hex, at + 1)) ++count;
    return count;
  }()) << list;
  EXPECT_NE(std::string::npos, Get("/users/[@id='z']").find(" secret=\"00000000 00000000"));

  // Written back as read, the stored secret is unchanged.
  const jixhostOutcome outcome =
      host.Put("/users/mode=replace&child=[@id='s']", "<user id='s' kind='local' secret='" + hex + "'/>");
  ASSERT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_EQ(stored, property("Users", "s", "Secret"));
}

// A stored list value of one string "ab" (with its NUL) as a check item.
std::string StoredCheckList(uint16_t count) {
  std::string list;
  auto put = [&list](uint16_t value) { list.append(reinterpret_cast<const char*>(&value), 2); };
  put(count);
  put(0);
  put(1);
  put(3);
  put(0x11);
  list.append("ab", 3);
  return list;
}

TEST_F(ReadRoadTest, BlobItemShowsItsCheckListAndEmptyColumns) {
  ASSERT_EQ(S_OK, StartProvider());
  put("++Profiles", "p", "User-Name", StoredCheckList(1));
  // A count beyond the stored values is malformed and renders nothing.
  put("++Profiles", "m", "User-Name", StoredCheckList(2));

  const std::string stored = StoredCheckList(1);
  std::vector<uint8_t> unpacked(8 + 3);
  unpacked[0] = 1;  // valueType
  unpacked[2] = 3;  // valueLength
  unpacked[4] = 0x11;
  std::memcpy(unpacked.data() + 8, "ab", 3);
  radKym_ostringstream<char> attribute;
  DICT_S* dictionary = jixlib_dictFindDict(jixhostMasterDictionaryName);
  ASSERT_TRUE(radProviderUtility::WriteAttributeXml(dictionary, "User-Name", unpacked.data(), 16, 0, attribute));

  const std::string columns = " kind=\"profile\" addr=\"\" count=\"\" hash=\"\" name=\"\" secret=\"\">\r\n";
  EXPECT_EQ(kDecl + "<user id=\"p\"" + columns + "<checkItems>\r\n" + attribute.str() + "</checkItems>\r\n</user>\r\n",
            Get("/users/[@id='p']"));
  EXPECT_EQ(kDecl + "<user id=\"m\"" + columns + "<checkItems>\r\n</checkItems>\r\n</user>\r\n",
            Get("/users/[@id='m']"));
}

TEST_F(ReadRoadTest, BlobEntriesRenderWithinTheirLength) {
  ASSERT_EQ(S_OK, StartProvider());
  put("++Profiles", "q", "Hash", Bytes({1, 2, 3, 4, 5}));
  put("++Profiles", "q", "Count", Bytes({9, 0}));  // too short for uint32
  put("++Profiles", "q", "Addr", Bytes({192, 168, 0, 1}));
  put("++Profiles", "q", "Name", std::string("x\0y", 3));
  EXPECT_EQ(kDecl + "<user id=\"q\" kind=\"profile\" addr=\"192.168.0.1\" count=\"\" hash=\"01020304 05\" "
                    "name=\"x\" secret=\"\">\r\n<checkItems>\r\n</checkItems>\r\n</user>\r\n",
            Get("/users/[@id='q']"));
}

TEST_F(ReadRoadTest, UnreadableBlobLeavesItemOut) {
  ASSERT_EQ(S_OK, StartProvider());
  put("++Profiles", "p", "Name", "pa");
  put("Users", "u", "Name", "u");
  jixhostFailCall(jixhostCall::kymEnumerateBlob);
  EXPECT_EQ(kDecl + "<users>\r\n<user id=\"u\" kind=\"local\">\r\n</user>\r\n</users>\r\n",
            Get("/users/brief=kind"));
}

TEST_F(ReadRoadTest, KeyInTwoDatabasesListsUnderEach) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "k", "Name", "u");
  put("++Profiles", "k", "Name", "p");
  EXPECT_EQ(kDecl + "<users>\r\n<user id=\"k\" kind=\"local\" name=\"u\">\r\n</user>\r\n"
                    "<user id=\"k\" kind=\"profile\" name=\"p\">\r\n</user>\r\n</users>\r\n",
            Get("/users/brief=name&brief=kind"));
  EXPECT_EQ(kDecl + "<user id=\"k\" kind=\"local\" name=\"u\">\r\n</user>\r\n",
            Get("/users/[@id='k']/brief=name&brief=kind"));
}

TEST_F(ReadRoadTest, NullOutPointersAreRefused) {
  ASSERT_EQ(S_OK, StartProvider());
  IUnknown* content = nullptr;
  BSTR second = nullptr;
  EXPECT_EQ(E_POINTER, provider->GetResource(nullptr, nullptr, &second));
  EXPECT_EQ(E_POINTER, provider->GetResource(nullptr, &content, nullptr));
}

TEST_F(ReadRoadTest, ATextLongerThanTheWriteTakesBackIsShownInPartAndSaidSo) {
  ASSERT_EQ(S_OK, StartProvider());
  const std::string kInPart = "Comment='Item is shown without part of what it holds'";
  const std::string cut = std::string(507, 'n') + "\xC3\xA9";  // 509 bytes, the last two one character
  struct Row {
    std::string stored;
    std::string shown;
    bool inPart;
  } rows[] = {
      {std::string(509, 'n'), std::string(509, 'n'), false},
      {std::string(509, 'n') + std::string(1, '\0'), std::string(509, 'n'), false},
      {std::string(510, 'n'), std::string(509, 'n'), true},
      {std::string(600, 'n'), std::string(509, 'n'), true},
      // Not cut inside a character.
      {std::string(508, 'n') + "\xC3\xA9" + "x", std::string(508, 'n'), true},
      {cut + "x", cut, true},
  };
  for (const Row& row : rows) {
    jixlib_kymDelete("Users", "a", nullptr, nullptr);
    put("Users", "a", "Name", row.stored);
    weltUnicodeString url;
    url = "/users/[@id='a']/brief=name";
    weltPtr<IUnknown> content;
    BSTR second = nullptr;
    ASSERT_EQ(S_OK, provider->GetResource(url.m_str, &content, &second)) << row.stored.size();
    const std::string body = Get("/users/[@id='a']/brief=name");
    EXPECT_NE(std::string::npos, body.find(" name=\"" + row.shown + "\"")) << row.stored.size();
    std::string record;
    EXPECT_EQ(!row.inPart, ReadAnswerIsWhole(content, &record)) << row.stored.size();
    if (row.inPart) {
      EXPECT_NE(std::string::npos, record.find(kInPart)) << record;
    }
  }
}

}  // namespace
