// The stand-in resource server: prefix registration, routing by the longest
// prefix, the node finder over the configuration tree and the providers'
// answers, and the requests that the host sends through it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "content/IZepMediaContent.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostRequest.h"
#include "host/jixhostResourceServer.h"
#include "host/jixhostRights.h"
#include "startedHost.h"
#include "welt/weltPtr.h"
#include "zep/zepBstr.h"
#include "zep/zepCoCreate.h"
#include "zep/zepPlatformText.h"

namespace {

// A string for one call, freed when the test's scope ends.
struct Bstr {
  // The length is passed explicitly, so the allocated string holds exactly the text's characters.
  // When built as a temporary in a call's argument list, as the fixture helpers do, the value
  // stays valid until that whole call returns and is freed just after it.
  explicit Bstr(const std::u16string& text) : value(SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()))) {}
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

// Receives a string that a call under test hands back and frees whatever was left there. Text
// reports "<null>" when the callee left the pointer null, so tests can tell a null result from an
// empty string.
struct OutText {
  BSTR value = nullptr;
  ~OutText() { SysFreeString(value); }
  std::u16string Text() const { return value != nullptr ? std::u16string(value, SysStringLen(value)) : u"<null>"; }
};

// Gives a test object a reference count that starts at 1, so the creator holds the first reference
// and Own can take it over without another AddRef.
template <class Object>
class Counted : public Object {
 public:
  uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
  // Release deletes the object when the count reaches zero. The destructor is protected, so
  // outside code has no other way to destroy a Counted object.
  uint32_t Release() override {
    int32_t n = --count;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
  }
  // The count is public so tests can read it. For example, it reads 2 while the server holds a
  // registered provider next to the test's own reference.
  std::atomic<int32_t> count{1};

 protected:
  virtual ~Counted() = default;
};

// Serves a fixed byte string as text/plain. The tests use it as a provider's answer for the node
// finder to parse, and as an update body.
class testMediaContent final : public Counted<IZepMediaContent> {
 public:
  explicit testMediaContent(std::string bytes) : m_bytes(std::move(bytes)) {}
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    // Only IUnknown and IZepMediaContent are answered. Each successful query adds a reference that
    // the caller must release.
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepMediaContent>()) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IZepMediaContent*>(this);
    return S_OK;
  }
  HRESULT GetContentType(BSTR* type) override {
    *type = SysAllocStringLen(u"text/plain", 10);
    return S_OK;
  }
  HRESULT GetContentLength(int32_t* length) override {
    *length = static_cast<int32_t>(m_bytes.size());
    return S_OK;
  }
  HRESULT GetContent(uint8_t* destination, int32_t count) override {
    // Copies exactly count bytes from the start of the stored text. The caller takes count from
    // GetContentLength, which reports the whole length.
    std::memcpy(destination, m_bytes.data(), static_cast<size_t>(count));
    return S_OK;
  }

 private:
  std::string m_bytes;
};

// Answers with the object it was given (or fails), records the URIs it was
// handed, and may run a request of its own through the server meanwhile.
class testProvider final : public Counted<IZepResourceProvider> {
 public:
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepResourceProvider>()) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IZepResourceProvider*>(this);
    return S_OK;
  }
  // Records the URI below the prefix before anything else, so routing is visible even when the
  // answer fails. Any nested request runs next, inside this answer, and its outcome is kept in
  // nestedResult.
  HRESULT GetResource(BSTR uri, IUnknown** answer, BSTR* /*second*/) override {
    uris.push_back(std::u16string(uri, SysStringLen(uri)));
    // When both are set, the node finder is used and the nested provider is ignored.
    if (nestedFinder) {
      weltPtr<IDomNode> node;
      OutText rest;
      nestedResult = nestedFinder->FindNode(Bstr(nestedUri).value, &node, &rest.value);
    } else if (nested) {
      weltPtr<IUnknown> inner;
      OutText innerSecond;
      nestedResult = nested->GetResource(Bstr(nestedUri).value, &inner, &innerSecond.value);
    }
    // The failure is applied only after the nested request, so a failing provider still makes its
    // nested call. On failure, *answer is not written.
    if (FAILED(getResult)) return getResult;
    *answer = reply;
    if (reply) reply->AddRef();
    return S_OK;
  }
  // Records the URI and the body's address. A result object carrying status and message is created
  // only when updateResult succeeds and the caller asked for one. Otherwise *result is left as the
  // caller set it.
  HRESULT UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) override {
    uris.push_back(std::u16string(uri, SysStringLen(uri)));
    bodies.push_back(body);
    if (SUCCEEDED(updateResult) && result != nullptr) {
      HRESULT hr = CoCreateInstance(CLSID_ZepResult, nullptr, 1, weltUuidOf<IZepResult>(),
                                    reinterpret_cast<void**>(result));
      if (SUCCEEDED(hr)) {
        (*result)->SetStatus(status);
        Bstr text(message);
        (*result)->AppendMessage(text.value);
      }
    }
    return updateResult;
  }

  std::vector<std::u16string> uris;
  // Body pointers are stored without AddRef. They are only compared by address against the body
  // the test passed.
  std::vector<IUnknown*> bodies;
  weltPtr<IUnknown> reply;
  HRESULT getResult = S_OK;
  HRESULT updateResult = S_OK;
  int32_t status = 200;
  std::u16string message = u"done\n";
  IZepResourceProvider* nested = nullptr;  // borrowed
  // nestedFinder is a node finder, typically the server itself, read through FindNode instead of
  // GetResource.
  IZepNodeFinder* nestedFinder = nullptr;  // borrowed; used instead of nested
  std::u16string nestedUri;
  HRESULT nestedResult = S_OK;
};

// An answer that is neither a node nor a media content.
class testOther final : public Counted<IUnknown> {
 public:
  // Only IUnknown is answered. This gives the node finder an answer that is neither a DOM node nor
  // media content.
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown) return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return S_OK;
  }
};

// Attaches without AddRef, taking over the single reference that new Counted objects and the
// Create functions hand back.
template <class T>
weltPtr<T> Own(T* object) {
  weltPtr<T> owner;
  owner.Attach(object);
  return owner;
}

std::string XmlOf(IDomNode* node) {
  std::string text;
  // EXPECT rather than ASSERT is used because the helper returns a value. A failed write yields an
  // empty string, and the caller's comparison then fails too.
  EXPECT_EQ(S_OK, jixhostWriteXml(node, &text));
  return text;
}

class ResourceServerTest : public ::testing::Test {
 protected:
  // Register and Unregister wrap the prefix in a temporary string that lives for the call only.
  HRESULT Register(const std::u16string& prefix, IZepResourceProvider* provider) {
    return server->RegisterProvider(Bstr(prefix).value, provider);
  }
  HRESULT Unregister(const std::u16string& prefix, IZepResourceProvider* provider) {
    return server->UnregisterProvider(Bstr(prefix).value, provider);
  }
  // The second out string is collected and freed here, since no test in this fixture inspects it.
  HRESULT Get(const std::u16string& uri, IUnknown** answer) {
    OutText second;
    return server->GetResource(Bstr(uri).value, answer, &second.value);
  }
  HRESULT Find(const std::u16string& uri, IDomNode** node, std::u16string* rest = nullptr) {
    OutText restText;
    // The rest string is read after the call, so callers see "<null>" whenever the server leaves
    // it unset.
    HRESULT hr = server->FindNode(Bstr(uri).value, node, &restText.value);
    if (rest != nullptr) *rest = restText.Text();
    return hr;
  }

  // Each test gets a fresh server, so registrations and the configuration tree never carry over
  // between tests.
  weltPtr<jixhostResourceServer> server = Own(jixhostResourceServer::Create());
};

TEST_F(ResourceServerTest, RegistrationRefusesEmptyAndDuplicatePrefixes) {
  auto first = Own(new testProvider);
  auto second = Own(new testProvider);
  // "/status/" is taken first, so every row below is judged against that registration.
  ASSERT_EQ(S_OK, Register(u"/status/", first));
  struct Row {
    std::u16string prefix;
    IZepResourceProvider* provider;
    HRESULT expected;
  } rows[] = {
      {u"/status/", second, JIXHOST_E_PREFIX_IN_USE},
      {u"/status/", first, JIXHOST_E_PREFIX_IN_USE},
      {u"/status", second, JIXHOST_E_PREFIX_IN_USE},  // the same prefix without its final "/"
      {u"", second, E_INVALIDARG},
      {u"/other/", nullptr, E_POINTER},
      {u"/status/more/", second, S_OK},
  };
  // Rows are cumulative. The last row, "/status/more/", succeeds because a longer prefix nested
  // under a taken one is its own destination, while "/status" is the same destination as
  // "/status/".
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, Register(row.prefix, row.provider)) << zepTextToUtf8(row.prefix);
  }
  // Only accepted prefixes are listed. Each refused row left nothing behind.
  EXPECT_EQ((std::vector<std::u16string>{u"/status/", u"/status/more/"}), server->Prefixes());

  // FailRegistration makes the next registrations fail with the given code until S_OK is set
  // again. The same prefix then registers normally.
  server->FailRegistration(E_ACCESSDENIED);
  EXPECT_EQ(E_ACCESSDENIED, Register(u"/new/", second));
  server->FailRegistration(S_OK);
  EXPECT_EQ(S_OK, Register(u"/new/", second));
}

TEST_F(ResourceServerTest, RegistrationHoldsTheProviderUntilUnregistered) {
  auto provider = Own(new testProvider);
  auto stranger = Own(new testProvider);
  ASSERT_EQ(S_OK, Register(u"/status/", provider));
  // 2 means the test's reference plus the one the server took on registration.
  EXPECT_EQ(2, provider->count.load());

  // Unregistering needs both the prefix and the provider it was registered with. A mismatch on
  // either is not found and leaves the server's reference in place.
  EXPECT_EQ(JIXHOST_E_NOT_FOUND, Unregister(u"/status/", stranger));
  EXPECT_EQ(JIXHOST_E_NOT_FOUND, Unregister(u"/unknown/", provider));
  EXPECT_EQ(2, provider->count.load());

  EXPECT_EQ(S_OK, Unregister(u"/status/", provider));
  EXPECT_EQ(1, provider->count.load());
  EXPECT_TRUE(server->Prefixes().empty());
  // Free again for another provider.
  EXPECT_EQ(S_OK, Register(u"/status/", stranger));
  // Clear drops every registration and releases the server's references, so the count falls back
  // to the test's single one.
  server->Clear();
  EXPECT_EQ(1, stranger->count.load());
}

// A request goes to the longest registered prefix it starts with, and the provider receives only
// the text after that prefix.
TEST_F(ResourceServerTest, RequestsGoToTheLongestMatchingPrefixWithThePathBelowIt) {
  auto status = Own(new testProvider);
  auto detail = Own(new testProvider);
  auto plain = Own(new testProvider);
  ASSERT_EQ(S_OK, Register(u"/status/", status));
  ASSERT_EQ(S_OK, Register(u"/status/detail/", detail));
  // "/a" has no final slash, so it matches as plain text. For example, "/a/b" reaches it with "/b"
  // and "/ab" reaches it with "b".
  ASSERT_EQ(S_OK, Register(u"/a", plain));
  struct Row {
    std::u16string uri;
    testProvider* expected;  // null: no provider
    std::u16string below;
  } rows[] = {
      {u"/status/ping", status, u"ping"},
      {u"/status/", status, u""},
      {u"/status", status, u""},
      {u"/status?x=1", status, u"?x=1"},
      {u"/status[@id='a']/system", status, u"[@id='a']/system"},
      {u"/status/detail/x/y", detail, u"x/y"},
      {u"/status/detail", detail, u""},
      {u"/status/detailed", status, u"detailed"},
      {u"/a/b", plain, u"/b"},
      {u"/ab", plain, u"b"},  // a prefix without a final "/" is a plain text prefix
      {u"/statusX", nullptr, u""},
      {u"status/", nullptr, u""},
      {u"", nullptr, u""},
  };
  // "/status/detailed" goes to "/status/" with "detailed", because "/status/detail/" needs a slash
  // after "detail". "/statusX" reaches nothing, because a name must end at "/", "?", "[" or the
  // end of the text.
  for (const Row& row : rows) {
    // Each row starts from empty records, so the comparison sees only this row's request.
    for (testProvider* provider : {status.p, detail.p, plain.p}) provider->uris.clear();
    weltPtr<IUnknown> answer;
    HRESULT hr = Get(row.uri, &answer);
    if (row.expected == nullptr) {
      EXPECT_EQ(JIXHOST_E_NOT_FOUND, hr) << zepTextToUtf8(row.uri);
      EXPECT_TRUE(status->uris.empty() && detail->uris.empty() && plain->uris.empty());
      continue;
    }
    EXPECT_EQ(S_OK, hr) << zepTextToUtf8(row.uri);
    EXPECT_EQ(std::vector<std::u16string>{row.below}, row.expected->uris) << zepTextToUtf8(row.uri);
  }
}

// Rights are checked on the URL as it was sent, the text that the server
// routes (jixhostRights routes it again to decide): never on another
// spelling that could route elsewhere.
TEST_F(ResourceServerTest, RightsAreCheckedOnTheUrlAsSent) {
  auto users = Own(new testProvider);
  auto plain = Own(new testProvider);
  ASSERT_EQ(S_OK, Register(u"/users/", users));
  ASSERT_EQ(S_OK, Register(u"/a", plain));
  struct Row {
    std::u16string uri;
    std::string checked;  // the URL that the check was asked about
  } rows[] = {
      {u"/users/", "/users/"},
      {u"/users", "/users"},
      {u"/users?mode=delete_all", "/users?mode=delete_all"},
      {u"/users//?x=//y", "/users//?x=//y"},
      {u"/ab", "/ab"},
  };
  // The check records each question as "right URL". Denying both rights on "/" refuses every row,
  // including "/ab".
  auto check = Own(jixhostAccessCheck::Create());
  check->Deny("write", "/");
  check->Deny("read", "/");
  for (const Row& row : rows) {
    // Only this row's entries are compared: the update's write check comes first, then the read
    // check.
    const size_t before = check->Checks().size();
    weltPtr<IZepResult> result;
    EXPECT_EQ(E_ACCESSDENIED, server->UpdateResourceWithAccessCheck(Bstr(row.uri).value, nullptr, &result, check))
        << zepTextToUtf8(row.uri);
    weltPtr<IUnknown> answer;
    OutText second;
    EXPECT_EQ(E_ACCESSDENIED,
              server->GetResourceWithAccessCheck(Bstr(row.uri).value, &answer, &second.value, check))
        << zepTextToUtf8(row.uri);
    const std::vector<std::string> checks = check->Checks();
    const std::vector<std::string> expected{"write " + row.checked, "read " + row.checked};
    EXPECT_EQ(expected, std::vector<std::string>(checks.begin() + static_cast<std::ptrdiff_t>(before), checks.end()))
        << zepTextToUtf8(row.uri);
    EXPECT_FALSE(result);
    EXPECT_FALSE(answer);
  }
  // No refused request, in any row, reached a provider.
  EXPECT_TRUE(users->uris.empty());
  EXPECT_TRUE(plain->uris.empty());
  // A URL that nothing serves is not found, whatever the rights.
  const size_t checked = check->Checks().size();
  // These spellings route nowhere, because neither a doubled leading slash nor a change of case is
  // normalised. The server answers not found before asking the check, so no check is recorded.
  for (const std::u16string uri : {u"//users/", u"/USERS/"}) {
    weltPtr<IZepResult> result;
    EXPECT_EQ(JIXHOST_E_NOT_FOUND, server->UpdateResourceWithAccessCheck(Bstr(uri).value, nullptr, &result, check));
    weltPtr<IUnknown> answer;
    OutText second;
    EXPECT_EQ(JIXHOST_E_NOT_FOUND, server->GetResourceWithAccessCheck(Bstr(uri).value, &answer, &second.value, check));
  }
  EXPECT_EQ(checked, check->Checks().size());

  // Granted, the provider is asked with the URL below its prefix as written.
  auto granted = Own(jixhostAccessCheck::Create());
  weltPtr<IUnknown> answer;
  OutText second;
  // A check with no denials grants the read. The provider receives "/x", the text after "/users/"
  // as written, with the extra slash kept.
  EXPECT_EQ(S_OK, server->GetResourceWithAccessCheck(Bstr(u"/users//x").value, &answer, &second.value, granted));
  EXPECT_EQ(std::vector<std::u16string>{u"/x"}, users->uris);
  EXPECT_EQ(std::vector<std::string>{"read /users//x"}, granted->Checks());
  // A checked read given no check object is refused outright.
  EXPECT_EQ(E_ACCESSDENIED,
            server->GetResourceWithAccessCheck(Bstr(u"/users/").value, &answer, &second.value, nullptr));
}

constexpr char kConfigurationForRights[] = "<radkymHost><mappings><users/></mappings></radkymHost>";

// A node of the configuration tree is checked, as a provider's URL is, on
// the URL as it was sent.
TEST_F(ResourceServerTest, RightsOnAConfigurationNodeAreCheckedAsSent) {
  weltPtr<IDomElement> root = StartedHostParse(kConfigurationForRights);
  ASSERT_TRUE(root);
  server->SetConfigurationTree(root);
  for (const std::u16string uri : {u"/radkymHost", u"radkymHost//mappings"}) {
    SCOPED_TRACE(zepTextToUtf8(uri));
    auto check = Own(jixhostAccessCheck::Create());
    // Denying read on "" refuses both spellings. The recorded check shows each URL exactly as
    // sent, including the missing leading slash and the doubled slash.
    check->Deny("read", "");
    weltPtr<IUnknown> answer;
    OutText second;
    EXPECT_EQ(E_ACCESSDENIED, server->GetResourceWithAccessCheck(Bstr(uri).value, &answer, &second.value, check));
    EXPECT_FALSE(answer);
    EXPECT_EQ(std::vector<std::string>{"read " + zepTextToUtf8(uri)}, check->Checks());
  }
}

// While a provider answers a read sent with the caller's access check, the
// reads it makes through the server are the caller's: a resource the caller
// may not read is refused to it too, by either road. Outside such a read
// nothing is checked.
TEST_F(ResourceServerTest, ReadsMadeWhileAnsweringACallersReadAreTheCallers) {
  auto outer = Own(new testProvider);
  auto inner = Own(new testProvider);
  ASSERT_EQ(S_OK, Register(u"/verify/", outer));
  ASSERT_EQ(S_OK, Register(u"/users/", inner));
  weltPtr<IDomElement> root = StartedHostParse(kConfigurationForRights);
  ASSERT_TRUE(root);
  server->SetConfigurationTree(root);
  // The outer provider's nested reads go back through the server itself, so they run while the
  // checked outer read is still in progress.
  outer->nested = static_cast<IZepResourceProvider*>(server.p);
  struct Row {
    const char* name;
    std::u16string nestedUri;
    const char* denied;
    bool checked;   // the outer read is sent with the access check
    bool byFinder;  // the nested read goes through the node finder
    HRESULT nested;
    // Example: with read on "/radkymHost/" refused, the nested read of "/users/[@id='alice']" is
    // granted and reaches inner once. Through the node finder, a configuration node answers
    // "/radkymHost/mappings" without reaching inner.
    size_t innerReads;
  } rows[] = {
      {"refused", u"/users/[@id='alice']", "/users/", true, false, E_ACCESSDENIED, 0},
      {"refused in another spelling", u"/users[@id='alice']", "/users/", true, false, E_ACCESSDENIED, 0},
      {"granted", u"/users/[@id='alice']", "/radkymHost/", true, false, S_OK, 1},
      {"not the caller's read", u"/users/[@id='alice']", "/users/", false, false, S_OK, 1},
      {"a node of the configuration refused", u"/radkymHost/mappings", "/radkymHost/", true, false, E_ACCESSDENIED, 0},
      {"refused to the node finder", u"/users/[@id='alice']", "/users/", true, true, E_ACCESSDENIED, 0},
      {"granted to the node finder", u"/radkymHost/mappings", "/users/", true, true, S_OK, 0},
      {"a node of the configuration refused to the node finder", u"/radkymHost/mappings", "/radkymHost/", true, true,
       E_ACCESSDENIED, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    inner->uris.clear();
    outer->nestedUri = row.nestedUri;
    outer->nestedFinder = row.byFinder ? static_cast<IZepNodeFinder*>(server.p) : nullptr;
    // The rule is routed with this server, so Refuse fails if the rule does not name a whole
    // destination. ASSERT stops the test in that case.
    auto check = Own(jixhostRights::Create(server));
    std::string error;
    ASSERT_TRUE(check->Refuse("read", row.denied, &error)) << error;
    weltPtr<IUnknown> answer;
    OutText second;
    if (row.checked) {
      EXPECT_EQ(S_OK, server->GetResourceWithAccessCheck(Bstr(u"/verify/x").value, &answer, &second.value, check));
    } else {
      EXPECT_EQ(S_OK, Get(u"/verify/x", &answer));
    }
    // nestedResult shows whether the read made during the outer answer was refused.
    EXPECT_EQ(row.nested, outer->nestedResult);
    EXPECT_EQ(row.innerReads, inner->uris.size());
  }
  // After the caller's read, the server's reads are nobody's.
  outer->nestedFinder = nullptr;
  outer->nestedUri = u"/users/[@id='alice']";
  weltPtr<IUnknown> answer;
  EXPECT_EQ(S_OK, Get(u"/users/[@id='alice']", &answer));
  weltPtr<IDomNode> node;
  EXPECT_EQ(S_OK, Find(u"/radkymHost/mappings", &node));
}

// The read that starts a post is the caller's read of the posted URL: without
// the right it is not made, so what the provider does on a read is not done.
TEST_F(ResourceServerTest, APostsReadNeedsTheReadRight) {
  auto stats = Own(new testProvider);
  ASSERT_EQ(S_OK, Register(u"/statistics/", stats));
  auto response = Own(jixhostPostResponse::Create());
  auto check = Own(jixhostAccessCheck::Create());
  check->Deny("read", "/statistics/reset");
  // With read denied on the posted URL, the post's opening read is refused with this problem text,
  // and the provider is never asked.
  jixhostOutcome outcome = jixhostPostChecked(server, u"/statistics/reset", "", response, check,
                                              jixhostPostDelivery::pieces);
  EXPECT_EQ(E_ACCESSDENIED, outcome.hr);
  EXPECT_EQ("the caller may not read the URL", outcome.problem);
  EXPECT_TRUE(stats->uris.empty());
  // Granted, the read is made (its answer is no post object here).
  auto granted = Own(jixhostAccessCheck::Create());
  // Granted, the read reaches the provider with "reset". Its null answer is not a post object, so
  // the outcome is E_NOINTERFACE.
  outcome = jixhostPostChecked(server, u"/statistics/reset", "", response, granted, jixhostPostDelivery::pieces);
  EXPECT_EQ(E_NOINTERFACE, outcome.hr);
  EXPECT_EQ(std::vector<std::u16string>{u"reset"}, stats->uris);
  EXPECT_EQ(std::vector<std::string>{"read /statistics/reset"}, granted->Checks());
}

TEST_F(ResourceServerTest, UpdatesAndFailuresPassThroughUnchanged) {
  auto provider = Own(new testProvider);
  ASSERT_EQ(S_OK, Register(u"/users/", provider));
  auto body = Own(new testMediaContent("<users/>"));

  weltPtr<IZepResult> result;
  // The provider receives "mode=merge_all", the text after "/users/", together with the very body
  // object passed in.
  EXPECT_EQ(S_OK, server->UpdateResource(Bstr(u"/users/mode=merge_all").value, body, &result));
  EXPECT_EQ(std::vector<std::u16string>{u"mode=merge_all"}, provider->uris);
  EXPECT_EQ(std::vector<IUnknown*>{body.p}, provider->bodies);
  ASSERT_TRUE(result);

  provider->updateResult = ZEP_E_UPDATE_NOT_SUPPORTED;
  weltPtr<IZepResult> none;
  // A provider's failure code is returned unchanged, and no result object is produced.
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, server->UpdateResource(Bstr(u"/users/").value, nullptr, &none));
  EXPECT_FALSE(none);
  EXPECT_EQ(JIXHOST_E_NOT_FOUND, server->UpdateResource(Bstr(u"/nobody/").value, body, &none));

  provider->getResult = E_ACCESSDENIED;
  weltPtr<IUnknown> answer;
  EXPECT_EQ(E_ACCESSDENIED, Get(u"/users/", &answer));
  OutText second;
  // GetResource needs both out pointers. Null for either is refused with E_POINTER, unlike
  // FindNode's optional rest.
  EXPECT_EQ(E_POINTER, server->GetResource(Bstr(u"/users/").value, nullptr, &second.value));
  EXPECT_EQ(E_POINTER, server->GetResource(Bstr(u"/users/").value, &answer, nullptr));
}

TEST_F(ResourceServerTest, AProviderMayCallBackIntoTheServerWhileItAnswers) {
  auto outer = Own(new testProvider);
  auto inner = Own(new testProvider);
  ASSERT_EQ(S_OK, Register(u"/suffixes/", outer));
  ASSERT_EQ(S_OK, Register(u"/addressPools/", inner));
  // The outer provider reads "/addressPools/IP/" through the server while answering, so the server
  // must accept a new request during a provider call.
  outer->nested = static_cast<IZepResourceProvider*>(server.p);
  outer->nestedUri = u"/addressPools/IP/";
  weltPtr<IUnknown> answer;
  EXPECT_EQ(S_OK, Get(u"/suffixes/", &answer));
  EXPECT_EQ(S_OK, outer->nestedResult);
  // The inner provider receives "IP/", the text after "/addressPools/".
  EXPECT_EQ(std::vector<std::u16string>{u"IP/"}, inner->uris);
}

// Two users elements share one path, and the finder answers the first: the one whose
// xml_name_inner is "user".
constexpr char kConfiguration[] =
    "<radkymHost><component progid='p'><init resource_provider_uri='/users/'/></component>"
    "<mappings><users xml_name_inner='user'/><users xml_name_inner='second'/></mappings></radkymHost>";

TEST_F(ResourceServerTest, NodeFinderAnswersNodesOfTheConfigurationTreeByPath) {
  weltPtr<IDomElement> root = StartedHostParse(kConfiguration);
  ASSERT_TRUE(root);
  weltPtr<IDomDocument> document;
  ASSERT_EQ(S_OK, root->get_ownerDocument(&document));
  struct Row {
    std::u16string path;
    const char* expected;  // null: not in the tree
  } rows[] = {
      {u"/radkymHost/mappings/users", "<users xml_name_inner=\"user\"/>"},
      {u"radkymHost//mappings/users/", "<users xml_name_inner=\"user\"/>"},
      {u"/radkymHost/component/init", "<init resource_provider_uri=\"/users/\"/>"},
      {u"/radkymHost/mappings/groups", nullptr},
      {u"/otherRoot/mappings", nullptr},
      {u"/", nullptr},
  };
  // The tree may be handed over as its document or as its root element.
  for (IDomNode* tree : {static_cast<IDomNode*>(document.p), static_cast<IDomNode*>(root.p)}) {
    // The same rows must hold whether the tree is given as its document or as its root element.
    server->SetConfigurationTree(tree);
    for (const Row& row : rows) {
      weltPtr<IDomNode> node;
      std::u16string rest;
      // The leading slash is optional, and doubled or final slashes are tolerated. "/" alone names
      // no node.
      HRESULT hr = Find(row.path, &node, &rest);
      if (row.expected == nullptr) {
        EXPECT_EQ(JIXHOST_E_NOT_FOUND, hr) << zepTextToUtf8(row.path);
        EXPECT_FALSE(node);
        continue;
      }
      EXPECT_EQ(S_OK, hr) << zepTextToUtf8(row.path);
      ASSERT_TRUE(node) << zepTextToUtf8(row.path);
      EXPECT_EQ(row.expected, XmlOf(node));
      // A configuration node leaves the rest unset, so the helper reports "<null>".
      EXPECT_EQ(u"<null>", rest);
    }
  }

  // A read of such a path answers a reference to the node; updates are refused.
  weltPtr<IUnknown> answer;
  ASSERT_EQ(S_OK, Get(u"/radkymHost/mappings/users", &answer));
  weltPtr<IZepNodeReference> reference;
  // A read hands back a reference to the node, not the node itself, which is why querying for
  // IDomNode fails.
  EXPECT_EQ(S_OK, answer.QueryInterface(&reference));
  weltPtr<IDomNode> notANode;
  EXPECT_EQ(E_NOINTERFACE, answer.QueryInterface(&notANode));
  weltPtr<IZepResult> result;
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, server->UpdateResource(Bstr(u"/radkymHost/mappings").value, nullptr, &result));

  // Setting the tree to null removes it, so paths that were found before are not found.
  server->SetConfigurationTree(nullptr);
  weltPtr<IDomNode> gone;
  EXPECT_EQ(JIXHOST_E_NOT_FOUND, Find(u"/radkymHost/mappings/users", &gone));
}

// FindNode asks the provider for the path below its prefix, then turns the answer into a node. A
// DOM element is used as is, and media content is parsed.
TEST_F(ResourceServerTest, NodeFinderTurnsEveryAnswerOfAProviderIntoANode) {
  auto provider = Own(new testProvider);
  ASSERT_EQ(S_OK, Register(u"/pools/", provider));
  weltPtr<IDomElement> element = StartedHostParse("<IP><pool name='a'/></IP>");
  struct Row {
    const char* name;
    IUnknown* reply;
    HRESULT getResult;
    HRESULT expected;
    const char* expectedXml;  // null: no node
  } rows[] = {
      {"DOM element", element, S_OK, S_OK, "<IP><pool name=\"a\"/></IP>"},
      {"media content", Own(new testMediaContent("<?xml version = \"1.0\"?><list><item/></list>")).Detach(), S_OK,
       S_OK, "<list><item/></list>"},
      {"empty media content", Own(new testMediaContent("")).Detach(), S_OK, S_FALSE, nullptr},
      {"malformed media content", Own(new testMediaContent("<list>")).Detach(), S_OK, DOM_E_MALFORMED, nullptr},
      {"another kind of answer", Own(new testOther).Detach(), S_OK, E_NOINTERFACE, nullptr},
      {"no answer", nullptr, S_OK, E_NOINTERFACE, nullptr},
      {"failing provider", nullptr, E_ACCESSDENIED, E_ACCESSDENIED, nullptr},
  };
  for (const Row& row : rows) {
    provider->reply = row.reply;
    // Each detached reply still carries its creation reference. Once the provider holds it, that
    // reference is dropped, leaving the provider as its holder. element is skipped because the
    // test's own pointer owns it.
    if (row.reply != nullptr && row.reply != static_cast<IUnknown*>(element.p)) row.reply->Release();
    provider->getResult = row.getResult;
    provider->uris.clear();
    weltPtr<IDomNode> node;
    std::u16string rest;
    // Empty content gives S_FALSE and malformed content gives DOM_E_MALFORMED, both with no node.
    // A provider failure passes through unchanged.
    EXPECT_EQ(row.expected, Find(u"/pools/IP/", &node, &rest)) << row.name;
    EXPECT_EQ(std::vector<std::u16string>{u"IP/"}, provider->uris) << row.name;
    if (row.expectedXml == nullptr) {
      EXPECT_FALSE(node) << row.name;
      continue;
    }
    ASSERT_TRUE(node) << row.name;
    // The parsed document is written without its XML declaration, so only the list element
    // remains.
    EXPECT_EQ(row.expectedXml, XmlOf(node)) << row.name;
    // Unlike a configuration node, a provider's answer reports the text below the prefix as the
    // rest.
    EXPECT_EQ(u"IP/", rest) << row.name;
  }

  weltPtr<IDomNode> node;
  EXPECT_EQ(JIXHOST_E_NOT_FOUND, Find(u"/nothing/", &node));
  // A null node pointer is refused with E_POINTER.
  EXPECT_EQ(E_POINTER, server->FindNode(Bstr(u"/pools/").value, nullptr, nullptr));
  // The rest is optional.
  provider->reply = element;
  provider->getResult = S_OK;
  // The rest pointer may be null.
  EXPECT_EQ(S_OK, server->FindNode(Bstr(u"/pools/").value, &node, nullptr));
}

// The server can be queried as a provider and as a node finder, which the nesting tests rely on.
// It does not offer the update interface.
TEST_F(ResourceServerTest, InterfacesOfTheServer) {
  struct Row {
    const char* name;
    weltGuid iid;
    HRESULT expected;
  } rows[] = {
      {"IUnknown", weltSystemIDs::IUnknown, S_OK},
      {"IZepResourceServer", weltUuidOf<IZepResourceServer>(), S_OK},
      {"IZepResourceProvider", weltUuidOf<IZepResourceProvider>(), S_OK},
      {"IZepNodeFinder", weltUuidOf<IZepNodeFinder>(), S_OK},
      {"IZepResourceProviderUpdate", weltUuidOf<IZepResourceProviderUpdate>(), E_NOINTERFACE},
  };
  for (const Row& row : rows) {
    IUnknown* out = nullptr;
    EXPECT_EQ(row.expected, server->QueryInterface(row.iid, reinterpret_cast<void**>(&out))) << row.name;
    // Each interface that a query handed out is released, keeping the server's count balanced.
    if (out != nullptr) out->Release();
  }
}

}  // namespace
