// The administrator provider: the read of the access-control resource after
// every update, whose failure is logged while the update's own answer
// stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/CRadKymCollectionDocument.h"
#include "kym/CRadKymAdministratorProvider.h"
#include "kymProviderFixture.h"

namespace {

// One selector and one string property, enough to give the update paths an item to add, merge or
// replace.
const char kMapping[] =
    "<config><mapping xml_name_inner='administrator' xml_name_outer='administrators'>"
    "<selectors><s kym_name='Administrators'/></selectors>"
    "<property_map kym_name='Access-Level' kym_type='string' xml_name='accessLevel'/>"
    "</mapping></config>";

// The counting resource is registered under this prefix, and the administrator provider reads it
// after updates.
const char kAccessUri[] = "/administration/accessControl/access/";

class AdministratorTest : public KymProviderTest {
 protected:
  // The access resource is registered before the provider starts. The operator is seeded, and the
  // log is cleared so that each test sees only its own messages.
  void SetUp() override {
    KymProviderTest::SetUp();
    weltUnicodeString prefix;
    prefix = kAccessUri;
    ASSERT_EQ(S_OK, host.Server()->RegisterProvider(prefix.m_str, &access));
    ASSERT_EQ(S_OK, Start<CRadKymAdministratorProvider>(kMapping, "/administrators/", &typed)) << LastHandled();
    put("Administrators", "operator", "Access-Level", "read-write");
    jixhostLoggingTest::ClearMessages();
  }
  void TearDown() override {
    KymProviderTest::TearDown();
    host.Server()->Clear();
  }

  // Wraps the XML in a collection document with content type text/xml and returns it as IUnknown.
  // This is the form that UpdateResource and GetProvider take in the direct-call test.
  static weltPtr<IUnknown> Body(const std::string& xml) {
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    document->contentType = "text/xml";
    document->AppendBody(xml.data(), static_cast<uint32_t>(xml.size()));
    weltPtr<IUnknown> body;
    body = static_cast<IZepMediaContent*>(document);
    return body;
  }

  // The error line expected when the refresh read fails, carrying the failing HRESULT in hex.
  std::string RefreshFailure(const char* code) const {
    return std::string("The access control resource '") + kAccessUri + "' could not be refreshed (" + code + ").\n";
  }

  // access counts its reads and answers each one with answerWith. typed points to the started
  // provider, for calls made without the host.
  kymTest::CountingResource access;
  CRadKymAdministratorProvider* typed = nullptr;
};

TEST_F(AdministratorTest, EveryUpdateRefreshesAndAnswersTheUpdatesOwnResult) {
  struct Row {
    const char* what;
    const char* url;
    const char* body;  // null: no body
    HRESULT refresh;
    HRESULT hr;
    int32_t status;  // 0: no result handed out
    bool logged;
  } rows[] = {
      {"an update", "/administrators/?mode=add", "<administrator id='a' accessLevel='read-only'/>", S_OK, S_OK, 200,
       false},
      {"a refused update", "/administrators/?mode=merge_nooverwrite",
       "<administrators><administrator id='operator'/></administrators>", S_OK, S_OK, 402, false},
      // A request the caller got wrong is refused with its reason.
      {"a malformed URL", "/administrators/?mode=add", nullptr, S_OK, S_OK, 400, false},
      {"an update whose refresh fails", "/administrators/?mode=add", "<administrator id='b'/>", E_FAIL, S_OK, 200,
       true},
      {"a malformed URL whose refresh fails", "/administrators/", "<administrator id='c'/>", E_FAIL, S_OK, 400, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Resets the read count and sets the refresh answer for this row, so exactly one read per Put
    // can be checked.
    access.reads = 0;
    access.answerWith = row.refresh;
    jixhostLoggingTest::ClearMessages();
    // The malformed-URL row sends no body at all. The last row sends a body to a URL that has no
    // mode; both are answered 400.
    const jixhostOutcome outcome = row.body != nullptr ? host.Put(row.url, row.body) : host.PutWithoutBody(row.url);
    EXPECT_EQ(row.hr, outcome.hr);
    EXPECT_EQ(row.status != 0, outcome.hasStatus);
    if (outcome.hasStatus) {
      EXPECT_EQ(row.status, outcome.status) << outcome.audit;
    }
    // Exactly one refresh follows each Put, whether the update is applied, refused with 402, or
    // rejected as malformed.
    EXPECT_EQ(1, access.reads);
    // The refresh reads the access resource with an empty URI.
    EXPECT_EQ("", access.lastUri);
    const std::vector<std::string> lines = ErrorLines();
    // 0x80004005 is E_FAIL. The line is logged only on rows whose refresh fails, and in those rows
    // hr and status still carry the update's own result.
    EXPECT_EQ(row.logged, std::find(lines.begin(), lines.end(), RefreshFailure("0x80004005")) != lines.end());
  }
  // Client b was stored even though its refresh failed.
  EXPECT_TRUE(exists("Administrators", "b"));
}

TEST_F(AdministratorTest, ReadsDoNotRefresh) {
  EXPECT_EQ(kymTest::kDecl +
                "<administrators>\r\n<administrator id=\"operator\" accessLevel=\"read-write\">\r\n</administrator>\r\n"
                "</administrators>\r\n",
            Get("/administrators/"));
  // Serving a GET makes no read of the access resource.
  EXPECT_EQ(0, access.reads);
}

TEST_F(AdministratorTest, DirectCallsAndCommittedContextsRefreshToo) {
  IZepResourceProvider* provider = typed;
  weltUnicodeString url;
  url = "mode=add";
  // A direct call with a null result pointer returns E_POINTER, yet it still refreshes once.
  EXPECT_EQ(E_POINTER, provider->UpdateResource(url.m_str, Body("<administrator id='d'/>"), nullptr));
  EXPECT_EQ(1, access.reads);

  weltPtr<IZepResourceProviderUpdateContext> context;
  // An update context gets its body through GetProvider and applies it on CommitUpdates. Since e
  // then exists and operator is gone, the commit replaced the whole collection.
  ASSERT_EQ(S_OK, static_cast<IZepResourceProviderUpdate*>(typed)->CreateUpdateContext(&context));
  ASSERT_EQ(S_OK,
            context->GetProvider(nullptr, Body("<administrators><administrator id='e'/></administrators>"), nullptr));
  EXPECT_EQ(S_OK, context->CommitUpdates());
  EXPECT_EQ(2, access.reads);
  EXPECT_TRUE(exists("Administrators", "e"));
  EXPECT_FALSE(exists("Administrators", "operator"));

  // Committed after the provider stopped: applied, the refresh logged as not
  // made.
  ASSERT_EQ(S_OK, host.StopAll());
  jixhostLoggingTest::ClearMessages();
  // After StopAll the commit still returns S_OK, but the read count stays at 2 and 0x80004003
  // (E_POINTER) is logged instead.
  EXPECT_EQ(S_OK, context->CommitUpdates());
  EXPECT_EQ(2, access.reads);
  EXPECT_EQ(std::vector<std::string>{RefreshFailure("0x80004003")}, ErrorLines());
}

}  // namespace
