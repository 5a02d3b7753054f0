// The current-session provider's listing and its deletion post.
#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/CRadKymCollectionDocument.h"
#include "common/IRadPost.h"
#include "host/hostSetup.h"
#include "host/jixhostPostResponse.h"
#include "host/sessionsTesting.h"
#include "jix/CRadJixCurrentSessionPost.h"
#include "jix/CRadJixCurrentSessionProvider.h"
#include "jixFixture.h"
#include "zep/zepPlatformText.h"

namespace {

// The XML declaration that begins every answer, XML listing or error document, so each expected
// text below is built as this plus the body.
const char kDeclaration[] = "<?xml version = \"1.0\"?>";

// Sets only the fields whose text is given; a null pointer leaves that field unset, which the XML
// listing shows as an empty attribute (the third of SetThreeSessions has no user and lists
// user=""), and which the "?nas=" filter does not treat as an empty value.
jixhostSession Session(const char* nas, const char* user, const char* sessionId, const char* multiSessionId) {
  jixhostSession session;
  if (nas != nullptr) session.nasId = nas;
  if (user != nullptr) session.userName = user;
  if (sessionId != nullptr) session.sessionId = sessionId;
  if (multiSessionId != nullptr) session.multiSessionId = multiSessionId;
  return session;
}

// The date text of a start time in the server's local zone.
std::string LocalDate(int32_t start) {
  // The listing writes start times in the server's local zone, so the expected date is computed
  // the same way here and the tests pass in any time zone; for example, start 0 is "1970-01-01
  // 00:00:00" only where the zone is UTC.
  const time_t t = start;
  struct tm local;
  localtime_r(&t, &local);
  char text[32];
  // The format yields 19 characters, well within the 32-byte buffer including its terminating NUL.
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The items of a raw list, in order.
std::vector<std::string> RawItems(const std::string& body) {
  // Each raw item is a two-byte big-endian length followed by that many bytes; for example, the
  // bytes 00 03 'a' 'b' 'c' give the item "abc" and advance at by 5.
  std::vector<std::string> items;
  size_t at = 0;
  // The loop stops once fewer than two bytes remain for a length prefix.
  while (at + 2 <= body.size()) {
    const size_t length = static_cast<unsigned char>(body[at]) << 8 | static_cast<unsigned char>(body[at + 1]);
    items.push_back(body.substr(at + 2, length));
    at += 2 + length;
  }
  // A single stray trailing byte, or an item whose length runs past the end (substr clamps it, but
  // at then passes size), leaves at unequal to the size, so a malformed body fails here.
  EXPECT_EQ(at, body.size());
  return items;
}

// Turns a brace list of C strings into strings, so rows can be compared directly with vectors cut
// from RawItems; Items({}) gives an empty vector.
std::vector<std::string> Items(std::initializer_list<const char*> texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

class CurrentSessionTest : public JixProviderTest {
 protected:
  // The example dictionary is loaded once for the suite; the port type names in the listings
  // ("Async" for 0) come from it, and 9999, which it does not name, is shown as the number.
  static void SetUpTestSuite() {
    ASSERT_TRUE(JixLoadExampleDictionary());
  }

  // Sessions are cleared before the provider starts so that each test sees only the sessions it
  // sets; the outer and inner names given here are the element names of every XML listing and
  // items 2 and 3 of every raw header.
  void SetUp() override {
    JixProviderTest::SetUp();
    jixhostResetSessions();
    provider = Create<CRadJixCurrentSessionProvider>();
    ASSERT_TRUE(!!provider);
    // LastHandled is streamed after a failed start so that the recorded reason shows in the
    // failure message.
    ASSERT_EQ(S_OK, host.Start(provider, JixComponent("resource_provider_uri='/sessions' "
                                                      "xml_name_outer='currentSessions' "
                                                      "xml_name_inner='currentSession'")))
        << LastHandled();
  }
  // Sessions are cleared again after the base teardown so that none carry over into whatever runs
  // next.
  void TearDown() override {
    JixProviderTest::TearDown();
    jixhostResetSessions();
  }

  // Three sessions of different shapes.
  static void SetThreeSessions() {
    // Each of the three sessions has a different shape: the first sets every field, the second has
    // only some of them, and the third has no user.
    jixhostSession first = Session("NAS-A", "john", "s1", "m1");
    first.startTime = 0;
    first.port = 5;
    first.portType = 0;  // Async
    first.address = 0x0A000001;
    // The user holds all five XML special characters, so that the listing's escaping of each one
    // can be checked.
    jixhostSession second = Session("a", "J&<\">'", "s2", nullptr);
    second.startTime = 86400;
    second.portType = 9999;  // no name in the dictionary
    jixhostSession third = Session("nas-b", nullptr, "s3", "m3");
    // The start times are 0, 86400 and 3600, out of order, yet the listing keeps the order the
    // sessions were set in.
    third.startTime = 3600;
    jixhostSetSessions({first, second, third});
  }

  // A read straight at the provider: its answer as IUnknown.
  weltPtr<IUnknown> Read(const std::u16string& uri, HRESULT* hr = nullptr) {
    weltPtr<IZepResourceProvider> resources;
    EXPECT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources)));
    weltUnicodeString text;
    // The URI is copied with its length, so an embedded NUL would survive into the string passed
    // to the provider.
    text.m_str = SysAllocStringLen(uri.data(), static_cast<uint32_t>(uri.size()));
    weltPtr<IUnknown> answer;
    weltUnicodeString second;
    const HRESULT result = resources->GetResource(text.m_str, &answer, &second);
    if (hr != nullptr) *hr = result;
    return answer;
  }

  // The "delete" tail is expected to yield an object answering IRadPost; when it does not, a null
  // post is returned and callers stop on it.
  weltPtr<IRadPost> Post() {
    weltPtr<IUnknown> answer = Read(u"delete");
    weltPtr<IRadPost> post;
    if (!!answer) answer->QueryInterface(weltUuidOf<IRadPost>(), reinterpret_cast<void**>(&post));
    EXPECT_TRUE(!!post);
    return post;
  }

  static HRESULT PostText(IRadPost* post, const std::string& text) {
    return post->PostData(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  }

  // Posts the body and ends the post; the answer sent.
  std::string Delete(const std::string& body, HRESULT* hr = nullptr) {
    weltPtr<IRadPost> post = Post();
    // A marker text that no expected answer equals, so the caller's comparison fails when no post
    // was obtained.
    if (!post) return "(no post)";
    EXPECT_EQ(S_OK, post->BeginPost(static_cast<int32_t>(body.size())));
    EXPECT_EQ(S_OK, PostText(post, body));
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    // The response is converted to IRadPostResponse by way of IRadHttpPostResponse.
    const HRESULT result = post->EndPost(static_cast<IRadPostResponse*>(static_cast<IRadHttpPostResponse*>(response)));
    if (hr != nullptr) *hr = result;
    EXPECT_EQ(1, response->Completions());
    return response->Content();
  }

  // The started provider, kept so that Read can query it directly.
  weltPtr<IUnknown> provider;
};

// Expected XML: two spaces follow the element name, unset fields are empty attributes, and the
// user's & < " > ' become their five entity references.
TEST_F(CurrentSessionTest, ListsEverySessionAsXml) {
  SetThreeSessions();
  const std::string expected =
      std::string(kDeclaration) + "<currentSessions>" +
      "<currentSession  id=\"NAS-A\" user=\"john\" port=\"5\" porttype=\"Async\" date=\"" + LocalDate(0) +
      "\" sessionID=\"s1\" address=\"10.0.0.1\" multiSessionID=\"m1\"/>"
      "<currentSession  id=\"a\" user=\"J&amp;&lt;&quot;&gt;&apos;\" port=\"\" porttype=\"9999\" date=\"" +
      LocalDate(86400) +
      "\" sessionID=\"s2\" address=\"\" multiSessionID=\"\"/>"
      "<currentSession  id=\"nas-b\" user=\"\" port=\"\" porttype=\"\" date=\"" + LocalDate(3600) +
      "\" sessionID=\"s3\" address=\"\" multiSessionID=\"m3\"/>"
      "</currentSessions>";
  // The bare path, a trailing slash and an empty query must all give the same listing.
  for (const char* url : {"/sessions", "/sessions/", "/sessions/?"}) {
    const jixhostOutcome outcome = host.Get(url);
    ASSERT_EQ(S_OK, outcome.hr) << url;
    EXPECT_EQ("text/xml", outcome.contentType) << url;
    EXPECT_EQ(expected, outcome.body) << url;
  }
}

// Raw header layout: item 0 is the session count, item 1 the byte length of the rows, items 2 and
// 3 the outer and inner names, then the column count and the column names; every brief form keeps
// id, multiSessionID and sessionID, in name order, and brief=id adds nothing to them.
TEST_F(CurrentSessionTest, RawFormAndBriefColumns) {
  SetThreeSessions();
  const std::string date0 = LocalDate(0);
  struct Row {
    const char* url;
    std::vector<std::string> header;  // after the counts and names
    std::vector<std::string> firstRow;
  };
  const Row rows[] = {
      {"/sessions?raw",
       Items({"8", "id", "user", "port", "porttype", "date", "sessionID", "address", "multiSessionID"}),
       {"NAS-A", "john", "5", "Async", date0, "s1", "10.0.0.1", "m1"}},
      {"/sessions?raw&brief", Items({"3", "id", "multiSessionID", "sessionID"}), Items({"NAS-A", "m1", "s1"})},
      {"/sessions?raw&brief=port", Items({"4", "id", "multiSessionID", "port", "sessionID"}),
       Items({"NAS-A", "m1", "5", "s1"})},
      {"/sessions?raw&brief=id", Items({"3", "id", "multiSessionID", "sessionID"}), Items({"NAS-A", "m1", "s1"})},
  };
  for (const Row& row : rows) {
    const jixhostOutcome outcome = host.Get(row.url);
    ASSERT_EQ(S_OK, outcome.hr) << row.url;
    EXPECT_EQ("text/plain", outcome.contentType) << row.url;
    const std::vector<std::string> items = RawItems(outcome.body);
    ASSERT_GE(items.size(), 4 + row.header.size()) << row.url;
    // Header items start with the count, so the columns are one fewer: the brief header of 4 items
    // gives 3 columns.
    const size_t columns = row.header.size() - 1;
    // Every row here lists a first row, so all three sessions are expected.
    const size_t sessions = row.firstRow.empty() ? 0 : 3;
    EXPECT_EQ(std::to_string(sessions), items[0]) << row.url;
    EXPECT_EQ("currentSessions", items[2]) << row.url;
    EXPECT_EQ("currentSession", items[3]) << row.url;
    EXPECT_EQ(row.header, std::vector<std::string>(items.begin() + 4, items.begin() + 4 + row.header.size()))
        << row.url;
    // The body length counts exactly the rows that follow the header.
    size_t headerBytes = 0;
    // Each header item costs its two length bytes plus its text; what remains of the body must
    // equal the length in item 1.
    for (size_t i = 0; i < 4 + row.header.size(); ++i) headerBytes += 2 + items[i].size();
    EXPECT_EQ(std::to_string(outcome.body.size() - headerBytes), items[1]) << row.url;
    // For "/sessions?raw": 4 leading items, 9 header items and 3 rows of 8 give 37.
    EXPECT_EQ(4 + row.header.size() + sessions * columns, items.size()) << row.url;
    if (!row.firstRow.empty()) {
      const auto first = items.begin() + 4 + static_cast<long>(row.header.size());
      EXPECT_EQ(row.firstRow, std::vector<std::string>(first, first + static_cast<long>(columns))) << row.url;
    }
  }
  // The raw form leaves texts as they are: the second row's user.
  const std::vector<std::string> items = RawItems(host.Get("/sessions?raw").body);
  // 13 is the 4 leading items plus the 9 full-header items.
  ASSERT_EQ(13u + 3 * 8, items.size());
  // Skipping the first row of 8 reaches the second row's id at 21 and its user at 22.
  EXPECT_EQ("J&<\">'", items[13 + 8 + 1]);
}

TEST_F(CurrentSessionTest, BriefXmlShowsTheChosenAttributesOnly) {
  jixhostSession session = Session("n1", "u1", "s1", "m1");
  session.port = 7;
  jixhostSetSessions({session});
  const std::string prefix = std::string(kDeclaration) + "<currentSessions>";
  const std::string suffix = "</currentSessions>";
  // Plain brief shows only the three identifying attributes; brief=port&brief=user adds both, and
  // they are written in the listing's usual attribute order.
  EXPECT_EQ(prefix + "<currentSession  id=\"n1\" sessionID=\"s1\" multiSessionID=\"m1\"/>" + suffix,
            Get("/sessions?brief"));
  EXPECT_EQ(prefix + "<currentSession  id=\"n1\" user=\"u1\" port=\"7\" sessionID=\"s1\" multiSessionID=\"m1\"/>" +
                suffix,
            Get("/sessions?brief=port&brief=user"));
  // A name of no attribute fails the read, rather than list without it: in
  // another case, or U+0170 that narrows to "p".
  for (const char* url : {"/sessions?brief=Port", "/sessions?brief=\xC5\xB0ort", "/sessions?raw&brief=Port"}) {
    // -2147024809 is E_INVALIDARG (0x80070057) printed as a signed number.
    EXPECT_EQ("(failed -2147024809)", Get(url)) << url;
  }
}

TEST_F(CurrentSessionTest, BytesThatXmlCannotCarryAreWrittenAsHex) {
  // Bytes below 0x20, tab included, and '%' become '%' with two lowercase hex digits: "n\x01%"
  // turns into "n%01%25", while '<' is still written as an entity.
  jixhostSetSessions({Session("n\x01%", "a\x1F\tb<", "s1", "m1")});
  const std::string prefix = std::string(kDeclaration) + "<currentSessions>";
  EXPECT_EQ(prefix + "<currentSession  id=\"n%01%25\" user=\"a%1f%09b&lt;\" sessionID=\"s1\" multiSessionID=\"m1\"/>" +
                "</currentSessions>",
            Get("/sessions?brief=user"));
  // The raw form leaves them as they are.
  const std::vector<std::string> items = RawItems(host.Get("/sessions?raw").body);
  // One session: 13 header items plus one row of 8, so its user is item 14.
  ASSERT_EQ(13u + 8, items.size());
  EXPECT_EQ("a\x1F\tb<", items[13 + 1]);
}

TEST_F(CurrentSessionTest, FiltersCombineAndFoldAsciiCase) {
  // The sessions differ in case, in prefix, in an empty nas against an unset one, and in a
  // one-letter user, and each filter row picks a different subset.
  jixhostSetSessions({Session("a", "John", "1", nullptr), Session("A", "jim", "2", nullptr),
                      Session("a", "bob", "3", nullptr), Session("b", "jack", "4", nullptr),
                      Session("", "joe", "5", nullptr), Session(nullptr, nullptr, "6", nullptr),
                      Session("abc", "j", "7", nullptr)});
  struct Row {
    const char* query;
    const char* sessions;  // the sessionIDs listed, in order
  };
  // Filters combine with "and", and nas matching folds ASCII case, so "?nas=A" keeps 1, 2 and 3.
  // An empty prefix keeps all seven, unset nas included, while "?nas=" keeps only the empty nas of
  // 5.
  const Row rows[] = {
      {"", "1234567"},
      {"?nas=a&userIdPrefix=J", "12"},
      {"?nas=A", "123"},
      {"?nas=", "5"},
      {"?nasPrefix=", "1234567"},
      {"?nasPrefix=A", "1237"},
      {"?userId=JOHN", "1"},
      {"?userIdPrefix=", "1234567"},
      {"?userIdPrefix=jo", "15"},
      {"?userId=j&nasPrefix=ab", "7"},
      // "raw" in a value is the value.
      {"?userId=raw", ""},
  };
  for (const Row& row : rows) {
    const std::string body = Get(std::string("/sessions") + row.query);
    std::string listed;
    // Collects the character right after each `sessionID="`; the ids are one character long, so
    // the string of characters is the list of sessions.
    for (size_t at = body.find("sessionID=\""); at != std::string::npos; at = body.find("sessionID=\"", at + 1)) {
      if (body.compare(at - 5, 5, "multi") == 0) continue;
      listed += body[at + 11];
    }
    EXPECT_EQ(row.sessions, listed) << row.query;
  }
  // An item that the listing does not know, a filter twice or a value that
  // does not decode fails the read rather than list every session.
  for (const char* query : {"?unknown=x", "?nas=a&nas=b", "?nas=\\zz", "?raw=1", "?raw&ping", "?nasx"}) {
    EXPECT_EQ("(failed -2147024809)", Get(std::string("/sessions") + query)) << query;
  }
}

// A NUL would cut a filter's value short and list sessions that were not
// asked for: refused, with the reason, and nothing listed.
TEST_F(CurrentSessionTest, NulInTheRequestIsRefused) {
  // The two nas values differ only by a trailing "x", so a value cut short at a NUL would match
  // the wrong session.
  jixhostSetSessions({Session("nas-1", "john", "1", nullptr), Session("nas-1x", "jim", "2", nullptr)});
  const struct {
    std::u16string url;
    HRESULT hr;
    const char* listed;  // the sessionIDs of an answer
  } rows[] = {
      {std::u16string(u"/sessions/?nas=nas-1") + u'\0' + u"x", E_INVALIDARG, ""},
      {std::u16string(u"/sessions/?userIdPrefix=j") + u'\0' + u"ohn", E_INVALIDARG, ""},
      {u"/sessions/?nas=nas-1\\00x", E_INVALIDARG, ""},
      {u"/sessions/?nasPrefix=\\00", E_INVALIDARG, ""},
      {std::u16string(u"/sessions/brief") + u'\0', E_INVALIDARG, ""},
      // Other escapes decode as before; a backslash at the end is itself.
      {u"/sessions/?nas=nas-1\\78", S_OK, "2"},
      {u"/sessions/?nas=nas-1\\0", S_OK, ""},
      {u"/sessions/?nas=nas-1", S_OK, "1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(zepTextToUtf8(row.url));
    // Cleared for each row, so that LastHandled holds only this request's reason.
    zepRuntimeTest_ClearHandledExceptions();
    // Sent through jixhostGet with the 16-bit URL, so that an embedded NUL reaches the server
    // intact.
    const jixhostOutcome outcome = jixhostGet(static_cast<IZepResourceProvider*>(host.Server()), row.url);
    EXPECT_EQ(row.hr, outcome.hr);
    if (row.hr == S_OK) {
      std::string listed;
      // The leading space keeps multiSessionID out of the search; 12 is the length of `
      // sessionID="`.
      for (size_t at = outcome.body.find(" sessionID=\""); at != std::string::npos;
           at = outcome.body.find(" sessionID=\"", at + 1))
        listed += outcome.body[at + 12];
      EXPECT_EQ(row.listed, listed) << outcome.body;
      continue;
    }
    // A refused request writes no body at all, not even an empty listing.
    EXPECT_FALSE(outcome.hasBody);
    EXPECT_NE(std::string::npos, LastHandled().find("holds a NUL character")) << LastHandled();
  }
}

// A session with a value longer than a raw item holds is left out of the
// raw form with its cause, recorded in the answer and logged; the sessions
// beside it are listed and counted. The XML form and a brief raw form
// without that value show it.
TEST_F(CurrentSessionTest, ASessionTheRawFormCannotCarryIsLeftOutWithItsCause) {
  // 65536 bytes is one more than the 65535 that a two-byte raw length can hold.
  const std::string longUser(65536, 'u');
  jixhostSetSessions({Session("n1", "u1", "s1", "m1"), Session("n2", longUser.c_str(), "s2", "m2"),
                      Session("n3", "u3", "s3", "m3")});
  const std::string record =
      "<Read success='0' type='currentSession' id='s2' Comment='its user of 65536 bytes is longer than the 65535 "
      "bytes a raw item holds'/>";
  const struct {
    const char* url;
    size_t sessions;
    bool leftOut;
  } rows[] = {
      {"/sessions?raw", 2, true},
      {"/sessions?raw&brief=user", 2, true},
      {"/sessions?raw&brief", 3, false},
      {"/sessions", 3, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    // Cleared for each row, so that only this read's error messages are counted.
    jixhostLoggingTest::ClearMessages();
    const jixhostOutcome outcome = host.Get(row.url);
    ASSERT_EQ(S_OK, outcome.hr);
    std::vector<std::string> errors;
    for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages()) {
      if (message.level == "Error") errors.push_back(message.text);
    }
    if (!row.leftOut) {
      EXPECT_NE(std::string::npos, outcome.body.find("s2"));
      EXPECT_EQ("", outcome.readFailures);
      EXPECT_TRUE(errors.empty());
      continue;
    }
    const std::vector<std::string> items = RawItems(outcome.body);
    ASSERT_FALSE(items.empty());
    // Item 0 counts the sessions actually listed, not the sessions the host holds.
    EXPECT_EQ(std::to_string(row.sessions), items[0]);
    EXPECT_EQ(std::string::npos, outcome.body.find("s2"));
    EXPECT_NE(std::string::npos, outcome.body.find("s3"));
    EXPECT_NE(std::string::npos, outcome.readFailures.find(record)) << outcome.readFailures;
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("the session 's2' is left out of the listing: its user of 65536 bytes is longer than the 65535 bytes "
              "a raw item holds",
              errors[0]);
  }
}

TEST_F(CurrentSessionTest, NoSessionsGiveAnEmptyListing) {
  // With no sessions, XML gives an empty wrapper, and raw still gives the full header with 0
  // sessions and 0 row bytes.
  EXPECT_EQ(std::string(kDeclaration) + "<currentSessions></currentSessions>", Get("/sessions"));
  const std::vector<std::string> items = RawItems(host.Get("/sessions?raw").body);
  EXPECT_EQ(Items({"0", "0", "currentSessions", "currentSession", "8", "id", "user", "port", "porttype", "date",
                   "sessionID", "address", "multiSessionID"}),
            items);
}

TEST_F(CurrentSessionTest, DeleteHandsOutAPostAndNothingElseDoes) {
  // "delete", "/delete" and "?delete" all yield a post object that offers no media content.
  for (const std::u16string uri : {u"delete", u"/delete", u"?delete"}) {
    weltPtr<IUnknown> answer = Read(uri);
    ASSERT_TRUE(!!answer);
    weltPtr<IRadPost> post;
    EXPECT_EQ(S_OK, answer->QueryInterface(weltUuidOf<IRadPost>(), reinterpret_cast<void**>(&post)));
    weltPtr<IZepMediaContent> content;
    EXPECT_EQ(E_NOINTERFACE, answer->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content)));
  }
  // Any other tail is a listing, delete?raw the raw one.
  for (const std::u16string uri : {u"?raw", u"delete?raw", u"delete/"}) {
    weltPtr<IUnknown> listing = Read(uri);
    weltPtr<IZepMediaContent> content;
    ASSERT_TRUE(!!listing);
    EXPECT_EQ(S_OK, listing->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content)));
  }

  weltPtr<IZepResourceProvider> resources;
  ASSERT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources)));
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  // A null URI is refused with E_POINTER whichever out pointer is missing, and updates are not
  // supported at all.
  EXPECT_EQ(E_POINTER, resources->GetResource(nullptr, nullptr, &second));
  EXPECT_EQ(E_POINTER, resources->GetResource(nullptr, &answer, nullptr));
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, resources->UpdateResource(nullptr, nullptr, nullptr));
}

// Each currentSession element becomes one host deletion, in document order, with id as the nas and
// missing attributes passed as empty; port, porttype, date and address are accepted but not passed
// on.
TEST_F(CurrentSessionTest, PostDeletesEachCurrentSessionElement) {
  const std::string ok = std::string(kDeclaration) + "<ok/>";
  struct Row {
    const char* body;
    std::vector<std::string> calls;  // "id|user|sessionID|multiSessionID"
  };
  const Row rows[] = {
      {"<currentSession id='n1' user='u1' sessionID='s1' multiSessionID='m1'/>", Items({"n1|u1|s1|m1"})},
      {"<?xml version='1.0'?><root><currentSession id='a' sessionID='1'/><currentSession id='b' "
       "user=''/></root>",
       Items({"a||1|", "b|||"})},
      {"<currentSession id='only'/>", Items({"only|||"})},
      // What a listing shows is taken back.
      {"<currentSessions><currentSession id='n' user='u' port='1' porttype='Async' date='d' sessionID='s' "
       "address='a' multiSessionID='m'/></currentSessions>",
       Items({"n|u|s|m"})},
  };
  for (const Row& row : rows) {
    jixhostResetSessions();
    EXPECT_EQ(ok, Delete(row.body)) << row.body;
    std::vector<std::string> calls;
    for (const jixhostSessionDeletion& call : jixhostSessionDeletions()) {
      // No deletion reaches the host with reserved set.
      EXPECT_FALSE(call.reserved);
      calls.push_back(call.nasId + "|" + call.userName + "|" + call.sessionId + "|" + call.multiSessionId);
    }
    EXPECT_EQ(row.calls, calls) << row.body;
  }
}

// An element that names no session, and an element or attribute that no
// listing shows, stop the post with an error document before anything is
// deleted; a deletion that the host refuses stops it too, and the
// deletions before it stand. A
// body that holds no currentSession element at all is no deletion and is
// answered so, as a body that is no XML is.
std::string UnknownPart(const std::string& part, const std::string& source) {
  // Both part and source arrive already escaped, since the error document carries them as
  // attribute text.
  return std::string(kDeclaration) + "<exportResponse><error errMsg = \"Invalid Request, " + part +
         " is unknown: nothing was deleted!\" errSource = \"" + source + "\"/></exportResponse>";
}

TEST_F(CurrentSessionTest, PostRefusesElementsThatDeleteNothingSoundly) {
  struct Row {
    const char* name;
    const char* body;
    // Index of the host delete call that fails: 0 fails the first call, 1 the second.
    int32_t hostRefusesAfter;  // -1: the host deletes
    std::vector<std::string> calls;
    std::string answer;
  };
  const std::string noSession = std::string(kDeclaration) +
                                "<exportResponse><error errMsg = \"a currentSession element names no session\"/>"
                                "</exportResponse>";
  const std::string noElement = std::string(kDeclaration) +
                                "<exportResponse><error errMsg = \"the body names no currentSession to delete\"/>"
                                "</exportResponse>";
  const Row rows[] = {
      {"an empty body", "", -1, Items({}), noElement},
      {"only a declaration", "<?xml version='1.0'?>", -1, Items({}), noElement},
      {"a document of another kind", "<foo/>", -1, Items({}), noElement},
      {"an empty listing", "<currentSessions/>", -1, Items({}), noElement},
      {"an element name in another case", "<r><currentsession id='x'/></r>", -1, Items({}),
       UnknownPart("the element &lt;currentsession&gt; in &lt;r&gt;", "&lt;currentsession&gt;")},
      {"four empty values, nothing deleted before them",
       "<r><currentSession id='a'/><currentSession user='' sessionID=''/></r>", -1, Items({}), noSession},
      {"a nested session", "<currentSession id='outer'><currentSession id='inner'/></currentSession>", -1, Items({}),
       UnknownPart("the element &lt;currentSession&gt; in &lt;currentSession&gt;", "&lt;currentSession&gt;")},
      {"an element a listing does not show", "<r><currentSession id='a' sessionID='1'/><x/></r>", -1, Items({}),
       UnknownPart("the element &lt;x&gt; in &lt;r&gt;", "&lt;x&gt;")},
      {"an element within a session", "<currentSession id='outer'><item user='inner'/></currentSession>", -1,
       Items({}), UnknownPart("the element &lt;item&gt; in &lt;currentSession&gt;", "&lt;item&gt;")},
      {"an attribute on the wrapper", "<root user='before'><currentSession id='n'/></root>", -1, Items({}),
       UnknownPart("the attribute &apos;user&apos; of &lt;root&gt;", "user")},
      {"an attribute in another case", "<currentSession id='nas-1' sessionId='0A1B0002'/>", -1, Items({}),
       UnknownPart("the attribute &apos;sessionId&apos; of &lt;currentSession&gt;", "sessionId")},
      {"the host refuses the first", "<r><currentSession id='a'/><currentSession id='b'/></r>", 0, Items({"a|||"}),
       std::string(kDeclaration) +
           "<exportResponse><error errMsg = \"the host refused to delete the session\" errSource = \"a\"/>"
           "</exportResponse>"},
      {"the host refuses the second, whose id is escaped",
       "<r><currentSession id='a'/><currentSession id='&lt;n&quot;\xC3\xA9&amp;'/></r>", 1,
       Items({"a|||", "<n\"\xC3\xA9&|||"}),
       std::string(kDeclaration) +
           "<exportResponse><error errMsg = \"the host refused to delete the session\" "
           "errSource = \"&lt;n&quot;\xC3\xA9&amp;\"/></exportResponse>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    jixhostResetSessions();
    // Both resets run before any failure is armed, so a failure armed for an earlier row does not
    // carry over.
    jixhostResetTesting();
    if (row.hostRefusesAfter >= 0) {
      jixhostFailCall(jixhostCall::currentSessionsDelete, static_cast<uint32_t>(row.hostRefusesAfter));
    }
    HRESULT hr = E_FAIL;
    EXPECT_EQ(row.answer, Delete(row.body, &hr));
    // EndPost succeeds even when the answer is an error document; the failure is carried in the
    // document itself.
    EXPECT_EQ(S_OK, hr);
    std::vector<std::string> calls;
    for (const jixhostSessionDeletion& call : jixhostSessionDeletions()) {
      calls.push_back(call.nasId + "|" + call.userName + "|" + call.sessionId + "|" + call.multiSessionId);
    }
    EXPECT_EQ(row.calls, calls);
  }
}

// A non-ASCII id reaches the host as the same UTF-8 bytes.
TEST_F(CurrentSessionTest, PostDeletesASessionWithANonAsciiName) {
  jixhostSetSessions({Session("n\xC3\xA9", "u", "s", "m"), Session("n", "u2", "s2", "m2")});
  // Deleting by the UTF-8 id removes only that session; the ASCII "n" beside it remains.
  EXPECT_EQ(std::string(kDeclaration) + "<ok/>", Delete("<currentSession id='n\xC3\xA9'/>"));
  ASSERT_EQ(1u, jixhostSessions().size());
  EXPECT_EQ("n", *jixhostSessions()[0].nasId);
}

// Deleting sessions needs "write" on the URL that was posted, as an update
// of it would: a right refused on that URL alone refuses the deletion.
TEST_F(CurrentSessionTest, PostNeedsTheWriteRightOnThePostedUrl) {
  const std::string unauthorized = std::string(kDeclaration) +
                                   "<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/sessions/delete\"/>"
                                   "</exportResponse>";
  const std::string ok = std::string(kDeclaration) + "<ok/>";
  struct Row {
    const char* name;
    // Write is refused on every URL that begins with this prefix; empty means nothing is refused.
    const char* denied;  // write refused on URLs that begin with it
    bool withhold;       // the response hands out no access check
    std::string answer;
    std::vector<std::string> checks;
  };
  const Row rows[] = {
      {"write denied on the prefix", "/sess", false, unauthorized, {"write /sessions/delete"}},
      {"write denied on the posted URL", "/sessions/delete", false, unauthorized, {"write /sessions/delete"}},
      {"write denied elsewhere", "/sessions/list", false, ok,
       {"write /sessions/delete", "write /sessions/delete/"}},
      {"no access check", "", true, unauthorized, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    jixhostResetSessions();
    jixhostSetSessions({Session("a", "u", "s", "m")});
    weltPtr<IRadPost> post = Post();
    ASSERT_TRUE(!!post);
    EXPECT_EQ(S_OK, PostText(post, "<currentSession id='a'/>"));
    weltPtr<jixhostAccessCheck> check;
    check.Attach(jixhostAccessCheck::Create());
    if (*row.denied != '\0') check->Deny("write", row.denied);
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    response->SetAccessCheck(check);
    response->WithholdAccessCheck(row.withhold);
    EXPECT_EQ(S_OK, post->EndPost(static_cast<IRadHttpPostResponse*>(response)));
    EXPECT_EQ(row.answer, response->Content());
    // Sessions are deleted exactly when the answer is ok.
    EXPECT_EQ(row.answer == ok, !jixhostSessionDeletions().empty());
    EXPECT_EQ(row.checks, check->Checks());
  }
}

// Posted lengths are bounded: nothing is reserved past the cap, and a body
// past it is refused and answered so.
TEST_F(CurrentSessionTest, PostedLengthsAreBounded) {
  weltPtr<IRadPost> post = Post();
  ASSERT_TRUE(!!post);
  // Neither a negative nor a huge length hint fails BeginPost, so the hint is not used to reserve
  // memory.
  EXPECT_EQ(S_OK, post->BeginPost(-7));
  EXPECT_EQ(S_OK, post->BeginPost(0x7FFFFFFF));
  const std::string piece(1 << 20, ' ');
  HRESULT hr = S_OK;
  // The loop stops at the first refusal; it is expected within 17 pieces of 1 MiB, so the cap lies
  // below 17 MiB.
  for (int i = 0; i < 17 && SUCCEEDED(hr); ++i) hr = PostText(post, piece);
  EXPECT_EQ(E_INVALIDARG, hr);
  EXPECT_NE(std::string::npos, LastHandled().find("the posted body is larger than the largest body accepted"));
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  // Once the body has been refused, EndPost also returns E_INVALIDARG, writes the error document
  // and deletes nothing.
  EXPECT_EQ(E_INVALIDARG, post->EndPost(static_cast<IRadHttpPostResponse*>(response)));
  EXPECT_EQ(std::string(kDeclaration) +
                "<exportResponse><error errMsg = \"the posted body is larger than the largest body accepted\"/>"
                "</exportResponse>",
            response->Content());
  EXPECT_TRUE(jixhostSessionDeletions().empty());
}

TEST_F(CurrentSessionTest, PostDeletesTheHostsSessions) {
  jixhostSetSessions({Session("n1", "u1", "s1", "m1"), Session("n2", "u2", "s2", "m2")});
  // A wrapper element of any name around the sessions is accepted; only the matching session is
  // removed.
  Delete("<sessions><currentSession id='n1' user='u1' sessionID='s1' multiSessionID='m1'/></sessions>");
  ASSERT_EQ(1u, jixhostSessions().size());
  EXPECT_EQ("s2", *jixhostSessions()[0].sessionId);
}

TEST_F(CurrentSessionTest, MalformedBodyDeletesNothingAndAnswersTheError) {
  HRESULT hr = E_FAIL;
  // The bare `id` makes the body malformed XML, and the whole body is parsed before any deletion,
  // so even "first" is kept.
  const std::string answer = Delete("<root><currentSession id='first'/><currentSession id/></root>", &hr);
  EXPECT_EQ(S_OK, hr);
  EXPECT_TRUE(jixhostSessionDeletions().empty());
  const std::string start = std::string(kDeclaration) + "<exportResponse><error errMsg = \"error parsing POST\" "
                                                         "errSource = \"XML Parsing error: code ";
  EXPECT_EQ(0u, answer.find(start)) << answer;
  // 20 is the length of `"/></exportResponse>`; the parser's code and text in between are not
  // pinned.
  EXPECT_EQ("\"/></exportResponse>", answer.substr(answer.size() - 20)) << answer;
}

TEST_F(CurrentSessionTest, BodyArrivesInPiecesOrAsMediaContent) {
  weltPtr<IRadPost> post = Post();
  ASSERT_TRUE(!!post);
  // A length hint smaller than the 29 bytes that follow is not enforced; the pieces are joined in
  // order.
  EXPECT_EQ(S_OK, post->BeginPost(10));
  EXPECT_EQ(S_OK, PostText(post, "<currentSession "));
  EXPECT_EQ(S_OK, PostText(post, "id='pieces'/>"));
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  IRadPostResponse* target = static_cast<IRadHttpPostResponse*>(response);
  EXPECT_EQ(S_OK, post->EndPost(target));
  // A second EndPost parses the same body again.
  EXPECT_EQ(S_OK, post->EndPost(target));
  ASSERT_EQ(2u, jixhostSessionDeletions().size());
  EXPECT_EQ("pieces", jixhostSessionDeletions()[1].nasId);

  weltPtr<weltObject<CRadKymCollectionDocument>> document;
  zepCreateInstance(&document);
  document->contentType = "text/xml";
  const std::string replaced = "<currentSession id='replaced'/>";
  document->AppendBody(replaced.data(), static_cast<uint32_t>(replaced.size()));
  // Media content replaces the body posted earlier, so the next EndPost deletes only "replaced".
  EXPECT_EQ(S_OK, post->PostMediaContent(static_cast<IZepMediaContent*>(document)));
  EXPECT_EQ(S_OK, post->EndPost(target));
  ASSERT_EQ(3u, jixhostSessionDeletions().size());
  EXPECT_EQ("replaced", jixhostSessionDeletions()[2].nasId);

  // A null buffer with a negative length is refused.
  EXPECT_EQ(E_INVALIDARG, post->PostData(nullptr, -1));
}

TEST_F(CurrentSessionTest, EndPostFailures) {
  weltPtr<IRadPost> post = Post();
  ASSERT_TRUE(!!post);
  // A null response gets E_FAIL, and no answer can be written.
  EXPECT_EQ(E_FAIL, post->EndPost(nullptr));
  EXPECT_NE(std::string::npos, LastHandled().find("IRadPostResponse interface is NULL"));

  // Without a provider the post answers "error executing POST".
  weltPtr<weltObject<CRadJixCurrentSessionPost>> orphan;
  // Created directly rather than through the provider, so this post has no provider to delete
  // through.
  zepCreateInstance(&orphan);
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  EXPECT_EQ(E_FAIL, orphan->EndPost(static_cast<IRadHttpPostResponse*>(response)));
  EXPECT_EQ(std::string(kDeclaration) + "<exportResponse><error errMsg = \"error executing POST\"/></exportResponse>",
            response->Content());
  EXPECT_NE(std::string::npos, LastHandled().find("Factory have to be set before calling Post interface"));

  // A response that refuses the answer: its HRESULT comes back.
  weltPtr<jixhostPostResponse> refusing;
  refusing.Attach(jixhostPostResponse::Create());
  // 0x80004005 is E_FAIL; only the second step fails, and that failure is returned with no
  // completion made.
  refusing->FailSteps(S_OK, static_cast<HRESULT>(0x80004005u), S_OK);
  EXPECT_EQ(E_FAIL, post->EndPost(static_cast<IRadHttpPostResponse*>(refusing)));
  EXPECT_EQ(0, refusing->Completions());
}

TEST_F(CurrentSessionTest, StartFailsWithoutTheMasterDictionary) {
  weltPtr<IUnknown> second = Create<CRadJixCurrentSessionProvider>();
  // With the dictionary lookup failing, Start fails and records the reason.
  jixhostFailCall(jixhostCall::dictFindDict);
  EXPECT_EQ(E_FAIL, host.Start(second, JixComponent("resource_provider_uri='/other' xml_name_outer='s' "
                                                    "xml_name_inner='t'")));
  EXPECT_NE(std::string::npos, LastHandled().find("The master dictionary is not found!"));
  // The prefix is withdrawn, so the provider never sees a request.
  EXPECT_TRUE(FAILED(host.Get("/other").hr));
}

}  // namespace
