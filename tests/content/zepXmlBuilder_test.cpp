// The XML text writer: its layout, escaping, UTF-8 handling, the events it
// does not support and writing a DOM through the walk.
#include "content/zepXmlBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "content/zepDomUtility.h"
#include "contentRecorder.h"
#include "zep/zepRuntimeTesting.h"

using contentTest::Wide;

namespace {

// Feeds the events to a builder that writes to a string stream, then returns all the text written.
std::string Write(const std::function<void(zepContentHandler&)>& events) {
  std::ostringstream out;
  zepXmlBuilder builder(out);
  events(builder);
  return out.str();
}

}  // namespace

TEST(zepXmlBuilder, DeclarationAlone) {
  // The declaration ends with a line feed, and EndDocument writes nothing after it.
  EXPECT_EQ("<?xml version=\"1.0\"?>\n", Write([](zepContentHandler& h) {
              h.StartDocument();
              h.EndDocument();
            }));
}

TEST(zepXmlBuilder, Layout) {
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\n"
      "<a x = '1' y = '&lt;'>\n"
      "<b>\n"
      "</b>\n"
      "t&amp;u</a>\n",
      Write([](zepContentHandler& h) {
        h.StartDocument();
        // The namespace URI and the prefixed name are not written; only the local name appears.
        h.StartElement("urn:unused", "a", "p:unused");
        h.Attribute("x", "1");
        h.Attribute("y", "<");
        // EndAttributes closes the start tag with ">" and a line feed. Each attribute before it is
        // written as a space, its name, " = " and its value in single quotes.
        h.EndAttributes();
        h.StartElement(nullptr, "b", nullptr);
        h.EndAttributes();
        h.EndElement(nullptr, "b", nullptr);
        // Characters takes a start index and a count. Text gets no line feed of its own, so the
        // closing tag follows it directly.
        h.Characters("t&u", 0, 3);
        h.EndElement(nullptr, "a", nullptr);
        h.EndDocument();
      }));
}

// Each row writes one attribute value or one piece of text after an "<e".
TEST(zepXmlBuilder, Pieces) {
  // The 16-bit strings exercise the wide overloads. The é is one code unit, the smiley lies above
  // Latin-1, the clef needs a surrogate pair, and lone holds an unpaired high surrogate between a
  // and z.
  weltUnicodeString eAcute = Wide(u"caf\u00E9");
  weltUnicodeString smiley = Wide(u"\u263A!");
  weltUnicodeString gClef = Wide(u"\U0001D11E");
  weltUnicodeString lone = Wide(u"a\xD800z");
  weltUnicodeString x = Wide(u"x");
  struct Case {
    const char* name;
    std::function<void(zepContentHandler&)> event;
    std::string expected;
  };
  const Case cases[] = {
      {"five entities in order", [](zepContentHandler& h) { h.Attribute("x", "a\"b&c'd<e>f"); },
       " x = 'a&quot;b&amp;c&apos;d&lt;e&gt;f'"},
      {"UTF-8 passes unchanged", [](zepContentHandler& h) { h.Attribute("x", "\xC3\xA9"); }, " x = '\xC3\xA9'"},
      {"invalid UTF-8 cuts the value", [](zepContentHandler& h) { h.Attribute("x", "a\xE9" "bc"); }, " x = 'a'"},
      {"overlong form cuts the value", [](zepContentHandler& h) { h.Attribute("x", "a\xC0\xAF"); }, " x = 'a'"},
      {"null value", [](zepContentHandler& h) { h.Attribute("x", nullptr); }, " x = ''"},
      {"null name", [](zepContentHandler& h) { h.Attribute(nullptr, "v"); }, "  = 'v'"},
      {"invalid name is cut", [](zepContentHandler& h) { h.Attribute("n\xFFm", "v"); }, " n = 'v'"},
      {"16-bit text is encoded", [&](zepContentHandler& h) { h.Attribute(x.m_str, eAcute.m_str); },
       " x = 'caf\xC3\xA9'"},
      {"16-bit text above Latin-1", [&](zepContentHandler& h) { h.Attribute(x.m_str, smiley.m_str); },
       " x = '\xE2\x98\xBA!'"},
      {"surrogate pair", [&](zepContentHandler& h) { h.Attribute(x.m_str, gClef.m_str); },
       " x = '\xF0\x9D\x84\x9E'"},
      {"unpaired surrogate ends the text", [&](zepContentHandler& h) { h.Attribute(x.m_str, lone.m_str); },
       " x = 'a'"},
      {"16-bit character data", [&](zepContentHandler& h) { h.Characters(eAcute.m_str, 2, 2); }, "f\xC3\xA9"},
      {"text escaped", [](zepContentHandler& h) { h.Characters("<&>", 0, 3); }, "&lt;&amp;&gt;"},
      {"text up to a NUL", [](zepContentHandler& h) { h.Characters("ab\0cd", 0, 5); }, "ab"},
      {"text of length -1", [](zepContentHandler& h) { h.Characters("abc", 1, -1); }, "bc"},
      {"empty text", [](zepContentHandler& h) { h.Characters("abc", 1, 0); }, ""},
      {"whitespace is not escaped", [](zepContentHandler& h) { h.IgnorableWhitespace(" <&", 0, 3); }, " <&"},
      {"skipped entity", [](zepContentHandler& h) { h.SkippedEntity("e"); }, ""},
  };
  for (const Case& c : cases) {
    // No EndAttributes is sent, so the output ends right after the piece, with the start tag still
    // open.
    EXPECT_EQ("<e" + c.expected, Write([&](zepContentHandler& h) {
                h.StartElement(nullptr, "e", nullptr);
                c.event(h);
              }))
        << c.name;
  }
}

// Unsupported events write nothing, report one exception each and leave the
// writer going.
TEST(zepXmlBuilder, UnsupportedEventsAreReported) {
  // Earlier reports are cleared so that the count below belongs to this test alone.
  zepRuntimeTest_ClearHandledExceptions();
  EXPECT_EQ("<a>\n</a>\n", Write([](zepContentHandler& h) {
              // This comes before any element and writes nothing. No declaration appears either,
              // because StartDocument is never called.
              h.ProcessingInstruction("target", "data");
              h.StartElement(nullptr, "a", nullptr);
              h.StartPrefixMapping("p", "urn:p");
              h.EndPrefixMapping("p");
              h.NotationDecl("n", "p", "s");
              h.UnparsedEntityDecl("n", "p", "s", "t");
              h.EndAttributes();
              h.EndElement(nullptr, "a", nullptr);
            }));
  std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  // Five unsupported calls give five reports: the processing instruction, both prefix mappings,
  // the notation declaration and the unparsed entity declaration.
  ASSERT_EQ(5u, reports.size());
  for (const std::string& report : reports) {
    EXPECT_NE(std::string::npos, report.find("zepUnimplementedException"));
    EXPECT_NE(std::string::npos, report.find("unimplemented method called "));
    EXPECT_NE(std::string::npos, report.find("zepXmlBuilder.h"));
  }
}

// A DOM written through the walk keeps its elements and attributes; text is
// not replayed.
TEST(zepXmlBuilder, WritesADomThroughTheWalk) {
  // The text between b and c is dropped by the walk, so it appears in neither output.
  weltPtr<IDomDocument> document = contentTest::ParseDom("<a x='1' y='&amp;\xC3\xA9'><b/>text<c/></a>");
  weltPtr<IDomElement> root;
  ASSERT_EQ(S_OK, document->get_documentElement(&root));
  const std::string element =
      "<a x = '1' y = '&amp;\xC3\xA9'>\n"
      "<b>\n"
      "</b>\n"
      "<c>\n"
      "</c>\n"
      "</a>\n";

  std::ostringstream elementOnly;
  zepXmlBuilder elementBuilder(elementOnly);
  // Each builder has its own stream. Writing from the root element gives no declaration.
  zepDomUtility::WriteNode(elementBuilder, root);
  EXPECT_EQ(element, elementOnly.str());

  std::ostringstream whole;
  zepXmlBuilder wholeBuilder(whole);
  // Writing from the document adds the declaration, through StartDocument, ahead of the same
  // element text.
  zepDomUtility::WriteNode(wholeBuilder, document);
  EXPECT_EQ("<?xml version=\"1.0\"?>\n" + element, whole.str());
}
