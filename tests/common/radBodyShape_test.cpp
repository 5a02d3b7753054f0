// The parts of a body that its shape does not have: found in a tree and as
// a parser streams the body alike, around the record (an attribute of a
// wrapper above it, an element or text beside it or beside a wrapper, a
// second record) before anything inside it. A table of named bodies, and
// drawn bodies on which both readings must agree.
// Seeded; RADKYM_PROPERTY_ROUNDS sets the number of drawn bodies (300 by
// default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "common/radBodyShape.h"
#include "content/zepDomUtility.h"
#include "host/startedHost.h"
#include "testSupport/propertyRounds.h"

namespace {

// A profile with a list below it, in a collection.
radBodyShape::Element ItemShape() {
  // The profile takes only id and description; below it, checkItems holds attribute elements that
  // take name and value. The table rows show that any other attribute here is refused, such as
  // colour on a profile or extra on an attribute.
  radBodyShape::Element item{"profile", {"id", "description"}, {}, false};
  item.Child("checkItems").Child("attribute").attributes = {"name", "value"};
  return item;
}

// The collection names no attribute of its own, so a row with n='1' on profiles is refused. Its
// one child shape is the profile, which may repeat, as the row with three profiles shows.
radBodyShape::Element CollectionShape() { return radBodyShape::Element{"profiles", {}, {ItemShape()}, false}; }

// How the record is found: by its name on the chain of first children, or
// by its depth on that chain.
struct Locator {
  // An empty name makes depth the key instead.
  std::string name;
  // Depth counts every node on the chain of first children, and the root is depth 0.
  uint32_t depth = 0;
};

// The tree's answer: the record down the chain of first children, then the
// parts around it, then those in it.
std::string TreeRefusal(const std::string& xml, const radBodyShape::Element& shape, const Locator& locator) {
  // A body that does not parse gets its own marker. The empty string is kept for a body with
  // nothing refused, so the two cannot be confused.
  weltPtr<IDomElement> root = StartedHostParse(xml);
  if (!root) return "(not parsed)";
  weltPtr<IDomNode> at = static_cast<IDomNode*>(root);
  // The walk follows first children only. A text node's first child ends the walk, so in
  // "<w>t<profile/></w>" the profile is never reached. A depth count includes such non-element
  // nodes.
  for (uint32_t depth = 0; !!at; ++depth) {
    const bool element = zepDomUtility::GetNodeType(at) == DOM_ELEMENT_NODE;
    if (element && (locator.name.empty() ? depth == locator.depth : zepDomUtility::GetNodeNameUtf8(at) == locator.name))
      break;
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(at, child);
    at = child;
  }
  // If no record is on the chain, nothing is refused. This covers the row where the profile is w's
  // second child: its colour attribute goes unseen.
  if (!at || zepDomUtility::GetNodeType(at) != DOM_ELEMENT_NODE) return std::string();
  // The parts around the record come first, and its inside is checked only if none is found. In
  // "<w><profile colour='r'/><junk/></w>" the answer names junk, not colour.
  radBodyShape::Unknown unknown = radBodyShape::FindUnknownAround(root, at);
  if (!unknown.Found()) unknown = radBodyShape::FindUnknown(at, shape);
  return unknown.Found() ? radBodyShape::RefusalText(unknown) : std::string();
}

// The streamed answer.
std::string StreamRefusal(const std::string& xml, const radBodyShape::Element& shape, const Locator& locator) {
  // The streaming reader gets the same key as the tree walk: a depth when the name is empty,
  // otherwise the name.
  radBodyShape::Reader reader = locator.name.empty() ? radBodyShape::Reader(shape, locator.depth)
                                                     : radBodyShape::Reader(shape, locator.name);
  // Bytes the streaming parser rejects give the same marker as a tree that does not parse, so the
  // two readings stay comparable.
  if (!radBodyShape::FindUnknownInBytes(xml.data(), xml.size(), reader)) return "(not parsed)";
  const radBodyShape::Unknown unknown = reader.Found();
  return unknown.Found() ? radBodyShape::RefusalText(unknown) : std::string();
}

// The common wording of a refusal. The row for a second record spells its own text out in full.
std::string Refusal(const std::string& what) { return "Invalid Request, " + what + " is unknown: nothing is stored!"; }

TEST(BodyShape, APartAroundOrInTheRecordIsFoundInATreeAndInAStream) {
  const radBodyShape::Element item = ItemShape();
  const radBodyShape::Element collection = CollectionShape();
  struct Row {
    const char* name;
    std::string xml;
    const radBodyShape::Element* shape;
    Locator record;
    std::string refusal;
  } rows[] = {
      {"a known collection", "<profiles><profile id='a' description='d'/>\n</profiles>", &collection, {"profiles"}, ""},
      {"layout between the parts", "<w>\n <profile id='a'>\n  <checkItems>\n  </checkItems>\n </profile>\n</w>",
       &item, {"profile"}, ""},
      {"an attribute of a wrapper above the record", "<w x='1'><profile id='a'/></w>", &item, {"profile"},
       Refusal("the attribute 'x' of <w>")},
      {"an attribute of the outer of two wrappers", "<a y='2'><w x='1'><profile id='a'/></w></a>", &item, {"profile"},
       Refusal("the attribute 'y' of <a>")},
      {"an element beside a wrapper", "<a><w><profile id='a'/></w><junk/></a>", &item, {"profile"},
       Refusal("the element <junk> in <a>")},
      {"text beside a wrapper", "<a><w><profile id='a'/></w>junk</a>", &item, {"profile"},
       Refusal("the text 'junk' in <a>")},
      {"an element beside the record", "<w><profile id='a'/><junk/></w>", &item, {"profile"},
       Refusal("the element <junk> in <w>")},
      {"text beside the record", "<w><profile id='a'/>junk</w>", &item, {"profile"},
       Refusal("the text 'junk' in <w>")},
      {"a second record", "<w><profile id='a'/><profile id='b'/></w>", &item, {"profile"},
       "Invalid Request, <w> holds a second <profile>, and the request names one: nothing is stored!"},
      {"beside the record before beside its wrapper", "<a><w><profile id='a'/><x/></w><y/></a>", &item, {"profile"},
       Refusal("the element <x> in <w>")},
      {"around the record before in it", "<w><profile id='a' colour='r'/><junk/></w>", &item, {"profile"},
       Refusal("the element <junk> in <w>")},
      {"an attribute of the record", "<profile id='a' colour='r'/>", &item, {"profile"},
       Refusal("the attribute 'colour' of <profile>")},
      {"an attribute of the collection", "<profiles n='1'><profile id='a'/></profiles>", &collection, {"profiles"},
       Refusal("the attribute 'n' of <profiles>")},
      {"an element in the record", "<profile id='a'><x/></profile>", &item, {"profile"},
       Refusal("the element <x> in <profile>")},
      {"text in the record", "<profile id='a'>t</profile>", &item, {"profile"}, Refusal("the text 't' in <profile>")},
      {"a CDATA section in the record", "<profile id='a'><![CDATA[c]]></profile>", &item, {"profile"},
       Refusal("the text 'c' in <profile>")},
      {"an attribute deep in a list",
       "<profile id='a'><checkItems><attribute name='n' extra='1'/></checkItems></profile>", &item, {"profile"},
       Refusal("the attribute 'extra' of <attribute>")},
      {"an unknown part in the last record",
       "<profiles><profile id='a'/><profile id='b'/><profile id='c' x=''/></profiles>", &collection, {"profiles"},
       Refusal("the attribute 'x' of <profile>")},
      {"no record on the chain", "<w><x/><profile id='a' colour='r'/></w>", &item, {"profile"}, ""},
      {"text ends the chain", "<w>t<profile id='a' colour='r'/></w>", &item, {"profile"}, ""},
      {"the record by its depth", "<w x='1'><profile id='a'/></w>", &item, {"", 1},
       Refusal("the attribute 'x' of <w>")},
      {"the root by its depth", "<profile id='a'><x/></profile>", &item, {"", 0},
       Refusal("the element <x> in <profile>")},
  };
  // Each row's one expected answer must match both readings.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.xml);
    EXPECT_EQ(row.refusal, TreeRefusal(row.xml, *row.shape, row.record));
    EXPECT_EQ(row.refusal, StreamRefusal(row.xml, *row.shape, row.record));
  }
}

// A drawn element: names, attributes, text and children from small sets, so
// that known and unknown parts, wrappers and records meet often.
std::string DrawElement(std::mt19937& random, int depth) {
  // These names overlap both shapes' known names, so wrappers, records and unknown elements are
  // all drawn often.
  static const char* const kNames[] = {"profiles", "profile", "checkItems", "attribute", "w", "x"};
  static const char* const kAttributes[] = {"id", "description", "name", "value", "y"};
  static const char* const kTexts[] = {"\n  ", "t", " ", "&amp;", "<![CDATA[c]]>", "<!-- c -->"};
  // The modulus 6 covers the whole name list.
  const std::string name = kNames[random() % 6];
  std::string xml = "<" + name;
  // Names with a suffix, unknown to every shape, or one known name alone.
  for (unsigned n = random() % 3, i = 0; i < n; ++i)
    xml += std::string(" ") + kAttributes[(random() + i) % 5] + std::to_string(i) + "=''";
  // Half the time the tag is rebuilt, dropping the suffixed attributes. A third of those rebuilt
  // tags get one bare name, which can still be the unknown y.
  if (random() % 2 == 0)
    xml = "<" + name + (random() % 3 == 0 ? std::string(" ") + kAttributes[random() % 5] + "=''" : std::string());
  xml += ">";
  // Below depth 4 no children are drawn, which caps nesting at five levels.
  const unsigned children = depth < 4 ? random() % 4 : 0;
  for (unsigned i = 0; i < children; ++i) {
    // Text sometimes comes before a child. This includes an entity, a CDATA section and a comment.
    if (random() % 3 == 0) xml += kTexts[random() % 6];
    xml += DrawElement(random, depth + 1);
  }
  // Text may also end the element.
  if (random() % 4 == 0) xml += kTexts[random() % 6];
  return xml + "</" + name + ">";
}

TEST(BodyShape, DrawnBodiesReadAlikeInATreeAndInAStream) {
  const radBodyShape::Element item = ItemShape();
  const radBodyShape::Element collection = CollectionShape();
  // A fixed seed makes a failing round repeat.
  std::mt19937 random(20261216);
  // The default is 300 rounds. The file's header says an environment variable can change it.
  const int rounds = testSupport::PropertyRounds(300);
  int refused = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string xml = DrawElement(random, 0);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + xml);
    // Each body is read three ways: by each name and by a drawn depth from 0 to 2.
    const Locator locators[] = {{"profiles"}, {"profile"}, {"", static_cast<uint32_t>(random() % 3)}};
    for (const Locator& locator : locators) {
      // Only the profile key reads against the item shape. Both the profiles key and the depth key
      // use the collection shape.
      const radBodyShape::Element& shape = locator.name == "profile" ? item : collection;
      const std::string tree = TreeRefusal(xml, shape, locator);
      // The first disagreement ends the test, and the message names the locator used.
      ASSERT_EQ(tree, StreamRefusal(xml, shape, locator)) << locator.name << locator.depth;
      if (!tree.empty()) ++refused;
    }
  }
  // Refusals are counted over three readings per body. With 300 rounds, more than 75 of the 900
  // readings must refuse, so the drawing cannot drift toward all-accepted bodies.
  EXPECT_GT(refused, rounds / 4);
}

// The forms a body of tags alone takes: declarations, layout inside tags,
// either quote, values holding markup characters, names of every character
// class, and names or encodings beyond ASCII. A table of named forms, then
// drawn collections of records, each read alike in a tree and in a stream.
TEST(BodyShape, BodiesOfTagsAloneReadAlikeInATreeAndInAStream) {
  const radBodyShape::Element collection = CollectionShape();
  // Every body here has profiles as its root, so the name key and depth 0 find the same record.
  const Locator byName{"profiles"};
  struct Row {
    const char* name;
    std::string xml;
  } rows[] = {
      {"a declaration", "<?xml version=\"1.0\"?><profiles><profile id='a'/></profiles>"},
      {"a declaration of UTF-8", "<?xml version='1.0' encoding='utf-8'?>\n<profiles><profile id='a' x=''/></profiles>"},
      {"a declaration of Latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><profiles><profile id='a' \xe9=''/></profiles>"},
      {"a name beyond ASCII", "<profiles><profile id='a' caf\xc3\xa9=''/></profiles>"},
      {"an element beyond ASCII", "<profiles><profile id='a'><\xc3\xa9/></profile></profiles>"},
      {"layout inside tags", "<profiles\r\n><profile\tid = \"a\"\n description\n=\n'd' /><profile id='b' y=''\n/></profiles >"},
      {"values holding markup", "<profiles><profile id='a&gt;' description=\"'>/\"/><profile id='\"' z=''/></profiles>"},
      {"names of every class", "<profiles><profile id='a' _x.y-z:1=''/></profiles>"},
      {"an unknown element", "<profiles><profile id='a'/><profile id='b'><checkItems/><x/></profile></profiles>"},
      {"a comment", "<profiles><!-- c --><profile id='a' x=''/></profiles>"},
      {"an instruction", "<profiles><?p i?><profile id='a' x=''/></profiles>"},
      {"a reference in text", "<profiles>&#32;<profile id='a' x=''/></profiles>"},
      {"layout after the root", "<profiles><profile id='a' x=''/></profiles>\n\n"},
      {"an empty collection", "<profiles/>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.xml);
    const std::string tree = TreeRefusal(row.xml, collection, byName);
    // Each form must parse, so the comparison below never compares two parse failures.
    EXPECT_NE("(not parsed)", tree);
    EXPECT_EQ(tree, StreamRefusal(row.xml, collection, byName));
    // Depth 0 must give the same answer as the name key, since the root is the record.
    EXPECT_EQ(tree, StreamRefusal(row.xml, collection, Locator{"", 0}));
  }

  // Every layout string is whitespace that XML allows inside tags.
  static const char* const kLayout[] = {" ", "\n", "\t", "\r\n", "  \n\t"};
  // Attribute slot j draws from the pair at 2j. Slot 0 takes id or description, slot 1 takes x or
  // ids, and slot 2 takes i or descriptions. No name can repeat in one tag.
  static const char* const kAttributes[] = {"id", "description", "x", "ids", "i", "descriptions"};
  // The values hold markup characters and, in the last one, a single quote. No value holds a
  // double quote.
  static const char* const kValues[] = {"", "a", ">", "/>", "a&amp;b", "&lt;x&gt;", "='"};
  static const char* const kElements[] = {"checkItems", "x", "checkItem"};
  std::mt19937 random(20261217);
  const int rounds = testSupport::PropertyRounds(300);
  int refused = 0;
  for (int round = 0; round < rounds; ++round) {
    // Layout that is needed is never empty; it separates an attribute from the name before it.
    // Layout that is not needed is empty half the time.
    const auto layout = [&](bool needed) {
      return random() % 2 == 0 && !needed ? std::string() : std::string(kLayout[random() % 5]);
    };
    // A third of the bodies open with a declaration.
    std::string xml = random() % 3 == 0 ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + layout(false) : "";
    xml += "<profiles" + layout(false) + ">";
    // Up to four records, so an empty collection is also drawn.
    for (unsigned n = random() % 5, i = 0; i < n; ++i) {
      xml += layout(false) + "<profile";
      for (unsigned a = random() % 3, j = 0; j < a; ++j) {
        // Each name once: a name twice is no document.
        const std::string value = kValues[random() % 7];
        // Any value holding a single quote is quoted with double quotes. Double quotes are always
        // possible because no value holds one.
        const char quote = value.find('\'') != std::string::npos || random() % 2 == 0 ? '"' : '\'';
        // The needed layout goes before the name, because an attribute must be separated from what
        // precedes it.
        xml += layout(true) + kAttributes[j * 2 + random() % 2] + layout(false) + "=" + layout(false) + quote +
               value + quote;
      }
      xml += layout(false);
      // Half the records close themselves and get no child.
      if (random() % 2 == 0) {
        xml += "/>";
        continue;
      }
      xml += ">";
      // Only checkItems is known in a profile. x and checkItem are unknown elements that should be
      // refused.
      if (random() % 3 == 0) xml += layout(false) + "<" + kElements[random() % 3] + layout(false) + "/>";
      // Layout may come after the end tag's name, but never between "</" and the name.
      xml += layout(false) + "</profile" + layout(false) + ">";
    }
    // Whitespace after the root element is still a well-formed document.
    xml += "</profiles" + layout(false) + ">" + layout(false);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + xml);
    const std::string tree = TreeRefusal(xml, collection, byName);
    // Every drawn body must parse.
    ASSERT_NE("(not parsed)", tree);
    ASSERT_EQ(tree, StreamRefusal(xml, collection, byName));
    ASSERT_EQ(tree, StreamRefusal(xml, collection, Locator{"", 0}));
    if (!tree.empty()) ++refused;
  }
  // With 300 rounds, more than 75 bodies must be refused.
  EXPECT_GT(refused, rounds / 4);
  // Also, fewer than 263 may be refused (300 minus 37), so accepted bodies stay common too.
  EXPECT_LT(refused, rounds - rounds / 8);
}

}  // namespace
