// Every path that names one item, drawn whole or spoilt (a tail, a second
// group, a group left open, a raw quote in a quoted value, another name):
// a delete, a replace or a read either acts on exactly the item that the
// whole path names, or the update is refused with 400 and the read fails
// (E_INVALIDARG, no answer), every stored item left as it was. Seeded;
// RADKYM_PROPERTY_ROUNDS sets the rounds (200 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "serializerFixture.h"
#include "testSupport/propertyRounds.h"

namespace {

// Ids that a reading by a start, or by pieces, would take for one another.
const char* const kIds[] = {"guests", "guests'x", "a'b", "a", "a]b", "x=[y", "dial-in", "a&b", "g\"q", "a or 1"};

struct Drawn {
  std::string path;
  std::string named;  // the id named whole; empty when the path must be refused
  std::string what;   // how it was drawn
};

class PathDrawer {
 public:
  explicit PathDrawer(std::mt19937& random) : random(random) {}

  Drawn Draw() {
    Drawn drawn;
    const std::string id = kIds[Pick(sizeof(kIds) / sizeof(kIds[0]))];
    drawn.named = id;
    std::string group = Group(id, drawn);
    // The item's tag may come first, as the export names its children.
    const std::string step = Pick(4) == 0 ? "user" : "";
    switch (Pick(9)) {
      case 0:
        group += TailAfterGroup(drawn);
        break;
      case 1:
        group += "[@id='" + std::string(kIds[Pick(sizeof(kIds) / sizeof(kIds[0]))]) + "']";
        Spoil(drawn, "a second group");
        break;
      case 2:
        group.pop_back();
        Spoil(drawn, "left open");
        break;
      case 3: {
        const std::string other = Pick(2) == 0 ? "x/" : "users";
        group = other + group;
        Spoil(drawn, "a step of another name");
        break;
      }
      default:
        break;
    }
    drawn.path = step + group;
    return drawn;
  }

 private:
  size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); }

  static void Spoil(Drawn& drawn, const char* how) {
    drawn.named.clear();
    drawn.what += std::string(drawn.what.empty() ? "" : ", ") + how;
  }

  // One of the spellings that name a character in a value.
  std::string Spelt(char ch) {
    switch (ch) {
      case '\'':
        return Pick(2) == 0 ? "&apos;" : "&#x27;";
      case '"':
        return Pick(2) == 0 ? "&quot;" : "&#x22;";
      case '&':
        return "&amp;";
      default:
        return std::string(1, ch);
    }
  }

  // [@id=...] naming id, in a drawn form; some forms spoil it.
  std::string Group(const std::string& id, Drawn& drawn) {
    const size_t form = Pick(3);
    const bool rawQuotes = Pick(5) == 0;
    std::string value;
    bool spoilt = false;
    for (char ch : id) {
      if ((ch == '\'' || ch == '"') && rawQuotes) {
        value += ch;
        spoilt = true;
      } else if (ch == ']' && form == 2) {
        // A bracket ends an unquoted value.
        value += ch;
        spoilt = true;
      } else {
        value += Spelt(ch);
      }
    }
    if (spoilt) Spoil(drawn, "a raw quote or bracket in the value");
    const std::string name = Pick(8) == 0 ? "name" : "id";
    if (name != "id") Spoil(drawn, "another name");
    // A value closed by the other kind of quote than opened it.
    if (form < 2 && Pick(8) == 0) {
      Spoil(drawn, "mismatched quotes");
      return form == 0 ? "[@" + name + "='" + value + "\"]" : "[@" + name + "=\"" + value + "']";
    }
    if (form == 0) return "[@" + name + "='" + value + "']";
    if (form == 1) return "[@" + name + "=\"" + value + "\"]";
    return "[@" + name + "=" + value + "]";
  }

  std::string TailAfterGroup(Drawn& drawn) {
    static const char* const kTails[] = {"x", "'", "]", " or 1", "x']", "/x"};
    Spoil(drawn, "a tail");
    return kTails[Pick(sizeof(kTails) / sizeof(kTails[0]))];
  }

  std::mt19937& random;
};

class ItemPathPropertyTest : public SerializerTest {
 protected:
  void Store() {
    for (const char* id : kIds) put("Users", id, "Name", std::string("n-") + id);
  }
  // Each stored item's name, "-" for a missing item.
  static std::string Stored() {
    std::string text;
    for (const char* id : kIds)
      text += std::string(id) + "=" + (exists("Users", id) ? property("Users", id, "Name") : std::string("-")) + ";";
    return text;
  }
  static std::string Expected(const std::string& before, const std::string& id, const std::string& now) {
    const std::string was = id + "=n-" + id + ";";
    std::string text = before;
    const size_t at = text.find(was);
    if (at != std::string::npos) text.replace(at, was.size(), id + "=" + now + ";");
    return text;
  }
};

std::string Escaped(const std::string& id) {
  std::string text;
  for (char ch : id) {
    if (ch == '&') text += "&amp;";
    else if (ch == '\'') text += "&apos;";
    else if (ch == '"') text += "&quot;";
    else text += ch;
  }
  return text;
}

TEST_F(ItemPathPropertyTest, AnUpdateOrReadActsOnTheWholePathOrIsRefused) {
  ASSERT_EQ(S_OK, StartProvider());
  const int count = testSupport::PropertyRounds(200);
  std::mt19937 random(20261216);
  PathDrawer drawer(random);
  // Each item's own read, by the spelling that names it plainly.
  Store();
  std::map<std::string, std::string> answers;
  for (const char* id : kIds) {
    const std::string answer = Get("/users/[@id='" + Escaped(id) + "']");
    ASSERT_NE(std::string::npos, answer.find("name=\"n-")) << id << ": " << answer;
    ASSERT_EQ(answer.find("<user "), answer.rfind("<user ")) << answer;
    answers[id] = answer;
  }
  int named = 0;
  int refused = 0;
  for (int round = 0; round < count; ++round) {
    Store();
    const std::string before = Stored();
    const Drawn drawn = drawer.Draw();
    const int road = static_cast<int>(random() % 3);
    const std::string trace = "road " + std::to_string(road) + " path " + drawn.path + " (" + drawn.what + ")";
    SCOPED_TRACE(trace);
    (drawn.named.empty() ? refused : named)++;
    if (road == 2) {
      const jixhostOutcome read = host.Get("/users/" + drawn.path);
      if (drawn.named.empty()) {
        // Refused with its cause, as the updates are.
        EXPECT_EQ(E_INVALIDARG, read.hr);
        EXPECT_FALSE(read.hasBody) << read.body;
      } else {
        EXPECT_EQ(S_OK, read.hr);
        EXPECT_EQ(answers[drawn.named], read.body);
      }
      EXPECT_EQ(before, Stored());
      continue;
    }
    const jixhostOutcome outcome =
        road == 0 ? host.PutWithoutBody("/users/" + drawn.path)
                  : host.Put("/users/mode=replace&child=" + drawn.path,
                             "<user id=\"" + Escaped(drawn.named.empty() ? "new" : drawn.named) +
                                 "\" kind=\"local\" name=\"replaced\"/>");
    EXPECT_EQ(S_OK, outcome.hr);
    if (drawn.named.empty()) {
      EXPECT_EQ(400, outcome.status) << outcome.message;
      EXPECT_EQ(before, Stored());
      EXPECT_FALSE(exists("Users", "new"));
    } else {
      EXPECT_EQ(200, outcome.status) << outcome.message;
      EXPECT_EQ(Expected(before, drawn.named, road == 0 ? "-" : "replaced"), Stored());
    }
  }
  // The draws meet both outcomes.
  EXPECT_GT(named, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
