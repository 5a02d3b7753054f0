// The authentication realm provider: its URL grammar, its read answers and
// the routing of update bodies.
#include "jix/CRadJixAuthRealmProvider.h"

#include <gtest/gtest.h>

#include <string>

#include "realmFixture.h"

namespace {

// Compared whole against the message of every update that is taken, so extra text before or after
// it fails the test.
const char kSuccess[] = "\nSuccess!\n\n";
// A failed store answers with this, status 500 and a failed HRESULT. A refused request answers
// S_OK with 400 instead.
const char kInternal[] = "\nCRadJixAuthRealmProvider::UpdateResource:  Resource Server Internal Exception!\n\n";
// The start of the answer to a request that carries nothing to change.
const char kRefused[] = "\nCRadJixAuthRealmProvider::UpdateResource:  Invalid Request, ";

// The answer of a realm whose one method "A" is active, without EAP
// options, and whose "Unknown user" text is "u".
const char kRejectMessages[] =
    "<rejectMessages><rejectMessage name='Unknown user'><line text='u'></line></rejectMessage>"
    "<rejectMessage name='Check list failure'></rejectMessage><rejectMessage name='Invalid attribute'>"
    "</rejectMessage><rejectMessage name='Other'></rejectMessage></rejectMessages>";
// The methods list as SetUp leaves it: one active method "A" at order 0. With no EAP options,
// eapOnly and firstHandleViaAutoEAP read 'false' and eapMethods is empty.
const char kMethods[] =
    "<authenticationMethods><authenticationMethod name='A' active='true' order='0' eapOnly='false' "
    "firstHandleViaAutoEAP='false'><eapMethods></eapMethods></authenticationMethod></authenticationMethods>";

// Every test starts from one active method "A", no inactive one, and an "Unknown user" text of
// "u". These are set before StartRealm, and they are the realm that kRejectMessages and kMethods
// describe.
class RealmProviderTest : public RealmTest {
 protected:
  void SetUp() override {
    RealmTest::SetUp();
    jixhostSetAuthMethods({"A"}, {});
    SetMessage("Unknown-User-Msg", "u\r\n");
    provider = StartRealm();
    // An ASSERT in SetUp ends the test before its body runs when no provider was started.
    ASSERT_TRUE(!!provider);
  }

  // A read straight at the provider: the body, or "(failed HR)".
  std::string Read(const std::u16string& uri) {
    // Goes past the host straight to the provider's IZepResourceProvider. The answer is checked as
    // media content of type text/xml, and its bytes are returned.
    weltPtr<IZepResourceProvider> resources;
    EXPECT_EQ(S_OK, provider.QueryInterface(&resources));
    weltUnicodeString text;
    // The copy is made with an explicit length, so the empty tail u"" reaches GetResource as a
    // zero-length string.
    text.Attach(weltUnicodeString::AllocateCopy(uri.data(), static_cast<uint32_t>(uri.size())));
    weltPtr<IUnknown> answer;
    weltUnicodeString second;
    const HRESULT hr = resources->GetResource(text.m_str, &answer, &second);
    // A failed read must leave the answer empty. The failure shows as its decimal HRESULT, which
    // is how the E_INVALIDARG rows below are matched.
    if (FAILED(hr)) {
      EXPECT_TRUE(!answer);
      return "(failed " + std::to_string(hr) + ")";
    }
    weltPtr<IZepMediaContent> media;
    EXPECT_EQ(S_OK, answer.QueryInterface(&media));
    weltUnicodeString type;
    media->GetContentType(&type);
    EXPECT_EQ(u"text/xml", std::u16string(type.m_str, type.Length()));
    int32_t length = 0;
    media->GetContentLength(&length);
    // The buffer is sized from GetContentLength, and GetContent is called only for a positive
    // length. Empty content therefore comes back as an empty body.
    std::string body(static_cast<size_t>(length), '\0');
    if (length > 0) media->GetContent(reinterpret_cast<uint8_t*>(&body[0]), length);
    // Compact form is the same form as kRejectMessages and kMethods, so reads compare without
    // layout.
    return Compact(body);
  }

  weltPtr<IUnknown> provider;
};

// The id comes from [@id='..'], [@id=".."], "id=" or "realm(id)(..)", and only the first [@id]
// counts ("a" over "b"). The sub-collection is the segment after "realm", past extra slashes and
// ignoring later segments. An empty id, "@ID" or an id with no value gives none.
TEST_F(RealmProviderTest, ParsesTheRealmIdAndTheSubCollection) {
  struct Row {
    std::u16string tail;
    std::u16string realmId;
    std::u16string subCollection;
  };
  const Row rows[] = {
      {u"realm[@id='default']/rejectMessages", u"default", u"rejectMessages"},
      {u"id=default", u"default", u""},
      {u"realm/rejectMessages", u"", u"rejectMessages"},
      {u"realm", u"", u""},
      {u"ping", u"", u""},
      {u"", u"", u""},
      {u"realm[@id=\"other\"]//authenticationMethods/more", u"other", u"authenticationMethods"},
      {u"realm[@id='']", u"", u""},
      {u"realm[@id='a'][@id='b']", u"a", u""},
      {u"realm[@ID='x']", u"", u""},
      {u"realm[@id]", u"", u""},
      {u"realm(id)(Default)", u"Default", u""},
      {u"mode=replace_all", u"", u""},
  };
  for (const Row& row : rows) {
    // ParseRequestUri is called on the class, so parsing needs no started provider.
    const CRadJixAuthRealmProvider::Request request = CRadJixAuthRealmProvider::ParseRequestUri(row.tail);
    EXPECT_EQ(row.realmId, request.realmId) << std::string(row.tail.begin(), row.tail.end());
    EXPECT_EQ(row.subCollection, request.subCollection) << std::string(row.tail.begin(), row.tail.end());
  }
}

// With no realm id, even "/realm/rejectMessages" reads all realms. A sub-collection in other case
// ("RejectMessages") reads the whole realm. A realm id in other case or unknown fails with
// E_INVALIDARG.
TEST_F(RealmProviderTest, ReadsAnswerByRealmAndSubCollection) {
  const std::string realm = std::string("<realm id='default'>") + kRejectMessages + kMethods + "</realm>";
  struct Row {
    std::u16string uri;
    std::string expected;
  };
  const Row rows[] = {
      {u"/", "<realms>" + realm + "</realms>"},
      // Not a liveness request here.
      {u"ping", "<realms>" + realm + "</realms>"},
      {u"/realm/rejectMessages", "<realms>" + realm + "</realms>"},
      {u"/realm[@id='default']/rejectMessages", kRejectMessages},
      {u"?id=default/authenticationMethods", kMethods},
      {u"realm[@id='default']", realm},
      {u"realm[@id='default']/RejectMessages", realm},
      {u"realm[@id='Default']/rejectMessages", "(failed " + std::to_string(E_INVALIDARG) + ")"},
      {u"realm[@id='other']", "(failed " + std::to_string(E_INVALIDARG) + ")"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, Read(row.uri)) << std::string(row.uri.begin(), row.uri.end());
  }
}

TEST_F(RealmProviderTest, NullOutPointersAreRefused) {
  // The number of stores is taken before, so any store made by a refused call shows as a
  // difference at the end.
  const uint32_t stores = jixhostCallCount(jixhostCall::kymSetPropertyRaw);
  weltPtr<IZepResourceProvider> resources;
  ASSERT_EQ(S_OK, provider.QueryInterface(&resources));
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  // Each call lacks one pointer it needs: the answer, the second out string, or the URI and result
  // of an update.
  EXPECT_EQ(E_POINTER, resources->GetResource(nullptr, nullptr, &second));
  EXPECT_EQ(E_POINTER, resources->GetResource(nullptr, &answer, nullptr));
  EXPECT_EQ(E_POINTER, resources->UpdateResource(nullptr, Body("<realms/>"), nullptr));
  EXPECT_EQ(stores, jixhostCallCount(jixhostCall::kymSetPropertyRaw));
}

TEST_F(RealmProviderTest, UpdatesAreRoutedByUrlAndFoundByFirstChildren) {
  const std::string other = "<rejectMessage name='Other'><line text='new'/></rejectMessage>";
  struct Row {
    const char* what;
    std::string url;
    std::string body;
    bool stored;
    // Defaulted so that taken rows list only four fields.
    int32_t status = 200;  // 400: the body is not the document the URL names, holds more, or names nothing
  };
  const Row rows[] = {
      {"all realms", "/realm/", "<realms><realm id='default'><rejectMessages>" + other + "</rejectMessages></realm></realms>", true},
      // The element is found on the path of first children.
      {"all realms, outer found below the root", "/realm/",
       "<a><realms><realm id='default'><rejectMessages>" + other + "</rejectMessages></realm></realms></a>", true},
      {"all realms, another realm", "/realm/",
       "<realms><realm id='x'><rejectMessages>" + other + "</rejectMessages></realm></realms>", false, 400},
      {"all realms, no outer element", "/realm/", "<realm id='default'><rejectMessages>" + other + "</rejectMessages></realm>", false,
       400},
      {"the realm", "/realm/realm[@id='default']",
       "<realm><authenticationMethods/><rejectMessages>" + other + "</rejectMessages></realm>", true},
      {"the realm's messages", "/realm/realm[@id='default']/rejectMessages", "<realm>" + other + "</realm>", true},
      {"the realm's messages below the root", "/realm/realm[@id='default']/rejectMessages",
       "<x><realm>" + other + "</realm></x>", true},
      {"a messages element between them", "/realm/realm[@id='default']/rejectMessages",
       "<realm><rejectMessages>" + other + "</rejectMessages></realm>", false, 400},
      {"no inner element", "/realm/realm[@id='default']/rejectMessages", "<rejectMessages>" + other + "</rejectMessages>", false,
       400},
      {"inner element as second child", "/realm/realm[@id='default']/rejectMessages",
       "<x><y/><realm>" + other + "</realm></x>", false, 400},
      {"unknown sub-collection", "/realm/realm[@id='default']/other", "<realm>" + other + "</realm>", false, 400},
      {"another realm", "/realm/realm[@id='DEFAULT']/rejectMessages", "<realm>" + other + "</realm>", false, 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Reset for each row, so a message stored by an earlier taken row cannot make a refused row
    // look stored.
    SetMessage("Default-Reject-Msg", "old\r\n");
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    EXPECT_EQ(S_OK, outcome.hr) << outcome.problem;
    EXPECT_EQ(row.status, outcome.status);
    if (row.status == 200) {
      EXPECT_EQ(kSuccess, outcome.message);
    } else {
      EXPECT_EQ(0u, outcome.message.find(kRefused)) << outcome.message;
    }
    EXPECT_EQ(row.stored ? "new\r\n" : "old\r\n", StoredMessage("Default-Reject-Msg"));
    // Each row, taken or refused, writes an Add/Modify audit record of type "realms realm".
    EXPECT_NE(std::string::npos, outcome.audit.find("<comment><op>Add/Modify</op> <type>realms realm</type>"))
        << outcome.audit;
  }
}

// The audit holds three comments: the operation with the realm id, the body laid out, and the
// result. In the result the message's apostrophes show as &apos;, its leading newline is gone and
// its end reads "%0a". The store count shows nothing was written.
TEST_F(RealmProviderTest, AnOtherRealmIsAuditedAndRefused) {
  const uint32_t stores = jixhostCallCount(jixhostCall::kymSetPropertyRaw);
  const jixhostOutcome outcome =
      host.Put("/realm/realm[@id='other']", "<realm id='other'><rejectMessages/></realm>");
  EXPECT_EQ(400, outcome.status);
  const std::string refused = "the realm 'other' is none that the server has, only 'default' is: nothing is stored!";
  EXPECT_EQ(std::string(kRefused) + refused + "\n\n", outcome.message);
  EXPECT_EQ(
      "<comment><op>Add/Modify</op> <type>realms realm</type> <id>other</id></comment>\n"
      "<comment><realm id = 'other'>\n<rejectMessages>\n</rejectMessages>\n</realm>\n</comment>\n"
      "<comment><result>400 CRadJixAuthRealmProvider::UpdateResource:  Invalid Request, the realm &apos;other&apos; is none that the server has, only &apos;default&apos; is: "
      "nothing is stored!%0a</result></comment>\n",
      outcome.audit);
  EXPECT_EQ(stores, jixhostCallCount(jixhostCall::kymSetPropertyRaw));
}

// An empty body and no body at all are refused with different causes. Neither writes an Add/Modify
// audit record, unlike the refusals in UpdatesAreRoutedByUrlAndFoundByFirstChildren.
TEST_F(RealmProviderTest, AnEmptyBodyIsRefusedWithoutAuditRecord) {
  // The casts give the list one element type. nullptr stands for a request sent without a body,
  // through PutWithoutBody.
  for (const char* body : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
    const jixhostOutcome outcome = body != nullptr ? host.Put("/realm/", body) : host.PutWithoutBody("/realm/");
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(400, outcome.status);
    EXPECT_EQ(std::string(kRefused) + (body != nullptr ? "the body is empty!\n\n" : "the update has no body!\n\n"),
              outcome.message);
    EXPECT_EQ(std::string::npos, outcome.audit.find("Add/Modify")) << outcome.audit;
  }
}

// The first logged message is at level Error in category Provider. A wrong outer element names
// "realms", a wrong inner one names "realm", and an empty body logs the refusal as a warning text.
TEST_F(RealmProviderTest, ElementsNotFoundAreLogged) {
  struct Row {
    const char* url;
    const char* body;
    const char* logged;
  };
  const Row rows[] = {
      {"/realm/", "<realm/>", "In HTTP PUT body, outer tag realms not found\n"},
      {"/realm/realm[@id='default']", "<realms/>", "In HTTP PUT body, inner tag realm not found\n"},
      {"/realm/", "", "warning the update is refused: Invalid Request, the body is empty!\n"},
  };
  for (const Row& row : rows) {
    // Cleared so that messages[0] is the first message this row's update logs.
    jixhostLoggingTest::ClearMessages();
    EXPECT_EQ(400, host.Put(row.url, row.body).status);
    const std::vector<jixhostLoggingTest::Message> messages = jixhostLoggingTest::Messages();
    ASSERT_LE(1u, messages.size()) << row.url;
    EXPECT_EQ("Provider", messages[0].category);
    EXPECT_EQ("Error", messages[0].level);
    EXPECT_EQ(row.logged, messages[0].text);
  }
}

// The second realm has no id. The first realm's "kept" text is not stored, so a body is checked
// whole before any realm's lists are stored.
TEST_F(RealmProviderTest, AMissingRealmIdIsRefusedBeforeAnyRealmIsApplied) {
  SetMessage("Default-Reject-Msg", "old\r\n");
  const jixhostOutcome outcome = host.Put(
      "/realm/", "<realms><realm id='default'><rejectMessages><rejectMessage name='Other'><line text='kept'/>"
                 "</rejectMessage></rejectMessages></realm><realm/></realms>");
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(400, outcome.status);
  EXPECT_EQ(std::string(kRefused) + "a realm of the body has no id!\n\n", outcome.message);
  EXPECT_EQ("old\r\n", StoredMessage("Default-Reject-Msg"));
}

TEST_F(RealmProviderTest, ABodyThatIsNotXmlIsRefused) {
  // An unclosed <realms> is refused as not well-formed, with 400 and S_OK.
  const jixhostOutcome outcome = host.Put("/realm/", "<realms>");
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(400, outcome.status);
  EXPECT_EQ(std::string(kRefused) + "the body is not well-formed XML!\n\n", outcome.message);
}

TEST_F(RealmProviderTest, AHostThatRefusesAMessageAnswers500) {
  // Every kymSetPropertyRaw call fails from here on, so storing the "Other" message fails.
  jixhostFailCall(jixhostCall::kymSetPropertyRaw);
  const jixhostOutcome outcome = host.Put(
      "/realm/realm[@id='default']/rejectMessages", "<realm><rejectMessage name='Other'><line text='x'/></rejectMessage></realm>");
  EXPECT_TRUE(FAILED(outcome.hr));
  EXPECT_EQ(500, outcome.status);
  EXPECT_EQ(kInternal, outcome.message);
}

// The context's GetProvider gets no URL (nullptr) and a body of all realms, and it stores the
// message as a PUT to "/realm/" would.
TEST_F(RealmProviderTest, TheUpdateContextUpdatesAllRealms) {
  weltPtr<IZepResourceProviderUpdate> update;
  ASSERT_EQ(S_OK, provider.QueryInterface(&update));
  weltPtr<IZepResourceProviderUpdateContext> context;
  ASSERT_EQ(S_OK, update->CreateUpdateContext(&context));
  weltPtr<IZepResult> result;
  ASSERT_EQ(S_OK, context->GetProvider(nullptr,
                                       Body("<realms><realm id='default'><rejectMessages><rejectMessage name='Other'>"
                                            "<line text='ctx'/></rejectMessage></rejectMessages></realm></realms>"),
                                       &result));
  int32_t status = 0;
  result->GetStatus(&status);
  EXPECT_EQ(200, status);
  EXPECT_EQ("ctx\r\n", StoredMessage("Default-Reject-Msg"));
}

// Through the host the body keeps its layout: " = " in attributes and each tag on its own line.
// Read above compares only the Compact form.
TEST_F(RealmProviderTest, AReadThroughTheHostIsXmlText) {
  const jixhostOutcome outcome = host.Get("/realm/realm[@id='default']/rejectMessages");
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ("text/xml", outcome.contentType);
  EXPECT_EQ(
      "<rejectMessages>\n<rejectMessage name = 'Unknown user'>\n<line text = 'u'>\n</line>\n</rejectMessage>\n"
      "<rejectMessage name = 'Check list failure'>\n</rejectMessage>\n<rejectMessage name = 'Invalid attribute'>\n"
      "</rejectMessage>\n<rejectMessage name = 'Other'>\n</rejectMessage>\n</rejectMessages>\n",
      outcome.body);
}

}  // namespace
