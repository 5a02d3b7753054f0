// The read road of the configuration-database serializer, driven through
// the resource server: single reads, lists in XML and raw form, brief
// lists, blob items with their check lists, and the failure answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CRadJixResultObject.h"
#include "common/ScrambledValue.h"
#include "common/radAttributeXml.h"
#include "common/radHexText.h"
#include "content/radKym_ostringstream.h"
#include "host/jixlibTesting.h"
#include "serializer/radKymValueFormats.h"
#include "strings/zepBuffer.h"
#include "serializerFixture.h"

namespace {

// The declaration that opens every XML answer. An answer that is only this text means the single
// read produced no item.
const std::string kDecl = "<?xml version = \"1.0\"?>";

class ReadRoadTest : public SerializerTest {
 protected:
  // The answer's bytes and the read records of its audit log, one a line.
  struct Answer {
    std::string body;
    std::string records;
  };
  // Calls GetResource directly rather than through the host, so that the content's audit log can
  // be reached as well as its bytes.
  Answer Read(const std::string& url) {
    Answer answer;
    // The provider is handed what follows its prefix, as the resource
    // server hands it.
    const std::string prefix = "/users/";
    // The "/users/" prefix is cut off when present; any other URL is passed whole.
    const std::string tail = url.compare(0, prefix.size(), prefix) == 0 ? url.substr(prefix.size()) : url;
    weltUnicodeString wide;
    wide = tail.c_str();
    weltPtr<IUnknown> content;
    BSTR second = nullptr;
    EXPECT_EQ(S_OK, provider->GetResource(wide.m_str, &content, &second)) << url;
    weltPtr<IZepMediaContent> media;
    // A missing content or a content without the media interface returns an empty Answer. This is
    // how a read that has no content shows up here.
    if (!content || FAILED(content->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&media))))
      return answer;
    int32_t length = 0;
    media->GetContentLength(&length);
    // The body is sized from the reported length before the copy, and a length of zero skips
    // GetContent.
    answer.body.resize(static_cast<size_t>(length));
    if (length > 0) media->GetContent(reinterpret_cast<uint8_t*>(&answer.body[0]), length);
    weltPtr<IZepAuditLog> audit;
    // A content without an audit log leaves records empty.
    if (FAILED(content->QueryInterface(weltUuidOf<IZepAuditLog>(), reinterpret_cast<void**>(&audit))) || !audit)
      return answer;
    weltUnicodeString rendered;
    audit->Render(INT32_MAX, &rendered.m_str);
    zepBuffer<char> text(rendered.m_str);
    // A null rendering is taken as empty text.
    const std::string all(text.Data() != nullptr ? text.Data() : "", text.Length());
    // Each "<Read " element is cut through its closing "/>" and put on its own line. Records of
    // any other kind are dropped.
    for (size_t at = all.find("<Read "); at != std::string::npos; at = all.find("<Read ", at + 1))
      answer.records += all.substr(at, all.find("/>", at) + 2 - at) + "\n";
    return answer;
  }

  // Item "a" in Users holds all four properties and "b" holds only Name. "++Profiles" holds
  // another "a", so one key lives in two databases.
  void Seed() {
    put("Users", "a", "Name", "alice&");
    put("Users", "a", "Count", Bytes({7, 0, 0, 0}));
    put("Users", "a", "Hash", Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    put("Users", "a", "Addr", Bytes({10, 0, 0, 1}));
    put("Users", "b", "Name", "bob");
    put("++Profiles", "a", "Name", "pa");
  }
};

TEST_F(ReadRoadTest, AnswersEachUrlForm) {
  ASSERT_EQ(S_OK, StartProvider());
  Seed();
  // Properties that are not stored still render as empty attributes, and a property item has an
  // empty checkItems element.
  const std::string userB =
      "<user id=\"b\" kind=\"local\" addr=\"\" count=\"\" hash=\"\" name=\"bob\" secret=\"\">\r\n"
      "<checkItems>\r\n</checkItems>\r\n</user>\r\n";
  struct Row {
    const char* url;
    std::string expected;
  } rows[] = {
      {"/users/[@id='a']",
       kDecl +
           "<user id=\"a\" kind=\"local\" addr=\"10.0.0.1\" count=\"7\" "
           "hash=\"01020304 05060708 090a0b0c 0d0e0f10\" "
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
  // A malformed path gives the fixture's "(no answer)" text. An unknown id like "zz" instead gives
  // the declaration alone.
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
  // The raw form is plain text while the XML forms are text/xml.
  EXPECT_EQ("text/plain", host.Get("/users/raw").contentType);
}

TEST_F(ReadRoadTest, RawListHasHeaderCountingItsBody) {
  ASSERT_EQ(S_OK, StartProvider());
  Seed();
  // In the brief=name raw list each item gives its id and then its name, with the Users items
  // ahead of the ++Profiles item.
  const std::string body = Raw("a") + Raw("alice&") + Raw("b") + Raw("bob") + Raw("a") + Raw("pa");
  // The second header field is the body's byte count, taken from body.size(). The column count "2"
  // matches the two column names that follow.
  const std::string header = Raw("3") + Raw(std::to_string(body.size())) + Raw("users") + Raw("user") + Raw("2") +
                             Raw("id") + Raw("name");
  EXPECT_EQ(header + body, Get("/users/raw/brief=name"));
}

TEST_F(ReadRoadTest, EmptyDatabasesList) {
  ASSERT_EQ(S_OK, StartProvider());
  EXPECT_EQ(kDecl + "<users>\r\n</users>\r\n", Get("/users/"));
  // With no items the first two fields are "0", where the seeded list showed "3" for three items.
  // The column count "8" lists every column, kind included.
  EXPECT_EQ(Raw("0") + Raw("0") + Raw("users") + Raw("user") + Raw("8") + Raw("id") + Raw("kind") + Raw("addr") +
                Raw("count") + Raw("hash") + Raw("name") + Raw("secret") + Raw("note"),
            Get("/users/raw"));
}

TEST_F(ReadRoadTest, EncryptedPropertyReadsAsItsStoredBytesNeverInClear) {
  ASSERT_EQ(S_OK, StartProvider());
  const ScrambledValue scrambled = ScrambledValue::Scramble("pw", 2);
  // The stored secret is the raw bytes of the ScrambledValue object, written as they are.
  const std::string stored(reinterpret_cast<const char*>(&scrambled), sizeof scrambled);
  put("Users", "s", "Secret", stored);
  put("Users", "z", "Secret", std::string(sizeof scrambled, '\0'));
  put("++Profiles", "s", "Secret", stored);
  const std::string hex = radHexText::HexForm(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
  // The hex form includes its group separators. Pinning its length makes a change in grouping or
  // value size fail here before the searches below.
  ASSERT_EQ(264u + 32u, hex.size());
  // Both roads show the same form, the one the write road takes back.
  EXPECT_NE(std::string::npos, Get("/users/[@id='s']").find(" secret=\"" + hex + "\"")) << Get("/users/[@id='s']");
  EXPECT_EQ(std::string::npos, Get("/users/[@id='s']").find("\"pw\""));
  const std::string list = Get("/users/");
  // The list must show the hex exactly twice: once for the Users "s" and once for the ++Profiles
  // "s". Item "z" stores different bytes, so it does not match.
  EXPECT_EQ(2u, [&] {
    size_t count = 0;
    for (size_t at = list.find(hex); at != std::string::npos; at = list.find(hex, at + 1)) ++count;
    return count;
  }()) << list;
  // The hex is grouped in eight digits, the same way the hash column is shown.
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
  // Each field is appended as two bytes in host byte order.
  auto put = [&list](uint16_t value) { list.append(reinterpret_cast<const char*>(&value), 2); };
  put(count);
  // Compared with CheckListOf, the field after the count is zero and the next one is the value
  // type, here 0. It is followed by length 3, flags 0x11 and "ab" with its NUL.
  put(0);
  put(0);
  put(3);
  put(0x11);
  list.append("ab", 3);
  return list;
}

TEST_F(ReadRoadTest, BlobItemShowsItsCheckListAndEmptyColumns) {
  ASSERT_EQ(S_OK, StartProvider());
  put("++Profiles", "p", "User-Name", StoredCheckList(1));

  const std::string stored = StoredCheckList(1);
  // The unpacked check value has its fields in an 8-byte header (type at 0, length at 2, flags at
  // 4), with the value bytes starting at offset 8.
  std::vector<uint8_t> unpacked(8 + 3);
  unpacked[0] = 0;  // valueType: string
  unpacked[2] = 3;  // valueLength
  unpacked[4] = 0x11;
  std::memcpy(unpacked.data() + 8, "ab", 3);
  radKym_ostringstream<char> attribute;
  DICT_S* dictionary = jixlib_dictFindDict(jixhostMasterDictionaryName);
  // The expected check-item XML comes from the library's own writer, so this test pins only where
  // that text is placed.
  ASSERT_TRUE(radProviderUtility::WriteAttributeXml(dictionary, "User-Name", unpacked.data(), 16, 0, attribute));

  // A blob item still shows every property column, empty, with kind 'profile'.
  const std::string columns = " kind=\"profile\" addr=\"\" count=\"\" hash=\"\" name=\"\" secret=\"\">\r\n";
  EXPECT_EQ(kDecl + "<user id=\"p\"" + columns + "<checkItems>\r\n" + attribute.str() + "</checkItems>\r\n</user>\r\n",
            Get("/users/[@id='p']"));
}

TEST_F(ReadRoadTest, BlobEntriesRenderWithinTheirLength) {
  ASSERT_EQ(S_OK, StartProvider());
  put("++Profiles", "q", "Hash", Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  put("++Profiles", "q", "Count", Bytes({9, 0, 0, 0}));
  put("++Profiles", "q", "Addr", Bytes({192, 168, 0, 1}));
  // A Name stored with a trailing NUL shows as "x": the trailing NUL is not part of the shown
  // value.
  put("++Profiles", "q", "Name", std::string("x\0", 2));
  EXPECT_EQ(kDecl + "<user id=\"q\" kind=\"profile\" addr=\"192.168.0.1\" count=\"9\" "
                    "hash=\"01020304 05060708 090a0b0c 0d0e0f10\" "
                    "name=\"x\" secret=\"\">\r\n<checkItems>\r\n</checkItems>\r\n</user>\r\n",
            Get("/users/[@id='q']"));
}

TEST_F(ReadRoadTest, UnreadableBlobLeavesItemOut) {
  ASSERT_EQ(S_OK, StartProvider());
  put("++Profiles", "p", "Name", "pa");
  put("Users", "u", "Name", "u");
  // With blob enumeration failing, the blob item "p" is dropped from the list while the property
  // item "u" is still listed.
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
  // A single read of a key held in both databases answers only with the Users item, kind 'local'.
  EXPECT_EQ(kDecl + "<user id=\"k\" kind=\"local\" name=\"u\">\r\n</user>\r\n",
            Get("/users/[@id='k']/brief=name&brief=kind"));
}

TEST_F(ReadRoadTest, NullOutPointersAreRefused) {
  ASSERT_EQ(S_OK, StartProvider());
  IUnknown* content = nullptr;
  BSTR second = nullptr;
  // Either null out pointer is refused before the URL is looked at.
  EXPECT_EQ(E_POINTER, provider->GetResource(nullptr, nullptr, &second));
  EXPECT_EQ(E_POINTER, provider->GetResource(nullptr, &content, nullptr));
}

// A value longer than a read of its type shows is never shown by its start:
// the item is left out with the cause, and shown by the reads that leave the
// value out.
TEST_F(ReadRoadTest, AValueLongerThanItsTypeReadsLeavesTheItemOut) {
  ASSERT_EQ(S_OK, StartProvider());
  // The trace of the rows is: 509 bytes are shown. 509 bytes plus a NUL (510 stored) are shown as
  // 509. 510 bytes with no NUL are left out. 508 bytes, a two-byte character and "x" make 511
  // bytes and are left out.
  const std::string kLongerText = "Item is too large to be read whole: its value name is longer than the 510 bytes a "
                                  "read of string holds";
  struct Row {
    std::string stored;
    std::string shown;  // empty: left out
  } rows[] = {
      {std::string(509, 'n'), std::string(509, 'n')},
      {std::string(509, 'n') + std::string(1, '\0'), std::string(509, 'n')},
      {std::string(510, 'n'), ""},
      {std::string(511, 'n'), ""},
      {std::string(600, 'n'), ""},
      {std::string(508, 'n') + "\xC3\xA9" + "x", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored.size());
    // The item is deleted before each row so that no value from an earlier row is left on it.
    jixlib_kymDelete("Users", "a", nullptr, nullptr);
    put("Users", "a", "Name", row.stored);
    const Answer one = Read("/users/[@id='a']/brief=name");
    if (!row.shown.empty()) {
      EXPECT_NE(std::string::npos, one.body.find(" name=\"" + row.shown + "\"")) << one.body;
      // An item that is shown writes no Read record.
      EXPECT_EQ("", one.records);
      continue;
    }
    EXPECT_EQ(kDecl, one.body);
    EXPECT_EQ("<Read success='0' type='Users' id='a' Comment='" + kLongerText + "'/>\n", one.records);
    // A list that asks only for kind leaves Name unread, so the item is still listed.
    EXPECT_NE(std::string::npos, Read("/users/brief=kind").body.find("<user id=\"a\""));
  }
}

TEST_F(ReadRoadTest, AnItemWhoseListsCannotBeReadIsLeftOutWithItsCause) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a", "Name", "alice");
  put("++Profiles", "p", "Name", "pa");
  const std::string tooLarge = "Comment='Item is too large to be read whole'";
  const std::string notRetrieved = "Comment='Item could not be retrieved from the database'";
  struct Row {
    const char* name;
    const char* database;
    bool failBlobReads;
    std::string comment;
  } rows[] = {
      // The lists of a property item are read through its blob view.
      {"property item over the blob view", "Users", false, tooLarge},
      {"property item whose blob cannot be read", "Users", true, notRetrieved},
      {"blob item over the blob view", "++Profiles", false, tooLarge},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The reset clears any failure set by an earlier row, which matters because the second row
    // fails blob reads.
    jixhostResetTesting();
    jixlib_kymDelete("Users", "big", nullptr, nullptr);
    jixlib_kymDelete("++Profiles", "big", nullptr, nullptr);
    put(row.database, "big", "Name", "big");
    if (!row.failBlobReads) {
      // Two pads of 40000 bytes push the item's blob view past what one read holds, which gives
      // the "too large" cause.
      put(row.database, "big", "PadA", std::string(40000, 'a'));
      put(row.database, "big", "PadB", std::string(40000, 'b'));
    } else {
      jixhostFailCall(jixhostCall::kymEnumerateBlob);
    }
    const std::string record =
        "<Read success='0' type='" + std::string(row.database) + "' id='big' " + row.comment + "/>\n";
    const Answer one = Read("/users/[@id='big']");
    EXPECT_EQ(kDecl, one.body);
    EXPECT_EQ(record, one.records);
    // A failing host fails every item's lists alike.
    if (row.failBlobReads) continue;
    // Asking for checkItems in a brief list forces the lists to be read. "big" is then left out
    // with the same single record while "a" is still listed.
    const Answer list = Read("/users/brief=name&brief=checkItems");
    EXPECT_EQ(std::string::npos, list.body.find("\"big\"")) << list.body;
    EXPECT_NE(std::string::npos, list.body.find("<user id=\"a\"")) << list.body;
    EXPECT_EQ(record, list.records);
  }
}

// A stored check list of one value of the type, flags 0x11, and the bytes;
// tail follows the value.
std::string CheckListOf(uint16_t type, const std::string& bytes, const std::string& tail = std::string()) {
  std::string list;
  auto put = [&list](uint16_t value) { list.append(reinterpret_cast<const char*>(&value), 2); };
  // The count is 1 and the next field is zero, followed by the type, the byte length of the value
  // and the flags.
  put(1);
  put(0);
  put(type);
  put(static_cast<uint16_t>(bytes.size()));
  put(0x11);
  // The tail goes after the declared bytes, so it counts as stored bytes past the list's end.
  return list + bytes + tail;
}

TEST_F(ReadRoadTest, AValueThatNoTextShowsWholeLeavesItsItemOutWithItsCause) {
  ASSERT_EQ(S_OK, StartProvider());
  put("Users", "a", "Name", "alice");
  put("++Profiles", "p", "Name", "pa");
  const std::string whole = "Item could not be read whole: its ";
  struct Row {
    const char* database;
    const char* property;
    std::string stored;
    // The attribute shown, or the cause of the item left out.
    std::string shown;
    std::string cause;
  } rows[] = {
      {"Users", "Name", std::string("ab\0", 3), " name=\"ab\"", ""},
      {"Users", "Name", std::string("ab\0\0\0", 5), " name=\"ab\"", ""},
      {"Users", "Name", std::string("ab\0c", 4), "", whole + "value name holds bytes after a NUL"},
      {"Users", "Name", std::string("ab\0\0c", 5), "", whole + "value name holds bytes after a NUL"},
      {"++Profiles", "Name", std::string("ab\0c", 4), "", whole + "value name holds bytes after a NUL"},
      {"Users", "Count", Bytes({9, 0, 0, 0}), " count=\"9\"", ""},
      {"Users", "Count", Bytes({9, 0}), "", whole + "value count is not as many bytes as its type holds"},
      {"++Profiles", "Count", Bytes({9, 0}), "", whole + "value count is not as many bytes as its type holds"},
      {"Users", "Addr", Bytes({10, 0, 0}), "", whole + "value addr is not as many bytes as its type holds"},
      // A hash is shown only whole: the write takes back no other length.
      {"Users", "Hash", Bytes({1, 2, 3, 4, 5}), "", whole + "value hash is not as many bytes as its type holds"},
      {"++Profiles", "Hash", Bytes({1, 2, 3, 4, 5}), "", whole + "value hash is not as many bytes as its type holds"},
      {"Users", "User-Name", CheckListOf(0, std::string("ab\0", 3)), "value=\"ab\"", ""},
      {"Users", "User-Name", CheckListOf(0, std::string("one\0two", 7)), "",
       whole + "check value 1 of User-Name holds bytes after a NUL"},
      {"++Profiles", "User-Name", CheckListOf(0, std::string("one\0two", 7)), "",
       whole + "check value 1 of User-Name holds bytes after a NUL"},
      {"Users", "Service-Type", CheckListOf(1, Bytes({2, 0, 0, 0})), "value=\"2\"", ""},
      {"Users", "Service-Type", CheckListOf(1, Bytes({2, 0, 0, 0, 7, 0, 0, 0})), "",
       whole + "check value 1 of Service-Type is not as many bytes as its type holds"},
      {"Users", "Service-Type", CheckListOf(1, Bytes({2, 0})), "",
       whole + "check value 1 of Service-Type is not as many bytes as its type holds"},
      // A list whose count or bytes run past the stored value, or that has
      // bytes after its last value.
      {"Users", "User-Name", StoredCheckList(2), "", whole + "list of User-Name runs past its stored bytes"},
      {"++Profiles", "User-Name", StoredCheckList(2), "", whole + "list of User-Name runs past its stored bytes"},
      {"Users", "User-Name", CheckListOf(0, "ab", "x"), "", whole + "list of User-Name holds bytes after its end"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.database) + " " + row.property + " " + std::to_string(row.stored.size()));
    jixlib_kymDelete(row.database, "t", nullptr, nullptr);
    // Each row stores a single property on item "t" so that the cause names only that value.
    put(row.database, "t", row.property, row.stored);
    const std::string record =
        row.cause.empty() ? std::string()
                          : "<Read success='0' type='" + std::string(row.database) + "' id='t' Comment='" + row.cause +
                                "'/>\n";
    // The single read and the full list must write the same record, so both roads apply the same
    // check.
    for (const char* url : {"/users/[@id='t']", "/users/"}) {
      const Answer answer = Read(url);
      EXPECT_EQ(record, answer.records) << url;
      if (row.cause.empty()) {
        EXPECT_NE(std::string::npos, answer.body.find(row.shown)) << url << answer.body;
      } else {
        EXPECT_EQ(std::string::npos, answer.body.find("\"t\"")) << url << answer.body;
      }
    }
    // The other items are listed.
    const Answer list = Read("/users/");
    EXPECT_NE(std::string::npos, list.body.find("<user id=\"a\"")) << list.body;
    EXPECT_NE(std::string::npos, list.body.find("<user id=\"p\"")) << list.body;
    // The item is removed so that the next row's "t" starts with no property from this row.
    jixlib_kymDelete(row.database, "t", nullptr, nullptr);
  }
}

TEST_F(ReadRoadTest, AKeyWalkCutShortIsSaidInTheAnswer) {
  ASSERT_EQ(S_OK, StartProvider());
  // Sixteen keys of 4000 bytes fill one chunk of the walk; four more go in
  // a second.
  std::vector<std::string> keys;
  // The keys start with the distinct letters 'a' to 't', so their byte order is the same as the
  // order they were stored in, and keys[15] is the sixteenth.
  for (int i = 0; i < 20; ++i) {
    keys.push_back(std::string(1, static_cast<char>('a' + i)) + std::string(3999, 'k'));
    put("Users", keys.back().c_str(), "Name", "u");
  }
  put("++Profiles", "p", "Name", "pa");
  const std::string cut = "' Comment='Keys of the database after this one could not be listed'/>\n";
  struct Row {
    const char* name;
    uint32_t skip;
    int32_t times;
    size_t shown;
    std::string records;
  } rows[] = {
      {"whole", 0, 0, 20, ""},
      // The first walk only finds out the host's order; the second lists.
      {"no key handed out", 0, 2, 0, "<Read success='0' type='Users' id='" + cut},
      {"the second chunk refused", 3, 1, 16, "<Read success='0' type='Users' id='" + keys[15] + cut},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    jixhostResetTesting();
    // Only rows that name a number of failures make the host's enumerate calls fail.
    if (row.times != 0) jixhostFailCall(jixhostCall::kymEnumerate, row.skip, row.times);
    const Answer answer = Read("/users/brief=kind");
    size_t shown = 0;
    // A key counts as shown when its quoted id appears anywhere in the body.
    for (const std::string& key : keys)
      if (answer.body.find("\"" + key + "\"") != std::string::npos) ++shown;
    EXPECT_EQ(row.shown, shown);
    // The other database is listed whole.
    EXPECT_NE(std::string::npos, answer.body.find("<user id=\"p\" kind=\"profile\">")) << answer.body.substr(0, 200);
    // The record names the last key listed before the cut, which is keys[15] after one full chunk.
    // When no key was handed out it has an empty id.
    EXPECT_EQ(row.records, answer.records);
  }
}

}  // namespace
