// XML bytes and update bodies to DOM trees, and another provider's resource
// fetched as a DOM node through the resource server, whatever its form.
#include "common/radResourceFetch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/CRadKymCollectionDocument.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/resource.h"
#include "zep/zepBstr.h"
#include "zep/zepCoCreate.h"
#include "zep/zepException.h"

namespace {

weltUnicodeString Wide(const std::u16string& text) {
  weltUnicodeString string;
  string.m_str = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  return string;
}

// A null node gives "(none)", so a missing output shows up as a readable mismatch. A failed write
// is recorded as a test failure, but whatever text was written is still returned.
std::string XmlOf(IDomNode* node) {
  if (node == nullptr) return "(none)";
  std::string text;
  EXPECT_EQ(S_OK, jixhostWriteXml(node, &text));
  return text;
}

// The collection document gets content type text/xml and the given bytes as its body. The tests
// use it in two ways: as an IZepMediaContent answer, and as an object that is not a resource
// server.
weltPtr<weltObject<CRadKymCollectionDocument>> Document(const std::string& body) {
  weltPtr<weltObject<CRadKymCollectionDocument>> document;
  zepCreateInstance(&document);
  document->contentType = "text/xml";
  document->AppendBody(body.data(), static_cast<uint32_t>(body.size()));
  return document;
}

// Parses with the string's strlen as the byte count. Text that is not well-formed throws, as the
// XmlToDom test shows.
weltPtr<IDomElement> Root(const char* xml) {
  weltPtr<IDomElement> root;
  radProviderUtility::XmlToDom(xml, static_cast<int32_t>(std::strlen(xml)), root);
  return root;
}

// The exception that the call throws, as (type, message, result).
template <class F>
std::string Thrown(F&& call) {
  try {
    call();
  } catch (zepException& exception) {
    char result[16];
    // "%08X" prints the result as eight upper-case hex digits, so E_ACCESSDENIED appears as
    // 80070005 in the expected strings. The 16-byte buffer holds those eight digits and the
    // terminator.
    std::snprintf(result, sizeof result, "%08X", static_cast<unsigned>(exception.GetResult()));
    return std::string(exception.GetTypeName()) + ": " + exception.GetMessage() + " " + result;
  }
  // Only zepException is caught, so any other exception leaves the test.
  return "(nothing thrown)";
}

// A body whose reads fail on demand.
class testBody final : public IZepMediaContent {
 public:
  // Answers only IUnknown and IZepMediaContent, and adds a reference before handing out the
  // pointer, as callers expect to own one.
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepMediaContent>()) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IZepMediaContent*>(this);
    return S_OK;
  }
  // Release never deletes, so count is a plain tally that starts at 1 for the stack object. A test
  // that finds it back at 1 knows each AddRef made by the code under test was released.
  uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
  uint32_t Release() override { return static_cast<uint32_t>(--count); }
  HRESULT GetContentType(BSTR*) override { return E_NOTIMPL; }
  // The length is written even when lengthResult is a failure code, so the caller must check the
  // result before trusting it.
  HRESULT GetContentLength(int32_t* length) override {
    *length = static_cast<int32_t>(body.size());
    return lengthResult;
  }
  HRESULT GetContent(uint8_t* destination, int32_t count) override {
    // Reads are counted before the failure check, so failed reads count too.
    ++contentReads;
    if (FAILED(contentResult)) return contentResult;
    // Copies exactly the requested count of bytes from body. Inside this method the parameter
    // count hides the member of the same name.
    std::memcpy(destination, body.data(), static_cast<size_t>(count));
    return S_OK;
  }

  std::string body;
  HRESULT lengthResult = S_OK;
  HRESULT contentResult = S_OK;
  int contentReads = 0;
  int32_t count = 1;
};

TEST(XmlToDom, ParsesTheRootElementOrThrows) {
  weltPtr<IDomElement> root;
  const char xml[] = "<a x='1'><b/></a>";
  radProviderUtility::XmlToDom(xml, static_cast<int32_t>(std::strlen(xml)), root);
  // Attribute quotes come back as double quotes because the node is written out again, not echoed.
  EXPECT_EQ("<a x=\"1\"><b/></a>", XmlOf(root));

  const char bad[] = "<a><b></a>";
  EXPECT_EQ("zepRunTimeException: DOM implementation failed to create a new document node via IDomFactory 80040C01",
            Thrown([&] { radProviderUtility::XmlToDom(bad, static_cast<int32_t>(std::strlen(bad)), root); }));
  // Only the bytes counted are parsed.
  radProviderUtility::XmlToDom("<c/>trailing", 4, root);
  // The text after the first four bytes never reaches the parser.
  EXPECT_EQ("<c/>", XmlOf(root));
}

TEST(MediaContentToDom, EmptyBodiesGiveNoElement) {
  weltPtr<IDomElement> root = Root("<old/>");
  // A null content clears an output that already held an element.
  radProviderUtility::MediaContentToDom(nullptr, root);
  EXPECT_FALSE(root);

  testBody body;
  radProviderUtility::MediaContentToDom(&body, root);
  // An empty body also clears the output, and the zero-read count shows GetContent is not called
  // when the length is 0.
  EXPECT_FALSE(root);
  EXPECT_EQ(0, body.contentReads);

  body.body = "<update id='7'/>";
  radProviderUtility::MediaContentToDom(&body, root);
  EXPECT_EQ("<update id=\"7\"/>", XmlOf(root));
  // A count back at 1 means the function released every reference it took on the body.
  EXPECT_EQ(1, body.count);
}

TEST(MediaContentToDom, FailuresAreThrown) {
  weltPtr<IDomElement> root;
  testBody body;
  body.body = "<a/>";
  body.lengthResult = E_ACCESSDENIED;
  // A failed GetContentLength is thrown before any read, with the failure's own HRESULT in the
  // message.
  EXPECT_EQ("zepRunTimeException: error in IZepMediaContent::GetContentLength 80070005",
            Thrown([&] { radProviderUtility::MediaContentToDom(&body, root); }));
  body.lengthResult = S_OK;
  body.contentResult = E_INVALIDARG;
  EXPECT_EQ("zepRunTimeException: error in IZepMediaContent::GetContent 80070057",
            Thrown([&] { radProviderUtility::MediaContentToDom(&body, root); }));
  body.contentResult = S_OK;
  body.body = "not xml";
  EXPECT_EQ("zepRunTimeException: DOM implementation failed to create a new document node via IDomFactory 80040C01",
            Thrown([&] { radProviderUtility::MediaContentToDom(&body, root); }));
  // After each thrown failure, the output is still empty.
  EXPECT_FALSE(root);
  // References stay balanced even on the paths that throw.
  EXPECT_EQ(1, body.count);
}

// A provider under "/p/" that answers what the test sets.
class testAnswerProvider final : public IZepResourceProvider {
 public:
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepResourceProvider>()) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IZepResourceProvider*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
  uint32_t Release() override { return static_cast<uint32_t>(--count); }
  // reads counts every call, failed ones included. A failing result returns before either output
  // is written. The answer gets its own reference because the caller takes ownership. The second
  // string is copied only when the test has set one, so otherwise *second is left as the caller
  // had it.
  HRESULT GetResource(BSTR /*uri*/, IUnknown** answer, BSTR* second) override {
    ++reads;
    if (FAILED(result)) return result;
    *answer = nullptr;
    if (!!this->answer) {
      this->answer->AddRef();
      *answer = this->answer;
    }
    if (this->second.m_str != nullptr) *second = SysAllocStringLen(this->second.m_str, this->second.Length());
    return result;
  }
  HRESULT UpdateResource(BSTR, IUnknown*, IZepResult**) override { return ZEP_E_UPDATE_NOT_SUPPORTED; }

  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  HRESULT result = S_OK;
  int reads = 0;
  int32_t count = 1;
};

// Each test gets a new server with the provider registered under "/p/". An ASSERT failure in SetUp
// stops the test before its body runs.
class FetchResourceNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Attach(jixhostResourceServer::Create());
    weltUnicodeString prefix = Wide(u"/p/");
    ASSERT_EQ(S_OK, server->RegisterProvider(prefix.m_str, &provider));
  }
  // Members are destroyed in reverse order, so the server is released before the stack provider it
  // registered.
  void TearDown() override { server->Clear(); }

  // node and rest are fixture members, so one call's outputs carry into the next. The test that
  // expects outputs to be left alone depends on this.
  HRESULT Fetch(const std::u16string& url) {
    weltUnicodeString uri = Wide(url);
    return radProviderUtility::FetchResourceNode(uri.m_str, node, rest,
                                                 static_cast<IZepResourceServer*>(server.p));
  }

  // Tells no string ("(null)") apart from an empty one.
  std::u16string Rest() const { return rest.m_str == nullptr ? u"(null)" : std::u16string(rest.m_str); }

  testAnswerProvider provider;
  weltPtr<jixhostResourceServer> server;
  weltPtr<IDomNode> node;
  weltUnicodeString rest;
};

TEST_F(FetchResourceNodeTest, EveryAnswerFormGivesANode) {
  weltPtr<IDomElement> element = Root("<state up='1'/>");
  // Set once, so the same rest "more" is expected after the element answer and after the
  // media-content answer.
  provider.second = Wide(u"more");

  provider.answer = static_cast<IDomElement*>(element);
  EXPECT_EQ(S_OK, Fetch(u"/p/state"));
  EXPECT_EQ("<state up=\"1\"/>", XmlOf(node));
  EXPECT_EQ(u"more", Rest());

  auto document = Document("<radiusClients><radiusClient id='a'/></radiusClients>");
  provider.answer = static_cast<IZepMediaContent*>(document.p);
  EXPECT_EQ(S_OK, Fetch(u"/p/clients"));
  EXPECT_EQ("<radiusClients><radiusClient id=\"a\"/></radiusClients>", XmlOf(node));
  EXPECT_EQ(u"more", Rest());

  // A media content without a body is a read with no node.
  auto empty = Document("");
  provider.answer = static_cast<IZepMediaContent*>(empty.p);
  EXPECT_EQ(S_OK, Fetch(u"/p/empty"));
  // A media content with an empty body still returns S_OK, with no node.
  EXPECT_FALSE(node);

  // A node of the host's configuration tree comes through the node finder.
  weltPtr<IDomElement> tree = Root("<host><mappings><users table='Users'/></mappings></host>");
  server->SetConfigurationTree(tree);
  // "/host/..." is not under "/p/", so the node comes from the tree set just before, found by
  // path.
  EXPECT_EQ(S_OK, Fetch(u"/host/mappings/users"));
  EXPECT_EQ("<users table=\"Users\"/>", XmlOf(node));
}

TEST_F(FetchResourceNodeTest, ReadsWithoutANodeLeaveTheOutputsAlone) {
  weltPtr<IDomElement> old = Root("<old/>");
  node = static_cast<IDomElement*>(old);
  rest = Wide(u"old");

  provider.result = E_ACCESSDENIED;
  // Every row here returns E_NOINTERFACE and leaves the outputs unchanged: a failing provider
  // (E_ACCESSDENIED is not passed on), no answer, an answer that is neither a DOM node nor a media
  // content, and an unregistered path.
  EXPECT_EQ(E_NOINTERFACE, Fetch(u"/p/x"));
  provider.result = S_OK;
  EXPECT_EQ(E_NOINTERFACE, Fetch(u"/p/none"));  // no answer at all
  provider.answer = static_cast<IZepResourceServer*>(server.p);
  EXPECT_EQ(E_NOINTERFACE, Fetch(u"/p/other"));  // an answer of no known form
  EXPECT_EQ(E_NOINTERFACE, Fetch(u"/nowhere"));
  EXPECT_EQ("<old/>", XmlOf(node));
  EXPECT_EQ(u"old", Rest());
  // Drops the provider's reference to the server, set at 234, before the empty-URI case and
  // teardown.
  provider.answer.Release();

  // An empty URI reads nothing and answers empty outputs.
  const int reads = provider.reads;
  // The read count staying the same shows an empty URI never reaches a provider, yet both outputs
  // are reset.
  EXPECT_EQ(S_OK, Fetch(u""));
  EXPECT_FALSE(node);
  EXPECT_EQ(nullptr, rest.m_str);
  EXPECT_EQ(reads, provider.reads);
}

TEST_F(FetchResourceNodeTest, AMediaContentThatIsNotXmlIsThrown) {
  auto document = Document("no xml here");
  provider.answer = static_cast<IZepMediaContent*>(document.p);
  // An unparseable body comes out as an exception, not as an HRESULT.
  EXPECT_EQ("zepRunTimeException: DOM implementation failed to create a new document node via IDomFactory 80040C01",
            Thrown([&] { Fetch(u"/p/x"); }));
}

// A resource server that answers reads and node references but offers no
// node finder.
class testServerWithoutFinder final : public IZepResourceProvider {
 public:
  // Neither this object nor its Reference counts references: AddRef and Release return constants
  // because both live on the stack. GetResource hands out the reference without AddRef and never
  // writes the second string.
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepResourceProvider>()) return E_NOINTERFACE;
    *ppv = static_cast<IZepResourceProvider*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT GetResource(BSTR, IUnknown** answer, BSTR*) override {
    *answer = &reference;
    return S_OK;
  }
  HRESULT UpdateResource(BSTR, IUnknown*, IZepResult**) override { return ZEP_E_UPDATE_NOT_SUPPORTED; }

  class Reference final : public IZepNodeReference {
   public:
    HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
      if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepNodeReference>()) return E_NOINTERFACE;
      *ppv = static_cast<IZepNodeReference*>(this);
      return S_OK;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
  } reference;
};

// The server argument is queried for IZepResourceProvider first and for IZepNodeFinder second. The
// collection document fails the first query, and testServerWithoutFinder passes it but fails the
// second. 80004002 is E_NOINTERFACE from each failed query.
TEST(FetchResourceNode, AResourceServerWithoutItsInterfacesIsThrown) {
  weltPtr<IDomNode> node;
  weltUnicodeString rest;
  weltUnicodeString uri = Wide(u"/x");
  auto notAServer = Document("<a/>");
  EXPECT_EQ(
      "zepRunTimeException: Managed Server Update: Failed to query ResourceServer for IZepResourceProvider "
      "interface 80004002",
      Thrown([&] {
        radProviderUtility::FetchResourceNode(uri.m_str, node, rest, static_cast<IZepMediaContent*>(notAServer.p));
      }));
  testServerWithoutFinder server;
  EXPECT_EQ(
      "zepRunTimeException: Managed Server Update: Failed to query ResourceServer for IZepNodeFinder interface "
      "80004002",
      Thrown([&] { radProviderUtility::FetchResourceNode(uri.m_str, node, rest, &server); }));
}

}  // namespace
