// The server-status provider: the server's name with the host name, and the
// start-up log line by line, within the bounds of its buffer whatever the
// host reports, or a failed read naming what it could not show.
#include "jix/CRadJixServerStatusProvider.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "jixFixture.h"

namespace {

class ServerStatusTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    ASSERT_TRUE(jixhostSetState("productName", "RS"));
    ASSERT_TRUE(jixhostSetState("hostName", "node7"));
    provider = StartNew<CRadJixServerStatusProvider>("/status/");
    ASSERT_TRUE(!!provider);
  }

  // The texts of the answer's line elements, in order.
  std::vector<std::u16string> Lines() {
    std::vector<std::u16string> texts;
    weltPtr<IDomNode> answer = ReadNode(provider, u"");
    EXPECT_TRUE(!!answer);
    if (!answer) return texts;
    for (const weltPtr<IDomElement>& line : Children(answer, u"line")) texts.push_back(AttributeOf(line, u"text"));
    return texts;
  }

  std::u16string Name() { return AttributeOf(ReadNode(provider, u""), u"name"); }

  weltPtr<IUnknown> provider;
};

TEST_F(ServerStatusTest, AnswersTheNameAndOneLinePerLogLine) {
  ASSERT_TRUE(jixhostSetState("initLog", "Started\r\nListening\r\n"));
  const std::string expected = "<serverStatus name=\"RS (NODE7)\"><line text=\"Started\"/><line text=\"Listening\"/></serverStatus>";
  // The path is not read: segments and a query of the client's own change
  // nothing.
  for (const char* url : {"/status/", "/status", "/status/?", "/status/a/b/c", "/status/a/b", "/status?x=1",
                          "/status/?raw", "/status/[@id='x']"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(expected, Get(url));
  }
  EXPECT_EQ("<ok/>", Get("/status/ping"));
}

TEST_F(ServerStatusTest, HostNames) {
  struct Row {
    std::string hostName;
    std::u16string name;
  };
  const std::string longName(300, 'x');
  const Row rows[] = {
      {"node7", u"RS (NODE7)"},
      {"web-01.Example.ORG", u"RS (WEB-01.EXAMPLE.ORG)"},
      // A long host name is shown whole.
      {longName, u"RS (" + std::u16string(300, u'X') + u")"},
      {std::string(65534, 'a'), u"RS (" + std::u16string(65534, u'A') + u")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hostName);
    ASSERT_TRUE(jixhostSetState("hostName", row.hostName));
    EXPECT_EQ(row.name, Name());
  }
}

TEST_F(ServerStatusTest, WithoutHostNameOrProductName) {
  jixhostFailCall(jixhostCall::gethostname, 0, 1);
  EXPECT_EQ(u"RS", Name());
  EXPECT_EQ(u"RS (NODE7)", Name());

  // A host without a product name answers null: the name holds the host
  // part alone.
  jixhostFailCall(jixhostCall::GetProductName);
  EXPECT_EQ(u" (NODE7)", Name());
  jixhostFailCall(jixhostCall::gethostname);
  EXPECT_EQ(u"", Name());
  EXPECT_EQ("<serverStatus name=\"\"><line text=\"Server started\"/></serverStatus>", Get("/status/"));
}

TEST_F(ServerStatusTest, LogLines) {
  struct Row {
    std::string log;
    std::vector<std::u16string> lines;
  };
  const Row rows[] = {
      {"one line without end", {u"one line without end"}},
      {"a\r\n\r\n\r\nb\n\nc\r", {u"a", u"b", u"c"}},
      {"\r\n\n\rleading and trailing\r\n\r\n", {u"leading and trailing"}},
      {"\r\n\r\n", {}},
      {"", {}},
      {"  blanks stay  \r\n\t", {u"  blanks stay  ", u"%09"}},
      {std::string("cut\0after the first NUL", 23), {u"cut"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.log);
    ASSERT_TRUE(jixhostSetState("initLog", row.log));
    EXPECT_EQ(row.lines, Lines());
  }
}

// Well-formed UTF-8 passes through; a byte above ASCII that is not part of
// it is written as its escape, so the answer still parses and two logs
// never read alike.
TEST_F(ServerStatusTest, BytesAboveAsciiPassThroughWhenWellFormed) {
  std::string log;
  std::u16string escaped;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    log += static_cast<char>(byte);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02x", byte);
    escaped += std::u16string(hex, hex + 3);
  }
  ASSERT_TRUE(jixhostSetState("initLog", log + "\r\ncaf\xC3\xA9 \xE2\x82\xAC\r\nx"));
  EXPECT_EQ((std::vector<std::u16string>{escaped, u"caf\u00E9 \u20AC", u"x"}), Lines());
}

// The log is read into a room of 65535 bytes; the host reports what it
// wrote, and may report more than that, or 0.
TEST_F(ServerStatusTest, TheLogStaysWithinItsBuffer) {
  const std::string full = std::string(8000, 'a') + "\r\n" + std::string(190, 'b');
  ASSERT_EQ(8192u, full.size());
  const std::string most = std::string(65531, 'a') + "\r\nb";
  struct Row {
    const char* what;
    std::string log;
    int32_t reported;  // -1: what the host wrote
    std::vector<std::u16string> lines;
  };
  const Row rows[] = {
      {"8192 bytes, no NUL", full, -1, {std::u16string(8000, u'a'), std::u16string(190, u'b')}},
      {"longer than 8192 bytes", full + "ccc\r\nd", -1,
       {std::u16string(8000, u'a'), std::u16string(190, u'b') + u"ccc", u"d"}},
      {"one byte short of the room", most, -1, {std::u16string(65531, u'a'), u"b"}},
      {"a report beyond the text", full, 65535, {std::u16string(8000, u'a'), std::u16string(190, u'b')}},
      {"a report of 0 on a full buffer", full, 0, {std::u16string(8000, u'a'), std::u16string(190, u'b')}},
      {"a report of 0 on a short log", "Started\r\nListening", 0, {u"Started", u"Listening"}},
      {"a report shorter than the text", "Started\r\nListening", 12, {u"Started", u"Lis"}},
      {"a report beyond a short log", "Started", 9000, {u"Started"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(jixhostSetState("initLog", row.log));
    jixhostSetInitLogReportedSize(row.reported);
    EXPECT_EQ(row.lines, Lines());
  }
}

// What a read cannot show whole, or cannot have, fails the read naming it:
// a log that fills the room may have been cut, and a host name that the
// room cannot hold would otherwise read as a machine without one.
TEST_F(ServerStatusTest, WhatAReadCannotHoldFailsTheReadNamingIt) {
  const struct {
    const char* what;
    std::string log;
    std::string hostName;
    bool failLog;
    std::string problem;
  } rows[] = {
      {"a log that fills the room", std::string(65535, 'a'), "node7", false,
       "The server's start-up log fills the 65535 bytes a read holds and may be longer: it is not shown cut."},
      {"a longer log", std::string(70000, 'a'), "node7", false,
       "The server's start-up log fills the 65535 bytes a read holds and may be longer: it is not shown cut."},
      {"a host name the room cannot hold", "Started", std::string(65535, 'n'), false,
       "The host name is longer than the 65534 bytes a read holds: it is not shown cut."},
      {"a log the host cannot give", "Started", "node7", true,
       "The host could not give the server's start-up log (status 7)."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(jixhostSetState("initLog", row.log));
    ASSERT_TRUE(jixhostSetState("hostName", row.hostName));
    if (row.failLog) jixhostFailCall(jixhostCall::logGetInitLog);
    jixhostLoggingTest::ClearMessages();
    EXPECT_TRUE(FAILED(host.Get("/status/").hr));
    EXPECT_NE(std::string::npos, LastHandled().find(row.problem)) << LastHandled().substr(0, 300);
    std::vector<std::string> errors;
    for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages()) {
      if (message.level == "Error") errors.push_back(message.text);
    }
    EXPECT_EQ(std::vector<std::string>{row.problem}, errors);
    jixhostResetTesting();
  }
}

TEST_F(ServerStatusTest, UpdatesAreNotSupported) {
  const jixhostOutcome outcome = host.Put("/status/", "<serverStatus/>");
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, outcome.hr);
  EXPECT_FALSE(outcome.hasStatus);
}

}  // namespace
