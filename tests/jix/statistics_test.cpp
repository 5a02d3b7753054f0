// The statistics provider: routing of its requests, the system statistics,
// the NAS-client and proxy-target lists (XML and raw), the address pools and
// the reset.
#include "jix/CRadJixStatisticsProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "host/hostSetup.h"
#include "host/jixlib.h"
#include "host/statsTesting.h"
#include "jix/CRadJixGlobalVariablesProvider.h"
#include "jixFixture.h"
#include "threads/os.h"

namespace {

// Every started provider serves /statistics/ and forwards requests for another server under
// /remote, where nothing answers unless a case starts a provider there.
const char kInit[] = "resource_provider_uri='/statistics/' proxy_url='/remote'";

// The attribute names of the system answer, by element, in the order
// written.
const std::vector<std::string> kOthers = {"secondsSinceServerStarted", "currentSessions"};
// These twenty names, with kAccounting (19), kProxy (14) and kOthers, fix the order in which
// SystemAnswer expects the attributes.
const std::vector<std::string> kAuthentication = {
    "totalRequestsReceived", "totalAccepts", "totalRejects", "invalidRequests", "silentlyDiscardedRequests",
    "unknownUserOrBadPasswordRequests", "checkListFailureRequests", "insufficientResourcesRequests",
    "retriesSent", "retryPacketsSent", "badProxyRequests", "proxyFailuresReceived", "challengesSent",
    "acceptsCurrent", "acceptsAverage", "acceptsPeak", "rejectsCurrent", "rejectsAverage", "rejectsPeak",
    "droppedPackets"};
const std::vector<std::string> kAccounting = {
    "transactionStarts", "transactionStops", "invalidRequests", "invalidClients", "invalidSharedSecretRequests",
    "insufficientResources", "retries", "retryPackets", "proxyFailures", "transactionOns", "transactionOffs",
    "startsCurrent", "startsAverage", "startsPeak", "stopsCurrent", "stopsAverage", "stopsPeak",
    "interimRequests", "droppedPackets"};
const std::vector<std::string> kProxy = {
    "authenticationTransactions", "accountingTransactions", "timeOuts", "invalidResponses",
    "invalidSharedSecretTransactions", "insufficientResourcesTransactions", "retryPackets", "retries",
    "authenticationRequestsCurrent", "authenticationRequestsAverage", "authenticationRequestsPeak",
    "accountingRequestsCurrent", "accountingRequestsAverage", "accountingRequestsPeak"};

using Values = std::map<std::string, std::string>;  // "element/attribute" -> value

// Writes name="value" for each name in order, looking up "element/name" in values. A name with no
// value gets an empty string, so the attribute is present either way.
std::string Attributes(const std::string& element, const std::vector<std::string>& names, const Values& values) {
  std::string text;
  for (const std::string& name : names) {
    auto found = values.find(element + "/" + name);
    text += " " + name + "=\"" + (found != values.end() ? found->second : "") + "\"";
  }
  return text;
}

// With no values this is the answer before any reading, with every element and attribute present
// and all of them empty. The system element carries the two kOthers attributes itself and the
// other three groups as child elements.
std::string SystemAnswer(const Values& values = {}) {
  return "<system" + Attributes("system", kOthers, values) + "><authentication" +
         Attributes("authentication", kAuthentication, values) + "/><accounting" +
         Attributes("accounting", kAccounting, values) + "/><proxy" + Attributes("proxy", kProxy, values) +
         "/></system>";
}

// These 22 names follow the same order as the fields NasClient fills, so the k-th name must show
// base + k + 1.
const char* const kClientCounters[] = {
    "authenticationRequestsReceived", "authenticationRequestsDuplicatesReceived", "authenticationAcceptsSent",
    "authenticationRejectsSent", "authenticationChallengesSent", "authenticationRequestsBadAuthenticatorsDiscarded",
    "authenticationRequestsMalformedDiscarded", "authenticationRequestsInvalidRequestTypesDiscarded",
    "authenticationPacketsDropped", "accountingRequestsReceived", "accountingStartsReceived",
    "accountingStopsReceived", "accountingInterimsReceived", "accountingOnsReceived", "accountingOffsReceived",
    "accountingDuplicatesReceived", "accountingAcknowledgementsSent", "accountingRequestsNotRecorded",
    "accountingRequestsBadAuthenticatorDiscarded", "accountingRequestsMalformedDiscarded",
    "accountingRequestsInvalidRequestTypeDiscarded", "accountingPacketsDropped"};

// These 22 names list authentication first and pair one for one with ProxyTarget's fields.
// Round-trip time maps to the latest response time, pending requests to outstanding ones, bad
// authenticators to invalid signatures, and unknown types to invalid response types.
const char* const kTargetCounters[] = {
    "authenticationMillisecondsLatestResponseTime", "authenticationRequestsSent",
    "authenticationRequestsRetransmitted", "authenticationRequestsOutstanding", "authenticationRequestsTimedOut",
    "authenticationAcceptsReceived", "authenticationRejectsReceived", "authenticationChallengesReceived",
    "authenticationResponsesInvalidSignatureReceived", "authenticationResponsesMalformedReceived",
    "authenticationResponsesInvalidResponseTypeReceived", "authenticationResponsesDropped",
    "accountingMillisecondsLatestResponseTime", "accountingRequestsSent", "accountingRequestsRetransmitted",
    "accountingRequestsOutstanding", "accountingRequestsTimedOut", "accountingResponsesReceived",
    "accountingResponsesInvalidSignatureReceived", "accountingResponsesMalformedReceived",
    "accountingResponsesInvalidResponseTypeReceived", "accountingResponsesDropped"};

// A NAS client whose k-th counter, in the order the answers list them,
// holds base + k.
_NasClientMibEntry_t NasClient(const char* name, uint32_t base) {
  // The entry is value-initialised, so every field not set below, such as the index, is zero.
  _NasClientMibEntry_t entry{};
  std::strncpy(entry.name, name, sizeof entry.name - 1);
  uint32_t* const fields[] = {
      &entry.authAccessRequests,  &entry.authDupAccessRequests, &entry.authAccessAccepts,
      &entry.authAccessRejects,   &entry.authAccessChallenges,  &entry.authBadAuthenticators,
      &entry.authMalformedAccessRequests, &entry.authUnknownTypes, &entry.authPacketsDropped,
      &entry.acctRequests,        &entry.acctStarts,            &entry.acctStops,
      &entry.acctInterims,        &entry.acctOns,               &entry.acctOffs,
      &entry.acctDupRequests,     &entry.acctResponses,         &entry.acctNotRecorded,
      &entry.acctBadAuthenticators, &entry.acctMalformedRequests, &entry.acctUnknownTypes,
      &entry.acctPacketsDropped};
  // With base 0 the counters run from 1 to 22; with base 100 they run from 101 to 122.
  for (uint32_t k = 0; k < 22; ++k) *fields[k] = base + k + 1;
  // Every client gets the same address; the XML answers expected here carry no address attribute.
  entry.ipAddress = 0x0A010203;
  return entry;
}

// Uses the same numbering as NasClient, over the 22 proxy-target fields in kTargetCounters order.
jixhostProxyTarget ProxyTarget(const char* name, uint32_t base) {
  jixhostProxyTarget target{};
  target.name = name;
  _ProxyTargetMibEntry_t& entry = target.entry;
  uint32_t* const fields[] = {
      &entry.authRoundTripTime,    &entry.authAccessRequests,    &entry.authRetransmissions,
      &entry.authPendingRequests,  &entry.authTimeouts,          &entry.authAccessAccepts,
      &entry.authAccessRejects,    &entry.authAccessChallenges,  &entry.authBadAuthenticators,
      &entry.authMalformedResponses, &entry.authUnknownTypes,    &entry.authPacketsDropped,
      &entry.acctRoundTripTime,    &entry.acctRequests,          &entry.acctRetransmissions,
      &entry.acctPendingRequests,  &entry.acctTimeouts,          &entry.acctResponses,
      &entry.acctBadAuthenticators, &entry.acctMalformedResponses, &entry.acctUnknownTypes,
      &entry.acctPacketsDropped};
  for (uint32_t k = 0; k < 22; ++k) *fields[k] = base + k + 1;
  return target;
}

// Builds the expected element for one entry: its id, then the 22 names with values base + 1 to
// base + 22, so names must hold at least 22 entries.
std::string Element(const char* element, const std::string& id, const char* const* names, uint32_t base) {
  std::string text = std::string("<") + element + " id=\"" + id + "\"";
  for (uint32_t k = 0; k < 22; ++k) text += std::string(" ") + names[k] + "=\"" + std::to_string(base + k + 1) + "\"";
  return text + "/>";
}

// One raw item: the big-endian byte count, then the text.
std::string Item(const std::string& text) {
  // For example, "radiusClients" is 13 bytes and becomes the bytes 0 and 13 followed by the text;
  // only the low 16 bits of the size are kept.
  return std::string(1, static_cast<char>(text.size() >> 8)) + static_cast<char>(text.size() & 0xFF) + text;
}

// The raw header holds the entry count, the body length in bytes, the list and item element names,
// the column count 23, and the 23 column names: id followed by the 22 client counters.
std::string RawHeader(uint32_t count, size_t bodyLength) {
  std::string header = Item(std::to_string(count)) + Item(std::to_string(bodyLength)) + Item("radiusClients") +
                       Item("radiusClient") + Item("23") + Item("id");
  for (const char* name : kClientCounters) header += Item(name);
  return header;
}

// SetUp starts the provider from kInit, so each case can send requests right away.
class StatisticsTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    jixhostStatsReset();
    provider = Create<CRadJixStatisticsProvider>();
    ASSERT_TRUE(!!provider);
    ASSERT_EQ(S_OK, host.Start(provider, JixComponent(kInit))) << LastHandled();
  }
  void TearDown() override {
    JixProviderTest::TearDown();
    jixhostStatsReset();
    // The pool cases open the database, and closing it here lets the next case open it again.
    jixhostCloseDatabase();
  }

  weltPtr<IUnknown> provider;
};

TEST_F(StatisticsTest, SystemBeforeAnyReadingCarriesEveryNameEmpty) {
  // The trailing slash names the same resource.
  EXPECT_EQ(SystemAnswer(), Get("/statistics/system"));
  EXPECT_EQ(SystemAnswer(), Get("/statistics/system/"));
}

TEST_F(StatisticsTest, SystemShowsTheReadingsInTheirElements) {
  // Each pair is a statistic number and its value. The expected answer shows where each lands: 1
  // in totalRequestsReceived, 0 as the uptime text, and 40 in no attribute at all.
  jixhostSetStatistics({{1, 4294967295u}, {115, 7}, {11, 3}, {89, 12}, {61, 5}, {40, 99}, {0, 59}});
  EXPECT_EQ(SystemAnswer({{"authentication/totalRequestsReceived", "4294967295"},
                          {"authentication/droppedPackets", "7"},
                          {"accounting/transactionStarts", "3"},
                          {"proxy/accountingRequestsPeak", "12"},
                          {"system/currentSessions", "5"},
                          {"system/secondsSinceServerStarted", "0 Days, 00:00:59"}}),
            Get("/statistics/system"));
}

TEST_F(StatisticsTest, SecondsSinceStartTexts) {
  struct Row {
    uint32_t seconds;
    const char* text;
  };
  // 90061 is 86400 + 3600 + 60 + 1, which is one day and 01:01:01. 0x7FFFFFFF is 24855 days plus
  // 11647 seconds, which is 03:14:07. Zero and the two rows with the top bit set give the error
  // text, as a signed reading that is not above zero would.
  const Row rows[] = {
      {59, "0 Days, 00:00:59"},
      {86400, "1 Days, 00:00:00"},
      {90061, "1 Days, 01:01:01"},
      {86400u * 400 + 3599, "400 Days, 00:59:59"},
      {0x7FFFFFFF, "24855 Days, 03:14:07"},
      {0, "ERROR - current time is before server start time"},
      {0xFFFFFFFF, "ERROR - current time is before server start time"},
      {0x80000000, "ERROR - current time is before server start time"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    jixhostSetStatistics({{0, row.seconds}});
    // Reads the node itself, so only the one attribute is compared for each row.
    weltPtr<IDomNode> node = ReadNode(provider, u"system");
    ASSERT_TRUE(!!node);
    const std::u16string got = AttributeOf(node, u"secondsSinceServerStarted");
    EXPECT_EQ(std::string(row.text), std::string(got.begin(), got.end()));
  }
}

// A failed reading fails the read, naming the host's status, rather than
// showing empty or earlier values as the server's; later readings keep the
// texts of statistics they do not carry.
TEST_F(StatisticsTest, ReadingsAreKeptAcrossFailuresAndPartialReadings) {
  jixhostSetStatistics({{2, 10}, {3, 20}});
  // This first read takes 10 for totalAccepts and 20 for totalRejects.
  Get("/statistics/system");
  jixhostStatsFailCall(jixhostStatsCall::statGetAllStats);
  // E_FAIL, with status 1 in the message, comes from the injected failure of statGetAllStats.
  EXPECT_EQ(E_FAIL, host.Get("/statistics/system").hr);
  EXPECT_NE(std::string::npos, LastHandled().find("The host could not give the server's statistics (status 1)."))
      << LastHandled();
  jixhostStatsFailCall(jixhostStatsCall::statGetAllStats, false);
  // This reading carries statistic 3 only, so totalAccepts still shows the 10 read before the
  // failure and totalRejects shows the new 21.
  jixhostSetStatistics({{3, 21}});
  EXPECT_EQ(SystemAnswer({{"authentication/totalAccepts", "10"}, {"authentication/totalRejects", "21"}}),
            Get("/statistics/system"));
}

TEST_F(StatisticsTest, ResetAsksTheHostOncePerRequest) {
  // Each reset request reaches the host exactly once, counted after each step.
  EXPECT_EQ("<reset/>", Get("/statistics/reset"));
  EXPECT_EQ(1u, jixhostStatsCallCount(jixhostStatsCall::statsReset));
  EXPECT_EQ("<reset/>", Get("/statistics/reset/"));
  EXPECT_EQ(2u, jixhostStatsCallCount(jixhostStatsCall::statsReset));
  // Later segments are not looked at.
  EXPECT_EQ("<reset/>", Get("/statistics/reset/x"));
  EXPECT_EQ(3u, jixhostStatsCallCount(jixhostStatsCall::statsReset));
  // A segment that only starts with reset fails and makes no host call, so the count stays at 3.
  EXPECT_EQ("(failed -2147024809)", Get("/statistics/resetx"));
  EXPECT_EQ(3u, jixhostStatsCallCount(jixhostStatsCall::statsReset));
}

// A path that names nothing fails with its cause, rather than answer
// nothing as done or what a part of it names (the forms that name
// something are in readForms_test).
TEST_F(StatisticsTest, PathsThatNameNothingFail) {
  // Each of these fails. Case matters, and characters after a name or after a closed predicate
  // fail. So do an unclosed predicate, a second predicate after the own id, a predicate with no
  // name before it, and raw alone or in front of system.
  for (const char* url : {"/statistics/", "/statistics/addressPools", "/statistics/addressPools/IPX",
                          "/statistics/System", "/statistics/unknown/system", "/statistics/systemjunk",
                          "/statistics/system[@id='radkym-host\"]x", "/statistics/system[@id='radkym-host']x",
                          "/statistics/system[@id='radkym-host'][@id='b']", "/statistics/system[@id='radkym-host'",
                          "/statistics/system[@id='radkym-host'][@name='a']", "/statistics/[@id='radkym-host']",
                          "/statistics/raw", "/statistics/raw/system"}) {
    SCOPED_TRACE(url);
    const jixhostOutcome outcome = host.Get(url);
    EXPECT_EQ(E_INVALIDARG, outcome.hr);
    // The failure comes with no body at all.
    EXPECT_EQ("", outcome.body);
  }
  // No failing path read the statistics, so each one failed before the host was asked.
  EXPECT_EQ(0u, jixhostStatsCallCount(jixhostStatsCall::statGetAllStats));
  EXPECT_EQ("<ok/>", Get("/statistics/ping"));
}

TEST_F(StatisticsTest, RadiusClientsListEveryEntryWithItsCounters) {
  // The second name holds an ampersand, which the XML answer escapes as &amp;.
  jixhostSetServerMib(_JixMibInfo_t{}, {NasClient("nas1", 0), NasClient("nas&2", 100)});
  const std::string expected = "<radiusClients>" + Element("radiusClient", "nas1", kClientCounters, 0) +
                               Element("radiusClient", "nas&amp;2", kClientCounters, 100) + "</radiusClients>";
  EXPECT_EQ(expected, Get("/statistics/radiusClients"));
  // The request makes one refresh of the NAS clients, and its snapshot is released by the time the
  // answer is back.
  EXPECT_EQ(1u, jixhostStatsCallCount(jixhostStatsCall::RefreshNasClients));
  EXPECT_EQ(0u, jixhostStatsOpenSnapshots());
  // Snapshots are taken with the flag false; the full 32-bit range prints.
  _NasClientMibEntry_t full = NasClient("n", 0);
  full.authAccessRequests = 4294967295u;
  jixhostSetServerMib(_JixMibInfo_t{}, {full});
  weltPtr<IDomNode> node = ReadNode(provider, u"radiusClients");
  ASSERT_TRUE(!!node);
  // The top counter prints as 4294967295, not as a negative number.
  EXPECT_EQ(u"4294967295", AttributeOf(Children(node, u"radiusClient").at(0), u"authenticationRequestsReceived"));
}

TEST_F(StatisticsTest, RadiusProxyTargetsListEveryEntryWithItsCounters) {
  // An empty name gives an element with id="".
  jixhostSetClientMib(_ClientMibInfo_t{}, {ProxyTarget("target1", 0), ProxyTarget("", 50)});
  const std::string expected = "<radiusProxyTargets>" + Element("radiusProxyTarget", "target1", kTargetCounters, 0) +
                               Element("radiusProxyTarget", "", kTargetCounters, 50) + "</radiusProxyTargets>";
  EXPECT_EQ(expected, Get("/statistics/radiusProxyTargets"));
  EXPECT_EQ(1u, jixhostStatsCallCount(jixhostStatsCall::RefreshProxyTargets));
  EXPECT_EQ(0u, jixhostStatsOpenSnapshots());
  // The raw form exists for the NAS clients only: raw is not looked at here.
  EXPECT_EQ(expected, Get("/statistics/radiusProxyTargets/raw"));
}

TEST_F(StatisticsTest, ListsWithoutEntriesOrWithoutSnapshot) {
  // With no MIB set, both lists answer an element without entries.
  EXPECT_EQ("<radiusClients/>", Get("/statistics/radiusClients"));
  EXPECT_EQ("<radiusProxyTargets/>", Get("/statistics/radiusProxyTargets"));

  // A count of none reported as a negative number.
  jixhostSetServerMib(_JixMibInfo_t{}, {NasClient("nas1", 0)});
  jixhostSetClientMib(_ClientMibInfo_t{}, {ProxyTarget("t", 0)});
  // Both MIBs hold one entry, yet negative counts from the host give empty lists.
  jixhostOverrideMibCounts(-1, -5);
  EXPECT_EQ("<radiusClients/>", Get("/statistics/radiusClients"));
  EXPECT_EQ("<radiusProxyTargets/>", Get("/statistics/radiusProxyTargets"));

  // Each of the two calls behind each list fails in turn. The read still succeeds with an empty
  // body, and no snapshot stays open.
  const jixhostStatsCall failures[] = {jixhostStatsCall::GetCurrentMibInfo, jixhostStatsCall::GetMibStruct,
                                       jixhostStatsCall::GetCurrentClientMibInfo,
                                       jixhostStatsCall::GetClientMibStruct};
  for (jixhostStatsCall call : failures) {
    SCOPED_TRACE(static_cast<int>(call));
    jixhostStatsFailCall(call);
    // The first two calls feed the NAS-client list and the other two feed the proxy-target list.
    const bool server = call == jixhostStatsCall::GetCurrentMibInfo || call == jixhostStatsCall::GetMibStruct;
    const jixhostOutcome outcome = host.Get(server ? "/statistics/radiusClients" : "/statistics/radiusProxyTargets");
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ("", outcome.body);
    EXPECT_EQ(0u, jixhostStatsOpenSnapshots());
    // Restoring the call makes the next row fail only its own call.
    jixhostStatsFailCall(call, false);
  }
}

TEST_F(StatisticsTest, RawClientListHeaderDescribesItsBody) {
  // 4294967200 + 22 is 4294967222, still within 32 bits, so the raw texts must show large counters
  // whole.
  jixhostSetServerMib(_JixMibInfo_t{}, {NasClient("nas1", 0), NasClient("nas2", 4294967200u)});
  std::string body;
  const std::pair<const char*, uint32_t> clients[] = {{"nas1", 0}, {"nas2", 4294967200u}};
  // Each raw entry is the name item followed by 22 counter items, with no address.
  for (const auto& [name, base] : clients) {
    body += Item(name);
    for (uint32_t k = 0; k < 22; ++k) body += Item(std::to_string(base + k + 1));
  }
  // The header's second item is the body's byte count, so it is computed from the exact body.
  const std::string expected = RawHeader(2, body.size()) + body;
  // All three URLs give this body as plain text: raw after the list name, raw before it, and raw
  // before it with a trailing slash.
  for (const char* url :
       {"/statistics/radiusClients/raw", "/statistics/raw/radiusClients", "/statistics/raw/radiusClients/"}) {
    SCOPED_TRACE(url);
    const jixhostOutcome outcome = host.Get(url);
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ("text/plain", outcome.contentType);
    EXPECT_EQ(expected, outcome.body);
  }
  // All three reads released their snapshots.
  EXPECT_EQ(0u, jixhostStatsOpenSnapshots());
}

TEST_F(StatisticsTest, RawClientListWithoutClients) {
  // The raw form still answers a header with count 0 and length 0, both with no clients and when
  // the snapshot call fails. The XML lists, by contrast, answer an empty body on that failure.
  EXPECT_EQ(RawHeader(0, 0), host.Get("/statistics/radiusClients/raw").body);
  jixhostStatsFailCall(jixhostStatsCall::GetCurrentMibInfo);
  EXPECT_EQ(RawHeader(0, 0), host.Get("/statistics/radiusClients/raw").body);
}

// Adds an open database, in which pools are created as IP-Addr-Pool entries.
class StatisticsPoolTest : public StatisticsTest {
 protected:
  void SetUp() override {
    StatisticsTest::SetUp();
    std::string error;
    ASSERT_TRUE(jixhostOpenDatabase(nullptr, &error)) << error;
  }
  static void AddPool(const std::string& name) {
    // An ASSERT in this helper returns from the helper only, so the case goes on after a failed
    // add.
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd("IP-Addr-Pool", name.c_str(), nullptr, nullptr)) << name;
  }
};

TEST_F(StatisticsPoolTest, PoolsShowTheirTotalAndTheAddressesInUse) {
  AddPool("alpha");
  AddPool("beta");
  AddPool("gamma");
  // alpha has 254 addresses with 200 free, so 54 are in use.
  jixhostSetAddressPool("alpha", 254, 200);
  jixhostSetAddressPool("beta", 10, 12);  // more free than there are: wraps as the host's unsigned numbers do
  // gamma is unknown to the host: both counts read 0.
  EXPECT_EQ("<IP><pool id=\"alpha\" addressesAvailable=\"254\" addressesInUse=\"54\"/>"
            "<pool id=\"beta\" addressesAvailable=\"10\" addressesInUse=\"4294967294\"/>"
            "<pool id=\"gamma\" addressesAvailable=\"0\" addressesInUse=\"0\"/></IP>",
            Get("/statistics/addressPools/IP"));
}

TEST_F(StatisticsPoolTest, PoolsThatComeInSeveralBatches) {
  // Long names, so that the host needs more than one 64 KiB batch.
  std::vector<std::string> names;
  // 600 names of 154 bytes each come to about 92000 bytes, more than one batch holds.
  for (int i = 0; i < 600; ++i) {
    char prefix[8];
    // The four-digit prefix fits in the buffer with its terminator. Being zero-padded, it makes
    // the names sort in the order they were added, which the comparison by position below relies
    // on.
    std::snprintf(prefix, sizeof prefix, "%04d", i);
    names.push_back(prefix + std::string(150, 'p'));
    AddPool(names.back());
  }
  weltPtr<IDomNode> node = ReadNode(provider, u"addressPools/IP");
  ASSERT_TRUE(!!node);
  const std::vector<weltPtr<IDomElement>> pools = Children(node, u"pool");
  ASSERT_EQ(names.size(), pools.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const std::u16string id = AttributeOf(pools[i], u"id");
    ASSERT_EQ(names[i], std::string(id.begin(), id.end()));
  }
  // At least two batches were needed to list all the pools.
  EXPECT_GE(jixhostCallCount(jixhostCall::kymEnumerate), 2u);
}

// A batch of names that the host cannot give leaves every pool behind it
// unknown: the read fails, logged and naming where the list stopped and why,
// rather than answering the pools before it as all of them.
TEST_F(StatisticsPoolTest, AnEnumerationThatStopsFailsTheReadNamingWhere) {
  const std::string prefix = "The address pools cannot be listed whole: ";
  const std::string tooLong = " is longer than the 65533 bytes a batch of names holds.";
  // Each row sets up pools, may fail the enumeration after skip successful calls, and gives the
  // text the failure must carry after prefix. In row two, the 40001-byte names cannot share one
  // 65533-byte batch, so a second call is needed, and that call fails. Rows three and four each
  // hold a 65534-byte name, one byte over the limit: once after alpha and once first.
  const struct {
    const char* what;
    std::vector<std::string> pools;
    uint32_t skip;  // calls that succeed before the host fails; -1: none fails
    std::string problem;
  } rows[] = {
      {"the first batch fails", {"alpha"}, 0,
       "the host could not list the names from the first pool on (status 7)."},
      {"a later batch fails", {"a" + std::string(40000, 'x'), "b" + std::string(40000, 'x')}, 1,
       "the host could not list the names from the pool after 'a" + std::string(40000, 'x') + "' on (status 7)."},
      {"a name no batch holds", {"alpha", "beta" + std::string(65530, 'x'), "gamma"}, UINT32_MAX,
       "the name of the pool after 'alpha'" + tooLong},
      {"the first name no batch holds", {std::string(65534, 'a'), "beta"}, UINT32_MAX,
       "the name of the first pool" + tooLong},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string error;
    // Each row gets a fresh database, so pools of earlier rows are not listed again.
    jixhostCloseDatabase();
    ASSERT_TRUE(jixhostOpenDatabase(nullptr, &error)) << error;
    for (const std::string& pool : row.pools) AddPool(pool);
    // skip calls succeed before the enumeration fails; the UINT32_MAX rows fail on the long name
    // alone.
    if (row.skip != UINT32_MAX) jixhostFailCall(jixhostCall::kymEnumerate, row.skip);
    // The log is cleared so that only this row's messages are counted.
    jixhostLoggingTest::ClearMessages();
    EXPECT_EQ(E_FAIL, host.Get("/statistics/addressPools/IP").hr);
    // The runtime keeps the start of a long message; the log keeps it whole.
    EXPECT_NE(std::string::npos, LastHandled().find((prefix + row.problem).substr(0, 200)))
        << LastHandled().substr(0, 300);
    std::vector<std::string> errors;
    for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages()) {
      if (message.level == "Error") errors.push_back(message.text);
    }
    // Exactly one error is logged for the failed read.
    ASSERT_EQ(1u, errors.size());
    // The log line must begin with the full text, even where the handled message was cut.
    EXPECT_EQ(prefix + row.problem, errors[0].substr(0, prefix.size() + row.problem.size()));
    // Clears the injected failure before the next row.
    jixhostResetTesting();
  }
}

TEST_F(StatisticsPoolTest, AHostThatNeverMovesOnEndsTheWalkWithAnError) {
  AddPool("alpha");
  AddPool("beta");
  // From here the host returns batches that do not advance past the names already given.
  jixhostSetEnumerateStuck(true);
  EXPECT_EQ(E_FAIL, host.Get("/statistics/addressPools/IP").hr);
  EXPECT_NE(std::string::npos, LastHandled().find("without moving on")) << LastHandled();
  // The second batch showed no progress.
  EXPECT_EQ(2u, jixhostCallCount(jixhostCall::kymEnumerate));
}

// Requests that name a server by its identity.
TEST_F(StatisticsTest, OwnIdentityIsAnsweredHereOnTheSerializersRoad) {
  ASSERT_TRUE(jixhostSetState("configId", "other-identity"));  // read at Start only
  jixhostSetServerMib(_JixMibInfo_t{}, {NasClient("nas1", 0)});
  // radkym-host is still this provider's own id, so it is answered here like the path without a
  // predicate.
  EXPECT_EQ(SystemAnswer(), Get("/statistics/system[@id='radkym-host']"));
  // No raw form on this road.
  EXPECT_EQ("<radiusClients>" + Element("radiusClient", "nas1", kClientCounters, 0) + "</radiusClients>",
            Get("/statistics/radiusClients/raw[@id='radkym-host']"));
  // Ping with the own id also answers here.
  EXPECT_EQ("<ok/>", Get("/statistics/ping[@id='radkym-host']"));
}

TEST_F(StatisticsTest, OtherIdentitiesAndOtherPredicatesAreForwarded) {
  // The remote server stands in as a provider under the proxy URL and the
  // prefix.
  ASSERT_TRUE(jixhostSetState("configId", "RADKYM-HOST"));
  weltPtr<IUnknown> remote = Create<CRadJixStatisticsProvider>();
  ASSERT_EQ(S_OK, host.Start(remote, JixComponent("resource_provider_uri='/remote/statistics/' proxy_url='/x'")));
  EXPECT_EQ(SystemAnswer(), Get("/statistics/system[@id='RADKYM-HOST']"));
  // The statistics were read once, for the one answer.
  EXPECT_EQ(1u, jixhostStatsCallCount(jixhostStatsCall::statGetAllStats));
  // Another name than id is forwarded: the remote forwards it on under its
  // own proxy URL, where nothing answers.
  EXPECT_EQ(JIXHOST_E_NOT_FOUND, host.Get("/statistics/system[@name='a']").hr);
  // The forwarded request read no statistics anywhere.
  EXPECT_EQ(1u, jixhostStatsCallCount(jixhostStatsCall::statGetAllStats));
}

TEST_F(StatisticsTest, ForwardingFailuresAndAnEmptyIdentity) {
  // Nothing answers under the proxy URL: the server's failure comes back.
  EXPECT_EQ(JIXHOST_E_NOT_FOUND, host.Get("/statistics/system[@id='elsewhere']").hr);
  // An empty id fails with E_FAIL rather than the not-found of a forward, and neither request read
  // statistics.
  EXPECT_EQ(E_FAIL, host.Get("/statistics/system[@id='']").hr);
  EXPECT_EQ(0u, jixhostStatsCallCount(jixhostStatsCall::statGetAllStats));

  weltPtr<IZepResourceProvider> resources;
  // GetResource is called directly to reach its pointer checks, which host.Get cannot reach.
  ASSERT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources)));
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  // A null output pointer for either result fails with E_POINTER.
  EXPECT_EQ(E_POINTER, resources->GetResource(nullptr, nullptr, &second));
  EXPECT_EQ(E_POINTER, resources->GetResource(nullptr, &answer, nullptr));
}

TEST_F(StatisticsTest, UpdatesAreNotAccepted) {
  // Writes are refused, and the reset behind the path never runs.
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, host.Put("/statistics/reset", "<reset/>").hr);
  EXPECT_EQ(0u, jixhostStatsCallCount(jixhostStatsCall::statsReset));
}

// A start after a stop builds the maps afresh: every name once.
TEST_F(StatisticsTest, RestartListsEveryStatisticOnce) {
  // After StopAll, the same provider object starts again from kInit.
  ASSERT_EQ(S_OK, host.StopAll());
  ASSERT_EQ(S_OK, host.Start(provider, JixComponent(kInit))) << LastHandled();
  jixhostSetStatistics({{1, 3}});
  // SystemAnswer expects each attribute exactly once, so a name listed twice after the restart
  // would fail the comparison.
  EXPECT_EQ(SystemAnswer({{"authentication/totalRequestsReceived", "3"}}), Get("/statistics/system"));
}

class StatisticsStartTest : public JixProviderTest {};

// The liveness answer never waits for a request in progress.
TEST_F(StatisticsStartTest, PingAnswersWhileTheMutexIsHeld) {
  weltPtr<weltObject<CRadJixStatisticsProvider>> provider;
  zepCreateInstance(&provider);
  IUnknown* unknown = static_cast<IZepInit*>(provider);
  ASSERT_EQ(S_OK, host.Start(unknown, JixComponent(kInit))) << LastHandled();

  // Holds the provider's mutex while the ping runs on another thread.
  os_scoped_lock busy(&provider->mutex, true);
  std::future<std::string> ping = std::async(std::launch::async, [this] { return Get("/statistics/ping"); });
  // The ping has ten seconds to answer while the mutex stays held.
  const bool answered = ping.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The lock is released before any expectation, so a ping that did wait can finish and ping.get
  // below cannot block forever.
  busy.Unlock();
  EXPECT_TRUE(answered);
  EXPECT_EQ("<ok/>", ping.get());
}

// The dependency names come from the class factory, not from a started instance, and must appear
// in this order.
TEST_F(StatisticsStartTest, DependenciesAddTheConfigurationIdentity) {
  weltPtr<IClassFactory> factory;
  factory.Attach(CreateClassFactory<CRadJixStatisticsProvider>());
  weltPtr<IZepDependencyList> list;
  ASSERT_EQ(S_OK, factory->QueryInterface(weltUuidOf<IZepDependencyList>(), reinterpret_cast<void**>(&list)));
  int32_t count = 0;
  ASSERT_EQ(S_OK, list->get_Count(&count));
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < count; ++i) {
    weltUnicodeString name;
    ASSERT_EQ(S_OK, list->get_Item(i, &name));
    names.emplace_back(name.m_str, name.Length());
  }
  EXPECT_EQ((std::vector<std::u16string>{u"ResourceServer", u"LoggingMgr", u"ConfigId"}), names);
}

TEST_F(StatisticsStartTest, ProxyUrlIsRequired) {
  weltPtr<IUnknown> provider = Create<CRadJixStatisticsProvider>();
  ASSERT_TRUE(!!provider);
  // Without proxy_url the start fails with E_POINTER, the handled message names the attribute, and
  // no prefix is registered.
  EXPECT_EQ(E_POINTER, host.Start(provider, JixComponent("resource_provider_uri='/statistics/'")));
  EXPECT_NE(std::string::npos,
            LastHandled().find("Could not find required string attribute 'proxy_url' in an XML node."))
      << LastHandled();
  EXPECT_TRUE(host.Server()->Prefixes().empty());

  // An empty proxy URL is a URL like any other.
  weltPtr<IUnknown> second = Create<CRadJixStatisticsProvider>();
  EXPECT_EQ(S_OK, host.Start(second, JixComponent("resource_provider_uri='/statistics/' proxy_url=''")));
}

TEST_F(StatisticsStartTest, ConfigIdIsRequired) {
  weltPtr<IUnknown> provider = Create<CRadJixStatisticsProvider>();
  ASSERT_TRUE(!!provider);
  // ConfigId is registered with no object behind it, so the start fails and registers no prefix.
  host.Subsystem()->Registry()->Add("ConfigId", nullptr);
  EXPECT_TRUE(FAILED(host.Start(provider, JixComponent(kInit))));
  EXPECT_TRUE(host.Server()->Prefixes().empty());
}

// A host that gives an empty identity: an empty id still fails with E_FAIL,
// beside a group of another name too, and names no server here.
TEST_F(StatisticsStartTest, AnEmptyOwnIdentityIsNoIdOfThisServer) {
  // An empty own identity must not make an empty id match.
  ASSERT_TRUE(jixhostSetState("configId", ""));
  weltPtr<IUnknown> provider = Create<CRadJixStatisticsProvider>();
  ASSERT_EQ(S_OK, host.Start(provider, JixComponent(kInit))) << LastHandled();
  for (const char* url : {"/statistics/system[@id='']", "/statistics/system[@id=''][@name='a']",
                          "/statistics/system[@name='a']/x[@id=''][@b='c']"}) {
    // The third URL puts the empty id on a later segment, behind a predicate of another name.
    EXPECT_EQ(E_FAIL, host.Get(url).hr) << url;
  }
  EXPECT_EQ(0u, jixhostStatsCallCount(jixhostStatsCall::statGetAllStats));
}

TEST_F(StatisticsStartTest, ForwardsThatLeadBackFailInsteadOfRecursing) {
  // An empty proxy URL sends the request to this provider's own prefix.
  weltPtr<IUnknown> own = Create<CRadJixStatisticsProvider>();
  // With an empty proxy URL, a forward would return to /statistics/, this provider's own prefix,
  // so the request fails with a message naming that prefix.
  ASSERT_EQ(S_OK, host.Start(own, JixComponent("resource_provider_uri='/statistics/' proxy_url=''")));
  EXPECT_EQ(E_FAIL, host.Get("/statistics/system[@id='elsewhere']").hr);
  EXPECT_NE(std::string::npos, LastHandled().find("own prefix")) << LastHandled();

  // Two providers whose proxy URLs lead to each other: each hop is a new
  // target, so only the bound on nested forwards ends the ring.
  weltPtr<IUnknown> a = Create<CRadJixStatisticsProvider>();
  weltPtr<IUnknown> b = Create<CRadJixStatisticsProvider>();
  // Each provider's proxy URL is the other's prefix.
  ASSERT_EQ(S_OK, host.Start(a, JixComponent("resource_provider_uri='/a/' proxy_url='/b'")));
  ASSERT_EQ(S_OK, host.Start(b, JixComponent("resource_provider_uri='/b/' proxy_url='/a'")));
  // Cleared so that only the exceptions of the next request are counted as handled.
  zepRuntimeTest_ClearHandledExceptions();
  // Each hop puts the other prefix in front of the path, which the next
  // provider then reads as a path that names nothing.
  EXPECT_TRUE(FAILED(host.Get("/a/system[@id='elsewhere']").hr));
  // The bound is per request: a plain request still answers afterwards.
  EXPECT_EQ(SystemAnswer(), Get("/a/system"));
}

}  // namespace
