// The three settings providers (CRL web proxy, log retention, tunnel name
// parsing), each started on the stand-in host over its fixed record: what a
// read answers, what an update stores (or refuses, before anything is
// stored), what the client library is handed, the answers of their failures
// and the rows of the module's object map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/CRadKymCollectionDocument.h"
#include "host/cdpProxyTesting.h"
#include "host/hostFixture.h"
#include "host/jixhostRequest.h"
#include "host/loggingTesting.h"
#include "host/startedHost.h"
#include "kym/CRadKymCRLProxyConfigurationProvider.h"
#include "kym/CRadKymLogSettingProvider.h"
#include "kym/CRadKymTunnelConfigurationProvider.h"
#include "testSupport/loadedModule.h"
#include "welt/weltClassFactory.h"
#include "welt/weltUnicodeString.h"
#include "yvkk/yvkklibTesting.h"
#include "zep/weltModule.h"
#include "zep/weltSystemIDs.h"
#include "zep/zepBstr.h"
#include "zep/zepRuntimeTesting.h"
#include "testSupport/propertyRounds.h"

namespace {

const char kCrl[] = "CRL-Web-Proxy-Settings";
const char kLog[] = "Log-Info";
const char kTunnel[] = "Tunnel-Info";
const char kMissing[] = "<missing>";

const char kCrlPrefix[] = "/crlWebProxy/";
const char kLogPrefix[] = "/reports/settings/";
const char kTunnelPrefix[] = "/tunnelConfiguration/nameParsing/";

std::string U32(uint32_t value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(&bytes[0], &value, sizeof value);
  return bytes;
}

std::string Text(const std::string& text) { return text + std::string(1, '\0'); }

std::string CrlAnswer(const std::string& webProxy, const std::string& port, const std::string& host,
                      const std::string& list) {
  return "<crlWebProxy webProxy=\"" + webProxy + "\" port=\"" + port + "\" httpProxy=\"" + host +
         "\" httpNoProxyFor=\"" + list + "\"/>";
}

// The audit's form of a text: its apostrophes as entities.
std::string radProviderTestEscape(const std::string& text) {
  std::string escaped;
  for (const char c : text) escaped += c == '\'' ? std::string("&apos;") : std::string(1, c);
  return escaped;
}

std::string Message(const char* provider, const std::string& text) {
  return std::string("Exception occured during UpdateResource: ") + provider + "::UpdateResource:  " + text + "\n";
}

// A media-content body holding the bytes.
weltPtr<IUnknown> Body(const std::string& bytes) {
  weltPtr<weltObject<CRadKymCollectionDocument>> document;
  zepCreateInstance(&document);
  document->AppendBody(bytes.data(), static_cast<uint32_t>(bytes.size()));
  weltPtr<IUnknown> body;
  document->QueryInterface(weltSystemIDs::IUnknown, reinterpret_cast<void**>(&body));
  return body;
}

// The stored settings of the three records, in one fresh database for each
// test, and the providers started on a host over it.
class SettingsProviderTest : public HostDatabaseTest {
 protected:
  void SetUp() override {
    HostDatabaseTest::SetUp();
    jixhostLoggingTest::Reset();
    zepRuntimeTest_ClearHandledExceptions();
    yvkkResetTesting();
    jixhostResetCdpProxyTesting();
    // A new database holds the three records.
  }
  void TearDown() override {
    host.StopAll();
    provider.Release();
    yvkkResetTesting();
    jixhostResetCdpProxyTesting();
    HostDatabaseTest::TearDown();
  }

  // A new T made through its class factory and started under the prefix.
  template <class T>
  void Start(const char* prefix) {
    weltPtr<IClassFactory> factory;
    factory.Attach(CreateClassFactory<T>());
    ASSERT_TRUE(!!factory);
    provider.Release();
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&provider)));
    ASSERT_EQ(S_OK, host.Start(provider, std::string("<component><init resource_provider_uri='") + prefix +
                                             "' xml_name_outer='o' xml_name_inner='i'/></component>"))
        << LastHandled();
  }

  std::string Get(const std::string& url) {
    const jixhostOutcome outcome = host.Get(url);
    if (FAILED(outcome.hr)) return "(failed " + std::to_string(outcome.hr) + ")";
    return outcome.body;
  }

  static void Set(const char* item, const char* property, const std::string& value) {
    setProperty("Policy", item, property, value);
  }
  static std::string Stored(const char* item, const char* name) { return property("Policy", item, name); }

  // An update of the URL with the body.
  jixhostOutcome PutBody(const std::string& body, const std::string& url = kCrlPrefix) { return host.Put(url, body); }

  static std::string LastHandled() {
    const std::vector<std::string> handled = zepRuntimeTest_HandledExceptions();
    return handled.empty() ? std::string() : handled.back();
  }

  // The texts the provider's channels wrote, in order.
  static std::vector<std::string> Logged() {
    std::vector<std::string> texts;
    for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages()) texts.push_back(message.text);
    return texts;
  }

  template <class Interface>
  weltPtr<Interface> Part() {
    weltPtr<Interface> part;
    EXPECT_EQ(S_OK, provider->QueryInterface(weltUuidOf<Interface>(), reinterpret_cast<void**>(&part)));
    return part;
  }

  StartedHost host;
  weltPtr<IUnknown> provider;
};

// --- CRL web proxy -----------------------------------------------------------

class CrlWebProxyTest : public SettingsProviderTest {};

TEST_F(CrlWebProxyTest, ReadsTheRecordOnEveryPath) {
  struct Row {
    const char* what;
    void (*seed)();
    std::string answer;
  };
  const Row rows[] = {
      {"an empty record", [] {}, CrlAnswer("false", "", "", "")},
      {"port 0 and the flag 1",
       [] {
         Set(kCrl, "CRL-HTTP-Port", U32(0));
         Set(kCrl, "CRL-Web-Proxy", U32(1));
       },
       CrlAnswer("true", "0", "", "")},
      {"the flag 0", [] { Set(kCrl, "CRL-Web-Proxy", U32(0)); }, CrlAnswer("false", "", "", "")},
      {"texts end at their NUL, NULs after it mean the same",
       [] {
         Set(kCrl, "CRL-HTTP-Proxy", Text("proxy.example.net") + std::string(3, '\0'));
         Set(kCrl, "CRL-HTTP_No-Proxy-For", Text("a,b"));
       },
       CrlAnswer("false", "", "proxy.example.net", "a,b")},
      {"the longest texts without their NUL",
       [] {
         Set(kCrl, "CRL-HTTP-Proxy", std::string(256, 'h'));
         Set(kCrl, "CRL-HTTP_No-Proxy-For", std::string(2048, 'n'));
       },
       CrlAnswer("false", "", std::string(256, 'h'), std::string(2048, 'n'))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.seed();
    Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
    for (const char* path : {"", "ping", "any/path?x=1"}) {
      EXPECT_EQ(row.answer, Get(std::string(kCrlPrefix) + path)) << path;
    }
    host.StopAll();
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete("Policy", kCrl, nullptr, nullptr));
    addItem("Policy", kCrl);
  }
}

TEST_F(CrlWebProxyTest, StartHandsTheStoredSettingsToTheClientLibrary) {
  Set(kCrl, "CRL-HTTP-Port", U32(3128));
  Set(kCrl, "CRL-Web-Proxy", U32(1));
  Set(kCrl, "CRL-HTTP-Proxy", Text("cache"));
  Set(kCrl, "CRL-HTTP_No-Proxy-For", Text("localhost"));
  Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
  const std::vector<yvkkProxyCall> calls = yvkkProxyCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("cache", calls[0].host);
  EXPECT_EQ(3128u, calls[0].port);
  EXPECT_EQ("localhost", calls[0].noProxy);
  EXPECT_TRUE(calls[0].enabled);
  host.StopAll();

  // Neither the host nor the library can stop the start.
  jixhostCdpProxyFail();
  Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
  EXPECT_EQ(1u, yvkkProxyCalls().size());
  host.StopAll();
  jixhostCdpProxyFail(false);
  yvkkFailSetHTTPProxy(9);
  Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
  EXPECT_EQ(2u, yvkkProxyCalls().size());
}

// Each row starts from the record port 8080, flag 1, host "old",
// list "old-list".
TEST_F(CrlWebProxyTest, UpdatesStoreWhatTheBodyCarriesAndApplyIt) {
  struct Row {
    const char* body;
    std::string port;
    std::string flag;
    std::string host;
    std::string list;
  };
  const std::string port = U32(8080);
  const std::string on = U32(1);
  const std::string off = U32(0);
  const Row rows[] = {
      {"<crlWebProxy webProxy='true' port='3128' httpProxy='cache' httpNoProxyFor='a,b'/>", U32(3128), on,
       Text("cache"), Text("a,b")},
      {"<crlWebProxy httpProxy='only'/>", port, on, Text("only"), Text("old-list")},
      // Every spelling that names a state whole is taken.
      {"<crlWebProxy webProxy='TRUE'/>", port, on, Text("old"), Text("old-list")},
      {"<crlWebProxy webProxy='1'/>", port, on, Text("old"), Text("old-list")},
      {"<crlWebProxy webProxy=' no'/>", port, off, Text("old"), Text("old-list")},
      {"<crlWebProxy port=''/>", port, on, Text("old"), Text("old-list")},
      {"<crlWebProxy port=' +99'/>", U32(99), on, Text("old"), Text("old-list")},
      {"<crlWebProxy port='4294967295'/>", U32(4294967295u), on, Text("old"), Text("old-list")},
      // The whole text is read, however long.
      {"<crlWebProxy port='000000000000000000001'/>", U32(1), on, Text("old"), Text("old-list")},
      {"<crlWebProxy httpProxy='' httpNoProxyFor=''/>", port, on, Text(""), Text("")},
      {"<wrapper><crlWebProxy httpProxy='inner'/></wrapper>", port, on, Text("inner"), Text("old-list")},
      // Latin-1 text is one byte a character.
      {"<crlWebProxy httpProxy='caf\xC3\xA9'/>", port, on, Text("caf\xE9"), Text("old-list")},
  };
  Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    Set(kCrl, "CRL-HTTP-Port", port);
    Set(kCrl, "CRL-Web-Proxy", on);
    Set(kCrl, "CRL-HTTP-Proxy", Text("old"));
    Set(kCrl, "CRL-HTTP_No-Proxy-For", Text("old-list"));
    yvkkResetTesting();

    const jixhostOutcome outcome = host.Put(kCrlPrefix, row.body);
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    EXPECT_EQ(200, outcome.status);
    EXPECT_EQ(Message("CRadKymCRLProxyConfigurationProvider", "success!\n"), outcome.message);
    EXPECT_EQ(row.port, Stored(kCrl, "CRL-HTTP-Port"));
    EXPECT_EQ(row.flag, Stored(kCrl, "CRL-Web-Proxy"));
    EXPECT_EQ(row.host, Stored(kCrl, "CRL-HTTP-Proxy"));
    EXPECT_EQ(row.list, Stored(kCrl, "CRL-HTTP_No-Proxy-For"));

    // The library gets what the record now holds.
    const std::vector<yvkkProxyCall> calls = yvkkProxyCalls();
    ASSERT_EQ(1u, calls.size());
    uint32_t storedPort = 0;
    std::memcpy(&storedPort, row.port.data(), sizeof storedPort);
    EXPECT_EQ(storedPort, calls[0].port);
    EXPECT_EQ(row.flag == on, calls[0].enabled);
    EXPECT_EQ(row.host.substr(0, row.host.size() - 1), calls[0].host);
    EXPECT_EQ(row.list.substr(0, row.list.size() - 1), calls[0].noProxy);
  }
}

// A number or a switch that is not wholly a value of its type is refused
// with 400 before anything is stored or applied: read by its start, it
// would store another value than the one sent.
TEST_F(CrlWebProxyTest, TextsThatAreNoValueAreRefused) {
  const struct {
    const char* body;
    const char* reason;
  } rows[] = {
      {"<crlWebProxy port='abc' httpProxy='new'/>", "the value 'abc' of 'port' is not a whole number from 0 to 4294967295"},
      {"<crlWebProxy port='8081x'/>", "the value '8081x' of 'port' is not a whole number"},
      {"<crlWebProxy port='-1'/>", "the value '-1' of 'port' is not a whole number"},
      {"<crlWebProxy port='4294967296'/>", "the value '4294967296' of 'port' is not a whole number"},
      {"<crlWebProxy port='99999999999'/>", "the value '99999999999' of 'port' is not a whole number"},
      {"<crlWebProxy webProxy='maybe' httpProxy='new'/>", "the value 'maybe' of 'webProxy' is not true or false"},
      {"<crlWebProxy webProxy=''/>", "the value '' of 'webProxy' is not true or false"},
  };
  Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    Set(kCrl, "CRL-HTTP-Port", U32(8080));
    Set(kCrl, "CRL-Web-Proxy", U32(1));
    Set(kCrl, "CRL-HTTP-Proxy", Text("old"));
    yvkkResetTesting();
    const jixhostOutcome outcome = host.Put(kCrlPrefix, row.body);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(400, outcome.status);
    EXPECT_NE(std::string::npos, outcome.message.find(row.reason)) << outcome.message;
    EXPECT_EQ(U32(8080), Stored(kCrl, "CRL-HTTP-Port"));
    EXPECT_EQ(U32(1), Stored(kCrl, "CRL-Web-Proxy"));
    EXPECT_EQ(Text("old"), Stored(kCrl, "CRL-HTTP-Proxy"));
    EXPECT_TRUE(yvkkProxyCalls().empty());
  }
}

TEST_F(CrlWebProxyTest, LongestTextsAreStoredAndReadBackWhole) {
  Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
  yvkkResetTesting();
  const std::string host(256, 'h');
  const std::string list(2048, 'n');
  const jixhostOutcome outcome = PutBody("<crlWebProxy httpProxy='" + host + "' httpNoProxyFor='" + list + "'/>");
  EXPECT_EQ(200, outcome.status);
  EXPECT_EQ(CrlAnswer("false", "", host, list), Get(kCrlPrefix));
  ASSERT_EQ(1u, yvkkProxyCalls().size());
  EXPECT_EQ(host, yvkkProxyCalls()[0].host);
  EXPECT_EQ(list, yvkkProxyCalls()[0].noProxy);
}

// A value that the record could not give back whole is refused before
// anything of the body is stored or applied.
TEST_F(CrlWebProxyTest, ValuesTheRecordCannotHoldAreRefused) {
  struct Row {
    std::string body;
    std::string reason;
    int status = 403;
  };
  const Row rows[] = {
      {"<crlWebProxy port='1' webProxy='true' httpProxy='" + std::string(257, 'h') + "'/>",
       "httpProxy is longer than 256 characters"},
      {"<crlWebProxy port='1' httpNoProxyFor='" + std::string(2049, 'n') + "'/>",
       "httpNoProxyFor is longer than 2048 characters"},
      {"<crlWebProxy port='1' httpNoProxyFor='" + std::string(70000, 'n') + "'/>",
       "httpNoProxyFor is longer than 2048 characters"},
      // U+0125 would be stored as its low byte, another character.
      {"<crlWebProxy port='1' httpProxy='\xC4\xA5ost'/>", "httpProxy holds a character that 8-bit text cannot carry"},
      // Decoded once more, the reference becomes a NUL that would cut the text.
      {"<crlWebProxy port='1' httpProxy='h&amp;#x00;x'/>",
       "Invalid Request, the value of 'httpProxy' holds a NUL character: nothing is stored!", 400},
      {"<crlWebProxy port='1' httpNoProxyFor='&amp;#x00;'/>",
       "Invalid Request, the value of 'httpNoProxyFor' holds a NUL character: nothing is stored!", 400},
  };
  Set(kCrl, "CRL-HTTP-Port", U32(8080));
  Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    yvkkResetTesting();
    jixhostResetTesting();
    jixhostLoggingTest::ClearMessages();
    const jixhostOutcome outcome = PutBody(row.body);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(row.status, outcome.status);
    const std::string ending = row.status == 403 ? "; nothing was stored.\n" : "\n";
    EXPECT_EQ(Message("CRadKymCRLProxyConfigurationProvider", row.reason + ending), outcome.message);
    EXPECT_EQ(0u, jixhostCallCount(jixhostCall::kymSetPropertyRaw));
    EXPECT_EQ(U32(8080), Stored(kCrl, "CRL-HTTP-Port"));
    EXPECT_EQ(kMissing, Stored(kCrl, "CRL-HTTP-Proxy"));
    EXPECT_TRUE(yvkkProxyCalls().empty());
    // The log line names the attribute, never the client's value.
    EXPECT_EQ(std::vector<std::string>{"warning SetCRLWebProxy refused the update: " + row.reason + "\n"}, Logged());
  }
}

TEST_F(CrlWebProxyTest, FailuresAnswerFailAfterWhatWasStored) {
  Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
  const std::string fail = Message("CRadKymCRLProxyConfigurationProvider", "fail!\n");
  const char* body = "<crlWebProxy httpProxy='stored'/>";

  jixhostCdpProxyFail();
  jixhostLoggingTest::ClearMessages();
  jixhostOutcome outcome = PutBody(body);
  EXPECT_EQ(E_FAIL, outcome.hr);
  EXPECT_EQ(500, outcome.status);
  EXPECT_EQ(fail, outcome.message);
  EXPECT_EQ(Text("stored"), Stored(kCrl, "CRL-HTTP-Proxy"));
  EXPECT_EQ(std::vector<std::string>{"warning SetCRLWebProxy failed\n"}, Logged());
  jixhostCdpProxyFail(false);

  yvkkFailSetHTTPProxy(7);
  outcome = PutBody("<crlWebProxy httpProxy='again'/>");
  EXPECT_EQ(E_FAIL, outcome.hr);
  EXPECT_EQ(500, outcome.status);
  EXPECT_EQ(Text("again"), Stored(kCrl, "CRL-HTTP-Proxy"));
  // The library was asked and kept the settings it held.
  ASSERT_FALSE(yvkkProxyCalls().empty());
  EXPECT_EQ("again", yvkkProxyCalls().back().host);
  EXPECT_EQ("", yvkkCurrentProxy().host);
  yvkkFailSetHTTPProxy(0);

  // A store the host refuses is a failure, not a success.
  jixhostFailCall(jixhostCall::kymSetPropertyRaw, 1, 1);
  yvkkResetTesting();
  outcome = PutBody("<crlWebProxy port='1' httpProxy='lost'/>");
  EXPECT_EQ(E_FAIL, outcome.hr);
  EXPECT_EQ(500, outcome.status);
  EXPECT_EQ(U32(1), Stored(kCrl, "CRL-HTTP-Port"));
  EXPECT_EQ(Text("again"), Stored(kCrl, "CRL-HTTP-Proxy"));
  // The library still follows the record.
  ASSERT_EQ(1u, yvkkProxyCalls().size());
  EXPECT_EQ(1u, yvkkProxyCalls()[0].port);

  // Without the record's item nothing can be stored.
  ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete("Policy", kCrl, nullptr, nullptr));
  outcome = PutBody(body);
  EXPECT_EQ(E_FAIL, outcome.hr);
  EXPECT_EQ(500, outcome.status);
}

// Bodies that carry no record are refused on every settings provider
// (SettingsProviderTest.ABodyThatCarriesNoRecordIsRefused); the element is
// found below a wrapper only on the chain of first children.
TEST_F(CrlWebProxyTest, TheElementBelowAWrapper) {
  Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
  yvkkResetTesting();
  const jixhostOutcome outcome = PutBody("<wrapper><crlWebProxy httpProxy='x'/></wrapper>");
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(200, outcome.status);
  EXPECT_EQ(Text("x"), Stored(kCrl, "CRL-HTTP-Proxy"));
}

TEST_F(CrlWebProxyTest, NullOutPointersAndTheUpdateContext) {
  Start<CRadKymCRLProxyConfigurationProvider>(kCrlPrefix);
  const weltPtr<IZepResourceProvider> resources = Part<IZepResourceProvider>();
  weltPtr<IUnknown> answer;
  EXPECT_EQ(E_POINTER, resources->GetResource(nullptr, &answer, nullptr));
  EXPECT_TRUE(!answer);
  EXPECT_EQ(E_POINTER, resources->UpdateResource(nullptr, Body("<crlWebProxy httpProxy='x'/>"), nullptr));
  EXPECT_EQ(kMissing, Stored(kCrl, "CRL-HTTP-Proxy"));

  const weltPtr<IZepResourceProviderUpdate> update = Part<IZepResourceProviderUpdate>();
  weltPtr<IZepResourceProviderUpdateContext> context;
  ASSERT_EQ(S_OK, update->CreateUpdateContext(&context));
  weltPtr<IZepResult> result;
  EXPECT_EQ(S_OK, context->GetProvider(nullptr, Body("<crlWebProxy httpProxy='via context'/>"), &result));
  ASSERT_TRUE(!!result);
  int32_t status = 0;
  EXPECT_EQ(S_OK, result->GetStatus(&status));
  EXPECT_EQ(200, status);
  EXPECT_EQ(Text("via context"), Stored(kCrl, "CRL-HTTP-Proxy"));
}

// --- Stored values that a read cannot show whole ------------------------------

// A settings record is one element: a stored value that its read cannot
// show whole fails the read, naming the value, rather than answering the
// element with the value cut (which an update would store back cut) or a
// number guessed from part of its bytes.
TEST_F(SettingsProviderTest, AStoredValueTheReadCannotShowWholeFailsTheRead) {
  enum class Which { crl, log, tunnel };
  const struct Row {
    Which which;
    const char* item;
    const char* property;
    std::string stored;
    std::string cause;
  } rows[] = {
      {Which::crl, kCrl, "CRL-HTTP-Proxy", std::string(257, 'h'),
       "the stored CRL-HTTP-Proxy is longer than the 256 characters a read holds"},
      {Which::crl, kCrl, "CRL-HTTP-Proxy", Text(std::string(257, 'h')),
       "the stored CRL-HTTP-Proxy is longer than the 256 characters a read holds"},
      {Which::crl, kCrl, "CRL-HTTP_No-Proxy-For", std::string(3000, 'n'),
       "the stored CRL-HTTP_No-Proxy-For is longer than the 2048 characters a read holds"},
      {Which::crl, kCrl, "CRL-HTTP-Port", U32(8080) + U32(0),
       "the stored CRL-HTTP-Port is longer than the 4 bytes of a number"},
      {Which::crl, kCrl, "CRL-Web-Proxy", std::string(1, '\x01'),
       "the stored CRL-Web-Proxy is 1 bytes, not the 4 of a number"},
      {Which::log, kLog, "Log-Max-Days", std::string("\x1e\x00", 2),
       "the stored Log-Max-Days is 2 bytes, not the 4 of a number"},
      {Which::tunnel, kTunnel, "Tunnel-Delimiter", std::string(64, 'd'),
       "the stored Tunnel-Delimiter is longer than the 63 characters a read holds"},
      {Which::tunnel, kTunnel, "Tunnel-Type", U32(1) + "x",
       "the stored Tunnel-Type is longer than the 4 bytes of a number"},
      // Shown by the text before the NUL, or as the state that a number
      // outside the layout's falls back to, the value would be written
      // back as another.
      {Which::crl, kCrl, "CRL-HTTP-Proxy", Text("h") + Text("i"), "the stored CRL-HTTP-Proxy holds bytes after a NUL"},
      {Which::crl, kCrl, "CRL-HTTP_No-Proxy-For", Text("a") + "b",
       "the stored CRL-HTTP_No-Proxy-For holds bytes after a NUL"},
      {Which::crl, kCrl, "CRL-Web-Proxy", U32(2),
       "the stored CRL-Web-Proxy holds a number that its layout does not give"},
      {Which::tunnel, kTunnel, "Tunnel-Type", U32(3),
       "the stored Tunnel-Type holds a number that its layout does not give"},
      {Which::tunnel, kTunnel, "Tunnel-Type", U32(0xFFFFFFFF),
       "the stored Tunnel-Type holds a number that its layout does not give"},
      {Which::tunnel, kTunnel, "Tunnel-Delimiter", Text("@") + Text("x"),
       "the stored Tunnel-Delimiter holds bytes after a NUL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.property) + ": " + row.cause);
    zepRuntimeTest_ClearHandledExceptions();
    Set(row.item, row.property, row.stored);
    const char* prefix = row.which == Which::crl ? kCrlPrefix : row.which == Which::log ? kLogPrefix : kTunnelPrefix;
    switch (row.which) {
      case Which::crl: Start<CRadKymCRLProxyConfigurationProvider>(prefix); break;
      case Which::log: Start<CRadKymLogSettingProvider>(prefix); break;
      case Which::tunnel: Start<CRadKymTunnelConfigurationProvider>(prefix); break;
    }
    const jixhostOutcome outcome = host.Get(prefix);
    EXPECT_EQ(E_INVALIDARG, outcome.hr) << outcome.body;
    EXPECT_EQ("", outcome.body);
    EXPECT_NE(std::string::npos, LastHandled().find(row.cause)) << LastHandled();
    host.StopAll();
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete("Policy", row.item, nullptr, nullptr));
    addItem("Policy", row.item);
  }
}

// --- Log retention -----------------------------------------------------------

class LogSettingTest : public SettingsProviderTest {};

TEST_F(LogSettingTest, ReadsTheDaysOnEveryPath) {
  Start<CRadKymLogSettingProvider>(kLogPrefix);
  EXPECT_EQ("<settings daysToKeepLogs=\"365\"/>", Get(kLogPrefix));
  Set(kLog, "Log-Max-Days", U32(0));
  EXPECT_EQ("<settings daysToKeepLogs=\"0\"/>", Get(kLogPrefix));
  Set(kLog, "Log-Max-Days", U32(30));
  for (const char* path : {"", "ping", "x/y?z=1"}) {
    EXPECT_EQ("<settings daysToKeepLogs=\"30\"/>", Get(std::string(kLogPrefix) + path)) << path;
  }
}

TEST_F(LogSettingTest, UpdatesStoreTheDaysAndAuditTheChange) {
  struct Row {
    const char* body;
    std::string stored;
    // Empty when taken; else what the 400 says.
    const char* refusal;
  };
  const std::string before = U32(7);
  const Row rows[] = {
      {"<settings daysToKeepLogs='30'/>", U32(30), ""},
      {"<settings daysToKeepLogs=' +0012'/>", U32(12), ""},
      {"<settings daysToKeepLogs='4294967295'/>", U32(4294967295u), ""},
      {"<settings daysToKeepLogs=''/>", before, ""},
      {"<settings/>", before, ""},
      {"<root><settings daysToKeepLogs='5'/></root>", U32(5), ""},
      {"<settings daysToKeepLogs='abc'/>", before,
       "Invalid Request, the value 'abc' of 'daysToKeepLogs' is not a whole number from 0 to 4294967295: nothing is "
       "stored!"},
      {"<settings daysToKeepLogs=' 12days'/>", before,
       "Invalid Request, the value ' 12days' of 'daysToKeepLogs' is not a whole number from 0 to 4294967295: nothing "
       "is stored!"},
      {"<settings daysToKeepLogs='-1'/>", before,
       "Invalid Request, the value '-1' of 'daysToKeepLogs' is not a whole number from 0 to 4294967295: nothing is "
       "stored!"},
      {"<settings daysToKeepLogs='99999999999'/>", before,
       "Invalid Request, the value '99999999999' of 'daysToKeepLogs' is not a whole number from 0 to 4294967295: "
       "nothing is stored!"},
  };
  Start<CRadKymLogSettingProvider>(kLogPrefix);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    Set(kLog, "Log-Max-Days", before);
    const jixhostOutcome outcome = PutBody(row.body, kLogPrefix);
    EXPECT_EQ(S_OK, outcome.hr);
    const std::string refusal = row.refusal;
    EXPECT_EQ(refusal.empty() ? 200 : 400, outcome.status);
    EXPECT_EQ(refusal.empty() ? std::string("\n\n") : "\n" + refusal + "\n\n", outcome.message);
    const std::string result = refusal.empty() ? std::string("200 OK") : "400 " + radProviderTestEscape(refusal);
    EXPECT_EQ(
        "<comment><op>Add/Modify</op> <type>settings for reports</type></comment>\n"
        "<comment><result>" + result + "</result></comment>\n",
        outcome.audit);
    EXPECT_EQ(row.stored, Stored(kLog, "Log-Max-Days"));
  }
}

TEST_F(LogSettingTest, TheAuditRecordIsWrittenWhateverTheBody) {
  Start<CRadKymLogSettingProvider>(kLogPrefix);
  jixhostLoggingTest::ClearMessages();
  jixhostOutcome outcome = host.PutWithoutBody(kLogPrefix);
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(400, outcome.status);
  EXPECT_NE(std::string::npos, outcome.audit.find("<type>settings for reports</type>")) << outcome.audit;
  EXPECT_EQ(kMissing, Stored(kLog, "Log-Max-Days"));

  // A URI below the prefix names the collection.
  outcome = PutBody("<settings daysToKeepLogs='3'/>", std::string(kLogPrefix) + "logs");
  EXPECT_NE(std::string::npos, outcome.audit.find("<type>logs</type>")) << outcome.audit;

  outcome = PutBody("<settings", kLogPrefix);
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(400, outcome.status);
  EXPECT_NE(std::string::npos, outcome.audit.find("<type>settings for reports</type>")) << outcome.audit;
  EXPECT_EQ(U32(3), Stored(kLog, "Log-Max-Days"));

  // A store the host refuses is a failure.
  jixhostFailCall(jixhostCall::kymSetPropertyRaw);
  outcome = PutBody("<settings daysToKeepLogs='4'/>", kLogPrefix);
  EXPECT_EQ(E_FAIL, outcome.hr);
  EXPECT_EQ(500, outcome.status);
  EXPECT_EQ("\nCRadKymLogSettingProvider::UpdateResource:  fail!\n\n", outcome.message);
  EXPECT_EQ(U32(3), Stored(kLog, "Log-Max-Days"));
}

TEST_F(LogSettingTest, AnswersNoUpdateInterfaceAndNeedsAResultPointer) {
  Start<CRadKymLogSettingProvider>(kLogPrefix);
  void* none = &none;
  EXPECT_EQ(E_NOINTERFACE, provider->QueryInterface(weltUuidOf<IZepResourceProviderUpdate>(), &none));
  EXPECT_EQ(&none, none);
  const weltPtr<IZepResourceProvider> resources = Part<IZepResourceProvider>();
  EXPECT_EQ(E_POINTER, resources->UpdateResource(nullptr, Body("<settings daysToKeepLogs='1'/>"), nullptr));
  EXPECT_EQ(kMissing, Stored(kLog, "Log-Max-Days"));
}

// --- Tunnel name parsing -----------------------------------------------------

class TunnelNameParsingTest : public SettingsProviderTest {};

TEST_F(TunnelNameParsingTest, ReadsTheRecordOnEveryPath) {
  struct Row {
    const char* what;
    void (*seed)();
    const char* answer;
  };
  const Row rows[] = {
      {"an empty record", [] {}, "<nameParsing type=\"None\" delimiter=\"\"/>"},
      {"prefix", [] { Set(kTunnel, "Tunnel-Type", U32(1)); }, "<nameParsing type=\"prefix\" delimiter=\"\"/>"},
      {"suffix and a delimiter",
       [] {
         Set(kTunnel, "Tunnel-Type", U32(2));
         Set(kTunnel, "Tunnel-Delimiter", Text("@"));
       },
       "<nameParsing type=\"suffix\" delimiter=\"@\"/>"},
      {"none", [] { Set(kTunnel, "Tunnel-Type", U32(0)); }, "<nameParsing type=\"None\" delimiter=\"\"/>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.seed();
    Start<CRadKymTunnelConfigurationProvider>(kTunnelPrefix);
    for (const char* path : {"", "ping"}) EXPECT_EQ(row.answer, Get(std::string(kTunnelPrefix) + path)) << path;
    host.StopAll();
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete("Policy", kTunnel, nullptr, nullptr));
    addItem("Policy", kTunnel);
  }
  // The longest delimiter reads whole without its NUL as well.
  Set(kTunnel, "Tunnel-Delimiter", std::string(63, 'd'));
  Start<CRadKymTunnelConfigurationProvider>(kTunnelPrefix);
  EXPECT_EQ("<nameParsing type=\"None\" delimiter=\"" + std::string(63, 'd') + "\"/>", Get(kTunnelPrefix));
}

// Each row starts from the record type 2, delimiter "#".
TEST_F(TunnelNameParsingTest, UpdatesStoreTheTypeAndTheDecodedDelimiter) {
  struct Row {
    std::string body;
    std::string type;
    std::string delimiter;
  };
  const std::string suffix = U32(2);
  const std::string hash = Text("#");
  const Row rows[] = {
      {"<nameParsing type='prefix' delimiter='/'/>", U32(1), Text("/")},
      {"<nameParsing type='PREFIX'/>", U32(1), hash},
      {"<nameParsing type='Prefix'/>", U32(1), hash},
      {"<nameParsing type='sUfFiX'/>", suffix, hash},
      {"<nameParsing type='None'/>", U32(0), hash},
      {"<nameParsing type='NONE'/>", U32(0), hash},
      // A type's number, read whole, names it as well.
      {"<nameParsing type='1'/>", U32(1), hash},
      {"<nameParsing type=' +02'/>", suffix, hash},
      {"<nameParsing type='0'/>", U32(0), hash},
      {"<nameParsing delimiter='&amp;#x40;'/>", suffix, Text("@")},
      {"<nameParsing delimiter='&amp;lt;'/>", suffix, Text("<")},
      {"<nameParsing delimiter=''/>", suffix, Text("")},
      {"<nameParsing delimiter='" + std::string(63, 'x') + "'/>", suffix, Text(std::string(63, 'x'))},
      // The length that counts is the decoded one.
      {"<nameParsing delimiter='" + std::string(40, 'x') + std::string("&amp;#x41;&amp;#x42;&amp;#x43;") + "'/>",
       suffix, Text(std::string(40, 'x') + "ABC")},
      {"<root><nameParsing type='prefix'/></root>", U32(1), hash},
  };
  Start<CRadKymTunnelConfigurationProvider>(kTunnelPrefix);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    Set(kTunnel, "Tunnel-Type", suffix);
    Set(kTunnel, "Tunnel-Delimiter", hash);
    const jixhostOutcome outcome = PutBody(row.body, kTunnelPrefix);
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    EXPECT_EQ(200, outcome.status);
    EXPECT_EQ(Message("CRadKymTunnelConfigurationProvider", "success!\n"), outcome.message);
    EXPECT_EQ(row.type, Stored(kTunnel, "Tunnel-Type"));
    EXPECT_EQ(row.delimiter, Stored(kTunnel, "Tunnel-Delimiter"));
  }
  // Written back, "None" reads as "None" again.
  Set(kTunnel, "Tunnel-Type", U32(1));
  PutBody("<nameParsing type='None'/>", kTunnelPrefix);
  EXPECT_EQ("<nameParsing type=\"None\" delimiter=\"#\"/>", Get(kTunnelPrefix));
}

// A type that names no type would be stored as 0 and read back as "None",
// another setting than the one sent; a delimiter that the record cannot
// give back whole would be read back as another. Both refuse the update
// before anything of it is stored.
TEST_F(TunnelNameParsingTest, TypesAndDelimitersThatCannotBeStoredAreRefused) {
  struct Row {
    std::string body;
    std::string reason;
    int status = 403;
  };
  const auto noType = [](const std::string& text) {
    return "Invalid Request, the value '" + text +
           "' of 'type' is not prefix, suffix, None or their number 1, 2 or 0: nothing is stored!";
  };
  const Row rows[] = {
      {"<nameParsing type='bogus' delimiter='@'/>", noType("bogus"), 400},
      {"<nameParsing type='7' delimiter='@'/>", noType("7"), 400},
      {"<nameParsing type='3'/>", noType("3"), 400},
      {"<nameParsing type='-1'/>", noType("-1"), 400},
      {"<nameParsing type='1x'/>", noType("1x"), 400},
      {"<nameParsing type='prefix '/>", noType("prefix "), 400},
      {"<nameParsing type=' prefix'/>", noType(" prefix"), 400},
      {"<nameParsing type='prefixes'/>", noType("prefixes"), 400},
      {"<nameParsing type='' delimiter='@'/>", noType(""), 400},
      {"<nameParsing type='prefix' delimiter='" + std::string(64, 'x') + "'/>",
       "delimiter is longer than 63 characters"},
      {"<nameParsing type='prefix' delimiter='" + std::string(70000, 'x') + "'/>",
       "delimiter is longer than 63 characters"},
      {"<nameParsing type='prefix' delimiter='\xE2\x82\xAC'/>",
       "delimiter holds a character that 8-bit text cannot carry"},
      // Decoded once more, the reference becomes a NUL that would end the
      // delimiter early.
      {"<nameParsing type='prefix' delimiter='a&amp;#x00;b'/>",
       "Invalid Request, the value of 'delimiter' holds a NUL character: nothing is stored!", 400},
  };
  Start<CRadKymTunnelConfigurationProvider>(kTunnelPrefix);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Set(kTunnel, "Tunnel-Type", U32(2));
    jixhostResetTesting();
    jixhostLoggingTest::ClearMessages();
    const jixhostOutcome outcome = PutBody(row.body, kTunnelPrefix);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(row.status, outcome.status);
    const std::string ending = row.status == 403 ? "; nothing was stored.\n" : "\n";
    EXPECT_EQ(Message("CRadKymTunnelConfigurationProvider", row.reason + ending), outcome.message);
    EXPECT_EQ(0u, jixhostCallCount(jixhostCall::kymSetPropertyRaw));
    EXPECT_EQ(U32(2), Stored(kTunnel, "Tunnel-Type"));
    EXPECT_EQ(kMissing, Stored(kTunnel, "Tunnel-Delimiter"));
    EXPECT_EQ(std::vector<std::string>{"warning StoreNameParsing refused the update: " + row.reason + "\n"}, Logged());
  }
}

TEST_F(TunnelNameParsingTest, AnswersOfTheOtherBodies) {
  Start<CRadKymTunnelConfigurationProvider>(kTunnelPrefix);
  jixhostFailCall(jixhostCall::kymSetPropertyRaw);
  jixhostOutcome outcome = PutBody("<nameParsing type='prefix'/>", kTunnelPrefix);
  EXPECT_EQ(E_FAIL, outcome.hr);
  EXPECT_EQ(500, outcome.status);
  EXPECT_EQ(Message("CRadKymTunnelConfigurationProvider", "fail!\n"), outcome.message);
  jixhostResetTesting();

  const weltPtr<IZepResourceProviderUpdate> update = Part<IZepResourceProviderUpdate>();
  weltPtr<IZepResourceProviderUpdateContext> context;
  ASSERT_EQ(S_OK, update->CreateUpdateContext(&context));
  weltPtr<IZepResult> result;
  EXPECT_EQ(S_OK, context->GetProvider(nullptr, Body("<nameParsing type='suffix'/>"), &result));
  EXPECT_EQ(U32(2), Stored(kTunnel, "Tunnel-Type"));
  const weltPtr<IZepResourceProvider> resources = Part<IZepResourceProvider>();
  EXPECT_EQ(E_POINTER, resources->UpdateResource(nullptr, Body("<nameParsing type='prefix'/>"), nullptr));
  EXPECT_EQ(U32(2), Stored(kTunnel, "Tunnel-Type"));
}

// --- Requests the caller got wrong ------------------------------------------

// A body that carries no record (none, empty, no XML, another document, the
// element off the chain of first children) is refused on every settings
// provider with 400 and its reason, before anything is stored or applied.
TEST_F(SettingsProviderTest, ABodyThatCarriesNoRecordIsRefused) {
  struct Provider {
    const char* prefix;
    const char* name;
    std::string element;
    void (SettingsProviderTest::*start)(const char*);
  };
  const Provider providers[] = {
      {kCrlPrefix, "CRadKymCRLProxyConfigurationProvider", "crlWebProxy",
       &SettingsProviderTest::Start<CRadKymCRLProxyConfigurationProvider>},
      {kLogPrefix, "CRadKymLogSettingProvider", "settings", &SettingsProviderTest::Start<CRadKymLogSettingProvider>},
      {kTunnelPrefix, "CRadKymTunnelConfigurationProvider", "nameParsing",
       &SettingsProviderTest::Start<CRadKymTunnelConfigurationProvider>},
  };
  struct Row {
    bool hasBody;
    std::string body;
    std::string reason;
  };
  for (const Provider& provider : providers) {
    const std::string wrongDocument = "Invalid Request, the body is not a <" + provider.element + "> document!";
    const Row rows[] = {
        {false, "", "Invalid Request, the update has no body!"},
        {true, "", "Invalid Request, the body is empty!"},
        {true, "not xml <", "Invalid Request, the body is not well-formed XML!"},
        {true, "<" + provider.element, "Invalid Request, the body is not well-formed XML!"},
        {true, "<other/>", wrongDocument},
        {true, "<wrapper><other/><" + provider.element + "/></wrapper>", wrongDocument},
    };
    (this->*provider.start)(provider.prefix);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(provider.prefix) + " " + (row.hasBody ? "[" + row.body + "]" : "(no body)"));
      jixhostResetTesting();
      yvkkResetTesting();
      const jixhostOutcome outcome =
          row.hasBody ? PutBody(row.body, provider.prefix) : host.PutWithoutBody(provider.prefix);
      EXPECT_EQ(S_OK, outcome.hr);
      EXPECT_EQ(400, outcome.status);
      EXPECT_NE(std::string::npos,
                outcome.message.find(std::string(provider.name) + "::UpdateResource:  " + row.reason + "\n"))
          << outcome.message;
      EXPECT_EQ(0u, jixhostCallCount(jixhostCall::kymSetPropertyRaw));
      EXPECT_TRUE(yvkkProxyCalls().empty());
    }
  }
}

// A body drawn from the shapes a caller may send: none of them, bytes that
// are no XML, a cut document, another root, the record's element wrapped or
// off the chain of first children, or the record itself.
std::string RandomBody(std::mt19937& random, const std::string& element) {
  auto pick = [&](int count) { return static_cast<int>(random() % static_cast<uint32_t>(count)); };
  const std::string names[] = {element, "other", "wrapper", "", element + "s", "x:" + element};
  auto name = [&] { return names[pick(6)]; };
  std::string body;
  switch (pick(7)) {
    case 0:
      break;
    case 1:
      for (int i = pick(12); i > 0; --i) body.push_back(static_cast<char>(random() & 0xFF));
      break;
    case 2:
      body = "<" + element + " port='1'/>";
      body.resize(static_cast<size_t>(pick(static_cast<int>(body.size()))));
      break;
    case 3:
      body = "<" + name() + "/>";
      break;
    case 4:
      body = "<" + name() + "><" + name() + "/><" + name() + "/></" + "wrapper>";
      break;
    case 5:
      body = "<wrapper><" + name() + "/></wrapper>";
      break;
    default:
      body = "<" + element + "/>";
  }
  return body;
}

// Whatever body a caller sends, a settings provider answers it as done (200)
// or refuses it for the caller (400, or 403 for a value the record cannot
// hold) with nothing stored: never as the server's failure, never with a
// bare error.
TEST_F(SettingsProviderTest, EveryBodyIsDoneOrRefusedForTheCaller) {
  struct Provider {
    const char* prefix;
    std::string element;
    void (SettingsProviderTest::*start)(const char*);
  };
  const Provider providers[] = {
      {kCrlPrefix, "crlWebProxy", &SettingsProviderTest::Start<CRadKymCRLProxyConfigurationProvider>},
      {kLogPrefix, "settings", &SettingsProviderTest::Start<CRadKymLogSettingProvider>},
      {kTunnelPrefix, "nameParsing", &SettingsProviderTest::Start<CRadKymTunnelConfigurationProvider>},
  };
  std::mt19937 random(20261216);
  const int rounds = testSupport::PropertyRounds(40);
  for (const Provider& provider : providers) {
    (this->*provider.start)(provider.prefix);
    for (int round = 0; round < rounds; ++round) {
      const std::string body = RandomBody(random, provider.element);
      SCOPED_TRACE(std::string(provider.prefix) + " [" + body + "]");
      jixhostResetTesting();
      const jixhostOutcome outcome = PutBody(body, provider.prefix);
      EXPECT_EQ(S_OK, outcome.hr);
      EXPECT_TRUE(outcome.hasStatus);
      EXPECT_TRUE(outcome.status == 200 || outcome.status == 400 || outcome.status == 403) << outcome.status;
      if (outcome.status != 200) {
        EXPECT_EQ(0u, jixhostCallCount(jixhostCall::kymSetPropertyRaw));
      }
    }
  }
}

// --- Drawn stored values ---------------------------------------------------------

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char byte : bytes) {
    hex += kDigits[static_cast<uint8_t>(byte) >> 4];
    hex += kDigits[static_cast<uint8_t>(byte) & 0xF];
  }
  return hex;
}

// One stored property of a settings record and what its read takes whole.
struct StoredSetting {
  const char* item;
  const char* property;
  enum Layout { number, choice, text } layout;
  // The highest number of a choice; the longest text.
  uint32_t limit;
  // What a missing value is shown as, and written back as: the bytes, or
  // kMissing when the put-back stores nothing.
  std::string writtenForNone;
};

// The bytes that a put-back of a whole read stores for these stored bytes;
// false when no read shows them whole. A text followed only by NULs, or by
// none, is written back with one NUL; a number of no bytes is no number.
bool WrittenBack(const StoredSetting& setting, const std::string& stored, std::string& written) {
  if (stored.empty() && setting.layout == StoredSetting::text) return written = setting.writtenForNone, true;
  if (setting.layout != StoredSetting::text) {
    uint32_t value = 0;
    if (stored.size() != sizeof value) return false;
    std::memcpy(&value, stored.data(), sizeof value);
    if (setting.layout == StoredSetting::choice && value > setting.limit) return false;
    return written = stored, true;
  }
  const size_t nul = stored.find('\0');
  const std::string text = stored.substr(0, nul);
  if (nul != std::string::npos && stored.find_first_not_of('\0', nul) != std::string::npos) return false;
  if (text.size() > setting.limit || stored.size() > setting.limit + 1u) return false;
  return written = Text(text), true;
}

// Stored bytes of the layout: a value, one followed by NULs or by other
// bytes, one cut short or too long, a NUL inside, random bytes, none.
std::string DrawStored(std::mt19937& random, const StoredSetting& setting) {
  auto pick = [&](uint32_t count) { return static_cast<uint32_t>(random() % count); };
  auto bytes = [&](size_t count) {
    std::string drawn;
    for (size_t i = 0; i < count; ++i) drawn.push_back(static_cast<char>(random() & 0xFF));
    return drawn;
  };
  std::string value;
  if (setting.layout == StoredSetting::text) {
    static const char kPick[] = "ab&<>\"' \t\r\n\x01\x7f\xc3\xa9\xff#x;";
    const size_t size = pick(4) == 0 ? setting.limit - pick(2) : pick(12);
    for (size_t i = 0; i < size; ++i) value.push_back(kPick[pick(sizeof kPick - 1)]);
    value.push_back('\0');
  } else {
    value = U32(pick(3) == 0 ? static_cast<uint32_t>(random()) : pick(setting.limit + 2u));
  }
  switch (pick(8)) {
    case 0: return value + std::string(1 + pick(3), '\0');
    case 1: return value + bytes(1 + pick(3));
    case 2: return value.substr(0, pick(static_cast<uint32_t>(value.size())));
    case 3: value[pick(static_cast<uint32_t>(value.size()))] = '\0'; return value;
    case 4: return setting.layout == StoredSetting::text ? std::string(setting.limit + 1u + pick(3), 'L') : bytes(pick(9));
    case 5: return std::string();
    default: return value;
  }
}

// Whatever a settings record holds, its read either shows every stored
// byte (and the read written back stores the same value, in the form a
// write gives it) or fails naming a value that it cannot show whole.
TEST_F(SettingsProviderTest, EveryStoredRecordReadsWholeOrFailsNamingTheValue) {
  struct Record {
    const char* prefix;
    void (SettingsProviderTest::*start)(const char*);
    std::vector<StoredSetting> settings;
  };
  const Record records[] = {
      {kCrlPrefix,
       &SettingsProviderTest::Start<CRadKymCRLProxyConfigurationProvider>,
       {{kCrl, "CRL-HTTP-Port", StoredSetting::number, 0, std::string(kMissing)},
        {kCrl, "CRL-Web-Proxy", StoredSetting::choice, 1, U32(0)},
        {kCrl, "CRL-HTTP-Proxy", StoredSetting::text, CRadKymCRLProxyConfigurationProvider::kMaxHttpProxy, Text("")},
        {kCrl, "CRL-HTTP_No-Proxy-For", StoredSetting::text,
         CRadKymCRLProxyConfigurationProvider::kMaxHttpNoProxyFor, Text("")}}},
      {kLogPrefix,
       &SettingsProviderTest::Start<CRadKymLogSettingProvider>,
       {{kLog, "Log-Max-Days", StoredSetting::number, 0, U32(CRadKymLogSettingProvider::kDefaultDays)}}},
      {kTunnelPrefix,
       &SettingsProviderTest::Start<CRadKymTunnelConfigurationProvider>,
       {{kTunnel, "Tunnel-Type", StoredSetting::choice, 2, U32(0)},
        {kTunnel, "Tunnel-Delimiter", StoredSetting::text, CRadKymTunnelConfigurationProvider::kMaxDelimiter,
         Text("")}}},
  };
  std::mt19937 random(20261216);
  const int rounds = testSupport::PropertyRounds(40);
  for (const Record& record : records) {
    (this->*record.start)(record.prefix);
    for (int round = 0; round < rounds; ++round) {
      std::vector<std::string> stored;
      std::string trace = record.prefix;
      for (const StoredSetting& setting : record.settings) {
        stored.push_back(DrawStored(random, setting));
        Set(setting.item, setting.property, stored.back());
        trace += std::string(" ") + setting.property + "=" + HexBytes(stored.back());
      }
      SCOPED_TRACE(trace);
      zepRuntimeTest_ClearHandledExceptions();
      const jixhostOutcome read = host.Get(record.prefix);
      std::vector<std::string> written(stored.size());
      std::string notWhole;
      for (size_t i = 0; i < stored.size(); ++i)
        if (!WrittenBack(record.settings[i], stored[i], written[i])) notWhole += std::string(" ") + record.settings[i].property;
      if (!notWhole.empty()) {
        // The read names the first value it cannot show.
        EXPECT_EQ(E_INVALIDARG, read.hr) << read.body;
        const std::string handled = LastHandled();
        const size_t at = handled.find("the stored ");
        ASSERT_NE(std::string::npos, at) << handled;
        const std::string named = handled.substr(at + 11, handled.find(' ', at + 11) - at - 11);
        EXPECT_NE(std::string::npos, (notWhole + " ").find(" " + named + " ")) << handled;
        continue;
      }
      ASSERT_EQ(S_OK, read.hr) << LastHandled();
      const jixhostOutcome putBack = PutBody(read.body, record.prefix);
      EXPECT_EQ(200, putBack.status) << read.body << "\n" << putBack.message;
      for (size_t i = 0; i < stored.size(); ++i) {
        const StoredSetting& setting = record.settings[i];
        const std::string now = Stored(setting.item, setting.property);
        // A missing value that a put-back leaves missing may stay as the
        // stored bytes of none.
        if (written[i] == kMissing && now.empty()) continue;
        EXPECT_EQ(HexBytes(written[i]), HexBytes(now)) << setting.property << " " << read.body;
      }
    }
  }
}

// --- The module's rows ---------------------------------------------------------

class SettingsModuleRowsTest : public SettingsProviderTest {
 protected:
  void SetUp() override {
    SettingsProviderTest::SetUp();
    library.Load();
  }
  void TearDown() override {
    // The library's objects go before the library does.
    host.StopAll();
    provider.Release();
    host.Server()->Clear();
    library.Unload();
    SettingsProviderTest::TearDown();
  }

  testSupport::LoadedModule library;
};

TEST_F(SettingsModuleRowsTest, EachProviderStartsThroughItsClassFactory) {
  struct Row {
    const weltGuid* clsid;
    const char* prefix;
    const char* answer;
  };
  const Row rows[] = {
      {&CLSID_RadKymCRLProxyConfigurationProvider, kCrlPrefix,
       "<crlWebProxy webProxy=\"false\" port=\"\" httpProxy=\"\" httpNoProxyFor=\"\"/>"},
      {&CLSID_RadKymLogSettingProvider, kLogPrefix, "<settings daysToKeepLogs=\"365\"/>"},
      {&CLSID_RadKymTunnelConfigurationProvider, kTunnelPrefix, "<nameParsing type=\"None\" delimiter=\"\"/>"},
  };
  weltModule* module = library.Module();
  ASSERT_NE(nullptr, module);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.prefix);
    EXPECT_EQ(testSupport::kProviderDependencies, testSupport::DependencyNames(module, *row.clsid));

    weltPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK,
              module->GetClassObject(*row.clsid, weltSystemIDs::IClassFactory, reinterpret_cast<void**>(&factory)));
    provider.Release();
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&provider)));
    ASSERT_EQ(S_OK, host.Start(provider, std::string("<component><init resource_provider_uri='") + row.prefix +
                                             "'/></component>"))
        << LastHandled();
    EXPECT_EQ(row.answer, Get(row.prefix));
    EXPECT_EQ(S_OK, host.StopAll());
  }
}

// A record sent twice under one wrapper is refused whole: the second one
// would be dropped without a word.
TEST_F(SettingsProviderTest, ARecordSentTwiceIsRefusedWithNothingStored) {
  const struct Row {
    const char* prefix;
    const char* provider;
    const char* body;
    const char* record;
  } rows[] = {
      {kCrlPrefix, "CRadKymCRLProxyConfigurationProvider",
       "<w><crlWebProxy port='1'/><crlWebProxy port='2'/></w>", "crlWebProxy"},
      {kLogPrefix, "CRadKymLogSettingProvider", "<w><settings daysToKeepLogs='1'/><x/><settings daysToKeepLogs='2'/></w>",
       "settings"},
      {kTunnelPrefix, "CRadKymTunnelConfigurationProvider",
       "<w><nameParsing type='prefix'/><nameParsing type='suffix'/></w>", "nameParsing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    switch (row.prefix == kCrlPrefix ? 0 : row.prefix == kLogPrefix ? 1 : 2) {
      case 0: Start<CRadKymCRLProxyConfigurationProvider>(row.prefix); break;
      case 1: Start<CRadKymLogSettingProvider>(row.prefix); break;
      default: Start<CRadKymTunnelConfigurationProvider>(row.prefix); break;
    }
    const std::string before = Get(row.prefix);
    const jixhostOutcome outcome = PutBody(row.body, row.prefix);
    EXPECT_EQ(400, outcome.status);
    EXPECT_NE(std::string::npos, outcome.message.find(std::string(row.provider) + "::UpdateResource:  Invalid Request, <" +
                                                      row.record + "> is sent more than once: nothing is stored!"))
        << outcome.message;
    EXPECT_EQ(before, Get(row.prefix));
    // One record below the wrapper is taken.
    const std::string once = std::string(row.body).substr(0, std::string(row.body).find("/>") + 2) + "</w>";
    EXPECT_EQ(200, PutBody(once, row.prefix).status) << once;
    host.StopAll();
    provider.Release();
  }
}

// Every stored length from 0 to 8 of every settings value: the read shows
// the value whole or fails naming it, and a write-back of what a read
// showed stores what the record held (a text: the same text). No bytes
// included: shown as the default, a number would be written back as 4
// bytes the record never held. Seeded.
TEST_F(SettingsProviderTest, StoredValuesOfEveryLengthReadWholeOrFailAndWriteBackUnchanged) {
  enum class Kind { number, text };
  const struct Value {
    Kind kind;
    const char* item;
    const char* property;
    const char* prefix;
  } values[] = {
      {Kind::number, kCrl, "CRL-HTTP-Port", kCrlPrefix},
      {Kind::number, kCrl, "CRL-Web-Proxy", kCrlPrefix},
      {Kind::text, kCrl, "CRL-HTTP-Proxy", kCrlPrefix},
      {Kind::text, kCrl, "CRL-HTTP_No-Proxy-For", kCrlPrefix},
      {Kind::number, kLog, "Log-Max-Days", kLogPrefix},
      {Kind::number, kTunnel, "Tunnel-Type", kTunnelPrefix},
      {Kind::text, kTunnel, "Tunnel-Delimiter", kTunnelPrefix},
  };
  // Bytes that spell the layouts' small numbers, and texts that an XML
  // answer carries as they are.
  const char kNumberBytes[] = {0, 1, 2, '\xff'};
  const char kTextBytes[] = {0, 'a', 'b'};
  std::mt19937 random(20261216);
  const auto trimmed = [](std::string bytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
  };
  int failed = 0;
  int shown = 0;
  for (const Value& value : values) {
    for (size_t length = 0; length <= 8; ++length) {
      for (int draw = 0; draw < 6; ++draw) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i)
          bytes += value.kind == Kind::number ? kNumberBytes[random() % 4] : kTextBytes[random() % 3];
        // The other values of the record stay missing.
        ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete("Policy", value.item, nullptr, nullptr));
        addItem("Policy", value.item);
        Set(value.item, value.property, bytes);
        SCOPED_TRACE(std::string(value.property) + " of " + std::to_string(length) + " bytes, draw " +
                     std::to_string(draw));
        zepRuntimeTest_ClearHandledExceptions();
        switch (value.prefix == kCrlPrefix ? 0 : value.prefix == kLogPrefix ? 1 : 2) {
          case 0: Start<CRadKymCRLProxyConfigurationProvider>(value.prefix); break;
          case 1: Start<CRadKymLogSettingProvider>(value.prefix); break;
          default: Start<CRadKymTunnelConfigurationProvider>(value.prefix); break;
        }
        const jixhostOutcome read = host.Get(value.prefix);
        if (FAILED(read.hr)) {
          ++failed;
          EXPECT_NE(std::string::npos, LastHandled().find(std::string("the stored ") + value.property))
              << LastHandled();
          EXPECT_EQ(bytes, Stored(value.item, value.property));
        } else {
          ++shown;
          const jixhostOutcome written = host.Put(value.prefix, read.body);
          EXPECT_EQ(200, written.status) << read.body << " " << written.message;
          if (value.kind == Kind::number) {
            EXPECT_EQ(bytes, Stored(value.item, value.property)) << read.body;
          } else {
            EXPECT_EQ(trimmed(bytes), trimmed(Stored(value.item, value.property))) << read.body;
            EXPECT_EQ(read.body, Get(value.prefix));
          }
        }
        host.StopAll();
        provider.Release();
      }
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(shown, 0);
}

}  // namespace
