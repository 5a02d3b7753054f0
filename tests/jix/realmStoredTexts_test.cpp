// Every text that a realm update stores is stored as sent, so that a read
// shows it as sent, or refused (400) naming the character, with the
// messages, the stored order, the EAP options file and the server's reloads
// as they were. Drawn texts of characters below and above 0x7F, above 0xFF
// and beyond the 16-bit plane, on each text of the realm. Seeded;
// RADKYM_PROPERTY_ROUNDS sets the number of puts (200 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/jixlibPolicy.h"
#include "realmFixture.h"
#include "strings/zepText.h"
#include "testSupport/propertyRounds.h"

namespace {

// Every spot except the reject line is put to and read from the methods sub-collection; the reject
// line goes to the messages sub-collection.
const char kMethods[] = "/realm/realm[@id='default']/authenticationMethods";
const char kMessages[] = "/realm/realm[@id='default']/rejectMessages";

// Every stored text keeps a character as one byte: the method names, the
// reject messages and the values of the EAP options file.

// A character that a body sends as a reference, and whether a byte holds
// it.
struct Drawn {
  char32_t character;
  // Set exactly for the code points up to U+00FF in the table below; each of those fits in one
  // stored byte.
  bool bytesKeep;
};

// Nine entries fit a byte and five do not, so most drawn texts of one to three characters mix both
// kinds. The table spans ASCII, Latin-1 (including U+0085 and the no-break space), wider units of
// the 16-bit plane, and one character beyond it.
const Drawn kCharacters[] = {
    {U'a', true},      {U'Z', true},      {U'7', true},      {U'-', true},      {U'%', true},
    {U'\u00E9', true}, {U'\u00A0', true}, {U'\u00FF', true}, {U'\u0085', true}, {U'\u0150', false},
    {U'\u0165', false}, {U'\u20AC', false}, {U'\u015B', false}, {U'\U0001F600', false},
};

struct DrawnText {
  std::string reference;  // as the body sends it
  std::string utf8;       // as a read shows it
  std::string bytes;      // one byte a character, where each is one
  // Stays true only while every drawn character fits a byte; only then is bytes the text the
  // server should store.
  bool bytesKeep = true;
};

// Draws one to three characters and builds all three forms at once: an uppercase hex reference,
// UTF-8 made from UTF-16 units, and each character's low byte.
DrawnText DrawText(std::mt19937& random) {
  DrawnText text;
  for (size_t count = 1 + random() % 3; count > 0; --count) {
    const Drawn& drawn = kCharacters[random() % (sizeof kCharacters / sizeof *kCharacters)];
    char reference[16];
    std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(drawn.character));
    text.reference += reference;
    std::u16string units;
    if (drawn.character > 0xFFFF) {
      // A character beyond 0xFFFF becomes a surrogate pair. For U+1F600, 0x1F600 - 0x10000 =
      // 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 =
      // 0xDE00.
      units += static_cast<char16_t>(0xD800 + ((drawn.character - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((drawn.character - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(drawn.character);
    }
    text.utf8 += zepText::Utf8(units);
    // Keeps only the low byte, so U+0150 would give 'P' (0x50). This is why bytes is compared only
    // when bytesKeep holds.
    text.bytes += static_cast<char>(drawn.character & 0xFF);
    text.bytesKeep = text.bytesKeep && drawn.bytesKeep;
  }
  return text;
}

// Where a drawn text goes.
enum class Spot { methodName, eapType, eapMethodChoices, rejectLine, eapOnlyChoices };

// SetUp stores "old\r\n" in each listed message item and writes an EAP options file with a section
// for Unix and an unrelated one. It lets the server list Unix and starts the realm, so a refusal
// can be checked against known values.
class RealmStoredTextsTest : public RealmTest {
 protected:
  void SetUp() override {
    RealmTest::SetUp();
    for (const char* item : kMessageItems) SetMessage(item, "old\r\n");
    WriteEapIni("[Unix]\nEAP-Only=1\nEAP-Type=x\n[Other]\nk=v\n");
    jixhostSetAuthMethods({"Unix"}, {});
    provider = StartRealm();
    ASSERT_TRUE(!!provider);
  }

  weltPtr<IUnknown> provider;
};

TEST_F(RealmStoredTextsTest, DrawnTextsReadBackAsSentOrAreRefusedNamingTheCharacter) {
  std::mt19937 random(20261217);
  const int rounds = testSupport::PropertyRounds(200);
  int refusals = 0;
  for (int round = 0; round < rounds; ++round) {
    // Draws one of the five spots evenly; the cast relies on the enumerators keeping their order 0
    // to 4.
    const Spot spot = static_cast<Spot>(random() % 5);
    const DrawnText text = DrawText(random);
    std::string url = kMethods;
    std::string body;
    // A put is expected to be taken when every character fits a byte. The EAP-only spot replaces
    // this with its own rule.
    bool taken = text.bytesKeep;
    // What a read shows after a taken put.
    std::string shown;
    switch (spot) {
      case Spot::methodName:
        // The server lists only the methods it has.
        if (taken) jixhostSetAuthMethods({"Unix"}, {text.bytes});
        body = "<realm><authenticationMethod name='" + text.reference + "' active='true' order='0'/></realm>";
        // The pattern stops before the tag's end because the read may add further attributes after
        // order.
        shown = "<authenticationMethod name='" + text.utf8 + "' active='true' order='0'";
        break;
      case Spot::eapType:
        body = "<realm><authenticationMethod name='Unix' active='true' order='0'><eapMethods><eapMethod name='" +
               text.reference + "' order='0'/></eapMethods></authenticationMethod></realm>";
        shown = "<eapMethods><eapMethod name='" + text.utf8 + "' order='0'></eapMethod></eapMethods>";
        break;
      case Spot::eapMethodChoices:
        body = "<realm><authenticationMethod name='Unix' active='true' order='0' eapMethodChoices='PEAP|" +
               text.reference + "'><eapMethods/></authenticationMethod></realm>";
        shown = "eapMethodChoices='PEAP|" + text.utf8 + "'";
        break;
      case Spot::rejectLine:
        url = kMessages;
        body = "<realm><rejectMessage name='Other'><line text='" + text.reference + "'/></rejectMessage></realm>";
        shown = "<rejectMessage name='Other'><line text='" + text.utf8 + "'></line></rejectMessage>";
        break;
      case Spot::eapOnlyChoices: {
        // Words, and words that a unit's low byte would spell.
        static const char* const kWords[] = {"true", "false", "tru&#x165;", "f&#x161;lse", "TRUE", "yes"};
        std::string words;
        bool allowsTrue = false;
        bool allowsFalse = false;
        // Starts true and stays so only while every drawn word is exactly "true" or "false".
        taken = true;
        for (size_t count = 1 + random() % 2; count > 0; --count) {
          const std::string word = kWords[random() % 6];
          words += (words.empty() ? "" : "|") + word;
          allowsTrue = allowsTrue || word == "true";
          allowsFalse = allowsFalse || word == "false";
          taken = taken && (word == "true" || word == "false");
        }
        body = "<realm><authenticationMethod name='Unix' active='true' order='0' eapOnlyChoices='" + words +
               "'><eapMethods/></authenticationMethod></realm>";
        // The read shows the set of allowed values in a fixed order, whatever the order or repeats
        // sent. For example, "false|true" reads "true|false" and "true|true" reads "true". When
        // taken, at least one word is allowed, so the last branch is "false".
        shown = std::string("eapOnlyChoices='") +
                (allowsTrue && allowsFalse ? "true|false" : allowsTrue ? "true" : "false") + "'";
        break;
      }
    }
    // Snapshot of the stored state; a refused put must leave it equal.
    const State before = Now();
    const jixhostOutcome outcome = host.Put(url, body);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + body + " -> " + std::to_string(outcome.status) + " " +
                 outcome.message);
    // The call succeeds even on a refusal; the refusal is carried as status 400 and a message.
    EXPECT_EQ(S_OK, outcome.hr);
    if (!taken) {
      ++refusals;
      ASSERT_EQ(400, outcome.status);
      EXPECT_NE(std::string::npos, outcome.message.find("CRadJixAuthRealmProvider::UpdateResource:  Invalid Request, "));
      EXPECT_NE(std::string::npos, outcome.message.find("nothing is stored!"));
      // EAP-only refusals of words such as "TRUE" or "yes" concern the list rather than a
      // character, so only the other spots must name a code point.
      if (spot != Spot::eapOnlyChoices) {
        EXPECT_NE(std::string::npos, outcome.message.find("holds the character U+"));
      }
      EXPECT_TRUE(before == Now());
      continue;
    }
    ASSERT_EQ(200, outcome.status);
    // Reads back from the sub-collection the put went to, since the shown fragment lives there.
    const std::string read = Compact(Get(spot == Spot::rejectLine ? kMessages : kMethods));
    EXPECT_NE(std::string::npos, read.find(shown)) << read;
  }
  // Both ways are drawn often.
  EXPECT_GT(refusals, rounds / 5);
  EXPECT_LT(refusals, rounds * 4 / 5);
}

// What a refusal of a character says, on each text, with nothing stored.
TEST_F(RealmStoredTextsTest, RefusalsNameTheCharacter) {
  struct Row {
    const char* url;
    const char* realm;
    const char* refusal;
  };
  // Messages quote the value as UTF-8, so U+0150 appears as C5 90. Besides wide characters, rows
  // cover a comma, an empty EAP name and a word list that is neither true nor false.
  const Row rows[] = {
      {kMethods, "<authenticationMethod name='&#x150;EAP' active='true' order='0'/>",
       "the value '\xc5\x90" "EAP' of 'name' of an authentication method holds the character U+0150, which is no "
       "byte of the stored text"},
      {kMethods,
       "<authenticationMethod name='Unix' active='true' order='0'><eapMethods><eapMethod name='&#x150;EAP' "
       "order='0'/></eapMethods></authenticationMethod>",
       "the value '\xc5\x90" "EAP' of 'name' of an EAP method of the authentication method 'Unix' holds the "
       "character U+0150, which is no byte of the stored text"},
      {kMethods,
       "<authenticationMethod name='Unix' active='true' order='0' eapMethodChoices='P|&#x20AC;'><eapMethods/>"
       "</authenticationMethod>",
       "the value 'P|\xe2\x82\xac' of 'eapMethodChoices' of the authentication method 'Unix' holds the character "
       "U+20AC"},
      {kMethods,
       "<authenticationMethod name='Unix' active='true' order='0'><eapMethods><eapMethod name='a,b' order='0'/>"
       "</eapMethods></authenticationMethod>",
       "the value 'a,b' of 'name' of an EAP method of the authentication method 'Unix' holds \",\", which separates "
       "the items of the EAP options file's lists"},
      {kMethods,
       "<authenticationMethod name='Unix' active='true' order='0'><eapMethods><eapMethod name='' order='0'/>"
       "</eapMethods></authenticationMethod>",
       "is empty, which the EAP options file cannot list"},
      {kMethods,
       "<authenticationMethod name='Unix' active='true' order='0' eapOnlyChoices='tru&#x165;'><eapMethods/>"
       "</authenticationMethod>",
       "the value 'tru\xc5\xa5' of 'eapOnlyChoices' of the authentication method 'Unix' holds the character U+0165"},
      {kMethods,
       "<authenticationMethod name='Unix' active='true' order='0' eapOnlyChoices='tru'><eapMethods/>"
       "</authenticationMethod>",
       "the value 'tru' of 'eapOnlyChoices' of the authentication method 'Unix' is not a list of \"true\" "
       "and \"false\" joined with \"|\""},
      {kMessages, "<rejectMessage name='Other'><line text='5 &#x20AC; fee'/></rejectMessage>",
       "the value '5 \xe2\x82\xac fee' of 'text' of a line of the reject message 'Other' holds the character U+20AC, "
       "which is no byte of the stored text"},
      {kMessages, "<rejectMessage name='Other'><line text='&#x1F600;'/></rejectMessage>",
       "holds the character U+1F600, which is no byte of the stored text"},
  };
  // One snapshot for all rows: if any row stored anything, the final comparison fails.
  const State before = Now();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url) + " " + row.realm);
    const jixhostOutcome outcome = host.Put(row.url, std::string("<realm>") + row.realm + "</realm>");
    EXPECT_EQ(400, outcome.status);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_NE(std::string::npos, outcome.message.find(std::string(row.refusal))) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(": nothing is stored!")) << outcome.message;
  }
  EXPECT_TRUE(before == Now());
}

// Characters that the stored form holds are stored as sent, one byte each:
// in a reject message, a method's name and the EAP options file.
TEST_F(RealmStoredTextsTest, TextsAreStoredAsSent) {
  // U+00A3 fits a byte, so it is stored as 0xA3 with the CR LF line end added.
  ASSERT_EQ(200, host.Put(kMessages, "<realm><rejectMessage name='Other'><line text='5 &#xA3; fee'/></rejectMessage>"
                                     "</realm>")
                     .status);
  EXPECT_EQ("5 \xa3 fee\r\n", StoredMessage("Default-Reject-Msg"));
  // The server must list the name before a put naming it is taken.
  jixhostSetAuthMethods({"Unix"}, {"Caf\xe9"});
  ASSERT_EQ(200, host.Put(kMethods, "<realm><authenticationMethod name='Caf&#xE9;' active='true' order='0'>"
                                    "<eapMethods><eapMethod name='Caf&#xE9;%' order='0'/></eapMethods>"
                                    "</authenticationMethod></realm>")
                     .status);
  // The stored order holds the name's bytes followed by two NULs, six bytes in all.
  EXPECT_EQ(std::string("Caf\xe9\0\0", 6), StoredOrder());
  EXPECT_NE(std::string::npos, ReadEapIni().find("[Caf\xe9]\n")) << ReadEapIni();
  // The EAP method name keeps "%" literally and 0xE9 as one byte.
  EXPECT_NE(std::string::npos, ReadEapIni().find("\nEAP-Type=Caf\xe9%\n")) << ReadEapIni();
  // A read turns the stored byte 0xE9 back into the UTF-8 pair C3 A9.
  EXPECT_NE(std::string::npos, Compact(Get(kMethods)).find("<authenticationMethod name='Caf\xc3\xa9' active='true' "
                                                           "order='0'"));
  EXPECT_NE(std::string::npos, Compact(Get(kMethods)).find("<eapMethod name='Caf\xc3\xa9%' order='0'>"));
}

}  // namespace
