// radkym-host's rights: a rule is taken only on a whole destination of the
// resource server, and a URL is refused exactly when the server's routing
// sends it there, whatever its spelling.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "host/adminRequests.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostRequest.h"
#include "host/jixhostRights.h"
#include "startedHost.h"
#include "welt/weltPtr.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

template <class T>
weltPtr<T> Own(T* object) {
  weltPtr<T> owned;
  owned.Attach(object);
  return owned;
}

// Counts the requests it is handed and answers each with nothing.
class countingProvider final : public zepPlatformObject<IZepResourceProvider> {
 public:
  HRESULT GetResource(BSTR, IUnknown**, BSTR*) override {
    ++requests;
    return S_OK;
  }
  HRESULT UpdateResource(BSTR, IUnknown*, IZepResult**) override {
    ++requests;
    return S_OK;
  }
  std::atomic<int> requests{0};
};

// Reads nestedUri through the server while it answers, as a provider that
// fetches another provider's resource does: on a get, on an update, or, for
// a post, in the post object's EndPost. nested keeps what the read gave.
class nestingProvider;

class nestingPost final : public zepPlatformObject<IRadPost> {
 public:
  explicit nestingPost(nestingProvider* owner) : owner(owner) {}
  HRESULT BeginPost(int32_t) override { return S_OK; }
  HRESULT PostMediaContent(IZepMediaContent*) override { return S_OK; }
  HRESULT PostData(const uint8_t*, int32_t) override { return S_OK; }
  HRESULT EndPost(IRadPostResponse* response) override;

 private:
  nestingProvider* owner;  // borrowed: the test holds it
};

class nestingProvider final : public zepPlatformObject<IZepResourceProvider> {
 public:
  HRESULT GetResource(BSTR, IUnknown** answer, BSTR*) override {
    if (answersPost) {
      *answer = static_cast<IRadPost*>(new nestingPost(this));
      return S_OK;
    }
    ReadNested();
    return S_OK;
  }
  HRESULT UpdateResource(BSTR, IUnknown*, IZepResult**) override {
    ReadNested();
    return S_OK;
  }
  void ReadNested() {
    weltPtr<IUnknown> answer;
    BSTR second = nullptr;
    BSTR uri = zepTextNewBstr(nestedUri);
    nested = server->GetResource(uri, &answer, &second);
    SysFreeString(uri);
    SysFreeString(second);
  }
  jixhostResourceServer* server = nullptr;  // borrowed
  std::u16string nestedUri;
  bool answersPost = false;
  HRESULT nested = E_FAIL;
};

HRESULT nestingPost::EndPost(IRadPostResponse* response) {
  owner->ReadNested();
  return response != nullptr ? response->CompletePost() : S_OK;
}

struct Bstr {
  explicit Bstr(const std::string& text) : value(zepTextNewBstr(zepTextFromUtf8(text))) {}
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

constexpr const char* kPrefixes[] = {"/statistics/", "/users/", "/authReports/", "/importExport/", "/a", "/a/b/"};

class RightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* prefix : kPrefixes) {
      providers.push_back(Own(new countingProvider));
      ASSERT_EQ(S_OK, server->RegisterProvider(Bstr(prefix).value, providers.back()));
    }
    weltPtr<IDomElement> root = StartedHostParse("<radkymHost><mappings/></radkymHost>");
    ASSERT_TRUE(root);
    server->SetConfigurationTree(root);
  }
  void TearDown() override { server->Clear(); }

  // What serves the URL, told by what answered an unchecked read: a
  // provider's prefix, "configuration", or "" for nothing.
  std::string Reached(const std::string& url) {
    std::vector<int> before;
    for (const auto& provider : providers) before.push_back(provider->requests.load());
    weltPtr<IUnknown> answer;
    BSTR second = nullptr;
    const HRESULT hr = server->GetResource(Bstr(url).value, &answer, &second);
    SysFreeString(second);
    if (hr == JIXHOST_E_NOT_FOUND) return "";
    for (size_t i = 0; i < providers.size(); ++i) {
      if (providers[i]->requests.load() != before[i]) return kPrefixes[i];
    }
    return answer ? "configuration" : "?";
  }

  weltPtr<jixhostResourceServer> server = Own(jixhostResourceServer::Create());
  std::vector<weltPtr<countingProvider>> providers;
};

// A rule names a provider's whole prefix or the configuration's root; the
// reason of a refusal names the rule.
TEST_F(RightsTest, ARuleIsTakenOnlyOnAWholeDestination) {
  struct Row {
    const char* right;
    const char* target;
    const char* refusal;  // null: taken
  } rows[] = {
      {"read", "/statistics/", nullptr},
      {"read", "/statistics", nullptr},
      {"write", "/users/", nullptr},
      {"read", "/radkymHost/", nullptr},
      {"read", "radkymHost", nullptr},
      {"read", "/a", nullptr},
      {"read", "/statistics/reset", "something below a provider's prefix"},
      {"read", "/statistics/reset/", "something below a provider's prefix"},
      {"read", "/statistics?", "something below a provider's prefix"},
      {"read", "/authReports/log[@id='accepts']/enable", "something below a provider's prefix"},
      {"write", "/users/[@id='alice']", "something below a provider's prefix"},
      {"write", "/users/mode=delete_all", "something below a provider's prefix"},
      {"write", "/importExport/import_mode=replace_all", "something below a provider's prefix"},
      {"read", "/ab", "something below a provider's prefix"},
      {"read", "/radkymHost/mappings", "a node below the root"},
      {"read", "//users/", "nothing that the server serves"},
      {"read", "/files/docs/", "nothing that the server serves"},
      {"read", "", "nothing that the server serves"},
      {"reed", "/users/", "the right must be read or write"},
  };
  for (const Row& row : rows) {
    const std::string rule = std::string(row.right) + ":" + row.target;
    auto rights = Own(jixhostRights::Create(server));
    std::string error;
    EXPECT_EQ(row.refusal == nullptr, rights->Refuse(row.right, row.target, &error)) << rule;
    if (row.refusal == nullptr) continue;
    EXPECT_NE(std::string::npos, error.find("--deny " + rule + ": ")) << error;
    EXPECT_NE(std::string::npos, error.find(row.refusal)) << error;
  }
}

// The check routes a URL with the server's own routing, so a right refused
// on a destination is refused on exactly the URLs that reach it, read or
// update, however they are spelt; the refused request reaches nothing.
TEST_F(RightsTest, ARefusedRightHoldsExactlyWhereTheServerRoutes) {
  const char* const rules[] = {"/statistics/", "/users", "/authReports/", "/importExport/", "/radkymHost/", "/a",
                               "/a/b/"};
  const char* const spellings[] = {
      "/statistics/reset", "/statistics/[reset][@id='c']", "/statistics/]reset[@id='c']",
      "/statistics[reset][@id='c']", "/statistics?/reset", "/statistics/%72eset", "/statisticsreset",
      "/authReports/log?[@id='accepts']/enable=false", "/authReports/log\\[@id='accepts']/enable=false",
      "/authReports/log%3F[@id='accepts']/enable=false", "/authReports/id?accepts/enable=false",
      "/users/x/[@id='alice']", "/users/[@id='bob'][@id='alice']", "/users/[@id=al'ice]", "/users/[@i[d='alice']",
      "/users/[@id='mode=delete_all']", "/users/?child=mode=delete_all", "/users/?%20mode=delete_all",
      "/users?mode=delete_all", "/users", "//users/", "/USERS/",
      "/importExport/?import_uri=/users/&import_mode==replace_all",
      "/importExport/?import_uri=/users/&import_mode&replace_all", "/importExport?export_uri=/users/",
      "radkymHost", "//radkymHost//mappings", "/radkymHost/nothing", "/ab", "/a/b/x", "/a//b/x", "/a/b"};
  int refused = 0;
  int granted = 0;
  for (const char* rule : rules) {
    auto rights = Own(jixhostRights::Create(server));
    std::string error;
    ASSERT_TRUE(rights->Refuse("read", rule, &error)) << error;
    ASSERT_TRUE(rights->Refuse("write", rule, &error)) << error;
    const std::string ruled = Reached(rule);
    for (const char* url : spellings) {
      const std::string reached = Reached(url);
      const bool denied = !reached.empty() && reached == ruled;
      const std::string what = std::string(rule) + " on " + url + " (reaches '" + reached + "')";
      (denied ? refused : granted)++;
      std::vector<int> before;
      for (const auto& provider : providers) before.push_back(provider->requests.load());
      weltPtr<IUnknown> answer;
      BSTR second = nullptr;
      const HRESULT read = server->GetResourceWithAccessCheck(Bstr(url).value, &answer, &second, rights);
      SysFreeString(second);
      EXPECT_EQ(denied, read == E_ACCESSDENIED) << what;
      weltPtr<IZepResult> result;
      const HRESULT update = server->UpdateResourceWithAccessCheck(Bstr(url).value, nullptr, &result, rights);
      EXPECT_EQ(denied && reached != "configuration", update == E_ACCESSDENIED) << what;
      if (!denied) continue;
      for (size_t i = 0; i < providers.size(); ++i) EXPECT_EQ(before[i], providers[i]->requests.load()) << what;
    }
  }
  // The table meets both outcomes.
  EXPECT_GT(refused, 0);
  EXPECT_GT(granted, 0);
}

// Without a rule every URL is granted, whatever it is and whether or not
// anything serves it.
TEST_F(RightsTest, WithoutAnyRuleEveryUrlIsGranted) {
  auto rights = Own(jixhostRights::Create(server));
  for (const char* url : {"/users/%ff", "/users/[@id='alice", "/nowhere", "radkymHost"}) {
    VARIANT_BOOL granted = VARIANT_FALSE;
    Bstr right("write");
    rights->CheckAccess(right.value, Bstr(url).value, 0, &granted);
    EXPECT_EQ(VARIANT_TRUE, granted) << url;
  }
}

}  // namespace

// A provider reached on a caller's behalf reads as that caller, on every
// road: what it fetches through the server is refused where the caller may
// not read, and the refused provider is never reached.
TEST_F(RightsTest, NestedReadsOnEveryRoadRunUnderTheCallersRights) {
  auto outer = Own(new nestingProvider);
  outer->server = server;
  outer->nestedUri = u"/users/";
  ASSERT_EQ(S_OK, server->RegisterProvider(Bstr("/nesting/").value, outer));
  enum class Road { get, put, post };
  struct Row {
    const char* name;
    Road road;
    const char* denied;  // the caller's rule
    HRESULT nested;      // what the nested read of /users/ gave
  } rows[] = {
      {"a get", Road::get, "read:/users/", E_ACCESSDENIED},
      {"a put", Road::put, "read:/users/", E_ACCESSDENIED},
      {"a post", Road::post, "read:/users/", E_ACCESSDENIED},
      {"a get, granted", Road::get, "read:/statistics/", S_OK},
      {"a put, granted", Road::put, "write:/users/", S_OK},
      {"a post, granted", Road::post, "read:/statistics/", S_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string rule = row.denied;
    auto rights = Own(jixhostRights::Create(server));
    std::string error;
    ASSERT_TRUE(rights->Refuse(rule.substr(0, rule.find(':')), rule.substr(rule.find(':') + 1), &error)) << error;
    outer->answersPost = row.road == Road::post;
    outer->nested = E_FAIL;
    const int usersBefore = providers[1]->requests.load();
    jixhostOutcome outcome;
    switch (row.road) {
      case Road::get:
        outcome = jixhostGetChecked(server, u"/nesting/x", nullptr, rights);
        break;
      case Road::put:
        outcome = jixhostPutChecked(server, u"/nesting/x", static_cast<const std::string*>(nullptr), rights);
        break;
      case Road::post: {
        auto response = Own(jixhostPostResponse::Create());
        outcome = jixhostPostChecked(server, u"/nesting/x", "", response, rights, jixhostPostDelivery::pieces);
        break;
      }
    }
    EXPECT_EQ(row.nested, outer->nested);
    EXPECT_EQ(row.nested == S_OK ? usersBefore + 1 : usersBefore, providers[1]->requests.load());
  }
  // Once the caller's request has ended, the server's own reads are
  // nobody's again.
  outer->ReadNested();
  EXPECT_EQ(S_OK, outer->nested);
  server->UnregisterProvider(Bstr("/nesting/").value, outer);
}
