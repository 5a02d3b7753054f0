// Log clients against the host's logging manager: registration, the enabled
// flag, attaching and detaching, and what a log buffer sends.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "clients/zepLogClient.h"
#include "clients/zepUtf8Text.h"
#include "host/hostLogging.h"
#include "host/loggingTesting.h"
#include "welt/weltPtr.h"
#include "zep/zepException.h"
#include "zep/zepRuntimeTesting.h"

namespace {

using jixhostLoggingTest::Message;

class LogClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zepSetLoggingMgr(jixhostLoggingMgr());
    jixhostLoggingTest::Reset();
    zepRuntimeTest_ClearHandledExceptions();
  }
  void TearDown() override {
    zepSetLoggingMgr(jixhostLoggingMgr());
    jixhostLoggingTest::Reset();
  }

  // Collects the text of each message the test support recorded for the given manager, in send
  // order; with no argument it reads the messages the tests expect from the host's manager, and
  // Texts(second) reads another one.
  static std::vector<std::string> Texts(IZepLoggingMgr* manager = nullptr) {
    std::vector<std::string> texts;
    for (const Message& message : jixhostLoggingTest::Messages(manager)) texts.push_back(message.text);
    return texts;
  }
};

// Each category and level constant must hold exactly the text the manager knows it by; names[i]
// pairs with texts[i], and the size assertion catches a row added to one table only.
TEST_F(LogClientTest, NamesAreTheManagersCategoriesAndLevels) {
  const zepBSTRConstant* names[] = {
      &zepLogCategory::System,         &zepLogCategory::Configuration, &zepLogCategory::AuthAccept,
      &zepLogCategory::AuthReject,     &zepLogCategory::Accounting,    &zepLogCategory::MobileIP,
      &zepLogCategory::Administration, &zepLogCategory::Packet,        &zepLogCategory::PacketTrace,
      &zepLogCategory::PacketTraceRaw, &zepLogCategory::TransactionTrace, &zepLogCategory::XTL,
      &zepLogLevel::Error,             &zepLogLevel::Warning,          &zepLogLevel::Standard,
      &zepLogLevel::Detail,            &zepLogLevel::Debug,
  };
  const char16_t* texts[] = {u"System",      u"Configuration",  u"AuthAccept",       u"AuthReject", u"Accounting",
                             u"MobileIP",    u"Administration", u"Packet",           u"PacketTrace",
                             u"PacketTraceRaw", u"TransactionTrace", u"XTL",         u"Error",      u"Warning",
                             u"Standard",    u"Detail",         u"Debug"};
  ASSERT_EQ(std::size(names), std::size(texts));
  for (size_t i = 0; i < std::size(names); ++i) {
    // The string is built from Get() and Length(), so the comparison covers the whole counted
    // length rather than stopping at a first NUL.
    EXPECT_EQ(std::u16string(names[i]->Get(), names[i]->Length()), std::u16string(texts[i]));
  }
}

TEST_F(LogClientTest, MessageGoesToItsChannelAsOneMessage) {
  // The client registers at construction, so it is enabled at once under the manager SetUp
  // installed.
  zepLogClient log(zepLogCategory::Configuration, zepLogLevel::Error);
  EXPECT_TRUE(log.IsEnabled());
  {
    // The buffer sends when it goes out of scope: all three insertions arrive as a single message,
    // the trailing newline included.
    zepLogBuffer buffer(&log);
    buffer << "cannot read item " << 42 << "\n";
  }
  std::vector<Message> messages = jixhostLoggingTest::Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].category, "Configuration");
  EXPECT_EQ(messages[0].level, "Error");
  EXPECT_EQ(messages[0].text, "cannot read item 42\n");
}

// One row: what is written into one buffer, and the 16-bit units sent
// (none when nothing is sent).
TEST_F(LogClientTest, TextIsSentAsUtf16UpToItsFirstNul) {
  struct Row {
    const char* what;
    std::string written;
    std::vector<std::u16string> sent;
  } rows[] = {
      {"nothing written sends nothing", "", {}},
      {"ASCII stays as it is", "plain <text>\n", {u"plain <text>\n"}},
      {"UTF-8 is decoded", "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9D\x84\x9E", {u"Z\u00FCrich \u20AC \U0001D11E"}},
      {"a NUL ends the message", std::string("before\0after", 12), {u"before"}},
      {"a byte of no well-formed sequence is the unit of its value", "ok\xC3(rest", {u"ok\u00C3(rest"}},
      {"so are the bytes of an overlong form", "a\xC0\xAF", {u"a\u00C0\u00AF"}},
  };
  // One client serves every row; clearing the recorded messages before each row keeps earlier rows
  // out of the comparison.
  zepLogClient log(zepLogCategory::System, zepLogLevel::Debug);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    jixhostLoggingTest::ClearMessages();
    {
      zepLogBuffer buffer(&log);
      buffer << row.written;
    }
    std::vector<std::u16string> sent;
    // Compares the 16-bit units each message carried, not its narrow text, so decoding is what is
    // checked.
    for (const Message& message : jixhostLoggingTest::Messages()) sent.push_back(message.units);
    EXPECT_EQ(sent, row.sent);
  }
}

// 16-bit text goes into the narrow buffer encoded, so it comes back whole.
TEST_F(LogClientTest, SixteenBitTextIsEncodedNotNarrowed) {
  zepLogClient log(zepLogCategory::System, zepLogLevel::Debug);
  {
    zepLogBuffer buffer(&log);
    // zepUtf8Text(nullptr) adds nothing: the expected units go straight from the last symbol to
    // the newline.
    buffer << "item " << zepUtf8Text(u"Z\u00FCrich \u0141\u00F3d\u017A \U0001D11E") << zepUtf8Text(nullptr) << "\n";
  }
  std::vector<Message> messages = jixhostLoggingTest::Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].units, u"item Z\u00FCrich \u0141\u00F3d\u017A \U0001D11E\n");
}

TEST_F(LogClientTest, FlushSendsAndRewinds) {
  zepLogClient log(zepLogCategory::System, zepLogLevel::Debug);
  {
    zepLogBuffer buffer(&log);
    // A flush sends what is buffered and starts again from empty; "second" following the longer
    // first message shows that no tail of the first leaks into it.
    buffer << "a longer first message" << std::flush << "second" << std::flush;
    buffer << "third";
  }
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a longer first message", "second", "third"}));

  // A flush right before the end sends once, not once more empty.
  jixhostLoggingTest::ClearMessages();
  {
    zepLogBuffer buffer(&log);
    buffer << "only" << std::flush;
  }
  EXPECT_EQ(Texts(), (std::vector<std::string>{"only"}));
}

TEST_F(LogClientTest, DisabledClientDropsItsText) {
  zepLogClient log(zepLogCategory::Configuration, zepLogLevel::Debug);
  // Disabling the channel after the client exists turns its flag off; text is then dropped both at
  // the buffer's end and at a flush.
  jixhostLoggingTest::SetEnabled("Configuration", "Debug", false);
  EXPECT_FALSE(log.IsEnabled());
  {
    zepLogBuffer buffer(&log);
    buffer << "lost at the end";
  }
  {
    zepLogBuffer buffer(&log);
    buffer << "lost at a flush" << std::flush;
    // Re-enabled after the flush, the text written next is sent at the end, so the flag is checked
    // when sending, not when the buffer is made.
    jixhostLoggingTest::SetEnabled("Configuration", "Debug", true);
    buffer << "kept";
  }
  EXPECT_EQ(Texts(), (std::vector<std::string>{"kept"}));
}

// The observer's flag: only VARIANT_TRUE (-1) enables.
TEST_F(LogClientTest, OnlyVariantTrueEnables) {
  zepLogClient log(zepLogCategory::System, zepLogLevel::Error);
  struct Row {
    VARIANT_BOOL value;
    bool enabled;
  } rows[] = {{VARIANT_TRUE, true}, {1, false}, {VARIANT_TRUE, true}, {0, false}, {-2, false}, {VARIANT_TRUE, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // SetEnabled answers S_OK for every value, including the ones it treats as false.
    EXPECT_EQ(log.client->SetEnabled(row.value), S_OK);
    EXPECT_EQ(log.IsEnabled(), row.enabled);
  }
}

TEST_F(LogClientTest, WriterFailureIsIgnored) {
  zepLogClient log(zepLogCategory::System, zepLogLevel::Error);
  // The writer refuses with E_FAIL: the message is lost, and no handled exception may be reported
  // for it.
  jixhostLoggingTest::FailWrite(E_FAIL);
  {
    zepLogBuffer buffer(&log);
    buffer << "refused";
  }
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(zepRuntimeTest_HandledExceptions().empty());
}

// A failing registration throws from the holder's constructor with the
// failing result, after reporting the cause once.
TEST_F(LogClientTest, FailedRegistrationThrows) {
  struct Row {
    const char* what;
    void (*fail)(HRESULT, IZepLoggingMgr*);
    const char* cause;
  } rows[] = {
      {"channel refused", &jixhostLoggingTest::FailGetChannel, "Can't get logging notification interface."},
      {"advise refused", &jixhostLoggingTest::FailAdvise, "Can't register client as log channel observer."},
  };
  // A failure code other than E_FAIL, so the check shows the constructor passes on the exact
  // result it received.
  const HRESULT kRefused = static_cast<HRESULT>(0x80041234u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    zepRuntimeTest_ClearHandledExceptions();
    // The failure is armed before constructing and disarmed with S_OK after, so the next row and
    // later tests start clean.
    row.fail(kRefused, nullptr);
    try {
      zepLogClient log(zepLogCategory::System, zepLogLevel::Error);
      ADD_FAILURE() << "no exception";
    } catch (zepRunTimeException& e) {
      EXPECT_STREQ(e.GetMessage(0), "Can't register new log client.");
      EXPECT_EQ(e.GetResult(), kRefused);
    }
    row.fail(S_OK, nullptr);
    std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(row.cause), std::string::npos);
    // The failed registration leaves no observer behind on the System/Error channel.
    EXPECT_EQ(jixhostLoggingTest::ObserverCount("System", "Error"), 0u);
  }
}

TEST_F(LogClientTest, WithoutAManagerTheClientIsSilent) {
  zepSetLoggingMgr(nullptr);
  // With no manager installed the client is disabled and its buffer's text goes nowhere.
  zepLogClient log(zepLogCategory::System, zepLogLevel::Error);
  EXPECT_FALSE(log.IsEnabled());
  {
    zepLogBuffer buffer(&log);
    buffer << "nowhere";
  }
  // The component's start attaches it later.
  log.client->Attach(jixhostLoggingMgr());
  EXPECT_TRUE(log.IsEnabled());
  {
    zepLogBuffer buffer(&log);
    buffer << "now sent";
  }
  EXPECT_EQ(Texts(), (std::vector<std::string>{"now sent"}));
}

TEST_F(LogClientTest, AttachingElsewhereLeavesTheFirstChannel) {
  weltPtr<IZepLoggingMgr> second;
  second.Attach(jixhostLoggingTest::NewManager());
  {
    zepLogClient log(zepLogCategory::Configuration, zepLogLevel::Error);
    EXPECT_EQ(jixhostLoggingTest::ObserverCount("Configuration", "Error"), 1u);
    // Moving to another manager unadvises the first channel before advising the second: the counts
    // show one observer in all.
    log.client->Attach(second);
    EXPECT_EQ(jixhostLoggingTest::ObserverCount("Configuration", "Error"), 0u);
    EXPECT_EQ(jixhostLoggingTest::ObserverCount("Configuration", "Error", second), 1u);
    {
      zepLogBuffer buffer(&log);
      buffer << "to the second";
    }
    // The flag stays as the channel last set it when nothing is attached.
    log.client->Attach(nullptr);
    EXPECT_EQ(jixhostLoggingTest::ObserverCount("Configuration", "Error", second), 0u);
    EXPECT_TRUE(log.IsEnabled());
    {
      zepLogBuffer buffer(&log);
      buffer << "dropped, no writer";
    }
    // Attached again so that the holder's end has an observer to remove, which the count after the
    // block checks.
    log.client->Attach(second);
  }
  // The holder's end unadvises, so the channel lets the object go.
  EXPECT_EQ(jixhostLoggingTest::ObserverCount("Configuration", "Error", second), 0u);
  // Nothing reached the host's manager: the only text sent went to the second one, and the text
  // written while detached is lost.
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Texts(second), (std::vector<std::string>{"to the second"}));
}

}  // namespace
