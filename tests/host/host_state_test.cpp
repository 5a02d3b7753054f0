// The running server's state behind the host's server functions, gethostname
// and the "ConfigId" component: defaults, the state file, and the failures
// that a test can switch on.
#include <errno.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "hostFixture.h"
#include "host/catalogTesting.h"
#include "host/hostState.h"
#include "host/jixhostResourceServer.h"
#include "host/jixlib.h"
#include "host/jixlibCatalog.h"
#include "host/jixlibReports.h"
#include "host/jixlibSessions.h"
#include "host/jixlibStats.h"
#include "host/jixlibTesting.h"
#include "host/reportsTesting.h"
#include "host/sessionsTesting.h"
#include "host/statsTesting.h"
#include "welt/weltPtr.h"
#include "zep/zepBstr.h"

namespace {

// Each test starts and ends with the host state, the catalog and the report states reset, so
// values one test sets, such as a product name or a start time, do not reach the next. The base
// fixture is set up first and torn down last, around these resets.
class HostStateTest : public HostDatabaseTest {
 protected:
  void SetUp() override {
    HostDatabaseTest::SetUp();
    jixhostResetHostState();
    jixhostResetCatalog();
    jixhostResetReportStates();
  }
  void TearDown() override {
    jixhostResetHostState();
    jixhostResetCatalog();
    jixhostResetReportStates();
    HostDatabaseTest::TearDown();
  }

  // The records that jixlib_statGetAllStats writes, as (id, value) pairs.
  static std::vector<std::pair<uint16_t, uint32_t>> Statistics() {
    // On the way in, size is the buffer's capacity; on the way out, it is the number of bytes the
    // host wrote.
    unsigned char buffer[JIXLIB_STAT_BUFFER_SIZE];
    uint16_t size = sizeof buffer;
    EXPECT_EQ(0, jixlib_statGetAllStats(buffer, &size));
    std::vector<std::pair<uint16_t, uint32_t>> records;
    // Only whole records are read, so a tail shorter than JIXLIB_STAT_RECORD_SIZE is dropped. The
    // sum is computed as int after promotion, so it cannot wrap at 65535.
    for (uint16_t at = 0; at + JIXLIB_STAT_RECORD_SIZE <= size; at += JIXLIB_STAT_RECORD_SIZE) {
      uint16_t id = 0;
      uint32_t value = 0;
      // A record holds the 16-bit id followed at once by the 32-bit value, both in host byte
      // order. memcpy reads them at any offset without alignment concerns.
      std::memcpy(&id, buffer + at, sizeof id);
      std::memcpy(&value, buffer + at + sizeof id, sizeof value);
      records.emplace_back(id, value);
    }
    return records;
  }

  // The log as the host copies it into a buffer of `capacity` bytes filled
  // with '#' beforehand; the bytes after the copy show whether a NUL was
  // written.
  static std::string InitLog(uint16_t capacity, uint16_t* reported, uint16_t* status) {
    // Two guard bytes lie past the capacity, so a byte written beyond it would show up there. For
    // capacity 8 the buffer starts as ten '#'.
    std::string buffer(capacity + 2u, '#');
    *reported = capacity;
    *status = jixlib_logGetInitLog(&buffer[0], reported);
    return buffer;
  }
};

TEST_F(HostStateTest, DefaultsLetTheHostRunWithoutAStateFile) {
  // With no state file and nothing set, the server functions answer built-in defaults. hostName
  // and any unknown name read as an empty string rather than failing.
  EXPECT_STREQ("radkym-host", jixlib_GetProductName());
  EXPECT_STREQ("./", jixlib_get_gszPrivateDir());
  EXPECT_EQ(0u, jixlib_GetBranding());
  EXPECT_EQ("Server started\r\n", jixhostStateValue("initLog"));
  EXPECT_EQ("radkym-host", jixhostStateValue("configId"));
  EXPECT_EQ("", jixhostStateValue("hostName"));
  EXPECT_EQ("", jixhostStateValue("noSuchValue"));
}

TEST_F(HostStateTest, SetValuesReachTheServerFunctions) {
  // jixhostSetState returns false on a refused value, so ASSERT stops the test before checks that
  // depend on it.
  ASSERT_TRUE(jixhostSetState("productName", "RS"));
  ASSERT_TRUE(jixhostSetState("privateDir", "/srv/radius/&<private>/"));
  // 4294967295 is the largest unsigned 32-bit value, the top of what branding accepts.
  ASSERT_TRUE(jixhostSetState("branding", "4294967295"));
  EXPECT_STREQ("RS", jixlib_GetProductName());
  EXPECT_STREQ("/srv/radius/&<private>/", jixlib_get_gszPrivateDir());
  EXPECT_EQ(4294967295u, jixlib_GetBranding());

  // A text handed out stays valid after the value is replaced.
  const char* before = jixlib_GetProductName();
  ASSERT_TRUE(jixhostSetState("productName", "Other"));
  EXPECT_STREQ("RS", before);
  EXPECT_STREQ("Other", jixlib_GetProductName());

  std::string error;
  // Branding takes only a plain unsigned decimal that fits 32 bits. A minus sign, 4294967296, a
  // hex text and an empty text are all refused, as are an unknown name and a null name.
  struct Row {
    const char* name;
    const char* value;
  } refused[] = {{"branding", "-1"}, {"branding", "4294967296"}, {"branding", "0x10"}, {"branding", ""},
                 {"unknown", "x"},  {nullptr, "x"}};
  for (const Row& row : refused) {
    EXPECT_FALSE(jixhostSetState(row.name, row.value, &error)) << (row.name ? row.name : "null") << " " << row.value;
    EXPECT_FALSE(error.empty());
  }
  // None of the refused values replaced the branding set above.
  EXPECT_EQ(4294967295u, jixlib_GetBranding());
}

TEST_F(HostStateTest, StateFileSetsTheValuesItNames) {
  // The file mixes a comment, a blank line, leading spaces and a CRLF ending. It also has a quoted
  // value whose escapes \r, \n, \", \x01 and \t the loader turns into bytes.
  std::string path = tempFile(
      "# comment\n"
      "\n"
      "productName \"RadKym Example Server\"\n"
      "  hostName node7\r\n"
      "initLog \"Loading.\\r\\nListening on \\\"1812\\\".\\r\\n\\x01\\t\"\n"
      "branding 3\n"
      "privateDir /var/lib/radkym/\n");
  std::string error;
  ASSERT_TRUE(jixhostLoadState(path.c_str(), &error)) << error;
  EXPECT_EQ("RadKym Example Server", jixhostStateValue("productName"));
  EXPECT_EQ("node7", jixhostStateValue("hostName"));
  EXPECT_EQ("Loading.\r\nListening on \"1812\".\r\n\x01\t", jixhostStateValue("initLog"));
  EXPECT_EQ(3u, jixlib_GetBranding());
  EXPECT_EQ("/var/lib/radkym/", jixhostStateValue("privateDir"));
  // The file does not name configId, so configId keeps its default.
  EXPECT_EQ("radkym-host", jixhostStateValue("configId"));
}

// The components run in the host's working directory, not in the folder of
// the state file: a relative folder of the file is taken from the file's
// own folder, an absolute one as it is, an empty one stays empty.
TEST_F(HostStateTest, StateFileFoldersAreTakenFromTheFilesFolder) {
  // A row gives either the part to join to the file's folder or the value expected as written.
  // Relative parts are appended without normalising, so "../" and "." stay in the text.
  const struct {
    const char* statement;
    const char* name;
    const char* relative;  // the value below the file's folder; null: as written
    const char* value;
  } rows[] = {
      {"privateDir ../example-private/\n", "privateDir", "../example-private/", nullptr},
      {"privateDir /var/lib/radkym/\n", "privateDir", nullptr, "/var/lib/radkym/"},
      {"workingDir run/here\n", "workingDir", "run/here", nullptr},
      {"workingDir /srv/radius\n", "workingDir", nullptr, "/srv/radius"},
      {"privateDir \"\"\n", "privateDir", nullptr, ""},
      {"workingDir \"\"\n", "workingDir", nullptr, ""},
      {"privateDir .\n", "privateDir", ".", nullptr},
  };
  for (const auto& row : rows) {
    const std::string path = tempFile(row.statement);
    std::string error;
    ASSERT_TRUE(jixhostLoadState(path.c_str(), &error)) << row.statement << error;
    // The folder keeps its trailing slash: for a file at /tmp/a/state.txt it is "/tmp/a/".
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    // An empty quoted value has a null relative part, so it is expected as the empty text, not as
    // the folder alone.
    const std::string expected = row.relative != nullptr ? folder + row.relative : row.value;
    EXPECT_EQ(expected, jixhostStateValue(row.name)) << row.statement;
  }
}

TEST_F(HostStateTest, StateFileIsAppliedWholeOrNotAtAll) {
  // Each of these lines fails on its own: a missing value, an unknown name, two words without
  // quotes, an open quote, an unknown escape, \x with one digit, text after the closing quote, and
  // a word for branding.
  const char* rejected[] = {
      "productName\n",
      "unknownName value\n",
      "productName two words\n",
      "productName \"unterminated\n",
      "productName \"bad \\q escape\"\n",
      "productName \"bad \\x4 digit\"\n",
      "productName \"text\" after\n",
      "branding ten\n",
  };
  for (const char* line : rejected) {
    std::string path = tempFile(std::string("configId accepted\n") + line);
    std::string error;
    EXPECT_FALSE(jixhostLoadState(path.c_str(), &error)) << line;
    EXPECT_NE(std::string::npos, error.find(":2: ")) << error;
    EXPECT_EQ("radkym-host", jixhostStateValue("configId")) << line;
  }
  std::string error;
  EXPECT_FALSE(jixhostLoadState("/nonexistent/state.txt", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(HostStateTest, StateFileSetsTheServersLiveData) {
  const int32_t start = static_cast<int32_t>(std::time(nullptr)) - 90061;  // 1 day, 01:01:01 ago
  std::string path = tempFile(
      "workingDir run/here\n"
      "startTime " + std::to_string(start) + "\n"
      "maskVersion 7\n"
      "statistic 1 152340\n"
      "statistic 0 5\n"
      "statistic 116 4294967295\n"
      "server serverIdent=\"radkym example\" authAccessRequests=10 rateInterval=60\n"
      "server acctPacketsDropped=4294967295\n"
      "rate ProxyFailBadresp current=1 average=2 peak=3\n"
      "nasClient index=-1 name=nas-1 ipAddress=10.1.2.3 authAccessAccepts=9\n"
      "nasClient index=2 name=\"wlan ctrl\"\n"
      "clientRole clientIdent=proxy-role authInvalidServerAddresses=2\n"
      "proxyTarget index=1 name=upstream-a ipAddress=198.51.100.5 authPort=1812 acctPort=65535 authTimeouts=24\n"
      "proxyTarget index=2\n"
      "addressPool pool-a total=254 available=200\n"
      "addressPool \"pool b\" total=16\n"
      "poolSuffix dialup\n"
      "poolSuffix \"a=b\"\n"
      "product \"Acme Access Router 2400\" helpId=101\n"
      "product Generic\n"
      "session nasId=nas-1 userName=alice sessionId=S1 multiSessionId=M1 startTime=\"2026-12-14 07:12:33\" "
      "port=17 portType=5 address=10.8.0.17\n"
      "session userName=\"\"\n"
      "reportState 0 on\n"
      "reportState 3 on\n"
      "reportState 3 off\n");
  std::string error;
  ASSERT_TRUE(jixhostLoadState(path.c_str(), &error)) << error;

  // workingDir is relative, so it comes back joined to the state file's folder.
  EXPECT_EQ(path.substr(0, path.rfind('/') + 1) + "run/here", jixhostStateValue("workingDir"));
  EXPECT_EQ(7u, jixlib_dictMasterMaskGetVersion());

  // Every statistic, those not named 0; statistic 0 follows the start time,
  // read when the host is asked, the second under way counted.
  std::vector<std::pair<uint16_t, uint32_t>> statistics = Statistics();
  // The file names only ids 0, 1 and 116, yet the host reports a record for each id from 0 to
  // JIXLIB_STAT_COUNT - 1, in id order. Ids the file does not name, such as 2, read 0.
  ASSERT_EQ(size_t{JIXLIB_STAT_COUNT}, statistics.size());
  for (uint16_t id = 0; id < JIXLIB_STAT_COUNT; ++id) EXPECT_EQ(id, statistics[id].first);
  // 90061 elapsed seconds plus the second under way make 90062; the file's "statistic 0 5" is
  // overridden. The tolerance of 5 covers seconds that pass while the test runs.
  EXPECT_NEAR(90062.0, statistics[0].second, 5.0);
  EXPECT_EQ(152340u, statistics[1].second);
  EXPECT_EQ(0u, statistics[2].second);
  EXPECT_EQ(4294967295u, statistics[116].second);

  // The info handed out here is given back with jixlib_ReleaseMibInfo once the checks are done.
  void* server = jixlib_GetCurrentMibInfo(true);
  const _JixMibInfo_t* info = jixlib_GetMibStruct(server, nullptr);
  ASSERT_NE(nullptr, info);
  EXPECT_STREQ("radkym example", info->serverIdent);
  EXPECT_EQ(start, info->startTime);
  EXPECT_EQ(10u, info->authAccessRequests);
  EXPECT_EQ(4294967295u, info->acctPacketsDropped);
  EXPECT_EQ(60u, info->rateInterval);
  // Rates are indexed by constant: the file's rate name ProxyFailBadresp selects
  // JIXLIB_RATE_PROXY_FAIL_BADRESP, where average=2 lands.
  EXPECT_EQ(2u, info->rates[JIXLIB_RATE_PROXY_FAIL_BADRESP].average);
  ASSERT_EQ(2, info->nasClientCount);
  EXPECT_EQ(-1, info->nasClients[0].index);
  EXPECT_STREQ("nas-1", info->nasClients[0].name);
  EXPECT_EQ(0x0A010203u, info->nasClients[0].ipAddress);
  EXPECT_EQ(9u, info->nasClients[0].authAccessAccepts);
  EXPECT_STREQ("wlan ctrl", info->nasClients[1].name);
  jixlib_ReleaseMibInfo(server);

  // The client role is fetched and given back the same way, through jixlib_ReleaseClientMibInfo.
  void* client = jixlib_GetCurrentClientMibInfo(true);
  const _ClientMibInfo_t* role = jixlib_GetClientMibStruct(client, nullptr);
  ASSERT_NE(nullptr, role);
  EXPECT_STREQ("proxy-role", role->clientIdent);
  EXPECT_EQ(2u, role->authInvalidServerAddresses);
  ASSERT_EQ(2, role->proxyTargetCount);
  EXPECT_STREQ("upstream-a", role->proxyTargets[0].name.text);
  EXPECT_EQ(0xC6336405u, role->proxyTargets[0].ipAddress);
  EXPECT_EQ(1812, role->proxyTargets[0].authPort);
  EXPECT_EQ(65535, role->proxyTargets[0].acctPort);
  EXPECT_EQ(24u, role->proxyTargets[0].authTimeouts);
  // The second proxy target names only its index, so its name text stays null.
  EXPECT_EQ(nullptr, role->proxyTargets[1].name.text);
  jixlib_ReleaseClientMibInfo(client);

  uint32_t total = 0;
  uint32_t available = 0;
  // length goes in as the room of the output and may come back changed, so it is set again before
  // each call.
  uint16_t length = sizeof total;
  EXPECT_EQ(0, jixlib_GetAddressesTotal(0, "pool-a", &total, &length));
  length = sizeof available;
  EXPECT_EQ(0, jixlib_GetAddressesAvailable(0, "pool-a", &available, &length));
  EXPECT_EQ(254u, total);
  EXPECT_EQ(200u, available);
  length = sizeof available;
  EXPECT_EQ(0, jixlib_GetAddressesAvailable(0, "pool b", &available, &length));
  // "pool b" was given without available=, so it reads 0.
  EXPECT_EQ(0u, available);

  std::vector<std::string> suffixes;
  // A null argument starts the walk, each returned suffix continues it, and null ends it. Suffixes
  // come back in file order, and the quoted "a=b" counts as one name.
  for (ADDR_POOL_SUFFIX_S* s = jixlib_poolGetNextSuffix(0, nullptr); s != nullptr; s = jixlib_poolGetNextSuffix(0, s))
    suffixes.push_back(s->name);
  EXPECT_EQ((std::vector<std::string>{"dialup", "a=b"}), suffixes);
  std::vector<std::string> products;
  for (PRODUCT_S* p = jixlib_prodGetNextProduct(nullptr); p != nullptr; p = jixlib_prodGetNextProduct(p))
    products.push_back(std::string(p->name) + "/" + std::to_string(p->helpId));
  EXPECT_EQ((std::vector<std::string>{"Acme Access Router 2400/101", "Generic/0"}), products);

  std::vector<jixhostSession> sessions = jixhostSessions();
  ASSERT_EQ(2u, sessions.size());
  EXPECT_EQ("nas-1", sessions[0].nasId.value_or("<none>"));
  EXPECT_EQ("alice", sessions[0].userName.value_or("<none>"));
  EXPECT_EQ("S1", sessions[0].sessionId.value_or("<none>"));
  EXPECT_EQ("M1", sessions[0].multiSessionId.value_or("<none>"));
  // The quoted start time of the session is converted to this count of seconds.
  EXPECT_EQ(1797232353, sessions[0].startTime);
  EXPECT_EQ(17u, sessions[0].port.value_or(0));
  EXPECT_EQ(5u, sessions[0].portType.value_or(0));
  EXPECT_EQ(0x0A080011u, sessions[0].address);
  // The second session names only an empty user name. Fields it does not give are empty optionals,
  // while userName holds an empty text.
  EXPECT_FALSE(sessions[1].nasId.has_value());
  EXPECT_EQ("", sessions[1].userName.value_or("<none>"));
  EXPECT_FALSE(sessions[1].port.has_value());

  // reportState lines apply in order, so category 3, switched on and then off, ends at 0. Category
  // 1 was never named and stays 0.
  EXPECT_EQ(1, jixlib_getReportState(0));
  EXPECT_EQ(0, jixlib_getReportState(1));
  EXPECT_EQ(0, jixlib_getReportState(3));
}

TEST_F(HostStateTest, LiveDataTheFileDoesNotNameStaysAsItWas) {
  // Products and sessions are set directly, before loading a file that names neither.
  jixhostSetProducts({{"Kept", 1}});
  jixhostSetSessions({jixhostSession{}});
  std::string error;
  ASSERT_TRUE(jixhostLoadState(tempFile("poolSuffix only\n").c_str(), &error)) << error;
  PRODUCT_S* product = jixlib_prodGetNextProduct(nullptr);
  ASSERT_NE(nullptr, product);
  EXPECT_STREQ("Kept", product->name);
  EXPECT_EQ(1u, jixhostSessions().size());
  // Without a start time the host reports the statistics as they were set.
  jixhostSetStatistics({{0, 42}});
  EXPECT_EQ((std::vector<std::pair<uint16_t, uint32_t>>{{0, 42}}), Statistics());
}

TEST_F(HostStateTest, StatisticZeroCountsTheSecondUnderWay) {
  jixhostSetStatistics({{0, 42}, {1, 7}});
  // now is read right before the start time is set, so statistic 0 reads 1, or 2 if the clock
  // ticks between the two reads.
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  jixhostSetServerStartTime(now);
  std::vector<std::pair<uint16_t, uint32_t>> statistics = Statistics();
  ASSERT_EQ(2u, statistics.size());
  EXPECT_EQ(0u, statistics[0].first);
  EXPECT_LE(1u, statistics[0].second);
  EXPECT_GE(2u, statistics[0].second);
  // A start that lies ahead reads as 0 or less, signed.
  jixhostSetServerStartTime(now + 100);
  // A start 100 seconds ahead gives about -99, which as an unsigned value is huge; the cast back
  // to int32_t makes the sign visible.
  EXPECT_GE(0, static_cast<int32_t>(Statistics()[0].second));
  // Without a record of id 0 the host puts one in front.
  jixhostSetStatistics({{1, 7}});
  // A start time is set, so record 0 is put in front and the list grows from one record to two.
  EXPECT_EQ(0u, Statistics().front().first);
  EXPECT_EQ(2u, Statistics().size());
}

// The host's reset sets its counters to 0; the time since the start and
// the sessions open now are no counters and stay.
TEST_F(HostStateTest, StatisticsResetSetsTheCountersToZero) {
  // Across the reset, ids 0 and 61 keep their values and the others drop to 0. No start time is
  // set in this test, so no record 0 is added and an empty list stays empty.
  const struct {
    std::vector<std::pair<uint16_t, uint32_t>> before;
    std::vector<std::pair<uint16_t, uint32_t>> after;
  } rows[] = {
      {{{0, 42}, {1, 7}, {2, 9}, {61, 3}, {74, 12}, {116, 1}}, {{0, 42}, {1, 0}, {2, 0}, {61, 3}, {74, 0}, {116, 0}}},
      {{{61, 5}}, {{61, 5}}},
      {{}, {}},
  };
  for (const auto& row : rows) {
    std::vector<jixhostStatistic> records;
    for (const auto& [id, value] : row.before) records.push_back(jixhostStatistic{id, value});
    // Each row replaces the whole statistic list before the reset, so the rows do not affect each
    // other.
    jixhostSetStatistics(records);
    jixlib_statsReset();
    EXPECT_EQ(row.after, Statistics()) << row.before.size() << " records";
  }
}

TEST_F(HostStateTest, LiveDataStatementsThatTheHostCannotHoldAreRefused) {
  // Each row pairs a statement with the start of the message the loader must give for it.
  // 2147483648 is one past the signed 32-bit range, 4294967296 one past the unsigned one, and the
  // 84-digit identifier one byte over the 83 allowed.
  struct Row {
    const char* line;
    const char* problem;
  } rows[] = {
      {"startTime yesterday", "startTime must be"},
      {"startTime \"2026-02-30 00:00:00\"", "startTime must be"},
      {"startTime \"2026-12-14 24:00:00\"", "startTime must be"},
      {"startTime 2147483648", "startTime must be"},
      {"maskVersion -1", "maskVersion must be"},
      {"statistic 117 1", "a statistic id is 0 to 116"},
      {"statistic 1 4294967296", "a statistic's value must be"},
      {"statistic 1", "missing id or value"},
      {"statistic 1 2 3", "more than one value"},
      {"server noSuchCounter=1", "unknown field 'noSuchCounter'"},
      {"server authAccessRequests=-1", "authAccessRequests must be an unsigned 32-bit decimal number"},
      {"server startTime=1", "unknown field 'startTime'"},
      {"server serverIdent", "'serverIdent' is no NAME=VALUE field"},
      {"server =1", "a field without a name"},
      {"rate AuthRequests current=1", "unknown rate 'AuthRequests'"},
      {"rate AuthRequest ceiling=1", "unknown field 'ceiling'"},
      {"nasClient ipAddress=10.0.0.256", "ipAddress must be a dotted IPv4 address"},
      {"nasClient ipAddress=10.0.0", "ipAddress must be a dotted IPv4 address"},
      {"nasClient index=2147483648", "index must be a signed 32-bit decimal number"},
      {"nasClient name=\"unterminated", "unterminated quoted value"},
      {"proxyTarget authPort=65536", "authPort must be a decimal number 0 to 65535"},
      {"clientRole clientIdent=\"" "123456789012345678901234567890123456789012345678901234567890123456789012345678901234" "\"",
       "clientIdent is longer than 83 bytes"},
      {"addressPool pool-a available=3", "an address pool needs total="},
      {"addressPool pool-a total=3 available=4", "available is more than total"},
      {"addressPool pool-a total=3 spare=1", "unknown field 'spare'"},
      {"poolSuffix", "missing suffix"},
      {"product Acme helpId=x", "helpId must be"},
      {"session user=alice", "unknown field 'user'"},
      {"session port=-1", "port must be"},
      {"reportState 4 on", "a report category is 0 to 3"},
      {"reportState 0 yes", "a report state is on or off"},
  };
  for (const Row& row : rows) {
    std::string path = tempFile(std::string("maskVersion 9\n") + row.line + "\n");
    std::string error;
    EXPECT_FALSE(jixhostLoadState(path.c_str(), &error)) << row.line;
    EXPECT_NE(std::string::npos, error.find(":2: " + std::string(row.problem))) << row.line << ": " << error;
    EXPECT_EQ(0u, jixlib_dictMasterMaskGetVersion()) << row.line;
  }
}

TEST_F(HostStateTest, InitLogIsCutToTheCapacityAndReportsItsLength) {
  ASSERT_TRUE(jixhostSetState("initLog", "abc\r\ndef"));
  // Capacity 16 holds "abc\r\ndef" (8 bytes) and its NUL with 7 bytes to spare, which leaves 7 + 2
  // '#'. At 9 only the two guard bytes remain, and at 3 the log is cut to "abc". reported counts
  // the log bytes copied, without the NUL.
  struct Row {
    uint16_t capacity;
    std::string expected;  // the buffer after the call
    uint16_t reported;
  } rows[] = {
      {16, std::string("abc\r\ndef\0", 9) + std::string(9, '#'), 8},
      {9, std::string("abc\r\ndef\0", 9) + "##", 8},
      {8, "abc\r\ndef##", 8},  // exactly full: no terminator
      {3, "abc##", 3},
      {0, "##", 0},
  };
  for (const Row& row : rows) {
    uint16_t reported = 0;
    uint16_t status = 1;
    EXPECT_EQ(row.expected, InitLog(row.capacity, &reported, &status)) << row.capacity;
    EXPECT_EQ(JIXLIB_KYM_OK, status);
    EXPECT_EQ(row.reported, reported) << row.capacity;
  }

  // A host that reports more than it wrote, or nothing at all.
  for (int32_t size : {9000, 0}) {
    jixhostSetInitLogReportedSize(size);
    uint16_t reported = 0;
    uint16_t status = 1;
    EXPECT_EQ(std::string("abc\r\ndef\0", 9) + std::string(9, '#'), InitLog(16, &reported, &status));
    EXPECT_EQ(size, reported);
  }
  jixhostSetInitLogReportedSize(-1);
  uint16_t size = 16;
  // A null buffer is refused with JIXLIB_KYM_INVALID_ARGUMENT.
  EXPECT_EQ(JIXLIB_KYM_INVALID_ARGUMENT, jixlib_logGetInitLog(nullptr, &size));
}

TEST_F(HostStateTest, FailureSwitchesMakeTheHostRefuse) {
  // The two numbers let the first call through and fail the second, after which calls succeed
  // again, as the three checks show.
  jixhostFailCall(jixhostCall::GetProductName, 1, 1);
  EXPECT_NE(nullptr, jixlib_GetProductName());
  EXPECT_EQ(nullptr, jixlib_GetProductName());
  EXPECT_NE(nullptr, jixlib_GetProductName());

  // Given no counts, the switch fails the call from here on.
  jixhostFailCall(jixhostCall::get_gszPrivateDir);
  EXPECT_EQ(nullptr, jixlib_get_gszPrivateDir());

  jixhostFailCall(jixhostCall::logGetInitLog, 0, 1);
  uint16_t reported = 0;
  uint16_t status = 0;
  // The failed copy leaves all ten '#' bytes untouched and reported at the 8 it went in with, and
  // the status is not OK.
  EXPECT_EQ(std::string(10, '#'), InitLog(8, &reported, &status));
  EXPECT_NE(JIXLIB_KYM_OK, status);
  EXPECT_EQ(8, reported);

  jixlib_GetBranding();
  // Call counts include refused calls: GetProductName was called three times, one of them refused.
  EXPECT_EQ(1u, jixhostCallCount(jixhostCall::GetBranding));
  EXPECT_EQ(3u, jixhostCallCount(jixhostCall::GetProductName));
}

TEST_F(HostStateTest, GethostnameAnswersTheStateOnceSet) {
  // 8192 bytes leaves room for the 300-byte name below and for the system's node name.
  char name[8192];
  struct utsname system;
  ASSERT_EQ(0, uname(&system));
  // Before any hostName is set, gethostname gives the same name as uname's nodename.
  ASSERT_EQ(0, gethostname(name, sizeof name));
  EXPECT_STREQ(system.nodename, name);

  std::string longName(300, 'x');
  // A 300-character name comes back in full, since the buffer has room for it.
  for (const std::string& value : {std::string("node7"), std::string("my-host-01"), longName}) {
    ASSERT_TRUE(jixhostSetState("hostName", value));
    // Filling with '#' first makes the check depend on the NUL that gethostname writes, where
    // std::string(name) stops.
    std::memset(name, '#', sizeof name);
    ASSERT_EQ(0, gethostname(name, sizeof name)) << value;
    EXPECT_EQ(value, std::string(name)) << value;
  }

  ASSERT_TRUE(jixhostSetState("hostName", "node7"));
  std::memset(name, '#', sizeof name);
  errno = 0;
  // "node7" needs 6 bytes with its NUL. With 5 the call fails with ENAMETOOLONG, yet the five name
  // bytes are written and the sixth byte stays '#'.
  EXPECT_EQ(-1, gethostname(name, 5));
  EXPECT_EQ(ENAMETOOLONG, errno);
  EXPECT_EQ("node7#", std::string(name, 6));

  // The switch fails the next call with EFAULT, and the call after it succeeds again.
  jixhostFailCall(jixhostCall::gethostname, 0, 1);
  errno = 0;
  EXPECT_EQ(-1, gethostname(name, sizeof name));
  EXPECT_EQ(EFAULT, errno);
  EXPECT_EQ(0, gethostname(name, sizeof name));
}

TEST_F(HostStateTest, ConfigIdComponentAnswersTheStateIdentity) {
  weltPtr<jixhostConfigId> component;
  // Attach takes over the reference that Create returns, so the smart pointer releases it when the
  // test ends.
  component.Attach(jixhostConfigId::Create());
  ASSERT_TRUE(jixhostSetState("configId", "server-42"));

  weltPtr<IZepConfigIdentity> identity;
  // The cast hands the smart pointer's slot to QueryInterface, which fills it with a referenced
  // interface.
  ASSERT_EQ(S_OK, component->QueryInterface(weltUuidOf<IZepConfigIdentity>(), reinterpret_cast<void**>(&identity)));
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, identity->GetConfigId(&text));
  // The BSTR's length comes from SysStringLen, and the caller frees the string with SysFreeString
  // afterwards.
  EXPECT_EQ(u"server-42", std::u16string(text, SysStringLen(text)));
  SysFreeString(text);

  // A null out pointer gives E_POINTER. A switched failure gives E_FAIL and leaves the out value
  // null.
  EXPECT_EQ(E_POINTER, identity->GetConfigId(nullptr));
  jixhostFailCall(jixhostCall::GetConfigId, 0, 1);
  BSTR untouched = nullptr;
  EXPECT_EQ(E_FAIL, identity->GetConfigId(&untouched));
  EXPECT_EQ(nullptr, untouched);

  weltPtr<IZepNodeFinder> other;
  // An interface the component does not offer gives E_NOINTERFACE.
  EXPECT_EQ(E_NOINTERFACE, component->QueryInterface(weltUuidOf<IZepNodeFinder>(), reinterpret_cast<void**>(&other)));
}

}  // namespace
