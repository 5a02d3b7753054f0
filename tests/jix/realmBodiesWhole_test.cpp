// A realm body is taken whole or refused: drawn bodies whose methods, EAP
// methods, reject messages, lines, lists and realms may come twice or
// without what names them (or with an "order" that is no position) either
// answer 400 naming what cannot be taken, with the messages, the stored
// order, the EAP options file and the server's reloads as they were, or
// answer 200 and store every element that was sent. Seeded;
// RADKYM_PROPERTY_ROUNDS sets the number of puts (200 by default).
#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/jixlibPolicy.h"
#include "realmFixture.h"
#include "testSupport/propertyRounds.h"

namespace {

const char* const kDisplayNames[] = {"Unknown user", "Check list failure", "Invalid attribute", "Other"};

// An "order" as a client might send it; whole when it is a position.
struct OrderText {
  const char* text;
  bool whole;
};
const OrderText kOrders[] = {
    {"0", true},       {"1", true},       {"17", true},         {"0004", true},       {"4294967295", true},
    {"y", false},      {"", false},       {"&#x669;", false},   {"-1", false},        {"1x", false},
    {" 1", true},     {"4294967296", false}, {"&#x131;", false}, {"1 2", false},
};

// Draws an order: usually whole, sometimes not; refused tells which.
std::string DrawOrder(std::mt19937& random, bool& refused) {
  if (random() % 4 != 0) return std::to_string(random() % 8);
  if (random() % 3 == 0) {
    // Far more digits than any number holds.
    refused = true;
    return std::string(300, static_cast<char>('1' + random() % 9));
  }
  const OrderText& order = kOrders[random() % (sizeof kOrders / sizeof *kOrders)];
  if (!order.whole) refused = true;
  return order.text;
}

// One drawn realm body and what taking it whole would store.
struct DrawnBody {
  std::string realm;  // the <realm> element
  bool refused = false;
  std::vector<std::string> activeNames;  // the stored order, when taken
  std::vector<std::pair<size_t, std::string>> messages;  // message index, stored text
};

// One in `odds` draws spoils an element.
bool Spoil(std::mt19937& random, uint32_t odds) { return random() % odds == 0; }

std::string DrawMethods(std::mt19937& random, DrawnBody& body) {
  static const char* const kNames[] = {"Local", "Unix", "LDAP", "SQL", "Proxy", "Extra"};
  std::string xml = "<authenticationMethods>";
  std::vector<std::string> used;
  const size_t count = random() % 4;
  for (size_t i = 0; i < count; ++i) {
    std::string name = kNames[random() % 6];
    bool repeated = false;
    for (const std::string& earlier : used) {
      // Sections are named without regard to case.
      if (strcasecmp(earlier.c_str(), name.c_str()) == 0) repeated = true;
    }
    if (repeated) {
      if (!Spoil(random, 3)) continue;
      body.refused = true;
      if (random() % 2 == 0) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    }
    used.push_back(name);
    const bool active = random() % 2 == 0;
    std::string tag = "<authenticationMethod";
    if (Spoil(random, 12)) {
      body.refused = true;
      tag += " nam='" + name + "'";
    } else {
      tag += " name='" + name + "'";
    }
    if (Spoil(random, 12)) {
      body.refused = true;
    } else {
      tag += std::string(" active='") + (active ? "true" : "false") + "'";
    }
    if (Spoil(random, 12)) {
      body.refused = true;
    } else {
      tag += " order='" + DrawOrder(random, body.refused) + "'";
    }
    tag += ">";
    std::string lists;
    const size_t listCount = Spoil(random, 10) ? 2 : random() % 2;
    if (listCount > 1) body.refused = true;
    for (size_t list = 0; list < listCount; ++list) {
      lists += "<eapMethods>";
      for (size_t type = random() % 3; type > 0; --type) {
        std::string eap = "<eapMethod";
        if (Spoil(random, 15)) {
          body.refused = true;
        } else {
          eap += " name='T" + std::to_string(type) + "'";
        }
        if (Spoil(random, 15)) {
          body.refused = true;
        } else {
          eap += " order='" + DrawOrder(random, body.refused) + "'";
        }
        lists += eap + "/>";
      }
      lists += "</eapMethods>";
    }
    xml += tag + lists + "</authenticationMethod>";
    if (active) body.activeNames.push_back(name);
  }
  return xml + "</authenticationMethods>";
}

std::string DrawMessages(std::mt19937& random, int round, DrawnBody& body) {
  std::string xml = "<rejectMessages>";
  std::vector<size_t> used;
  for (size_t count = random() % 3; count > 0; --count) {
    const size_t index = random() % 4;
    bool repeated = false;
    for (size_t earlier : used) repeated = repeated || earlier == index;
    if (repeated) {
      if (!Spoil(random, 3)) continue;
      body.refused = true;
    }
    used.push_back(index);
    std::string tag = "<rejectMessage";
    if (Spoil(random, 12)) {
      body.refused = true;
    } else if (Spoil(random, 12)) {
      // Case differs, or another name: none of the four.
      body.refused = true;
      tag += random() % 2 == 0 ? " name='other'" : " name='Unknown'";
    } else {
      tag += std::string(" name='") + kDisplayNames[index] + "'";
    }
    std::string text;
    std::string lines;
    for (size_t line = random() % 3; line > 0; --line) {
      if (Spoil(random, 12)) {
        body.refused = true;
        lines += "<line txt='lost'/>";
        continue;
      }
      const std::string value = "r" + std::to_string(round) + "-" + std::to_string(line);
      lines += "<line text='" + value + "'/>";
      text += value + "\r\n";
    }
    xml += tag + ">" + lines + "</rejectMessage>";
    body.messages.emplace_back(index, text);
  }
  return xml + "</rejectMessages>";
}

DrawnBody DrawRealm(std::mt19937& random, int round) {
  DrawnBody body;
  std::string lists = DrawMethods(random, body);
  const std::string messages = DrawMessages(random, round, body);
  lists = random() % 2 == 0 ? lists + messages : messages + lists;
  if (Spoil(random, 10)) {
    // A list sent twice.
    body.refused = true;
    lists += random() % 2 == 0 ? "<rejectMessages/>" : "<authenticationMethods/>";
  }
  body.realm = "<realm id='default'>" + lists + "</realm>";
  return body;
}

class RealmBodiesWholeTest : public RealmTest {
 protected:
  void SetUp() override {
    RealmTest::SetUp();
    for (const char* item : kMessageItems) SetMessage(item, "old\r\n");
    WriteEapIni("[Unix]\nEAP-Only=1\nFirst-Handle-Via-Auto-EAP=0\nEAP-Type=x\n[Other]\nk=v\n");
    provider = StartRealm();
    ASSERT_TRUE(!!provider);
  }

  weltPtr<IUnknown> provider;
};

TEST_F(RealmBodiesWholeTest, DrawnBodiesAreTakenWholeOrRefusedWithNothingChanged) {
  std::mt19937 random(20261216);
  const int rounds = testSupport::PropertyRounds(200);
  int refusals = 0;
  for (int round = 0; round < rounds; ++round) {
    DrawnBody body = DrawRealm(random, round);
    const bool wholeRealms = random() % 2 == 0;
    std::string realms = body.realm;
    if (wholeRealms && Spoil(random, 8)) {
      // The default realm twice.
      body.refused = true;
      realms += "<realm id='default'/>";
    }
    std::vector<std::string> messagesBefore;
    for (const char* item : kMessageItems) messagesBefore.push_back(StoredMessage(item));
    const std::string iniBefore = ReadEapIni();
    const std::string orderBefore = StoredOrder();
    const uint32_t reloadsBefore = jixhostAuthReloadCount();
    const jixhostOutcome outcome = wholeRealms ? host.Put("/realm/", "<realms>" + realms + "</realms>")
                                               : host.Put("/realm/realm[@id='default']", body.realm);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + realms + " -> " + std::to_string(outcome.status) + " " +
                 outcome.message);
    EXPECT_EQ(S_OK, outcome.hr);
    if (body.refused) {
      ++refusals;
      ASSERT_EQ(400, outcome.status);
      EXPECT_NE(std::string::npos, outcome.message.find("CRadJixAuthRealmProvider::UpdateResource:  Invalid Request, "));
      EXPECT_NE(std::string::npos, outcome.message.find("nothing is stored!"));
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(messagesBefore[i], StoredMessage(kMessageItems[i])) << i;
      EXPECT_EQ(iniBefore, ReadEapIni());
      EXPECT_EQ(orderBefore, StoredOrder());
      EXPECT_EQ(reloadsBefore, jixhostAuthReloadCount());
      continue;
    }
    ASSERT_EQ(200, outcome.status);
    std::vector<std::string> expected = messagesBefore;
    for (const auto& [index, text] : body.messages) expected[index] = text;
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(expected[i], StoredMessage(kMessageItems[i])) << i;
    std::string order;
    for (const std::string& name : body.activeNames) order += name + '\0';
    order += '\0';
    if (body.realm.find("<authenticationMethods>") != std::string::npos) {
      EXPECT_EQ(order, StoredOrder());
    }
  }
  // The draw spoils a good share of the bodies, and leaves most whole.
  EXPECT_GT(refusals, rounds / 5);
  EXPECT_LT(refusals, rounds * 4 / 5);
}

// What a refusal names, with nothing stored.
TEST_F(RealmBodiesWholeTest, RefusalsNameWhatCannotBeTaken) {
  struct Row {
    const char* url;
    const char* body;
    const char* refusal;
  };
  const char* const kMethods = "/realm/realm[@id='default']/authenticationMethods";
  const char* const kMessages = "/realm/realm[@id='default']/rejectMessages";
  const Row rows[] = {
      {kMethods, "<realm><authenticationMethod active='true' order='0'/></realm>",
       "an authentication method lacks its 'name': nothing is stored!"},
      {kMethods, "<realm><authenticationMethod name='Unix' order='0'/></realm>",
       "the authentication method 'Unix' lacks its 'active': nothing is stored!"},
      {kMethods, "<realm><authenticationMethod name='Unix' active='true'/></realm>",
       "the authentication method 'Unix' lacks its 'order': nothing is stored!"},
      {kMethods, "<realm><authenticationMethod name='Unix' active='true' order='y'/></realm>",
       "the value 'y' of 'order' of the authentication method 'Unix' is not a whole number from 0 to 4294967295: "
       "nothing is stored!"},
      {kMethods, "<realm><authenticationMethod name='Unix' active='true' order='&#x669;'/></realm>",
       "the value '\xd9\xa9' of 'order' of the authentication method 'Unix' is not a whole number from 0 to "
       "4294967295: nothing is stored!"},
      {kMethods,
       "<realm><authenticationMethod name='Unix' active='true' order='0'/>"
       "<authenticationMethod name='UNIX' active='false' order='1'/></realm>",
       "the authentication method 'UNIX' is sent more than once: nothing is stored!"},
      {kMethods,
       "<realm><authenticationMethod name='Unix' active='true' order='0'><eapMethods/><eapMethods/>"
       "</authenticationMethod></realm>",
       "the authentication method 'Unix' holds more than one list of EAP methods: nothing is stored!"},
      {kMethods,
       "<realm><authenticationMethod name='Unix' active='true' order='0'><eapMethods><eapMethod order='0'/>"
       "</eapMethods></authenticationMethod></realm>",
       "an EAP method of the authentication method 'Unix' lacks its 'name': nothing is stored!"},
      {kMethods,
       "<realm><authenticationMethod name='Unix' active='true' order='0'><eapMethods><eapMethod name='PEAP'/>"
       "</eapMethods></authenticationMethod></realm>",
       "the EAP method 'PEAP' of the authentication method 'Unix' lacks its 'order': nothing is stored!"},
      {kMethods,
       "<realm><authenticationMethod name='Unix' active='true' order='0'><eapMethods>"
       "<eapMethod name='PEAP' order='first'/></eapMethods></authenticationMethod></realm>",
       "the value 'first' of 'order' of the EAP method 'PEAP' of the authentication method 'Unix' is not a whole "
       "number from 0 to 4294967295: nothing is stored!"},
      {kMessages, "<realm><rejectMessage><line text='x'/></rejectMessage></realm>",
       "a reject message lacks its 'name': nothing is stored!"},
      {kMessages, "<realm><rejectMessage name='unknown user'><line text='x'/></rejectMessage></realm>",
       "the reject message 'unknown user' is none of 'Unknown user', 'Check list failure', 'Invalid attribute' and "
       "'Other': nothing is stored!"},
      {kMessages,
       "<realm><rejectMessage name='Other'><line text='x'/></rejectMessage>"
       "<rejectMessage name='Other'><line text='y'/></rejectMessage></realm>",
       "the reject message 'Other' is sent more than once: nothing is stored!"},
      {kMessages, "<realm><rejectMessage name='Other'><line text='x'/><line/></rejectMessage></realm>",
       "a line of the reject message 'Other' lacks its 'text': nothing is stored!"},
      {"/realm/realm[@id='default']", "<realm><rejectMessages/><rejectMessages/></realm>",
       "<rejectMessages> is sent more than once: nothing is stored!"},
      {"/realm/realm[@id='default']", "<realm><authenticationMethods/><authenticationMethods/></realm>",
       "<authenticationMethods> is sent more than once: nothing is stored!"},
      {"/realm/", "<realms><realm id='default'/><realm id='default'/></realms>",
       "the realm 'default' is sent more than once: nothing is stored!"},
  };
  const std::string iniBefore = ReadEapIni();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url) + " " + row.body);
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    EXPECT_EQ(400, outcome.status);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(0u, outcome.message.find("\nCRadJixAuthRealmProvider::UpdateResource:  Invalid Request, " +
                                       std::string(row.refusal) + "\n"))
        << outcome.message;
  }
  for (const char* item : kMessageItems) EXPECT_EQ("old\r\n", StoredMessage(item));
  EXPECT_EQ(iniBefore, ReadEapIni());
  EXPECT_EQ("(none)", StoredOrder());
  EXPECT_EQ(0u, jixhostAuthReloadCount());
}

// An order that is wholly a position is taken, whatever position it names:
// document order decides.
TEST_F(RealmBodiesWholeTest, WholeOrdersAreTakenAndDocumentOrderDecides) {
  const jixhostOutcome outcome =
      host.Put("/realm/realm[@id='default']/authenticationMethods",
               "<realm><authenticationMethod name='Unix' active='true' order='7'><eapMethods>"
               "<eapMethod name='B' order='0009'/><eapMethod name='A' order='0'/></eapMethods></authenticationMethod>"
               "<authenticationMethod name='Local' active='true' order='4294967295'/></realm>");
  EXPECT_EQ(200, outcome.status) << outcome.message;
  EXPECT_EQ(std::string("Unix\0Local\0\0", 12), StoredOrder());
  EXPECT_NE(std::string::npos, ReadEapIni().find("[Unix]\nEAP-Only=1\nFirst-Handle-Via-Auto-EAP=0\nEAP-Type=B,A\n"))
      << ReadEapIni();
}

}  // namespace

namespace {

// A tag of a realm read: where it starts, where its name ends, whether it
// ends an element, and (for a start tag) where its end tag starts.
struct Tag {
  size_t at;
  size_t nameEnd;
  bool closing;
  size_t match = std::string::npos;
};

// The tags of a read, each start tag matched with its end tag (a read
// writes every element with both).
std::vector<Tag> Tags(const std::string& xml) {
  std::vector<Tag> tags;
  std::vector<size_t> open;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    const bool closing = xml[at + 1] == '/';
    size_t end = at + (closing ? 2 : 1);
    while (end < xml.size() && std::isalpha(static_cast<unsigned char>(xml[end]))) ++end;
    tags.push_back(Tag{at, end, closing});
    if (!closing) {
      open.push_back(tags.size() - 1);
    } else if (!open.empty()) {
      tags[open.back()].match = at;
      open.pop_back();
    }
  }
  return tags;
}

// The start of each attribute's name in the read ("name='" after a blank).
std::vector<std::pair<size_t, size_t>> AttributeNames(const std::string& xml) {
  std::vector<std::pair<size_t, size_t>> names;
  for (size_t at = xml.find("='"); at != std::string::npos; at = xml.find("='", at + 2)) {
    size_t start = at;
    while (start > 0 && std::isalpha(static_cast<unsigned char>(xml[start - 1]))) --start;
    names.emplace_back(start, at);
  }
  return names;
}

class RealmBodyPartsTest : public RealmTest {
 protected:
  void SetUp() override {
    RealmTest::SetUp();
    SetMessage("Unknown-User-Msg", "Unknown\r\n\r\nuser\r\n");
    SetMessage("Default-Reject-Msg", "Access denied.\r\n");
    jixhostSetAuthMethods({"Unix", "Local"}, {"LDAP"});
    WriteEapIni(
        "[Unix]\nEAP-Only=1\nFirst-Handle-Via-Auto-EAP=0\nEAP-Type=PEAP,TLS\nAvailable-EAP-Only-Values=0,1\n"
        "Available-Auto-EAP-Values=1\nAvailable-EAP-Types=PEAP,TLS\n[Other]\nk=v\n");
    provider = StartRealm();
    ASSERT_TRUE(!!provider);
  }

  std::string State() const {
    std::string state;
    for (const char* item : kMessageItems) state += StoredMessage(item) + "|";
    return state + ReadEapIni() + "|" + StoredOrder() + "|" + std::to_string(jixhostAuthReloadCount());
  }

  weltPtr<IUnknown> provider;
};

// Drawn from a read of the realm: one element renamed (but a line or a
// method's list) or added, or one attribute renamed or added, anywhere in
// the body, is refused naming it
// with nothing changed; the read itself, put back, is taken and reads the
// same.
TEST_F(RealmBodyPartsTest, APartThatAReadDoesNotWriteIsRefusedBesideTheReadPutBack) {
  const std::string read = Compact(Get("/realm/"));
  ASSERT_NE(std::string::npos, read.find("eapOnlyChoices")) << read;
  const jixhostOutcome back = host.Put("/realm/", read);
  ASSERT_EQ(200, back.status) << back.message;
  ASSERT_EQ(read, Compact(Get("/realm/")));

  const std::vector<Tag> tags = Tags(read);
  const std::vector<std::pair<size_t, size_t>> attributes = AttributeNames(read);
  ASSERT_FALSE(attributes.empty());
  std::mt19937 random(20261218);
  const int rounds = testSupport::PropertyRounds(200);
  for (int round = 0; round < rounds; ++round) {
    std::string body = read;
    std::string what;
    bool rootRenamed = false;
    bool added = false;
    switch (random() % 4) {
      case 0: {  // an element renamed, its end tag with it
        std::vector<size_t> starts;
        for (size_t i = 0; i < tags.size(); ++i) {
          // The names of a message's lines and of a method's list are not
          // looked at.
          const std::string name = read.substr(tags[i].at + 1, tags[i].nameEnd - tags[i].at - 1);
          if (name == "line" || name == "eapMethods") continue;
          if (!tags[i].closing && tags[i].match != std::string::npos) starts.push_back(i);
        }
        const Tag& tag = tags[starts[random() % starts.size()]];
        rootRenamed = tag.at == tags.front().at;
        const size_t nameLength = tag.nameEnd - tag.at - 1;
        body.insert(tag.match + 2 + nameLength, "X");
        body.insert(tag.nameEnd, "X");
        what = "renamed element at " + std::to_string(tag.at);
        break;
      }
      case 1: {  // an element added after a start tag
        std::vector<size_t> starts;
        for (const Tag& tag : tags) {
          if (!tag.closing) starts.push_back(tag.at);
        }
        const size_t at = body.find('>', starts[random() % starts.size()]) + 1;
        body.insert(at, "<extra/>");
        what = "element added at " + std::to_string(at);
        added = true;
        break;
      }
      case 2: {  // an attribute renamed
        const auto& [start, end] = attributes[random() % attributes.size()];
        body.insert(end, "X");
        what = "renamed attribute at " + std::to_string(start);
        break;
      }
      default: {  // an attribute added to a start tag
        std::vector<size_t> starts;
        for (const Tag& tag : tags) {
          if (!tag.closing) starts.push_back(tag.nameEnd);
        }
        const size_t at = starts[random() % starts.size()];
        body.insert(at, " added='1'");
        what = "attribute added at " + std::to_string(at);
        break;
      }
    }
    const std::string before = State();
    const jixhostOutcome outcome = host.Put("/realm/", body);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + what + ": " + body + " -> " +
                 std::to_string(outcome.status) + " " + outcome.message);
    EXPECT_EQ(S_OK, outcome.hr);
    ASSERT_EQ(400, outcome.status);
    // An element added where the name of a line or of a method's list is
    // not looked at is read as one more line without its text, or a second
    // list.
    EXPECT_NE(std::string::npos, outcome.message.find(rootRenamed ? "the body is not a <realms> document"
                                                      : added     ? ": nothing is stored!"
                                                                  : "is unknown: nothing is stored!"));
    EXPECT_EQ(before, State());
  }
}

}  // namespace
