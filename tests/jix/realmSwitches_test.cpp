// The realm's switches ("active", "eapOnly", "firstHandleViaAutoEAP") are
// taken whole or refused: drawn texts put with the rest of a realm either
// answer 400 and leave every stored value as it was (the messages and
// methods met before the refused switch included), or answer 200 and the
// next read shows the boolean that each text names. Seeded;
// RADKYM_PROPERTY_ROUNDS sets the number of puts (60 by default).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "host/jixlibPolicy.h"
#include "realmFixture.h"
#include "testSupport/propertyRounds.h"

namespace {

const char kMethodsUrl[] = "/realm/realm[@id='default']/authenticationMethods";

// A text a client might send as a switch: the six words in any case, whole
// numbers, either after blanks; and, unless named is set, what is no
// boolean too: other words, a letter's low byte under a wider unit,
// nothing, blanks only, a sign only, a value with anything after it.
std::u16string Draw(std::mt19937& random, bool named) {
  static const char* const kWords[] = {"true", "yes", "on", "false", "no", "off"};
  static const char16_t* const kOthers[] = {u"maybe", u"t",        u"tru", u"truee", u"yess", u"0x1", u"1e3",
                                            u"&#116;rue", u"\u0174rue", u"\uFF54rue", u"", u"-", u"+", u"on off"};
  // XML carries no vertical tab or form feed, not even as a reference.
  static const char16_t kBlanks[] = u" \t\n\r";
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::u16string text;
  for (size_t blanks = pick(3) == 0 ? pick(3) : 0; blanks > 0; --blanks) text += kBlanks[pick(4)];
  switch (pick(named ? 2 : 4)) {
    case 0:
      for (const char* c = kWords[pick(6)]; *c != '\0'; ++c)
        text += static_cast<char16_t>(pick(2) == 0 ? *c - 'a' + 'A' : *c);
      break;
    case 1: {
      const size_t sign = pick(4);
      if (sign == 0) text += u'-';
      if (sign == 1) text += u'+';
      // Runs of zeros and numbers past 64 bits too.
      const size_t base = pick(2) == 0 ? 2 : 10;
      for (size_t digits = 1 + pick(22); digits > 0; --digits) text += static_cast<char16_t>(u'0' + pick(base));
      break;
    }
    default:
      text += kOthers[pick(sizeof kOthers / sizeof *kOthers)];
      break;
  }
  switch (named ? 3 : pick(8)) {
    case 0: text += u" "; break;
    case 1: text += u"x"; break;
    case 2: text += u"1"; break;
    default: break;
  }
  return text;
}

// The boolean a text names whole, "true" or "false"; empty when it names
// none. Read independently of the library: blanks, then one of the words in
// any case, or a sign and digits, and nothing after.
std::string Named(const std::u16string& text) {
  size_t at = 0;
  while (at < text.size() && std::u16string(u" \t\n\r\v\f").find(text[at]) != std::u16string::npos) ++at;
  std::string rest;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] > 0x7F) return std::string();
    const char c = static_cast<char>(text[i]);
    rest += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (rest == "true" || rest == "yes" || rest == "on") return "true";
  if (rest == "false" || rest == "no" || rest == "off") return "false";
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.erase(0, 1);
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return std::string();
  return rest.find_first_not_of('0') == std::string::npos ? "false" : "true";
}

// The text as an XML attribute value between single quotes: every unit that
// is not plain ASCII, and every blank, as a character reference, so that
// the parser hands the units over as drawn.
std::string AttributeText(const std::u16string& text) {
  std::string xml;
  for (char16_t unit : text) {
    if (unit >= 0x21 && unit < 0x7F && unit != '&' && unit != '<' && unit != '\'') {
      xml += static_cast<char>(unit);
    } else {
      char reference[16];
      std::snprintf(reference, sizeof reference, "&#%u;", static_cast<unsigned>(unit));
      xml += reference;
    }
  }
  return xml;
}

// The value of an attribute in the tag; "(absent)" when the tag has none.
std::string AttributeValue(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "='";
  const size_t at = tag.find(key);
  if (at == std::string::npos) return "(absent)";
  const size_t from = at + key.size();
  return tag.substr(from, tag.find('\'', from) - from);
}

class RealmSwitchesTest : public RealmTest {
 protected:
  void SetUp() override {
    RealmTest::SetUp();
    jixhostSetAuthMethods({"N", "M"}, {});
    SetMessage("Default-Reject-Msg", "old\r\n");
    WriteEapIni("[M]\nEAP-Only=1\nFirst-Handle-Via-Auto-EAP=0\nEAP-Type=x\n[Other]\nk=v\n");
    provider = StartRealm();
    ASSERT_TRUE(!!provider);
  }

  // The "authenticationMethod" start tag of the method in a read.
  std::string MethodTag(const std::string& name) {
    const std::string all = Compact(Get(kMethodsUrl));
    const size_t at = all.find("<authenticationMethod name='" + name + "'");
    if (at == std::string::npos) return "(no method " + name + ") " + all;
    return all.substr(at, all.find('>', at) + 1 - at);
  }

  weltPtr<IUnknown> provider;
};

TEST_F(RealmSwitchesTest, ASwitchIsTakenWholeOrRefusedWithNothingChanged) {
  std::mt19937 random(20261216);
  const int rounds = testSupport::PropertyRounds(60);
  for (int round = 0; round < rounds; ++round) {
    // About half the puts draw only booleans.
    const std::u16string active = Draw(random, random() % 5 != 0);
    const std::u16string eapOnly = Draw(random, random() % 5 != 0);
    const std::u16string autoEap = Draw(random, random() % 5 != 0);
    // A method with good switches and a message come before or after the
    // drawn ones, so a refusal has something to leave unwritten.
    const std::string message = "<rejectMessages><rejectMessage name='Other'><line text='r" + std::to_string(round) +
                                "'/></rejectMessage></rejectMessages>";
    const std::string methods =
        "<authenticationMethods><authenticationMethod name='N' active='true' order='0' eapOnly='"
        + std::string(round % 2 == 0 ? "true" : "false") + "'><eapMethods/></authenticationMethod>"
        "<authenticationMethod name='M' active='" + AttributeText(active) + "' order='1' eapOnly='" +
        AttributeText(eapOnly) + "' firstHandleViaAutoEAP='" + AttributeText(autoEap) +
        "'><eapMethods><eapMethod name='T" + std::to_string(round) + "' order='0'/></eapMethods>"
        "</authenticationMethod></authenticationMethods>";
    const bool messageFirst = random() % 2 == 0;
    const std::string realm =
        "<realm id='default'>" + (messageFirst ? message + methods : methods + message) + "</realm>";
    const bool wholeRealms = random() % 2 == 0;

    const std::string iniBefore = ReadEapIni();
    const std::string orderBefore = StoredOrder();
    const std::string messageBefore = StoredMessage("Default-Reject-Msg");
    const jixhostOutcome outcome = wholeRealms ? host.Put("/realm/", "<realms>" + realm + "</realms>")
                                               : host.Put("/realm/realm[@id='default']", realm);

    const std::string named[] = {Named(active), Named(eapOnly), Named(autoEap)};
    const bool takeable = !named[0].empty() && !named[1].empty() && !named[2].empty();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + AttributeText(active) + " | " + AttributeText(eapOnly) +
                 " | " + AttributeText(autoEap) + " -> " + std::to_string(outcome.status) + " " + outcome.message);
    if (!takeable) {
      ASSERT_EQ(400, outcome.status);
      EXPECT_EQ(S_OK, outcome.hr);
      EXPECT_NE(std::string::npos, outcome.message.find("is not true or false: nothing is stored!"));
      EXPECT_EQ(iniBefore, ReadEapIni());
      EXPECT_EQ(orderBefore, StoredOrder());
      EXPECT_EQ(messageBefore, StoredMessage("Default-Reject-Msg"));
      continue;
    }
    ASSERT_EQ(200, outcome.status);
    EXPECT_EQ("r" + std::to_string(round) + "\r\n", StoredMessage("Default-Reject-Msg"));
    const std::string tag = MethodTag("M");
    EXPECT_EQ(named[0], AttributeValue(tag, "active")) << tag;
    EXPECT_EQ(named[1], AttributeValue(tag, "eapOnly")) << tag;
    EXPECT_EQ(named[2], AttributeValue(tag, "firstHandleViaAutoEAP")) << tag;
  }
}

// The refusal names the switch, the method and the text as sent.
TEST_F(RealmSwitchesTest, TextsThatAreNoBooleanAreRefusedNamingTheSwitch) {
  struct Row {
    const char* attribute;
    const char* text;
    const char* refusal;
  };
  const Row rows[] = {
      {"active", "maybe", "the value 'maybe' of 'active' of the authentication method 'M' is not true or false"},
      {"active", "1x", "the value '1x' of 'active' of the authentication method 'M' is not true or false"},
      {"eapOnly", "yes please", "the value 'yes please' of 'eapOnly' of the authentication method 'M' is not"},
      {"firstHandleViaAutoEAP", "", "the value '' of 'firstHandleViaAutoEAP' of the authentication method 'M' is"},
      {"eapOnly", "&amp;#116;rue", "the value '&#116;rue' of 'eapOnly' of the authentication method 'M' is not"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.attribute) + "=" + row.text);
    std::string attributes = "active='true' eapOnly='true' firstHandleViaAutoEAP='true'";
    const std::string key = std::string(row.attribute) + "='true'";
    attributes.replace(attributes.find(key), key.size(), std::string(row.attribute) + "='" + row.text + "'");
    const jixhostOutcome outcome = host.Put(kMethodsUrl, "<realm><authenticationMethod name='M' order='0' " + attributes +
                                                             "><eapMethods/></authenticationMethod></realm>");
    EXPECT_EQ(400, outcome.status);
    EXPECT_EQ(0u, outcome.message.find("\nCRadJixAuthRealmProvider::UpdateResource:  Invalid Request, " +
                                       std::string(row.refusal)))
        << outcome.message;
  }
  EXPECT_EQ("(none)", StoredOrder());
  EXPECT_EQ(0u, jixhostAuthReloadCount());
}

}  // namespace
