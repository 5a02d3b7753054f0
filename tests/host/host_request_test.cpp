// What the host sends back for a request: DOM answers written as XML text,
// media content bytes, update results; and a provider started on a host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/jixhostRequest.h"
#include "host/jixhostResourceServer.h"
#include "startedHost.h"
#include "welt/weltPtr.h"
#include "zep/testProvider.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

// Builds the BSTR with an explicit length, so zero units inside the text are kept; the destructor
// frees it, so .value from a temporary Bstr lasts only to the end of its full expression.
struct Bstr {
  explicit Bstr(const std::u16string& text) : value(SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()))) {}
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

// Returns the written text and records a test failure if writing fails.
std::string Written(IDomNode* node) {
  std::string text;
  EXPECT_EQ(S_OK, jixhostWriteXml(node, &text));
  return text;
}

// The rows show that an empty element is written self-closing, attribute order is kept, the
// declaration, comments and whitespace-only text between elements are dropped, quotes in text
// become entities, CDATA becomes escaped text and spaces inside text stay.
TEST(HostXmlTest, ParsedDocumentsAreWrittenInTheHostsForm) {
  struct Row {
    const char* input;
    const char* expected;
  } rows[] = {
      {"<a/>", "<a/>"},
      {"<a></a>", "<a/>"},
      {"<a y='2' x='1'><b/>t<c z=\"3\">u</c></a>", "<a y=\"2\" x=\"1\"><b/>t<c z=\"3\">u</c></a>"},
      {"<?xml version=\"1.0\"?>\n<a>\n  <b/>\n  <!-- note -->\n</a>\n", "<a><b/></a>"},
      {"<a v='&amp;&lt;&gt;&quot;&apos;'>&amp;&lt;&gt;\"'</a>",
       "<a v=\"&amp;&lt;&gt;&quot;&apos;\">&amp;&lt;&gt;&quot;&apos;</a>"},
      {"<a><![CDATA[<x> & y]]></a>", "<a>&lt;x&gt; &amp; y</a>"},
      {"<a v='\xC3\xA9'>\xE2\x82\xAC \xF0\x9F\x98\x80</a>", "<a v=\"\xC3\xA9\">\xE2\x82\xAC \xF0\x9F\x98\x80</a>"},
      {"<a> padded text </a>", "<a> padded text </a>"},
  };
  for (const Row& row : rows) {
    weltPtr<IDomElement> root = StartedHostParse(row.input);
    ASSERT_TRUE(root) << row.input;
    EXPECT_EQ(row.expected, Written(root)) << row.input;
    // A document gives its children.
    weltPtr<IDomDocument> document;
    ASSERT_EQ(S_OK, root->get_ownerDocument(&document));
    EXPECT_EQ(row.expected, Written(document)) << row.input;
  }
}

TEST(HostXmlTest, BuiltTreesKeepTheirCharactersAndDepth) {
  weltPtr<IDomFactory> factory;
  ASSERT_EQ(S_OK, factory.CoCreateInstance(CLSID_CDomFactory, nullptr, 3));
  weltPtr<IDomDocument> document;
  ASSERT_EQ(S_OK, factory->CreateDocument(Bstr(u"doc").value, &document));
  weltPtr<IDomElement> root;
  ASSERT_EQ(S_OK, document->createElement(Bstr(u"line").value, &root));
  // Only the five markup characters are replaced; line ends stay as they
  // are; a lone surrogate cannot be UTF-8 and becomes U+FFFD.
  ASSERT_EQ(S_OK, root->setAttribute(Bstr(u"text").value, Bstr(u"a\r\nb\t'\xD800").value));
  EXPECT_EQ("<line text=\"a\r\nb\t&apos;\xEF\xBF\xBD\"/>", Written(root));

  // Deep trees are written without recursion.
  weltPtr<IDomElement> top;
  ASSERT_EQ(S_OK, document->createElement(Bstr(u"d").value, &top));
  weltPtr<IDomElement> current = top;
  // A chain of 5000 nested d elements: 4999 open tags, the innermost written as <d/>, then 4999
  // close tags.
  const int depth = 5000;
  for (int i = 1; i < depth; ++i) {
    weltPtr<IDomElement> child;
    ASSERT_EQ(S_OK, document->createElement(Bstr(u"d").value, &child));
    ASSERT_EQ(S_OK, current->appendChild(child, nullptr));
    current = child;
  }
  std::string expected;
  for (int i = 1; i < depth; ++i) expected += "<d>";
  expected += "<d/>";
  for (int i = 1; i < depth; ++i) expected += "</d>";
  EXPECT_EQ(expected, Written(top));

  // On a null node or a null output pointer the writer answers an error and leaves the caller's
  // text as it was.
  std::string text = "unchanged";
  EXPECT_EQ(E_INVALIDARG, jixhostWriteXml(nullptr, &text));
  EXPECT_EQ(E_POINTER, jixhostWriteXml(root, nullptr));
  EXPECT_EQ("unchanged", text);
}

// The stand-in's one set of text conversions: what no UTF-8 or UTF-16 form
// can carry becomes U+FFFD, and nothing else is lost.
TEST(HostXmlTest, Utf8ConversionsRoundTripAndReplaceMalformedInput) {
  struct Wide {
    const char* name;
    std::u16string units;
    std::string utf8;
  } wides[] = {
      {"ascii", u"plain", "plain"},
      {"two, three and four bytes", u"a\u00e9\u20ac\U0001F600", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"CJK", u"caf\u00e9-\u4e2d", "caf\xC3\xA9-\xE4\xB8\xAD"},
      {"lone high surrogate", std::u16string(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b"},
      {"lone low surrogate", std::u16string(u"a\xDC00" u"b"), "a\xEF\xBF\xBD" "b"},
      {"reversed pair", std::u16string(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"embedded NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"empty", u"", ""},
  };
  // Each row converts from the whole string and from pointer and length; both must give the same
  // UTF-8, which must itself pass the UTF-8 check.
  for (const Wide& row : wides) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.utf8, zepTextToUtf8(row.units));
    EXPECT_EQ(row.utf8, zepTextToUtf8(row.units.data(), row.units.size()));
    EXPECT_TRUE(zepTextIsUtf8(row.utf8));
  }
  // The form up to the first 0 unit.
  EXPECT_EQ("a", zepTextToUtf8(std::u16string(u"a\0b", 3).c_str()));
  EXPECT_EQ("", zepTextToUtf8(static_cast<const char16_t*>(nullptr)));
  // Each byte of a refused sequence becomes one U+FFFD, as the counts show: one for a lone lead
  // byte, two for the two-byte overlong form, four for the four-byte form, with valid bytes around
  // them kept.
  struct Row {
    std::string bytes;
    bool utf8;
    std::u16string wide;
  } rows[] = {
      {"plain", true, u"plain"},
      {"a\xF0\x9F\x98\x80", true, u"a\U0001F600"},
      {std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
      {"\xC3", false, u"\uFFFD"},
      {"\xC0\xAF", false, u"\uFFFD\uFFFD"},        // overlong
      {"\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"a\xFF" "b", false, u"a\uFFFDb"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.utf8, zepTextIsUtf8(row.bytes)) << row.bytes;
    EXPECT_EQ(row.wide, zepTextFromUtf8(row.bytes)) << row.bytes;
    EXPECT_EQ(row.wide, zepTextFromUtf8(row.bytes.data(), row.bytes.size())) << row.bytes;
  }
  const std::u16string all = u"a\u00e9\u20ac\U0001F600\U0010FFFF";
  // A round trip through UTF-8 gives valid UTF-16 back unchanged, up to the highest code point.
  EXPECT_EQ(all, zepTextFromUtf8(zepTextToUtf8(all)));
}

// Serves one prefix with a fixed answer on behalf of a started test
// component.
class testAnswer final : public IZepResourceProvider {
 public:
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    // Only IUnknown and IZepResourceProvider are answered, and a successful query adds a reference
    // for the pointer it hands out.
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepResourceProvider>()) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IZepResourceProvider*>(this);
    return S_OK;
  }
  // count only moves up and down and nothing is freed at zero, since the object lives on the
  // test's stack; the test reads count to see who holds references.
  uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
  uint32_t Release() override { return static_cast<uint32_t>(--count); }
  // Ignores the path and answers the same parsed node for every read, adding a reference that
  // passes to the caller.
  HRESULT GetResource(BSTR, IUnknown** answer, BSTR*) override {
    *answer = static_cast<IDomNode*>(node);
    node->AddRef();
    return S_OK;
  }
  // Records whether a body came, then answers E_FAIL together with a result carrying status 403
  // and a message, so the host's report of both can be checked.
  HRESULT UpdateResource(BSTR, IUnknown* body, IZepResult** result) override {
    bodyGiven = body != nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ZepResult, nullptr, 1, weltUuidOf<IZepResult>(),
                                  reinterpret_cast<void**>(result));
    if (FAILED(hr)) return hr;
    (*result)->SetStatus(403);
    (*result)->AppendMessage(Bstr(u"refused \u00e9\n").value);
    return E_FAIL;
  }

  weltPtr<IDomElement> node = StartedHostParse("<ok v='&apos;'/>");
  bool bodyGiven = false;
  // Starts at 1 for the owner on the stack; the test expects 2 while the prefix is registered and
  // 1 after the host stops.
  int32_t count = 1;
};

TEST(StartedHostTest, StartsComponentsAndSendsThemRequests) {
  testAnswer answer;
  {
    StartedHost host;
    weltPtr<IZepInit> init;
    ASSERT_EQ(S_OK, CreateObjectInstance<CTestProvider>(reinterpret_cast<void**>(&init)));
    CTestProvider* provider = TestProviderOf(init);
    std::vector<std::string> seen;
    // Runs during Start: notes which of three entries the object registry offers, then registers
    // the provider for the /answer/ prefix.
    provider->startWork = [&](IZepSubsystem* subsystem) {
      weltPtr<IZepObjectRegistry> registry;
      ASSERT_EQ(S_OK, subsystem->get_ObjectRegistry(&registry));
      for (const char16_t* name : {u"ResourceServer", u"ConfigId", u"LoggingMgr"}) {
        weltPtr<IUnknown> entry;
        if (SUCCEEDED(registry->GetEntry(Bstr(name).value, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&entry))))
          seen.push_back(zepTextToUtf8(name));
      }
      weltPtr<IZepResourceServer> server;
      ASSERT_EQ(S_OK, registry->GetEntry(Bstr(u"ResourceServer").value, weltUuidOf<IZepResourceServer>(),
                                         reinterpret_cast<void**>(&server)));
      ASSERT_EQ(S_OK, server->RegisterProvider(Bstr(u"/answer/").value, &answer));
    };
    // Runs when the host stops the component and undoes the registration, so the reference taken
    // for it is given back.
    provider->stopWork = [&](IZepSubsystem*) {
      host.Server()->UnregisterProvider(Bstr(u"/answer/").value, &answer);
    };
    ASSERT_EQ(S_OK, host.Start(init, "<component><init resource_provider_uri='/answer/'/></component>"));
    EXPECT_EQ((std::vector<std::string>{"ResourceServer", "ConfigId", "LoggingMgr"}), seen);
    ASSERT_TRUE(provider->keptXml);

    // Any path under /answer/ reaches the provider; its node comes back as XML text with the
    // apostrophe kept as an entity, and a read carries no status.
    jixhostOutcome read = host.Get("/answer/anything");
    EXPECT_EQ(S_OK, read.hr);
    EXPECT_TRUE(read.hasBody);
    EXPECT_EQ("text/xml", read.contentType);
    EXPECT_EQ("<ok v=\"&apos;\"/>", read.body);
    EXPECT_FALSE(read.hasStatus);

    // The failed update still delivers the provider's status and message, the message converted
    // from UTF-16 to UTF-8.
    jixhostOutcome update = host.Put("/answer/", "<x/>");
    EXPECT_EQ(E_FAIL, update.hr);
    EXPECT_TRUE(answer.bodyGiven);
    EXPECT_TRUE(update.hasStatus);
    EXPECT_EQ(403, update.status);
    EXPECT_TRUE(update.hasMessage);
    EXPECT_EQ("refused \xC3\xA9\n", update.message);
    EXPECT_FALSE(update.hasAudit);
    EXPECT_FALSE(update.hasBody);

    jixhostOutcome bodiless = host.PutWithoutBody("/answer/");
    EXPECT_FALSE(answer.bodyGiven);

    // A prefix no provider serves answers not found with a problem text.
    jixhostOutcome missing = host.Get("/elsewhere/");
    EXPECT_EQ(JIXHOST_E_NOT_FOUND, missing.hr);
    EXPECT_FALSE(missing.problem.empty());
    // Two references: the test's own and one held for the registered prefix.
    EXPECT_EQ(2, answer.count);
  }
  // The host stopped the component, which unregistered its prefix.
  EXPECT_EQ(1, answer.count);
}

TEST(StartedHostTest, ReportsTheFailureOfAStart) {
  StartedHost host;
  weltPtr<IZepInit> init;
  ASSERT_EQ(S_OK, CreateObjectInstance<CTestProvider>(reinterpret_cast<void**>(&init)));
  // An unclosed init document is refused as an invalid argument.
  EXPECT_EQ(E_INVALIDARG, host.Start(init, "<component>"));
  // An object that is no component cannot be started.
  EXPECT_EQ(E_NOINTERFACE, host.Start(static_cast<IZepResourceServer*>(host.Server()), "<component/>"));
  // Stopping all components after the failed starts still succeeds.
  EXPECT_EQ(S_OK, host.StopAll());
}

}  // namespace
