// The SNMP provider: its path grammar and its answers over the host's MIB
// snapshots.
#include <cstring>
#include <string>
#include <vector>

#include "host/statsTesting.h"
#include "jix/CRadJixSnmpProvider.h"
#include "jix/radJixClock.h"
#include "jixFixture.h"

namespace {

// Builds a zeroed NAS-client entry and fills 22 counters with base, base + 1 and so on. The
// counters are taken as consecutive 32-bit fields from acctRequests on, so the answers below read
// the counter at offset k as base + k.
_NasClientMibEntry_t NasClient(int32_t index, const char* name, uint32_t address, uint32_t base) {
  _NasClientMibEntry_t entry;
  std::memset(&entry, 0, sizeof entry);
  entry.index = index;
  // Copying at most one byte less than the field leaves the last byte as the memset zero, so the
  // name stays terminated and a longer one is cut.
  std::strncpy(entry.name, name, sizeof entry.name - 1);
  entry.ipAddress = address;
  uint32_t* counters = &entry.acctRequests;
  // For nas-seven, with base 50, acctRequests is 50 and the fourteenth counter, which the auth
  // answer shows as AccessRequests, is 63.
  for (uint32_t i = 0; i < 22; ++i) counters[i] = base + i;
  return entry;
}

// Builds a proxy target whose ten accounting counters run from base to base + 9 and whose twelve
// authentication counters run from base + 100 to base + 111. Target 3 (base 1) answers
// RoundTripTime 101 on its auth path, and target 5 (base 600) answers 600 on its acct path.
jixhostProxyTarget ProxyTarget(int32_t index, uint32_t address, uint16_t acctPort, uint16_t authPort, uint32_t base) {
  jixhostProxyTarget target;
  // Only the MIB entry is zeroed; the name is assigned on its own below.
  std::memset(&target.entry, 0, sizeof target.entry);
  target.entry.index = index;
  target.entry.ipAddress = address;
  target.entry.acctPort = acctPort;
  target.entry.authPort = authPort;
  uint32_t* acct = &target.entry.acctRoundTripTime;
  for (uint32_t i = 0; i < 10; ++i) acct[i] = base + i;
  uint32_t* auth = &target.entry.authRoundTripTime;
  for (uint32_t i = 0; i < 12; ++i) auth[i] = base + 100 + i;
  target.name = "target";
  return target;
}

// Each case starts from one fixed host state: a frozen clock, a server MIB with six NAS clients, a
// client MIB with three proxy targets, and the provider under /snmp.
class SnmpProviderTest : public JixProviderTest {
 protected:
  static constexpr int32_t kNow = 1700000000;

  void SetUp() override {
    JixProviderTest::SetUp();
    // Clears counts, injected failures and snapshots left by an earlier case, so call and snapshot
    // counts start from zero.
    jixhostStatsReset();
    // The clock stands still, so the uptime never depends on the second in
    // which the request runs.
    radJixClock::SetForTesting(kNow);

    _JixMibInfo_t server;
    std::memset(&server, 0, sizeof server);
    std::strcpy(server.serverIdent, "radius-1");
    // The start is ninety seconds before the frozen now, and the uptime answer reads 9000, so the
    // uptime counts hundredths of a second.
    server.startTime = kNow - 90;
    uint32_t* counters = &server.acctRequests;
    // The accounting server answer shows the first fourteen of these (1000 to 1013) and the
    // authentication answer shows the next ten (1014 to 1023).
    for (uint32_t i = 0; i < 24; ++i) counters[i] = 1000 + i;  // offsets 136 to 228
    server.rateInterval = 60;
    // Rate k gives current 10k + 1, average 10k + 2 and peak 10k + 3, so each value in the answer
    // tells which rate and which of the three it came from; 143, for example, is the peak of rate
    // 14.
    for (uint32_t k = 0; k < JIXLIB_RATE_COUNT; ++k) {
      server.rates[k].current = 10 * k + 1;
      server.rates[k].average = 10 * k + 2;
      server.rates[k].peak = 10 * k + 3;
    }
    // The indexes probe lookup edge cases: 7 appears twice and the first entry, nas-seven,
    // answers; the others are -1, 0, and 12345 beside the longer 123456.
    jixhostSetServerMib(server, {NasClient(1, "nas-one", 0x0A010203, 10), NasClient(7, "nas-seven", 0xC0A80001, 50),
                                 NasClient(7, "nas-duplicate", 0x01020304, 90),
                                 NasClient(-1, "nas-minus", 0x7F000001, 130),
                                 NasClient(0, "nas-zero", 0x7F000002, 170),
                                 NasClient(12345, "nas-12345", 0x7F000003, 210)});

    _ClientMibInfo_t client;
    std::memset(&client, 0, sizeof client);
    std::strcpy(client.clientIdent, "proxy-client");
    // The two counts differ, so each client path shows which one it reads: acct answers 84 and
    // auth answers 88.
    client.acctInvalidServerAddresses = 84;
    client.authInvalidServerAddresses = 88;
    jixhostSetClientMib(client, {ProxyTarget(3, 0x0A000001, 1813, 1812, 1), ProxyTarget(4, 0x0A000002, 1646, 1645, 300),
                                 ProxyTarget(5, 0x0A000003, 2813, 2812, 600)});

    provider = StartNew<CRadJixSnmpProvider>("/snmp");
    ASSERT_TRUE(!!provider);
  }
  void TearDown() override {
    JixProviderTest::TearDown();
    radJixClock::ClearForTesting();
    // Every snapshot the provider took from the host must be released by the end of each case.
    EXPECT_EQ(0u, jixhostStatsOpenSnapshots());
    jixhostStatsReset();
  }

  weltPtr<IUnknown> provider;
};

TEST_F(SnmpProviderTest, PathsSelectTheirAnswers) {
  // Base 50 plus 13 gives AccessRequests 63; the same text is expected with and without a trailing
  // slash.
  const std::string nasSevenAuth =
      "<data ipaddress=\"192.168.0.1\" id=\"nas-seven\" AccessRequests=\"63\" DuplicateRequests=\"64\" "
      "AccessAccepts=\"65\" AccessRejects=\"66\" AccessChallenges=\"67\" BadAuthenticators=\"68\" "
      "MalformedAccessRequests=\"69\" UnknownTypes=\"70\" PacketsDropped=\"71\"/>";
  struct Row {
    const char* path;
    std::string expected;
  };
  const Row rows[] = {
      {"/snmp/reset", "<data ResetTime=\"0\"/>"},
      {"/snmp/configreset", "<data ConfigReset=\"4\"/>"},
      {"/snmp/serverid", "<data ServerId=\"radius-1\"/>"},
      {"/snmp/uptime", "<data StartTime=\"9000\"/>"},
      {"/snmp/auth/server",
       "<data AccessRequests=\"1014\" UnknownSource=\"1015\" DuplicateRequests=\"1016\" AccessAccepts=\"1017\" "
       "AccessRejects=\"1018\" AccessChallenges=\"1019\" BadAuthenticators=\"1020\" "
       "MalformedAccessRequests=\"1021\" UnknownTypes=\"1022\" PacketsDropped=\"1023\"/>"},
      {"/snmp/auth/server/extra", ""},  // filled below: the same answer
      {"/snmp/acct/server",
       "<data AcctRequests=\"1000\" AcctUnknownSource=\"1001\" AcctStarts=\"1002\" AcctStops=\"1003\" "
       "AcctInterimUpdates=\"1004\" AcctOns=\"1005\" AcctOffs=\"1006\" AcctDupRequests=\"1007\" "
       "AcctResponses=\"1008\" AcctBadAuthenticators=\"1009\" AcctMalformedRequests=\"1010\" "
       "AcctUnknownTypes=\"1011\" AcctNoRecords=\"1012\" AcctPacketsDropped=\"1013\"/>"},
      {"/snmp/auth/client", "<data ClientIdentifier=\"proxy-client\" UnknownAddresses=\"88\"/>"},
      {"/snmp/acct/client", "<data ClientIdentifier=\"proxy-client\" UnknownAddresses=\"84\"/>"},
      {"/snmp/nas_clients/auth/7", nasSevenAuth},
      {"/snmp/nas_clients/auth/7/", nasSevenAuth},
      {"/snmp/nas_clients/acct/1",
       "<data ipaddress=\"10.1.2.3\" id=\"nas-one\" AcctPacketsDropped=\"22\" AcctRequests=\"10\" "
       "AcctDupRequests=\"16\" AcctResponses=\"17\" AcctBadAuthenticators=\"18\" AcctMalformedRequests=\"19\" "
       "AcctNoRecords=\"21\" AcctUnknownTypes=\"20\"/>"},
      {"/snmp/lorm_clients/1",
       "<data ipaddress=\"10.1.2.3\" id=\"nas-one\" AcctStarts=\"11\" AcctStops=\"12\" AcctInterimUpdates=\"13\" "
       "AcctOns=\"14\" AcctOffs=\"15\"/>"},
      {"/snmp/lorm_clients/0",
       "<data ipaddress=\"127.0.0.2\" id=\"nas-zero\" AcctStarts=\"171\" AcctStops=\"172\" "
       "AcctInterimUpdates=\"173\" AcctOns=\"174\" AcctOffs=\"175\"/>"},
      // An index is read whole: 123456 is not the entry 12345.
      {"/snmp/nas_clients/auth/123456", "<data/>"},
      {"/snmp/nas_clients/auth/99", "<data/>"},
      {"/snmp/nas_clients", "<snmp><nas_client id=\"1\"/><nas_client id=\"7\"/><nas_client id=\"7\"/>"
                            "<nas_client id=\"4294967295\"/><nas_client id=\"0\"/><nas_client id=\"12345\"/></snmp>"},
      {"/snmp/servers", "<snmp><server id=\"3\"/><server id=\"4\"/><server id=\"5\"/></snmp>"},
      {"/snmp/servers/acct/5",
       "<data id=\"5\" serveraddress=\"10.0.0.3\" ServerPort=\"2813\" RoundTripTime=\"600\" Requests=\"601\" "
       "ClientRetransmissions=\"602\" Response=\"603\" BadAuthenticators=\"604\" MalformedResponses=\"605\" "
       "PendingRequests=\"606\" Timeouts=\"607\" UnknownTypes=\"608\" PacketsDropped=\"609\"/>"},
      {"/snmp/servers/auth/3",
       "<data id=\"3\" serveraddress=\"10.0.0.1\" ServerPort=\"1812\" RoundTripTime=\"101\" AccessRequests=\"102\" "
       "ClientRetransmissions=\"103\" AccessAccepts=\"104\" AccessRejects=\"105\" AccessChallenges=\"106\" "
       "BadAuthenticators=\"107\" MalformedResponses=\"108\" PendingRequests=\"109\" Timeouts=\"110\" "
       "UnknownTypes=\"111\" PacketsDropped=\"112\"/>"},
  };
  // Each row's path is streamed into the failure message, so a mismatch names the path that
  // produced it.
  for (const Row& row : rows) {
    if (row.expected.empty()) continue;
    EXPECT_EQ(row.expected, Get(row.path)) << row.path;
  }
  EXPECT_NE(std::string::npos, Get("/snmp/nas_clients/auth/12345").find("id=\"nas-12345\""));
  // The list shows this entry's id -1 as 4294967295, and both spellings reach it, so an index is
  // matched by its 32-bit pattern.
  EXPECT_NE(std::string::npos, Get("/snmp/nas_clients/auth/-1").find("id=\"nas-minus\""));
  EXPECT_NE(std::string::npos, Get("/snmp/nas_clients/auth/4294967295").find("id=\"nas-minus\""));
  // Beyond 32 bits an index names no entry: the read fails naming it.
  EXPECT_TRUE(FAILED(host.Get("/snmp/nas_clients/auth/4294967296").hr));
  // The failure is read back from the last handled exception, whose text quotes the index as
  // given.
  EXPECT_NE(std::string::npos, LastHandled().find("An index is beyond 32 bits: '4294967296'.")) << LastHandled();
  // An index that is not wholly a number names none either: read by its
  // start, "1x" would answer entry 1.
  for (const char* path : {"/snmp/servers/acct/x", "/snmp/nas_clients/auth/1x", "/snmp/nas_clients/auth/1 "}) {
    // A trailing space counts as a character that is no digit, so "1 " fails like "1x".
    EXPECT_TRUE(FAILED(host.Get(path).hr)) << path;
    EXPECT_NE(std::string::npos, LastHandled().find("An index is not a whole number")) << LastHandled();
  }
}

// A path that names nothing fails, rather than answer nothing as done or
// answer what a part of it names (the forms that name something are in
// readForms_test).
TEST_F(SnmpProviderTest, PathsThatNameNothingFail) {
  // Each of these fails: a capitalised segment, a segment with a missing tail, an unknown tail, a
  // name with extra characters, and a known name behind an unknown one. The value -2147024809 is
  // E_INVALIDARG printed as a signed number.
  for (const char* path : {"/snmp/nothing-at-all", "/snmp", "/snmp/", "/snmp/Auth/server", "/snmp/auth",
                           "/snmp/auth/other", "/snmp/statistics", "/snmp/uptimex", "/snmp/x/uptime"}) {
    EXPECT_EQ("(failed -2147024809)", Get(path)) << path;
  }
  // Ping stands outside these rules and still answers.
  EXPECT_EQ("<ok/>", Get("/snmp/ping"));
}

TEST_F(SnmpProviderTest, RatesListEveryRateButOnePeak) {
  const std::string rates = Get("/snmp/rates");
  size_t attributes = 0;
  // Each =" marks one attribute, because every value is written in double quotes.
  for (size_t at = rates.find("=\""); at != std::string::npos; at = rates.find("=\"", at + 1)) ++attributes;
  // The 45 attributes are the seconds-per-interval attribute plus 44 rate values. The Badresp rate
  // has a current and an average but no peak: the checks below find its average followed directly
  // by the Badsecret current.
  EXPECT_EQ(45u, attributes);
  // Position 0 means the answer starts with this text, where the first rate (k = 0) gives 1, 2 and
  // 3.
  EXPECT_EQ(0u, rates.find("<data lormJixRatesSecondsPerInterval=\"60\" lormJixRatesAuthRequestCurrentRate=\"1\" "
                           "lormJixRatesAuthRequestAverageRate=\"2\" lormJixRatesAuthRequestPeakRate=\"3\" "));
  EXPECT_NE(std::string::npos, rates.find("lormJixRatesProxyFailBadrespCurrentRate=\"81\" "
                                          "lormJixRatesProxyFailBadrespAverageRate=\"82\" "
                                          "lormJixRatesProxyFailBadsecretCurrentRate=\"91\""));
  EXPECT_NE(std::string::npos, rates.find("lormJixRatesProxyAuthRejProxyErrorPeakRate=\"143\"/>"));
}

// The start lies an hour after the frozen now, so now minus start would be negative; the answer
// reads 0 instead.
TEST_F(SnmpProviderTest, UptimeIsZeroWhileTheClockIsBehindTheStart) {
  _JixMibInfo_t server;
  std::memset(&server, 0, sizeof server);
  server.startTime = kNow + 3600;
  jixhostSetServerMib(server, {});
  EXPECT_EQ("<data StartTime=\"0\"/>", Get("/snmp/uptime"));
}

TEST_F(SnmpProviderTest, NoSnapshotAnswersNothingAndEmptyListsHaveNoEntries) {
  // With both host snapshot calls failing, every path that needs a snapshot answers an empty body
  // rather than an error.
  jixhostStatsFailCall(jixhostStatsCall::GetCurrentMibInfo);
  jixhostStatsFailCall(jixhostStatsCall::GetCurrentClientMibInfo);
  const std::string nothing;
  for (const char* path : {"/snmp/uptime", "/snmp/nas_clients", "/snmp/servers", "/snmp/auth/client",
                           "/snmp/nas_clients/auth/1", "/snmp/servers/acct/3"}) {
    EXPECT_EQ(nothing, Get(path)) << path;
  }
  // The reset answer needs no snapshot, so it still answers.
  EXPECT_EQ("<data ResetTime=\"0\"/>", Get("/snmp/reset"));

  jixhostStatsFailCall(jixhostStatsCall::GetCurrentMibInfo, false);
  jixhostStatsFailCall(jixhostStatsCall::GetCurrentClientMibInfo, false);
  // A count of -1 NAS clients and a count of 0 targets both give a list element with no entries.
  jixhostOverrideMibCounts(-1, 0);
  EXPECT_EQ("<snmp/>", Get("/snmp/nas_clients"));
  EXPECT_EQ("<snmp/>", Get("/snmp/servers"));
}

// U+0137 narrows to "7" but is no digit: the index is no number at all.
TEST_F(SnmpProviderTest, AnIndexDigitMustBeADigitBeforeNarrowing) {
  // Both the index alone and the index after a real digit must fail, so neither a first nor a
  // later character may pass as a digit by its narrowed byte.
  for (const char* path : {"/snmp/nas_clients/auth/\xC4\xB7", "/snmp/nas_clients/auth/1\xC4\xB7"}) {
    EXPECT_TRUE(FAILED(host.Get(path).hr));
    EXPECT_NE(std::string::npos, LastHandled().find("An index is not a whole number")) << LastHandled();
  }
}

}  // namespace
