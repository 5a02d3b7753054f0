// The running server's state behind the host's server functions, gethostname
// and the "ConfigId" component: defaults, the state file, and the failures
// that a test can switch on.
#include <errno.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostFixture.h"
#include "host/hostState.h"
#include "host/jixhostResourceServer.h"
#include "host/jixlib.h"
#include "host/jixlibTesting.h"
#include "welt/weltPtr.h"
#include "zep/zepBstr.h"

namespace {

class HostStateTest : public HostDatabaseTest {
 protected:
  void SetUp() override {
    HostDatabaseTest::SetUp();
    jixhostResetHostState();
  }
  void TearDown() override {
    jixhostResetHostState();
    HostDatabaseTest::TearDown();
  }

  // The log as the host copies it into a buffer of `capacity` bytes filled
  // with '#' beforehand; the bytes after the copy show whether a NUL was
  // written.
  static std::string InitLog(uint16_t capacity, uint16_t* reported, uint16_t* status) {
    std::string buffer(capacity + 2u, '#');
    *reported = capacity;
    *status = jixlib_logGetInitLog(&buffer[0], reported);
    return buffer;
  }
};

TEST_F(HostStateTest, DefaultsLetTheHostRunWithoutAStateFile) {
  EXPECT_STREQ("radkym-host", jixlib_GetProductName());
  EXPECT_STREQ("./", jixlib_get_gszPrivateDir());
  EXPECT_EQ(0u, jixlib_GetBranding());
  EXPECT_EQ("Server started\r\n", jixhostStateValue("initLog"));
  EXPECT_EQ("radkym-host", jixhostStateValue("configId"));
  EXPECT_EQ("", jixhostStateValue("hostName"));
  EXPECT_EQ("", jixhostStateValue("noSuchValue"));
}

TEST_F(HostStateTest, SetValuesReachTheServerFunctions) {
  ASSERT_TRUE(jixhostSetState("productName", "RS"));
  ASSERT_TRUE(jixhostSetState("privateDir", "/srv/radius/&<private>/"));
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
  struct Row {
    const char* name;
    const char* value;
  } refused[] = {{"branding", "-1"}, {"branding", "4294967296"}, {"branding", "0x10"}, {"branding", ""},
                 {"unknown", "x"},  {nullptr, "x"}};
  for (const Row& row : refused) {
    EXPECT_FALSE(jixhostSetState(row.name, row.value, &error)) << (row.name ? row.name : "null") << " " << row.value;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(4294967295u, jixlib_GetBranding());
}

TEST_F(HostStateTest, StateFileSetsTheValuesItNames) {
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
  EXPECT_EQ("radkym-host", jixhostStateValue("configId"));
}

TEST_F(HostStateTest, StateFileIsAppliedWholeOrNotAtAll) {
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

TEST_F(HostStateTest, InitLogIsCutToTheCapacityAndReportsItsLength) {
  ASSERT_TRUE(jixhostSetState("initLog", "abc\r\ndef"));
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
  EXPECT_EQ(JIXLIB_KYM_INVALID_ARGUMENT, jixlib_logGetInitLog(nullptr, &size));
}

TEST_F(HostStateTest, FailureSwitchesMakeTheHostRefuse) {
  jixhostFailCall(jixhostCall::GetProductName, 1, 1);
  EXPECT_NE(nullptr, jixlib_GetProductName());
  EXPECT_EQ(nullptr, jixlib_GetProductName());
  EXPECT_NE(nullptr, jixlib_GetProductName());

  jixhostFailCall(jixhostCall::get_gszPrivateDir);
  EXPECT_EQ(nullptr, jixlib_get_gszPrivateDir());

  jixhostFailCall(jixhostCall::logGetInitLog, 0, 1);
  uint16_t reported = 0;
  uint16_t status = 0;
  EXPECT_EQ(std::string(10, '#'), InitLog(8, &reported, &status));
  EXPECT_NE(JIXLIB_KYM_OK, status);
  EXPECT_EQ(8, reported);

  jixlib_GetBranding();
  EXPECT_EQ(1u, jixhostCallCount(jixhostCall::GetBranding));
  EXPECT_EQ(3u, jixhostCallCount(jixhostCall::GetProductName));
}

TEST_F(HostStateTest, GethostnameAnswersTheStateOnceSet) {
  char name[8192];
  struct utsname system;
  ASSERT_EQ(0, uname(&system));
  ASSERT_EQ(0, gethostname(name, sizeof name));
  EXPECT_STREQ(system.nodename, name);

  std::string longName(300, 'x');
  for (const std::string& value : {std::string("node7"), std::string("my-host-01"), longName}) {
    ASSERT_TRUE(jixhostSetState("hostName", value));
    std::memset(name, '#', sizeof name);
    ASSERT_EQ(0, gethostname(name, sizeof name)) << value;
    EXPECT_EQ(value, std::string(name)) << value;
  }

  ASSERT_TRUE(jixhostSetState("hostName", "node7"));
  std::memset(name, '#', sizeof name);
  errno = 0;
  EXPECT_EQ(-1, gethostname(name, 5));
  EXPECT_EQ(ENAMETOOLONG, errno);
  EXPECT_EQ("node7#", std::string(name, 6));

  jixhostFailCall(jixhostCall::gethostname, 0, 1);
  errno = 0;
  EXPECT_EQ(-1, gethostname(name, sizeof name));
  EXPECT_EQ(EFAULT, errno);
  EXPECT_EQ(0, gethostname(name, sizeof name));
}

TEST_F(HostStateTest, ConfigIdComponentAnswersTheStateIdentity) {
  weltPtr<jixhostConfigId> component;
  component.Attach(jixhostConfigId::Create());
  ASSERT_TRUE(jixhostSetState("configId", "server-42"));

  weltPtr<IZepConfigIdentity> identity;
  ASSERT_EQ(S_OK, component->QueryInterface(weltUuidOf<IZepConfigIdentity>(), reinterpret_cast<void**>(&identity)));
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, identity->GetConfigId(&text));
  EXPECT_EQ(u"server-42", std::u16string(text, SysStringLen(text)));
  SysFreeString(text);

  EXPECT_EQ(E_POINTER, identity->GetConfigId(nullptr));
  jixhostFailCall(jixhostCall::GetConfigId, 0, 1);
  BSTR untouched = nullptr;
  EXPECT_EQ(E_FAIL, identity->GetConfigId(&untouched));
  EXPECT_EQ(nullptr, untouched);

  weltPtr<IZepNodeFinder> other;
  EXPECT_EQ(E_NOINTERFACE, component->QueryInterface(weltUuidOf<IZepNodeFinder>(), reinterpret_cast<void**>(&other)));
}

}  // namespace
