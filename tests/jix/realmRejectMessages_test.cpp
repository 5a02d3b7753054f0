// The realm's reject messages: stored texts as lines, and lines stored back
// as CR LF text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "realmFixture.h"
#include "testSupport/propertyRounds.h"

namespace {

const char kUrl[] = "/realm/realm[@id='default']/rejectMessages";

class RealmRejectMessagesTest : public RealmTest {
 protected:
  void SetUp() override {
    RealmTest::SetUp();
    provider = StartRealm();
    ASSERT_TRUE(!!provider);
  }

  // The "Unknown user" element of a read, its end tag included.
  std::string ReadUnknownUser() {
    const std::string all = Compact(Get(kUrl));
    const std::string start = "<rejectMessages>";
    const std::string end = "</rejectMessage>";
    const size_t at = all.find(end);
    if (all.compare(0, start.size(), start) != 0 || at == std::string::npos) return all;
    return all.substr(start.size(), at + end.size() - start.size());
  }

  weltPtr<IUnknown> provider;
};

// Each CR LF ends a line, so that the lines written back store the same
// text: empty lines are shown, a CR or LF alone stays in its line.
TEST_F(RealmRejectMessagesTest, StoredTextsReadAsTheLinesTheyStore) {
  struct Row {
    std::string stored;
    std::string lines;
  };
  const Row rows[] = {
      {std::string("a\r\n\r\nb"), "<line text='a'></line><line text=''></line><line text='b'></line>"},
      {"one line", "<line text='one line'></line>"},
      {"", ""},
      {"\r\n", "<line text=''></line>"},
      {"\r\n\n\r", "<line text=''></line><line text='&amp;#x0A;&amp;#x0D;'></line>"},
      {"x\ny\rz\r\n", "<line text='x&amp;#x0A;y&amp;#x0D;z'></line>"},
      {"x\r\r\n\r\n", "<line text='x&amp;#x0D;'></line><line text=''></line>"},
      // NULs after the text add nothing to it.
      {std::string("ab\r\n\0\0", 6), "<line text='ab'></line>"},
      // One character per stored byte, as an update stores the low byte of
      // each; a control is written as the reference that the update's
      // unescape turns back into it, "%" as it is; markup is escaped by the
      // writer.
      {"caf\xC3\xA9 <&>'\"", "<line text='caf\xC3\x83\xC2\xA9 &lt;&amp;&gt;&apos;&quot;'></line>"},
      {"caf\xE9\x01\t%", "<line text='caf\xC3\xA9&amp;#x01;&amp;#x09;%'></line>"},
      {"&#x41;", "<line text='&amp;#x26;#x41;'></line>"},
  };
  for (const Row& row : rows) {
    SetMessage("Unknown-User-Msg", row.stored);
    EXPECT_EQ("<rejectMessage name='Unknown user'>" + row.lines + "</rejectMessage>", ReadUnknownUser())
        << ::testing::PrintToString(row.stored);
  }
}

TEST_F(RealmRejectMessagesTest, AllFourMessagesAreListedInOrder) {
  SetMessage("Unknown-User-Msg", "1");
  SetMessage("Lists-Mismatch-Msg", "2");
  SetMessage("Invalid-List-Msg", "3");
  SetMessage("Default-Reject-Msg", "4");
  EXPECT_EQ(
      "<rejectMessages><rejectMessage name='Unknown user'><line text='1'></line></rejectMessage>"
      "<rejectMessage name='Check list failure'><line text='2'></line></rejectMessage>"
      "<rejectMessage name='Invalid attribute'><line text='3'></line></rejectMessage>"
      "<rejectMessage name='Other'><line text='4'></line></rejectMessage></rejectMessages>",
      Compact(Get(kUrl)));
}

// A message that a read cannot show whole is never shown by its start (an
// update would store it back cut): the read fails, naming the message, on
// the sub-collection and on the realm.
TEST_F(RealmRejectMessagesTest, AReadShowsAMessageWholeOrFails) {
  const std::string tooLong = "The stored reject message 'Check list failure' is longer than the 1024 bytes a read holds.";
  const std::string afterNul = "The stored reject message 'Check list failure' holds bytes after a NUL.";
  const struct Row {
    const char* what;
    std::string stored;
    std::string lines;    // of "Check list failure", when the read shows it
    std::string refusal;  // when the read fails
  } rows[] = {
      {"1024 bytes", std::string(1024, 'a'), "<line text='" + std::string(1024, 'a') + "'></line>", ""},
      {"1024 bytes ending in a line end", std::string(1022, 'a') + "\r\n",
       "<line text='" + std::string(1022, 'a') + "'></line>", ""},
      {"1025 bytes", std::string(1025, 'a'), "", tooLong},
      {"3000 bytes", std::string(1024, 'a') + "\r\n" + std::string(1974, 'b'), "", tooLong},
      {"a line, then NULs to 1024 bytes", "a\r\n" + std::string(1021, '\0'), "<line text='a'></line>", ""},
      {"bytes after a NUL", std::string("Unknown\0hidden\r\n", 16), "", afterNul},
      {"a line after a NUL", std::string("a\r\n\0b\r\n", 7), "", afterNul},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetMessage("Lists-Mismatch-Msg", row.stored);
    for (const char* url : {kUrl, "/realm/"}) {
      zepRuntimeTest_ClearHandledExceptions();
      const jixhostOutcome outcome = host.Get(url);
      if (!row.refusal.empty()) {
        EXPECT_EQ(E_INVALIDARG, outcome.hr) << url << ": " << outcome.body;
        EXPECT_NE(std::string::npos, LastHandled().find(row.refusal)) << url << ": " << LastHandled();
      } else {
        EXPECT_EQ(S_OK, outcome.hr) << url;
        EXPECT_NE(std::string::npos,
                  Compact(outcome.body).find("<rejectMessage name='Check list failure'>" + row.lines + "</rejectMessage>"))
            << url << ": " << outcome.body;
      }
    }
  }
}

// Drawn stored texts (NULs, CR and LF alone and in runs, empty lines,
// markup, references, 8-bit bytes): the read fails naming the message when
// bytes follow a NUL, and otherwise shows lines that, put back as read,
// store the same text, save NULs at its end and a missing final CR LF.
// Seeded; RADKYM_PROPERTY_ROUNDS sets the number of texts (60 by default).
TEST_F(RealmRejectMessagesTest, DrawnStoredTextsAreShownWholeOrTheReadFails) {
  const int rounds = testSupport::PropertyRounds(60);
  static const char* const kPieces[] = {"a", "b c", "\r\n", "\r\n\r\n", "\r", "\n", "\n\r", "&", "<'\">",
                                        "&#x41;", "&amp;", "\x01", "\t", "\xE9", "\xFF", "%"};
  std::mt19937 random(20261216);
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < rounds; ++round) {
    std::string stored;
    for (size_t pieces = pick(12); pieces > 0; --pieces) {
      if (pick(8) == 0) stored += '\0';
      else stored += kPieces[pick(sizeof kPieces / sizeof *kPieces)];
    }
    if (pick(4) == 0) stored.append(1 + pick(3), '\0');
    SCOPED_TRACE(::testing::PrintToString(stored));
    SetMessage("Unknown-User-Msg", stored);

    // What the read must do, worked out apart from the library.
    const size_t nul = stored.find('\0');
    const bool afterNul = nul != std::string::npos && stored.find_first_not_of('\0', nul) != std::string::npos;
    std::string expected = stored.substr(0, nul);
    if (!expected.empty() && expected.compare(expected.size() - std::min<size_t>(2, expected.size()), 2, "\r\n") != 0)
      expected += "\r\n";

    // The whole realm, read and put back as the web administration does.
    zepRuntimeTest_ClearHandledExceptions();
    const jixhostOutcome read = host.Get("/realm/");
    if (afterNul) {
      EXPECT_EQ(E_INVALIDARG, read.hr) << read.body;
      EXPECT_NE(std::string::npos,
                LastHandled().find("The stored reject message 'Unknown user' holds bytes after a NUL."))
          << LastHandled();
      continue;
    }
    ASSERT_EQ(S_OK, read.hr) << LastHandled();
    const jixhostOutcome written = host.Put("/realm/", read.body);
    EXPECT_EQ(200, written.status) << written.message;
    EXPECT_EQ(expected, StoredMessage("Unknown-User-Msg")) << read.body;
  }
}

// A text that a read would not show whole is refused before any message of
// the update is stored.
TEST_F(RealmRejectMessagesTest, AnUpdateStoresOnlyTextsThatReadBackWhole) {
  const struct Row {
    const char* what;
    std::string line;
    bool stored;
  } rows[] = {
      {"1022 characters and the line end", std::string(1022, 'x'), true},
      {"1023 characters and the line end", std::string(1023, 'x'), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetMessage("Unknown-User-Msg", "old");
    SetMessage("Default-Reject-Msg", "old other");
    zepRuntimeTest_ClearHandledExceptions();
    const jixhostOutcome outcome =
        host.Put(kUrl, "<realm><rejectMessage name='Other'><line text='new'/></rejectMessage>"
                       "<rejectMessage name='Unknown user'><line text='" + row.line + "'/></rejectMessage></realm>");
    if (row.stored) {
      EXPECT_EQ(200, outcome.status);
      EXPECT_EQ(row.line + "\r\n", StoredMessage("Unknown-User-Msg"));
      EXPECT_EQ("new\r\n", StoredMessage("Default-Reject-Msg"));
    } else {
      EXPECT_EQ(400, outcome.status);
      EXPECT_EQ(S_OK, outcome.hr);
      EXPECT_NE(std::string::npos,
                outcome.message.find("The reject message 'Unknown user' takes 1025 bytes, a read holds 1024: nothing was "
                                     "stored."))
          << outcome.message;
      EXPECT_EQ("old", StoredMessage("Unknown-User-Msg"));
      EXPECT_EQ("old other", StoredMessage("Default-Reject-Msg"));
    }
  }
}

TEST_F(RealmRejectMessagesTest, LinesAreStoredWithCrLfAndUnescapedOnce) {
  struct Row {
    const char* what;
    std::string lines;
    std::string stored;
  };
  const Row rows[] = {
      {"three lines, one empty", "<line text='x'/><line text=''/><line text='y'/>", "x\r\n\r\ny\r\n"},
      {"no line at all", "", ""},
      {"an escaped entity is unescaped again", "<line text='&amp;lt;b&amp;gt; &amp;#x41;'/>", "<b> A\r\n"},
      {"a character of a byte is that byte", "<line text='caf\xC3\xA9'/>", "caf\xE9\r\n"},
      // The longest text that a read shows whole, with its line end.
      {"long text", "<line text='" + std::string(1022, 'z') + "'/>", std::string(1022, 'z') + "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const jixhostOutcome outcome =
        host.Put(kUrl, "<realm><rejectMessage name='Unknown user'>" + row.lines + "</rejectMessage></realm>");
    EXPECT_EQ(200, outcome.status);
    EXPECT_EQ(row.stored, StoredMessage("Unknown-User-Msg"));
  }
}

// Only the four display names, each once, are taken. A body that names a
// message otherwise, sends one twice, which would store one text over the
// other, or holds an element or attribute that a read does not write,
// which would be dropped, is refused whole.
TEST_F(RealmRejectMessagesTest, OnlyKnownDisplayNamesAreStoredEachOnce) {
  SetMessage("Default-Reject-Msg", "old");
  SetMessage("Unknown-User-Msg", "old");
  const jixhostOutcome outcome =
      host.Put(kUrl, "<realm><rejectMessage name='Other'><line text='first'/></rejectMessage></realm>");
  EXPECT_EQ(200, outcome.status);
  EXPECT_EQ("first\r\n", StoredMessage("Default-Reject-Msg"));
  EXPECT_EQ("old", StoredMessage("Unknown-User-Msg"));
  std::vector<jixhostCacheNotification> notifications = jixhostCacheNotifications();
  ASSERT_EQ(1u, notifications.size());
  EXPECT_EQ("Messages", notifications[0].database);
  EXPECT_EQ("Default-Reject-Msg", notifications[0].item);
  EXPECT_EQ("Message-Text", notifications[0].property);
  EXPECT_EQ(0, notifications[0].operation);

  for (const char* refused : {"<rejectMessage name='unknown user'><line text='case'/></rejectMessage>",
                              "<rejectMessage><line text='nameless'/></rejectMessage>",
                              "<rejectMessage name='Other'><line text='second'/></rejectMessage>",
                              "<rejectMessage name='Unknown user'><line/></rejectMessage>",
                              "<message name='Other'><line text='wrong element'/></message>",
                              "<rejectMessage name='Unknown user' id='1'><line text='x'/></rejectMessage>",
                              "<rejectMessage name='Unknown user'><line text='x' order='0'/></rejectMessage>",
                              "<rejectMessage name='Unknown user'><line text='x'><line text='y'/></line>"
                              "</rejectMessage>"}) {
    SCOPED_TRACE(refused);
    const jixhostOutcome again = host.Put(
        kUrl, std::string("<realm><rejectMessage name='Other'><line text='third'/></rejectMessage>") + refused +
                  "</realm>");
    EXPECT_EQ(400, again.status);
    EXPECT_EQ("first\r\n", StoredMessage("Default-Reject-Msg"));
    EXPECT_EQ("old", StoredMessage("Unknown-User-Msg"));
  }
}

// A property holds at most 65535 bytes; a longer text is refused, never
// stored cut short.
TEST_F(RealmRejectMessagesTest, ATextTooLongToStoreIsRefused) {
  SetMessage("Unknown-User-Msg", "old");
  const jixhostOutcome outcome = host.Put(
      kUrl, "<realm><rejectMessage name='Unknown user'><line text='" + std::string(65534, 'x') + "'/></rejectMessage></realm>");
  EXPECT_EQ(400, outcome.status);
  EXPECT_NE(std::string::npos, outcome.message.find("takes 65536 bytes, a read holds 1024")) << outcome.message;
  EXPECT_EQ("old", StoredMessage("Unknown-User-Msg"));
}

}  // namespace
