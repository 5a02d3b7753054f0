// The forms in which a read of the SNMP, statistics and current-session
// providers may be written: each answers exactly as its plain form does, and
// a form that names nothing fails with E_INVALIDARG and no answer. A table
// of the forms, and drawn forms (separators, the order of a query's items,
// parts after those that a path is read by) compared with the plain one.
// RADKYM_PROPERTY_ROUNDS sets the rounds (100 by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/CRadKymCollectionDocument.h"
#include "host/sessionsTesting.h"
#include "host/statsTesting.h"
#include "jix/CRadJixCurrentSessionProvider.h"
#include "jix/CRadJixSnmpProvider.h"
#include "jix/CRadJixStatisticsProvider.h"
#include "jix/radJixClock.h"
#include "jixFixture.h"
#include "testSupport/lastingProvider.h"
#include "testSupport/propertyRounds.h"
#include "welt/weltObject.h"

namespace {

constexpr int32_t kNow = 1700000000;

_NasClientMibEntry_t NasClient(int32_t index, const char* name, uint32_t base) {
  _NasClientMibEntry_t entry;
  std::memset(&entry, 0, sizeof entry);
  entry.index = index;
  std::strncpy(entry.name, name, sizeof entry.name - 1);
  entry.ipAddress = 0x0A000000u + static_cast<uint32_t>(index);
  uint32_t* counters = &entry.acctRequests;
  for (uint32_t i = 0; i < 22; ++i) counters[i] = base + i;
  return entry;
}

jixhostProxyTarget ProxyTarget(int32_t index, uint32_t base) {
  jixhostProxyTarget target;
  std::memset(&target.entry, 0, sizeof target.entry);
  target.entry.index = index;
  target.entry.ipAddress = 0x0B000000u + static_cast<uint32_t>(index);
  target.entry.acctPort = 1813;
  target.entry.authPort = 1812;
  uint32_t* acct = &target.entry.acctRoundTripTime;
  for (uint32_t i = 0; i < 10; ++i) acct[i] = base + i;
  uint32_t* auth = &target.entry.authRoundTripTime;
  for (uint32_t i = 0; i < 12; ++i) auth[i] = base + 100 + i;
  target.name = "target";
  return target;
}

jixhostSession Session(const char* nas, const char* user, const char* sessionId, uint32_t port) {
  jixhostSession session;
  session.nasId = nas;
  session.userName = user;
  session.sessionId = sessionId;
  session.multiSessionId = std::string("m-") + sessionId;
  session.port = port;
  session.startTime = 3600;
  return session;
}

// The server that a statistics request goes on to, standing in under the
// proxy URL and the prefix while it lives: it keeps the URI that each
// request hands it and answers <remote/>.
class RemoteStatistics final : public testSupport::LastingProvider {
 public:
  explicit RemoteStatistics(jixhostResourceServer* server) : server(server) {
    prefix = u"/remote/statistics/";
    EXPECT_EQ(S_OK, server->RegisterProvider(prefix.m_str, this));
  }
  ~RemoteStatistics() { server->UnregisterProvider(prefix.m_str, this); }
  RemoteStatistics(const RemoteStatistics&) = delete;
  RemoteStatistics& operator=(const RemoteStatistics&) = delete;


  HRESULT GetResource(BSTR uri, IUnknown** answer, BSTR* second) override {
    uris.emplace_back(uri, uri + SysStringLen(uri));
    *second = nullptr;
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    document->contentType = "text/xml";
    document->AppendBody(kAnswer, static_cast<uint32_t>(std::strlen(kAnswer)));
    *answer = static_cast<IZepMediaContent*>(document.Detach());
    return S_OK;
  }
  HRESULT UpdateResource(BSTR, IUnknown*, IZepResult**) override { return ZEP_E_UPDATE_NOT_SUPPORTED; }

  static constexpr char kAnswer[] = "<remote/>";
  std::vector<std::u16string> uris;

 private:
  jixhostResourceServer* server;
  weltUnicodeString prefix;
};

struct Form {
  const char* form;
  const char* plain;  // null: the form names nothing and is refused
};

class ReadFormsTest : public JixProviderTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(JixLoadExampleDictionary()); }

  void SetUp() override {
    JixProviderTest::SetUp();
    jixhostStatsReset();
    jixhostResetSessions();
    radJixClock::SetForTesting(kNow);
    _JixMibInfo_t server;
    std::memset(&server, 0, sizeof server);
    std::strcpy(server.serverIdent, "radius-1");
    server.startTime = kNow - 90;
    uint32_t* counters = &server.acctRequests;
    for (uint32_t i = 0; i < 24; ++i) counters[i] = 1000 + i;
    jixhostSetServerMib(server, {NasClient(0, "nas-zero", 10), NasClient(1, "nas-one", 50), NasClient(7, "nas-seven", 90)});
    _ClientMibInfo_t client;
    std::memset(&client, 0, sizeof client);
    std::strcpy(client.clientIdent, "proxy-client");
    client.authInvalidServerAddresses = 88;
    jixhostSetClientMib(client, {ProxyTarget(0, 1), ProxyTarget(5, 300)});
    jixhostSetSessions({Session("nas-a", "alice", "s1", 5), Session("nas-b", "bob", "s2", 6),
                        Session("NAS-A", "raw", "s3", 7)});
    const std::pair<weltPtr<IUnknown>, std::string> providers[] = {
        {Create<CRadJixStatisticsProvider>(), "resource_provider_uri='/statistics/' proxy_url='/remote'"},
        {Create<CRadJixSnmpProvider>(), "resource_provider_uri='/snmp/'"},
        {Create<CRadJixCurrentSessionProvider>(),
         "resource_provider_uri='/sessions' xml_name_outer='currentSessions' xml_name_inner='currentSession'"},
    };
    for (const auto& [provider, init] : providers) {
      ASSERT_EQ(S_OK, host.Start(provider, JixComponent(init))) << LastHandled();
    }
  }
  void TearDown() override {
    JixProviderTest::TearDown();
    radJixClock::ClearForTesting();
    EXPECT_EQ(0u, jixhostStatsOpenSnapshots());
    jixhostStatsReset();
    jixhostResetSessions();
  }

  // The form answers as the plain one, which answers something.
  void ExpectSameAnswer(const std::string& form, const std::string& plain) {
    SCOPED_TRACE("get " + form + " as " + plain);
    const jixhostOutcome expected = host.Get(plain);
    ASSERT_EQ(S_OK, expected.hr) << LastHandled();
    ASSERT_TRUE(expected.hasBody);
    ASSERT_NE("", expected.body);
    const jixhostOutcome outcome = host.Get(form);
    ASSERT_EQ(S_OK, outcome.hr) << LastHandled();
    EXPECT_EQ(expected.contentType, outcome.contentType);
    EXPECT_EQ(expected.body, outcome.body);
  }

  void Run(const std::vector<Form>& forms) {
    for (const Form& row : forms) {
      if (row.plain != nullptr) {
        ExpectSameAnswer(row.form, row.plain);
      } else {
        ExpectRefused(row.form);
      }
    }
  }

  // The form is for the server the request goes on to, as its plain form
  // with a group of another name than id is: nothing is read or reset
  // here, and nothing answers under the proxy URL.
  void ExpectForwarded(const std::string& form, const std::string& plain) {
    SCOPED_TRACE("get " + form + " forwarded as " + plain);
    const jixhostOutcome expected = host.Get(plain + "[@name='a']");
    const size_t reads = jixhostStatsCallCount(jixhostStatsCall::statGetAllStats);
    const size_t resets = jixhostStatsCallCount(jixhostStatsCall::statsReset);
    const jixhostOutcome outcome = host.Get(form);
    EXPECT_EQ(JIXHOST_E_NOT_FOUND, outcome.hr);
    EXPECT_EQ(expected.hr, outcome.hr);
    EXPECT_EQ(expected.body, outcome.body);
    EXPECT_EQ(reads, jixhostStatsCallCount(jixhostStatsCall::statGetAllStats));
    EXPECT_EQ(resets, jixhostStatsCallCount(jixhostStatsCall::statsReset));
  }

  // The form goes on as it came to the server under the proxy URL, whose
  // answer comes back: nothing is read or reset here.
  void ExpectSentOn(RemoteStatistics& remote, const std::string& form) {
    SCOPED_TRACE("get " + form + " sent on");
    const std::string prefix = "/statistics/";
    ASSERT_EQ(0u, form.compare(0, prefix.size(), prefix));
    remote.uris.clear();
    const size_t reads = jixhostStatsCallCount(jixhostStatsCall::statGetAllStats);
    const size_t resets = jixhostStatsCallCount(jixhostStatsCall::statsReset);
    const jixhostOutcome outcome = host.Get(form);
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    EXPECT_EQ("text/xml", outcome.contentType);
    EXPECT_EQ(RemoteStatistics::kAnswer, outcome.body);
    EXPECT_EQ(std::vector<std::u16string>{std::u16string(form.begin() + prefix.size(), form.end())}, remote.uris);
    EXPECT_EQ(reads, jixhostStatsCallCount(jixhostStatsCall::statGetAllStats));
    EXPECT_EQ(resets, jixhostStatsCallCount(jixhostStatsCall::statsReset));
  }

  void ExpectRefused(const std::string& form) {
    SCOPED_TRACE("get " + form);
    const jixhostOutcome outcome = host.Get(form);
    EXPECT_EQ(E_INVALIDARG, outcome.hr);
    EXPECT_EQ("", outcome.body);
  }
};

// Any run of the delimiters separates tokens; a missing index reads 0;
// tokens after those a path is read by are not looked at.
TEST_F(ReadFormsTest, SnmpForms) {
  const std::vector<Form> forms = {
      {"/snmp/nas_clients?auth=7", "/snmp/nas_clients/auth/7"},
      {"/snmp/nas_clients[auth='7']", "/snmp/nas_clients/auth/7"},
      {"/snmp/nas_clients(acct)\"1\"", "/snmp/nas_clients/acct/1"},
      {"/snmp/nas_clients@auth&7", "/snmp/nas_clients/auth/7"},
      {"/snmp/auth?server", "/snmp/auth/server"},
      {"/snmp/nas_clients/auth", "/snmp/nas_clients/auth/0"},
      {"/snmp/nas_clients/auth/", "/snmp/nas_clients/auth/0"},
      {"/snmp/servers/acct", "/snmp/servers/acct/0"},
      {"/snmp/lorm_clients", "/snmp/lorm_clients/0"},
      {"/snmp/lorm_clients?", "/snmp/lorm_clients/0"},
      {"/snmp/auth/server/extra", "/snmp/auth/server"},
      {"/snmp/acct/client/x/y", "/snmp/acct/client"},
      {"/snmp/nas_clients/foo", "/snmp/nas_clients"},
      {"/snmp/servers/foo", "/snmp/servers"},
      {"/snmp/servers/7", "/snmp/servers"},
      {"/snmp/servers/acct/5/more", "/snmp/servers/acct/5"},
      {"/snmp/lorm_clients/1/x", "/snmp/lorm_clients/1"},
      {"/snmp/rates?x", "/snmp/rates"},
      {"/snmp/uptime//", "/snmp/uptime"},
      {"/snmp/serverid[@id='a']", "/snmp/serverid"},
      // Names nothing: no first word, another case, an incomplete or
      // unknown role, a word with more letters, an index not wholly a
      // number.
      {"/snmp/", nullptr},
      {"/snmp/?", nullptr},
      {"/snmp/Auth/server", nullptr},
      {"/snmp/auth", nullptr},
      {"/snmp/auth/other", nullptr},
      {"/snmp/auth?servers", nullptr},
      {"/snmp/uptimex", nullptr},
      {"/snmp/statistics", nullptr},
      {"/snmp/x/rates", nullptr},
      {"/snmp/ping?x", nullptr},
  };
  Run(forms);
  for (const char* path : {"/snmp/nas_clients/auth/1x", "/snmp/lorm_clients/x", "/snmp/servers?acct=5x"}) {
    EXPECT_TRUE(FAILED(host.Get(path).hr)) << path;
    EXPECT_NE(std::string::npos, LastHandled().find("An index is not a whole number")) << LastHandled();
  }
}

// Segments after those a path is read by are not looked at; raw and
// radiusClients name the raw list wherever they stand; the own identity
// answers on the road without a raw list; other names are forwarded.
TEST_F(ReadFormsTest, StatisticsForms) {
  const std::vector<Form> forms = {
      {"/statistics/radiusClients/anything", "/statistics/radiusClients"},
      {"/statistics/radiusProxyTargets/raw", "/statistics/radiusProxyTargets"},
      {"/statistics/radiusProxyTargets//", "/statistics/radiusProxyTargets"},
      {"/statistics/raw/radiusClients", "/statistics/radiusClients/raw"},
      {"/statistics/x/raw/y/radiusClients", "/statistics/radiusClients/raw"},
      {"/statistics/radiusClients//raw/", "/statistics/radiusClients/raw"},
      {"/statistics/radiusClients/raw[@id='radkym-host']", "/statistics/radiusClients"},
      {"/statistics/radiusClients/x/raw[@id='radkym-host']", "/statistics/radiusClients"},
      {"/statistics/radiusProxyTargets/y[@id='radkym-host']", "/statistics/radiusProxyTargets"},
      {"/statistics/ping/x", "/statistics/ping"},
      // A bracket not followed by "@" makes no group: a later segment
      // holding one is not looked at.
      {"/statistics/radiusClients/[", "/statistics/radiusClients"},
      {"/statistics/radiusProxyTargets/][?)", "/statistics/radiusProxyTargets"},
      {"/statistics/radiusClients/x[1]/raw", "/statistics/radiusClients/raw"},
      {"/statistics/radiusClients/raw[1]", "/statistics/radiusClients"},
      {"/statistics/radiusClients/]/raw/(", "/statistics/radiusClients/raw"},
      // With groups the path ends at its first bracket.
      {"/statistics/radiusClients/x[1][@id='radkym-host']", "/statistics/radiusClients"},
      {"/statistics/radiusProxyTargets[1][@id='radkym-host']", "/statistics/radiusProxyTargets"},
      {"/statistics/radiusClients/raw[1]/x[@id='radkym-host']", "/statistics/radiusClients"},
      // Later segments after the own identity's group are not looked at,
      // whatever they hold but another group.
      {"/statistics/radiusClients[@id='radkym-host']/x", "/statistics/radiusClients"},
      {"/statistics/radiusProxyTargets[@id=radkym-host]//a]'(/b[1", "/statistics/radiusProxyTargets"},
      {"/statistics/radiusProxyTargets[@id=\"radkym-host\"]/[z/x]=2]", "/statistics/radiusProxyTargets"},
      {"/statistics/radiusClients[@id='radkym-host']/raw", "/statistics/radiusClients"},
      // A group left open at the end of a later segment adds nothing.
      {"/statistics/radiusClients/[@id", "/statistics/radiusClients"},
      {"/statistics/radiusProxyTargets/x[@", "/statistics/radiusProxyTargets"},
      {"/statistics/radiusClients/raw/[@id='a", "/statistics/radiusClients/raw"},
      {"/statistics/radiusClients[@id='radkym-host']/x[@id", "/statistics/radiusClients"},
      {"/statistics/radiusProxyTargets[@id='radkym-host']//[@name=a", "/statistics/radiusProxyTargets"},
      // Glued to a segment, it is text of that segment, which names no
      // word then.
      {"/statistics/radiusClients/raw[@id", "/statistics/radiusClients"},
      {"/statistics/system[@id", nullptr},
      {"/statistics/addressPools/IP[@name='a", nullptr},
      // A leading run of brackets before a path with the own identity.
      {"/statistics/]radiusClients[@id='radkym-host']", "/statistics/radiusClients"},
      {"/statistics/[radiusProxyTargets][@id='radkym-host']", "/statistics/radiusProxyTargets"},
      {"/statistics/][radiusClients//x[@id='radkym-host']", "/statistics/radiusClients"},
      // Names nothing.
      {"/statistics/", nullptr},
      {"/statistics/systemjunk", nullptr},
      {"/statistics/System", nullptr},
      {"/statistics/raw", nullptr},
      {"/statistics/unknown/system", nullptr},
      {"/statistics/addressPools", nullptr},
      {"/statistics/addressPools/IPX", nullptr},
      {"/statistics/addressPools/x/IP", nullptr},
      {"/statistics/system?x=1", nullptr},
      {"/statistics/system[1]", nullptr},
      {"/statistics/[1]/system", nullptr},
      {"/statistics/addressPools/IP[1]", nullptr},
      // Brackets without a group that would still close a value: a pair
      // this server would not read.
      {"/statistics/system/x[1]=2]", nullptr},
      // A group left open.
      {"/statistics/radiusClients/x[@id='radkym-host'", nullptr},
      // The road of the own identity has no raw list, and its first
      // segment names nothing there.
      {"/statistics/raw/radiusClients[@id='radkym-host']", nullptr},
      // Groups that do not read whole, two ids, another group beside the
      // own identity, a path that names nothing before a group.
      {"/statistics/radiusClients[@id='radkym-host']x", nullptr},
      {"/statistics/radiusClients[@id='radkym-host'", nullptr},
      {"/statistics/radiusClients[@id='radkym-host\"]", nullptr},
      {"/statistics/radiusClients[@id='radkym-host'][@id='b']", nullptr},
      {"/statistics/radiusClients[@id='radkym-host'][@name='a']", nullptr},
      {"/statistics/radiusClients[@id='radkym-host'][@id", nullptr},
      {"/statistics/radiusClients[@name='a'][@id='radkym-host']", nullptr},
      {"/statistics/junk[@id='elsewhere']", nullptr},
      {"/statistics/[@id='radkym-host']", nullptr},
  };
  Run(forms);

  // The system answer, its later segments not looked at.
  jixhostSetStatistics({{1, 3}});
  EXPECT_EQ(Get("/statistics/system"), Get("/statistics/system/anything"));
  EXPECT_EQ(Get("/statistics/system"), Get("/statistics/system/x[@id='radkym-host']"));
  Run({{"/statistics/system/x[1]", "/statistics/system"},
       {"/statistics/system/[1]", "/statistics/system"},
       {"/statistics/system/x[1][@id='radkym-host']", "/statistics/system"},
       {"/statistics/system[1][@id='radkym-host']", "/statistics/system"},
       {"/statistics/system/]/x", "/statistics/system"},
       {"/statistics/system[@id='radkym-host']/zz./ax1", "/statistics/system"},
       {"/statistics/system/[@id", "/statistics/system"},
       {"/statistics/system/[@", "/statistics/system"},
       {"/statistics/system[@id='radkym-host']/x[@id", "/statistics/system"},
       {"/statistics/]system[@id='radkym-host']", "/statistics/system"},
       {"/statistics/[system][@id='radkym-host']", "/statistics/system"}});
  // A reset with a segment after it resets.
  EXPECT_EQ("<reset/>", Get("/statistics/reset/x"));
  EXPECT_EQ(1u, jixhostStatsCallCount(jixhostStatsCall::statsReset));
  EXPECT_EQ("<reset/>", Get("/statistics/reset[@id='radkym-host']/a_1'"));
  EXPECT_EQ(2u, jixhostStatsCallCount(jixhostStatsCall::statsReset));

  // Another name than id is for the server the request goes on to: here
  // nothing answers under the proxy URL, and the resource server says so.
  for (const char* url : {"/statistics/system[@name='a']", "/statistics/system[@id='elsewhere'][@name='a']"}) {
    EXPECT_EQ(JIXHOST_E_NOT_FOUND, host.Get(url).hr) << url;
  }
  // So is a pair without a name and without a bracket: nothing is read or
  // reset here.
  const std::vector<Form> forwarded = {
      {"/statistics/system/x=1]", "/statistics/system"},
      {"/statistics/system/a='b'", "/statistics/system"},
      {"/statistics/system/=''", "/statistics/system"},
      {"/statistics/reset/a='b'", "/statistics/reset"},
      {"/statistics/radiusClients/raw/x=\"1\"", "/statistics/radiusClients/raw"},
      {"/statistics/ping/a=b]", "/statistics/ping"},
      {"/statistics/system/x=1]/[@id", "/statistics/system"},
      {"/statistics/]system[@id='elsewhere']", "/statistics/system"},
  };
  for (const Form& row : forwarded) ExpectForwarded(row.form, row.plain);
}

// A pair without a name is for the server the request goes on to wherever
// brackets stand, and a later segment's groups are read whole, the id read
// last naming the server: each form is answered here as its plain path,
// sent on as it came, or refused; and the remote server is asked only for
// those sent on.
TEST_F(ReadFormsTest, StatisticsNamelessPairsAndLaterGroups) {
  RemoteStatistics remote(host.Server());
  enum class Road { here, sentOn, emptyId, refused };
  struct Row {
    const char* form;
    Road road;
    const char* plain;  // what a form answered here answers as
  };
  const std::vector<Row> rows = {
      // Pairs without a name beside brackets, in a value or before them.
      {"/statistics/system/a='b'/x[1]", Road::sentOn, nullptr},
      {"/statistics/system/a='[b]'", Road::sentOn, nullptr},
      {"/statistics/reset/[1]/a='b'", Road::sentOn, nullptr},
      {"/statistics/radiusClients/[a='b'", Road::sentOn, nullptr},
      {"/statistics/radiusClients/raw/x]/[=\"1\"", Road::sentOn, nullptr},
      {"/statistics/system/x]=1]", Road::sentOn, nullptr},
      {"/statistics/system/[/x]=1]", Road::sentOn, nullptr},
      {"/statistics/system/a='['/x]=1]", Road::sentOn, nullptr},
      {"/statistics/system/a='[@id=radkym-host]'", Road::sentOn, nullptr},
      // After brackets on a segment that the path is read by, or before
      // it: the path is read up to its first bracket, as with groups; or
      // as it stands, where raw and radiusClients count wherever they are.
      // A value that holds a group's text is the pair's own.
      {"/statistics/system[1]/a='b'", Road::sentOn, nullptr},
      {"/statistics/reset[x]//x=1]", Road::sentOn, nullptr},
      {"/statistics/system[1]/x=[@name=a]", Road::sentOn, nullptr},
      {"/statistics/addressPools/IP[1]/x=[@id=other]", Road::sentOn, nullptr},
      {"/statistics/]system/x=[@id=other]", Road::sentOn, nullptr},
      {"/statistics/raw/radiusClients[1]/x=[@id=other]", Road::sentOn, nullptr},
      {"/statistics/ping[]/k=[@a='1']", Road::sentOn, nullptr},
      {"/statistics/radiusClients[/=[@id=radkym-host]", Road::sentOn, nullptr},
      {"/statistics/x[1]/raw/radiusClients/a='b'", Road::sentOn, nullptr},
      // Groups of a later segment: the id read last decides, a group of
      // another name changes nothing here, and a "[@" inside a value is
      // none.
      {"/statistics/system[@id='radkym-host']/x[@name='a']", Road::here, "/statistics/system"},
      {"/statistics/radiusClients[@id='radkym-host']/x[@name='a']/y", Road::here, "/statistics/radiusClients"},
      {"/statistics/system[@id='elsewhere']/[@id='radkym-host']", Road::here, "/statistics/system"},
      {"/statistics/system[@name='a']//x[@id=\"elsewhere\"][@y=1]/z", Road::sentOn, nullptr},
      {"/statistics/radiusProxyTargets[@name='a']/x[@id=radkym-host]/[@b='c']", Road::here,
       "/statistics/radiusProxyTargets"},
      {"/statistics/system[@id='radkym-host']/a='[@id=elsewhere]'", Road::here, "/statistics/system"},
      {"/statistics/system[@id='radkym-host']/x[@name='a/b']", Road::here, "/statistics/system"},
      {"/statistics/system[@id='radkym-host']/[@id='elsewhere']", Road::sentOn, nullptr},
      {"/statistics/system[@id='elsewhere']/a='[@id=radkym-host]'", Road::sentOn, nullptr},
      {"/statistics/system[@id='radkym-host']/[@id='']", Road::emptyId, nullptr},
      {"/statistics/system[@id='']/[@id='radkym-host']", Road::here, "/statistics/system"},
      // Beside the id in its later segment too, wherever the segments that
      // the path is read by end.
      {"/statistics/system/x[@id='radkym-host'][@name='a']", Road::here, "/statistics/system"},
      {"/statistics/system[@id='elsewhere']/x[@id='radkym-host'][@name='a']", Road::here, "/statistics/system"},
      {"/statistics/radiusClients[@id='elsewhere']//[@a=1][@id=radkym-host]", Road::here,
       "/statistics/radiusClients"},
      {"/statistics/system[1]/x[@id='radkym-host'][@name='a']", Road::here, "/statistics/system"},
      {"/statistics/radiusProxyTargets/[@id='radkym-host'][@name='a']", Road::here,
       "/statistics/radiusProxyTargets"},
      {"/statistics/system/x[@name='a'][@id='elsewhere']", Road::sentOn, nullptr},
      // A pair glued straight after a bracketed text; a path that names
      // nothing, read either way; a group left open glued after a pair or
      // after a "/"; text glued after a later group, two ids in one
      // segment, another group beside the own identity on a segment that
      // the path is read by, a value closed by the other quote.
      {"/statistics/system/x[1]=2]", Road::refused, nullptr},
      {"/statistics/system/a='b'/[x]=''", Road::refused, nullptr},
      {"/statistics/junk/a='b'", Road::refused, nullptr},
      {"/statistics/a='b'/system", Road::refused, nullptr},
      {"/statistics/raw[1]/radiusClients/a='b'", Road::refused, nullptr},
      {"/statistics/[1]/system/x=[@id=other]", Road::refused, nullptr},
      {"/statistics/junk/a='b'/x[1]", Road::refused, nullptr},
      {"/statistics/junk/a='b'/[@id", Road::refused, nullptr},
      {"/statistics/system/a='b'[@id", Road::refused, nullptr},
      {"/statistics/system[@id='radkym-host'][@id", Road::refused, nullptr},
      {"/statistics/radiusClients/x[@id='radkym-host'", Road::refused, nullptr},
      {"/statistics/radiusClients/[@id='radkym-host'", Road::refused, nullptr},
      {"/statistics/system[@id='radkym-host']/[@id='elsewhere'", Road::refused, nullptr},
      {"/statistics/system[@id='radkym-host']/x[@name='a']y", Road::refused, nullptr},
      {"/statistics/system[@id='radkym-host']/x[@id='a'][@id='b']", Road::refused, nullptr},
      {"/statistics/addressPools/IP[@id='radkym-host'][@name='a']", Road::refused, nullptr},
      {"/statistics/system[1][@id='radkym-host'][@name='a']", Road::refused, nullptr},
      {"/statistics/system[@id='radkym-host']/x[@id='a\"]", Road::refused, nullptr},
  };
  for (const Row& row : rows) {
    remote.uris.clear();
    switch (row.road) {
      case Road::here:
        ExpectSameAnswer(row.form, row.plain);
        break;
      case Road::sentOn:
        ExpectSentOn(remote, row.form);
        break;
      case Road::emptyId:
        EXPECT_EQ(E_FAIL, host.Get(row.form).hr) << row.form;
        break;
      case Road::refused:
        ExpectRefused(row.form);
        break;
    }
    if (row.road != Road::sentOn) {
      EXPECT_TRUE(remote.uris.empty()) << row.form;
    }
  }
  // A 0 unit or an unpaired surrogate after the first group would end the
  // text early for a reader of it.
  const std::u16string groups = u"/statistics/system[@id='radkym-host']/x";
  for (const char16_t unit : {u'\0', static_cast<char16_t>(0xD800)}) {
    const jixhostOutcome outcome = jixhostGet(host.Server(), groups + unit + u"y");
    EXPECT_EQ(E_INVALIDARG, outcome.hr) << static_cast<int>(unit);
    EXPECT_EQ("", outcome.body);
  }
  EXPECT_TRUE(remote.uris.empty());
}

// Tokens separated by any run of the delimiters, "ping" and "delete"
// heading a listing, a filter key without a value; a filter's value is no
// keyword.
TEST_F(ReadFormsTest, SessionForms) {
  const std::vector<Form> forms = {
      {"/sessions/ping", "/sessions/"},
      {"/sessions/?ping", "/sessions/"},
      {"/sessions/delete/", "/sessions/"},
      {"/sessions/delete?raw", "/sessions/?raw"},
      {"/sessions/delete/raw", "/sessions/?raw"},
      {"/sessions/raw/", "/sessions/?raw"},
      {"/sessions/?brief=", "/sessions/?brief"},
      {"/sessions/?brief/port", "/sessions/?brief=port"},
      {"/sessions/?brief&port", "/sessions/?brief=port"},
      {"/sessions/?brief['port']", "/sessions/?brief=port"},
      {"/sessions/?brief(\"port\")&brief=user", "/sessions/?brief=port&brief=user"},
      {"/sessions/?brief=id&", "/sessions/?brief"},
      {"/sessions/?brief&raw", "/sessions/?raw&brief"},
      {"/sessions/?brief&nas=nas-a", "/sessions/?brief&nas=nas-a"},
      {"/sessions/?nas=nas-a&&raw", "/sessions/?raw&nas=nas-a"},
      {"/sessions/?nas", "/sessions/?nas="},
      {"/sessions/?userId=raw&brief=user", "/sessions/?brief=user&userId=raw"},
      // Names nothing, or reads a part that is not what it reads: an
      // unknown token or key, a name of no attribute, a filter twice, an
      // escape that is not two hexadecimal digits, a keyword inside a
      // longer word, a filter key that is no item's key.
      {"/sessions/?unknown=x", nullptr},
      {"/sessions/?brief=Port", nullptr},
      {"/sessions/?brief=id&x", nullptr},
      {"/sessions/?nas=a&nas=b", nullptr},
      {"/sessions/?nas=\\zz", nullptr},
      {"/sessions/?raw=1", nullptr},
      {"/sessions/?rawx", nullptr},
      {"/sessions/?briefs", nullptr},
      {"/sessions/?raw&ping", nullptr},
      {"/sessions/delete?nas=nas-a", nullptr},
      {"/sessions/?brief=raw=x", nullptr},
  };
  Run(forms);
  // "raw" as a filter's value filters and is no keyword.
  const jixhostOutcome filtered = host.Get("/sessions/?userId=raw");
  ASSERT_EQ(S_OK, filtered.hr);
  EXPECT_EQ("text/xml", filtered.contentType);
  EXPECT_NE(std::string::npos, filtered.body.find("sessionID=\"s3\""));
  EXPECT_EQ(std::string::npos, filtered.body.find("sessionID=\"s1\""));
}

// Drawn SNMP paths: the plain tokens joined by runs of delimiters, perhaps
// with tokens after them, answer as the plain path.
TEST_F(ReadFormsTest, DrawnSnmpSeparatorsAndTrailingTokens) {
  const std::vector<std::vector<std::string>> paths = {
      {"nas_clients", "auth", "7"}, {"nas_clients", "acct", "1"}, {"servers", "auth", "5"}, {"servers", "acct", "0"},
      {"lorm_clients", "1"},        {"auth", "server"},           {"acct", "client"},        {"rates"},
      {"serverid"},                 {"configreset"},              {"nas_clients"},           {"servers"}};
  const std::string delimiters = "?/=&@[]'()\"";
  const std::vector<std::string> extras = {"x", "extra", "7", "server", "foo"};
  std::mt19937 random(20261217);
  const auto pick = [&random](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(random); };
  const auto run = [&](size_t least) {
    std::string text;
    for (size_t n = least + pick(3); n > 0; --n) text += delimiters[pick(delimiters.size())];
    return text;
  };
  for (int round = 0; round < testSupport::PropertyRounds(100); ++round) {
    const std::vector<std::string>& path = paths[pick(paths.size())];
    std::string plain = "/snmp";
    for (const std::string& token : path) plain += "/" + token;
    std::string form = "/snmp/" + run(0);
    for (size_t i = 0; i < path.size(); ++i) form += (i > 0 ? run(1) : "") + path[i];
    // A list takes any second token but auth and acct, and every other
    // path is whole: what follows is not looked at.
    for (size_t n = pick(3); n > 0; --n) form += run(1) + extras[pick(extras.size())];
    form += run(0);
    ExpectSameAnswer(form, plain);
  }
}

// Drawn statistics paths: segments after the named ones, some holding
// brackets, runs of "/", and for the raw list raw and radiusClients at any
// place among other segments; the own identity after an XML path, perhaps
// after a leading run of brackets; a group left open at the end of a later
// segment. The plain path with a later segment holding a pair without a
// name and without a bracket is forwarded.
TEST_F(ReadFormsTest, DrawnStatisticsSegments) {
  // Fillers hold brackets and other delimiters too, but no "[@" and no "=":
  // a bracket without "@" makes no group.
  const std::vector<std::string> fillers = {"x", "anything", "IP", "system", "data", "x[1]", "[", "][?)",
                                            "[1(", "]", "(a)'", "?x", "raw[1]", "radiusClients]"};
  const std::vector<std::string> openGroups = {"[@", "[@id", "[@id=", "[@id='radkym-host", "x[@name=\"a", "?[@id=b"};
  const std::vector<std::string> namelessPairs = {"x=1]", "a='b'", "=''", "=\"\"", "a.b=c d]", "x/y='1'", "?=1]"};
  std::mt19937 random(20261218);
  const auto pick = [&random](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(random); };
  const auto slashes = [&] { return std::string(1 + pick(2), '/'); };
  for (int round = 0; round < testSupport::PropertyRounds(100); ++round) {
    std::vector<std::string> segments;
    for (size_t n = pick(3); n > 0; --n) segments.push_back(fillers[pick(fillers.size())]);
    std::string plain;
    if (pick(2) == 0) {
      segments.insert(segments.begin() + static_cast<long>(pick(segments.size() + 1)), "raw");
      segments.insert(segments.begin() + static_cast<long>(pick(segments.size() + 1)), "radiusClients");
      plain = "/statistics/radiusClients/raw";
    } else {
      const char* const heads[] = {"radiusClients", "radiusProxyTargets"};
      const std::string head = heads[pick(std::size(heads))];
      segments.insert(segments.begin(), head);
      plain = "/statistics/" + head;
    }
    std::string form = "/statistics/";
    for (size_t i = 0; i < segments.size(); ++i) form += (i > 0 ? slashes() : "") + segments[i];
    if (pick(2) == 0) form += slashes();
    if (plain.find("raw") == std::string::npos && pick(2) == 0) {
      form += "[@id='radkym-host']";
      std::string brackets;
      for (size_t n = pick(4); n > 0; --n) brackets += "[]"[pick(2)];
      form.insert(std::strlen("/statistics/"), brackets);
    }
    if (pick(3) == 0) form += slashes() + openGroups[pick(openGroups.size())];
    ExpectSameAnswer(form, plain);
    ExpectForwarded(plain + slashes() + namelessPairs[pick(namelessPairs.size())], plain);
  }
}

// Drawn statistics forms of the two readings: a pair without a name among
// segments holding brackets (before it, after it, in its value) is sent on
// as it came; with groups in several segments the id read last names the
// server: this one's answers the plain path, another's sends the form on,
// an empty one fails, and groups of other names change nothing here.
TEST_F(ReadFormsTest, DrawnStatisticsNamelessPairsAndLaterGroups) {
  RemoteStatistics remote(host.Server());
  // No "[@", no "=": brackets that start no group.
  const std::vector<std::string> fillers = {"x", "x[1]", "[", "][?)", "[1(", "]", "(a)'", "?x", "raw[1]", "[b]c"};
  const std::vector<std::string> nameless = {"a='b'",  "x=1]",    "=''",     "a='[b]'", "[a='b'", "k=[v]",
                                             "=\"]\"", "[1]x=\"y\"", "x/y='1'", "x]=1]",   "a='[@id=radkym-host]'"};
  // Text of a later segment that is not looked at: no group, or before one.
  const std::vector<std::string> lookedPast = {"x", "[1]", "y(", "a='[@id=elsewhere]'", "z=1]"};
  const std::vector<std::string> otherGroups = {"[@name='a']", "[@a=\"1\"][@b=2]", "[@x=y]"};
  const std::vector<std::string> ids = {"radkym-host", "elsewhere", ""};
  std::mt19937 random(20261220);
  const auto pick = [&random](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(random); };
  const auto slashes = [&] { return std::string(1 + pick(2), '/'); };
  for (int round = 0; round < testSupport::PropertyRounds(100); ++round) {
    const char* const heads[] = {"radiusClients", "radiusProxyTargets"};
    const std::string plain = std::string("/statistics/") + heads[pick(std::size(heads))];
    std::string form = plain;
    if (pick(2) == 0) {
      std::vector<std::string> segments;
      for (size_t n = pick(3); n > 0; --n) segments.push_back(fillers[pick(fillers.size())]);
      segments.insert(segments.begin() + static_cast<long>(pick(segments.size() + 1)), nameless[pick(nameless.size())]);
      for (const std::string& segment : segments) form += slashes() + segment;
      ExpectSentOn(remote, form);
      continue;
    }
    // Runs of groups, the first glued to the path or to a later filler, each
    // either one id or groups of other names.
    const std::string* lastId = nullptr;
    if (pick(2) == 0) form += slashes() + fillers[pick(fillers.size())];
    for (size_t run = 0, runs = 1 + pick(3); run < runs; ++run) {
      if (run > 0) {
        if (pick(2) == 0) form += slashes() + lookedPast[pick(lookedPast.size())];
        form += slashes() + (pick(2) == 0 ? std::string("x") : std::string());
      }
      if (pick(2) == 0) {
        lastId = &ids[pick(ids.size())];
        form += pick(2) == 0 ? "[@id='" + *lastId + "']" : "[@id=\"" + *lastId + "\"]";
      } else {
        form += otherGroups[pick(otherGroups.size())];
      }
    }
    if (pick(2) == 0) form += slashes() + lookedPast[pick(lookedPast.size())];
    remote.uris.clear();
    if (lastId == nullptr || *lastId == "elsewhere") {
      ExpectSentOn(remote, form);
    } else if (lastId->empty()) {
      EXPECT_EQ(E_FAIL, host.Get(form).hr) << form;
      EXPECT_TRUE(remote.uris.empty()) << form;
    } else {
      ExpectSameAnswer(form, plain);
      EXPECT_TRUE(remote.uris.empty()) << form;
    }
  }
}

// Drawn session queries: the items in any order, "&" runs between them,
// each brief name after any separator, answer as the plain query.
TEST_F(ReadFormsTest, DrawnSessionQueryOrders) {
  const char* const names[] = {"port", "user", "date", "address", "id"};
  const char* const filters[] = {"nas=NAS-A", "userIdPrefix=", "nasPrefix=nas", "userId=raw"};
  const char* const briefForms[] = {"brief=%", "brief/%", "brief('%')", "brief[\"%\"]", "brief@%", "brief&%"};
  std::mt19937 random(20261219);
  const auto pick = [&random](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(random); };
  for (int round = 0; round < testSupport::PropertyRounds(100); ++round) {
    const bool raw = pick(2) == 0;
    std::vector<std::string> briefNames;
    for (size_t n = pick(3); n > 0; --n) briefNames.push_back(names[pick(std::size(names))]);
    std::vector<std::string> filterItems;
    for (const char* filter : filters)
      if (pick(3) == 0) filterItems.push_back(filter);
    // The plain query: raw, the brief names, the filters, in that order.
    std::vector<std::string> plainItems;
    if (raw) plainItems.push_back("raw");
    for (const std::string& name : briefNames) plainItems.push_back("brief=" + name);
    for (const std::string& filter : filterItems) plainItems.push_back(filter);
    if (plainItems.empty()) plainItems.push_back(pick(2) == 0 ? "brief" : "raw");
    std::string plain = "/sessions/?";
    for (size_t i = 0; i < plainItems.size(); ++i) plain += (i > 0 ? "&" : "") + plainItems[i];

    std::vector<std::string> items = plainItems;
    for (std::string& item : items) {
      if (item.compare(0, 6, "brief=") != 0) continue;
      std::string written = briefForms[pick(std::size(briefForms))];
      written.replace(written.find('%'), 1, item.substr(6));
      item = written;
    }
    std::shuffle(items.begin(), items.end(), random);
    std::string form = "/sessions/" + std::string(pick(2) == 0 ? "?" : "");
    for (size_t i = 0; i < items.size(); ++i) form += (i > 0 ? std::string(1 + pick(2), '&') : "") + items[i];
    if (pick(3) == 0) form += "&";
    ExpectSameAnswer(form, plain);
  }
}

}  // namespace
