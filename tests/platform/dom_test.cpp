// The runtime's DOM stand-in: parsing, navigation, attributes, building, text
// output, refusals and parsing from several threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/jixhostResourceServer.h"
#include "platform/ownedBstr.h"
#include "welt/weltPtr.h"
#include "zep/dom.h"
#include "zep/zepBstr.h"
#include "zep/zepCoCreate.h"
#include "zep/zepRuntimeTesting.h"
#include "testSupport/scratchFolder.h"

namespace {

using testSupport::Bstr;

weltPtr<IDomFactory> NewFactory() {
  weltPtr<IDomFactory> factory;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_CDomFactory, nullptr, 3, weltUuidOf<IDomFactory>(),
                                   reinterpret_cast<void**>(&factory)));
  return factory;
}

// Parses under the fixed name "doc", which the document then reports as its own node name. The
// byte count is handed over as an int32_t, so the caller chooses the length rather than a
// terminating NUL.
HRESULT Parse(IDomFactory* factory, const std::string& bytes, weltPtr<IDomDocument>& document) {
  Bstr name(u"doc");
  return factory->ParseDocument(name, bytes.data(), static_cast<int32_t>(bytes.size()), &document);
}

// Writes the subtree under the node with jixhostWriteXml. On failure it records a non-fatal
// failure and returns whatever text was produced, so a comparison against it fails as well.
std::string Xml(IDomNode* node) {
  std::string text;
  EXPECT_EQ(S_OK, jixhostWriteXml(node, &text));
  return text;
}

std::u16string NameOf(IDomNode* node) {
  Bstr name;
  EXPECT_EQ(S_OK, node->get_nodeName(&name));
  return name.Text();
}

// The type starts at 0, so a failed call shows up as a mismatch with any DOM_*_NODE constant
// instead of leaving the value uninitialised.
DOMNodeType TypeOf(IDomNode* node) {
  DOMNodeType type = 0;
  EXPECT_EQ(S_OK, node->get_nodeType(&type));
  return type;
}

// Asks the node for its element interface. This only succeeds for element nodes; for a text node
// or the document it records a failure and returns an empty pointer.
weltPtr<IDomElement> AsElement(IDomNode* node) {
  weltPtr<IDomElement> element;
  EXPECT_EQ(S_OK, node->QueryInterface(weltUuidOf<IDomElement>(), reinterpret_cast<void**>(&element)));
  return element;
}

// The document pointer is released when this returns, so the caller's root element is the only
// reference left into the tree. AnElementAloneKeepsItsWholeTreeAlive relies on that. The
// !!document guard avoids calling through a null pointer when the parse was refused.
weltPtr<IDomElement> Root(IDomFactory* factory, const std::string& bytes) {
  weltPtr<IDomDocument> document;
  EXPECT_EQ(S_OK, Parse(factory, bytes, document));
  weltPtr<IDomElement> root;
  if (!!document) {
    EXPECT_EQ(S_OK, document->get_documentElement(&root));
  }
  return root;
}

// Every test gets a fresh factory. Tests may release it part way through, as the lifetime test
// does.
class DomTest : public ::testing::Test {
 protected:
  weltPtr<IDomFactory> factory = NewFactory();
};

TEST_F(DomTest, ParsedDocumentsWriteBackAsTheirElementsAttributesAndText) {
  struct Row {
    const char* input;
    const char* written;
  };
  // Each row pairs an input with the exact text the writer must produce. No declaration is ever
  // written back, and namespace prefixes and xmlns declarations survive as ordinary names and
  // attributes. The row that declares its own encoding comes back in different bytes, because
  // output does not keep the declared input encoding.
  const Row rows[] = {
      {"<a x=\"1\" y=\"2\"><b/>text</a>", "<a x=\"1\" y=\"2\"><b/>text</a>"},
      // Whitespace-only text between tags is dropped; other text keeps its blanks.
      {"<a>\n  <b/>\n\t<c> t </c>\r\n</a>", "<a><b/><c> t </c></a>"},
      {"<a v=\"&amp;&lt;&quot;&apos;\">&gt;&amp;</a>", "<a v=\"&amp;&lt;&quot;&apos;\">&gt;&amp;</a>"},
      // Text and CDATA sections between two tags are one text node.
      {"<a>x<![CDATA[<y>]]>z</a>", "<a>x&lt;y&gt;z</a>"},
      // Comments, processing instructions and the declaration are not kept.
      {"<?xml version=\"1.0\"?><!--c--><a><?pi d?>x<!--c2-->y</a>", "<a>xy</a>"},
      {"<a v=\"\xC3\xA9\">\xE2\x82\xAC\xF0\x9F\x98\x80</a>", "<a v=\"\xC3\xA9\">\xE2\x82\xAC\xF0\x9F\x98\x80</a>"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xE9\"/>", "<a v=\"\xC3\xA9\"/>"},
      // Attribute values arrive normalised; a character reference keeps its character.
      {"<a v=\"x\ny\" w=\"p&#10;q\"/>", "<a v=\"x y\" w=\"p\nq\"/>"},
      {"<!DOCTYPE a [<!ENTITY e \"inner\">]><a>&e;</a>", "<a>inner</a>"},
      {"<p:a xmlns:p=\"urn:x\"/>", "<p:a xmlns:p=\"urn:x\"/>"},
  };
  // Every row is parsed into its own document, so one row's tree can never leak into another row's
  // output.
  for (const Row& row : rows) {
    weltPtr<IDomDocument> document;
    ASSERT_EQ(S_OK, Parse(factory, row.input, document)) << row.input;
    EXPECT_EQ(row.written, Xml(document)) << row.input;
  }
}

TEST_F(DomTest, NodesAreReachedThroughParentsChildrenSiblingsAndTheirDocument) {
  weltPtr<IDomDocument> document;
  // The tree under root is x, then a text node "t", then y. The steps below walk it in that order.
  ASSERT_EQ(S_OK, Parse(factory, "<root a=\"1\"><x/>t<y/></root>", document));
  EXPECT_EQ(u"doc", NameOf(document));
  EXPECT_EQ(DOM_DOCUMENT_NODE, TypeOf(document));

  weltPtr<IDomElement> root;
  ASSERT_EQ(S_OK, document->get_documentElement(&root));
  EXPECT_EQ(u"root", NameOf(root));
  EXPECT_EQ(DOM_ELEMENT_NODE, TypeOf(root));

  weltPtr<IDomNode> node;
  ASSERT_EQ(S_OK, root->get_firstChild(&node));
  EXPECT_EQ(u"x", NameOf(node));
  weltPtr<IDomNode> parent;
  ASSERT_EQ(S_OK, node->get_parentNode(&parent));
  // Both sides are cast to IDomNode* so that identity is compared through the same interface
  // pointer.
  EXPECT_EQ(static_cast<IDomNode*>(root), static_cast<IDomNode*>(parent));

  // get_nextSibling fills a raw pointer. Attach then takes over that reference without another
  // AddRef and releases the node held before, so the walk leaks nothing.
  IDomNode* next = nullptr;
  ASSERT_EQ(S_OK, node->get_nextSibling(&next));
  node.Attach(next);
  EXPECT_EQ(DOM_TEXT_NODE, TypeOf(node));
  EXPECT_EQ(u"#text", NameOf(node));
  Bstr value;
  ASSERT_EQ(S_OK, node->get_nodeValue(&value));
  EXPECT_EQ(u"t", value.Text());

  ASSERT_EQ(S_OK, node->get_nextSibling(&next));
  node.Attach(next);
  EXPECT_EQ(u"y", NameOf(node));
  // Past the last sibling the call answers S_FALSE and still writes null to the out pointer. The
  // same holds for a missing first child below.
  EXPECT_EQ(S_FALSE, node->get_nextSibling(&next));
  EXPECT_EQ(nullptr, next);
  weltPtr<IDomNode> child;
  EXPECT_EQ(S_FALSE, node->get_firstChild(&child));
  EXPECT_TRUE(!child);

  // Elements have no value; the root's parent is the document, which has no
  // owner and no parent of its own.
  Bstr noValue;
  EXPECT_EQ(S_FALSE, root->get_nodeValue(&noValue));
  // The helper shows a null string as "(null)", which keeps an absent value apart from an empty
  // one ("").
  EXPECT_EQ(u"(null)", noValue.Text());
  weltPtr<IDomNode> top;
  ASSERT_EQ(S_OK, root->get_parentNode(&top));
  EXPECT_EQ(DOM_DOCUMENT_NODE, TypeOf(top));
  weltPtr<IDomNode> above;
  // The document is the top of the chain. It has no parent, no owner document and no attribute
  // map, and each of these answers S_FALSE with a null result.
  EXPECT_EQ(S_FALSE, top->get_parentNode(&above));
  weltPtr<IDomDocument> owner;
  ASSERT_EQ(S_OK, node->get_ownerDocument(&owner));
  EXPECT_EQ(static_cast<IDomDocument*>(document), static_cast<IDomDocument*>(owner));
  weltPtr<IDomDocument> noOwner;
  EXPECT_EQ(S_FALSE, document->get_ownerDocument(&noOwner));
  EXPECT_TRUE(!noOwner);
  weltPtr<IDomNamedNodeMap> noAttributes;
  EXPECT_EQ(S_FALSE, document->get_attributes(&noAttributes));
  EXPECT_TRUE(!noAttributes);
}

TEST_F(DomTest, AnAbsentAttributeIsNullAndAnEmptyOneIsEmpty) {
  weltPtr<IDomElement> root = Root(factory, "<a x=\"1\" empty=\"\"/>");
  ASSERT_FALSE(!root);
  struct Row {
    std::u16string name;
    HRESULT result;
    std::u16string value;
  };
  // Lookup is exact and case-sensitive, and an empty name never matches. A missing attribute gives
  // S_FALSE and a null value, while a present but empty one gives S_OK and "".
  const Row rows[] = {
      {u"x", S_OK, u"1"},
      {u"empty", S_OK, u""},
      {u"missing", S_FALSE, u"(null)"},
      {u"X", S_FALSE, u"(null)"},  // names are compared with case
      {u"", S_FALSE, u"(null)"},
  };
  for (const Row& row : rows) {
    Bstr name(row.name);
    Bstr value;
    EXPECT_EQ(row.result, root->getAttribute(name, &value)) << std::string(row.name.begin(), row.name.end());
    EXPECT_EQ(row.value, value.Text());
  }
  Bstr value;
  // A null name is treated like an absent attribute (S_FALSE). A null out pointer is a caller
  // error (E_POINTER).
  EXPECT_EQ(S_FALSE, root->getAttribute(nullptr, &value));
  EXPECT_EQ(E_POINTER, root->getAttribute(Bstr(u"x"), nullptr));
}

TEST_F(DomTest, AttributesKeepTheOrderInWhichTheyWereFirstSet) {
  weltPtr<IDomDocument> document;
  ASSERT_EQ(S_OK, factory->CreateDocument(Bstr(u"built"), &document));
  weltPtr<IDomElement> element;
  ASSERT_EQ(S_OK, document->createElement(Bstr(u"e"), &element));
  weltPtr<IDomNamedNodeMap> map;
  // The map is taken before any attribute exists. The checks below show it is a live view of the
  // element, not a snapshot.
  ASSERT_EQ(S_OK, element->get_attributes(&map));

  ASSERT_EQ(S_OK, element->setAttribute(Bstr(u"z"), Bstr(u"1")));
  ASSERT_EQ(S_OK, element->setAttribute(Bstr(u"a"), Bstr(u"2")));
  ASSERT_EQ(S_OK, element->setAttribute(Bstr(u"m"), Bstr(u"3")));
  // Setting "a" again changes its value but keeps its second position. That is why the expected
  // order is z, a, m, n, not z, m, a, n.
  ASSERT_EQ(S_OK, element->setAttribute(Bstr(u"a"), Bstr(u"4")));  // replaces in place
  ASSERT_EQ(S_OK, element->setAttribute(Bstr(u"n"), nullptr));     // null value is ""
  // Both refusals add nothing, so four attributes remain: z, a, m and n.
  EXPECT_EQ(E_INVALIDARG, element->setAttribute(Bstr(u""), Bstr(u"x")));
  EXPECT_EQ(E_INVALIDARG, element->setAttribute(nullptr, Bstr(u"x")));

  // The map taken before the changes shows them.
  int32_t length = 0;
  ASSERT_EQ(S_OK, map->get_length(&length));
  ASSERT_EQ(4, length);
  const std::u16string expected[][2] = {{u"z", u"1"}, {u"a", u"4"}, {u"m", u"3"}, {u"n", u""}};
  for (int32_t i = 0; i < length; ++i) {
    weltPtr<IDomNode> attribute;
    ASSERT_EQ(S_OK, map->item(i, &attribute));
    EXPECT_EQ(DOM_ATTRIBUTE_NODE, TypeOf(attribute));
    EXPECT_EQ(expected[i][0], NameOf(attribute));
    Bstr value;
    ASSERT_EQ(S_OK, attribute->get_nodeValue(&value));
    EXPECT_EQ(expected[i][1], value.Text());
  }
  // Indexes -1 and 4 (equal to the length) both fall outside 0..3. They answer S_FALSE with a null
  // node rather than an error code.
  for (int32_t outside : {-1, 4}) {
    weltPtr<IDomNode> none;
    EXPECT_EQ(S_FALSE, map->item(outside, &none)) << outside;
    EXPECT_TRUE(!none);
  }
  EXPECT_EQ("<e z=\"1\" a=\"4\" m=\"3\" n=\"\"/>", Xml(element));
}

TEST_F(DomTest, MalformedInputIsRefusedWithANegativeResultAndNoDocument) {
  // The rows cover empty or blank input, unclosed and mismatched tags, two roots, bare text, a
  // duplicate attribute, an undefined entity, bad byte sequences, an embedded NUL and trailing
  // text. The NUL row is built with an explicit length of 8, because the literal alone would stop
  // at the NUL.
  const std::string rows[] = {
      "",
      "   \n",
      "<a>",
      "<a></b>",
      "<a/><b/>",
      "text",
      "<a x='1' x='2'/>",
      "<a>&undefined;</a>",
      "<a>\xFF</a>",
      "<a>\xC3</a>",
      std::string("<a>\0</a>", 8),
      "<a/>trailing",
  };
  for (const std::string& row : rows) {
    weltPtr<IDomDocument> document;
    EXPECT_EQ(DOM_E_MALFORMED, Parse(factory, row, document)) << row;
    EXPECT_TRUE(!document) << row;
  }
  weltPtr<IDomDocument> document;
  // A negative length is an invalid argument. Null bytes or a null out pointer count as pointer
  // errors.
  EXPECT_EQ(E_INVALIDARG, factory->ParseDocument(Bstr(u"doc"), "<a/>", -1, &document));
  EXPECT_EQ(E_POINTER, factory->ParseDocument(Bstr(u"doc"), nullptr, 4, &document));
  EXPECT_EQ(E_POINTER, factory->ParseDocument(Bstr(u"doc"), "<a/>", 4, nullptr));
}

TEST_F(DomTest, ARefusedDocumentLeavesTheParsersReasonWithItsPlace) {
  struct Row {
    const char* text;
    const char* reason;
  } rows[] = {
      {"<a>", "no element found at line 1, column 4"},
      {"<versionInfo>\n</version>\n", "mismatched tag at line 2, column 3"},
      {"<a x='1' x='2'/>", "duplicate attribute at line 1, column 10"},
      {"<a>&undefined;</a>", "undefined entity at line 1, column 4"},
  };
  for (const Row& row : rows) {
    zepRuntimeTest_ClearParseErrors();
    weltPtr<IDomDocument> document;
    EXPECT_EQ(DOM_E_MALFORMED, Parse(factory, row.text, document)) << row.text;
    EXPECT_EQ(std::vector<std::string>{row.reason}, zepRuntimeTest_ParseErrors()) << row.text;
  }
  // A document that parses leaves nothing; a clear forgets.
  zepRuntimeTest_ClearParseErrors();
  weltPtr<IDomDocument> document;
  EXPECT_EQ(S_OK, Parse(factory, "<a/>", document));
  EXPECT_TRUE(zepRuntimeTest_ParseErrors().empty());
}

TEST_F(DomTest, ExternalEntitiesAndDtdsAreNeverLoaded) {
  // The scratch file's content is a marker plus an entity declaration. If any row loaded the file,
  // either its text or the entity "leaked" it defines would reach the output.
  const testSupport::ScratchFile scratch("radkym-dom-xxe");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string path = scratch.Path();
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, file);
  std::fputs("SECRET-MARKER<!ENTITY leaked \"SECRET-MARKER\">", file);
  std::fclose(file);
  const std::string url = "file://" + path;

  // Rows: a general external entity by file URL, the same entity by plain path, an external
  // parameter entity that would declare "leaked", and an external DTD subset that would do the
  // same.
  const std::string rows[] = {
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + url + "\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + path + "\">]><a>x&e;y</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><a>&leaked;</a>",
      "<!DOCTYPE a SYSTEM \"" + url + "\"><a>&leaked;</a>",
  };
  for (const std::string& row : rows) {
    weltPtr<IDomDocument> document;
    HRESULT hr = Parse(factory, row, document);
    // A row may either be refused or parse. Either way is accepted, provided nothing of the file's
    // content appears in the output.
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(std::string::npos, Xml(document).find("SECRET")) << row;
    }
  }
  weltPtr<IDomDocument> document;
  // The plain-path row must parse, with the external reference expanding to nothing, so only the
  // surrounding "x" and "y" remain.
  ASSERT_EQ(S_OK, Parse(factory, rows[1], document));
  EXPECT_EQ("<a>xy</a>", Xml(document));
}

TEST_F(DomTest, EntityAmplificationIsRefused) {
  // e0 is 10 characters, and each of e1..e9 holds ten references to the level below. So e1 expands
  // to 100 characters and e9 to 10^10. The document must be refused rather than expanded.
  std::string bomb = "<!DOCTYPE a [<!ENTITY e0 \"0123456789\">";
  for (int i = 1; i <= 9; ++i)
    bomb += "<!ENTITY e" + std::to_string(i) + " \"" +
            [&] {
              std::string refs;
              for (int j = 0; j < 10; ++j) refs += "&e" + std::to_string(i - 1) + ";";
              return refs;
            }() +
            "\">";
  bomb += "]><a>&e9;</a>";
  weltPtr<IDomDocument> document;
  EXPECT_EQ(DOM_E_MALFORMED, Parse(factory, bomb, document));
}

TEST_F(DomTest, AppendChildMovesNodesAndRefusesWhatCannotGoThere) {
  weltPtr<IDomDocument> document;
  ASSERT_EQ(S_OK, factory->CreateDocument(Bstr(u"built"), &document));
  weltPtr<IDomElement> a, b, c;
  ASSERT_EQ(S_OK, document->createElement(Bstr(u"a"), &a));
  ASSERT_EQ(S_OK, document->createElement(Bstr(u"b"), &b));
  ASSERT_EQ(S_OK, document->createElement(Bstr(u"c"), &c));
  weltPtr<IDomNode> text;
  ASSERT_EQ(S_OK, document->createTextNode(Bstr(u"t<"), &text));

  weltPtr<IDomElement> none;
  // A freshly created document has no root element yet, so this answers S_FALSE.
  EXPECT_EQ(S_FALSE, document->get_documentElement(&none));
  weltPtr<IDomNode> appended;
  // The out parameter returns the node that was appended, and it is the same object as the
  // argument. Later calls pass nullptr, showing the out parameter is optional.
  ASSERT_EQ(S_OK, document->appendChild(a, &appended));
  EXPECT_EQ(static_cast<IDomNode*>(a), static_cast<IDomNode*>(appended));
  ASSERT_EQ(S_OK, a->appendChild(b, nullptr));
  ASSERT_EQ(S_OK, a->appendChild(c, nullptr));
  ASSERT_EQ(S_OK, b->appendChild(text, nullptr));
  EXPECT_EQ("<a><b>t&lt;</b><c/></a>", Xml(document));

  // Appending a node that has a parent moves it.
  ASSERT_EQ(S_OK, c->appendChild(text, nullptr));
  ASSERT_EQ(S_OK, c->appendChild(b, nullptr));
  EXPECT_EQ("<a><c>t&lt;<b/></c></a>", Xml(document));

  weltPtr<IDomDocument> other;
  // A document created without a name answers "#document" as its node name.
  ASSERT_EQ(S_OK, factory->CreateDocument(nullptr, &other));
  EXPECT_EQ(u"#document", NameOf(other));
  weltPtr<IDomElement> stranger, second;
  ASSERT_EQ(S_OK, other->createElement(Bstr(u"s"), &stranger));
  ASSERT_EQ(S_OK, document->createElement(Bstr(u"second"), &second));
  weltPtr<IDomNamedNodeMap> map;
  // The attribute is taken from the live map after "k" is set. It is used below as a node that
  // cannot be appended.
  ASSERT_EQ(S_OK, a->get_attributes(&map));
  weltPtr<IDomNode> attribute;
  ASSERT_EQ(S_OK, a->setAttribute(Bstr(u"k"), Bstr(u"v")));
  ASSERT_EQ(S_OK, map->item(0, &attribute));
  struct Row {
    const char* what;
    IDomNode* parent;
    IDomNode* child;
    HRESULT result;
  };
  // Each row names the refusal it expects: hierarchy errors for cycles, a second root, text under
  // the document or anything under text or as an attribute, and wrong-document errors for nodes of
  // another document or a document itself.
  const Row rows[] = {
      {"an ancestor under its descendant", b, a, DOM_E_HIERARCHY},
      {"a node under itself", a, a, DOM_E_HIERARCHY},
      {"a node of another document", a, stranger, DOM_E_WRONG_DOCUMENT},
      {"a second root element", document, second, DOM_E_HIERARCHY},
      {"text under the document", document, text, DOM_E_HIERARCHY},
      {"a child under text", text, second, DOM_E_HIERARCHY},
      {"an attribute", second, attribute, DOM_E_HIERARCHY},
      {"a document", second, other, DOM_E_WRONG_DOCUMENT},
      {"nothing", a, nullptr, E_INVALIDARG},
  };
  // Every refusal must leave the out pointer null. The write afterwards checks that the tree is
  // exactly as before, apart from the attribute k.
  for (const Row& row : rows) {
    weltPtr<IDomNode> out;
    EXPECT_EQ(row.result, row.parent->appendChild(row.child, &out)) << row.what;
    EXPECT_TRUE(!out) << row.what;
  }
  EXPECT_EQ("<a k=\"v\"><c>t&lt;<b/></c></a>", Xml(document));
  EXPECT_EQ(E_INVALIDARG, document->createElement(Bstr(u""), &none));
}

TEST_F(DomTest, InterfacesAnswerByNodeKind) {
  weltPtr<IDomDocument> document;
  ASSERT_EQ(S_OK, Parse(factory, "<a>t</a>", document));
  weltPtr<IDomElement> root;
  ASSERT_EQ(S_OK, document->get_documentElement(&root));
  weltPtr<IDomNode> text;
  ASSERT_EQ(S_OK, root->get_firstChild(&text));

  // The out slot starts non-null (it points at itself), so the check below shows that a failed
  // QueryInterface actively clears it.
  void* out = &out;
  EXPECT_EQ(E_NOINTERFACE, text->QueryInterface(weltUuidOf<IDomElement>(), &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_NOINTERFACE, document->QueryInterface(weltUuidOf<IDomElement>(), &out));
  weltPtr<IDomNode> asNode;
  ASSERT_EQ(S_OK, document->QueryInterface(weltUuidOf<IDomNode>(), reinterpret_cast<void**>(&asNode)));
  weltPtr<IDomDocument> asDocument;
  ASSERT_EQ(S_OK, asNode->QueryInterface(weltUuidOf<IDomDocument>(), reinterpret_cast<void**>(&asDocument)));
  EXPECT_EQ(static_cast<IDomDocument*>(document), static_cast<IDomDocument*>(asDocument));
  weltPtr<IDomElement> again = AsElement(static_cast<IDomNode*>(root));
  EXPECT_EQ(static_cast<IDomElement*>(root), static_cast<IDomElement*>(again));

  weltPtr<IDomElement> notAFactory;
  // The factory class refuses an element interface at creation, and the out pointer stays empty.
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_CDomFactory, nullptr, 3, weltUuidOf<IDomElement>(),
                                            reinterpret_cast<void**>(&notAFactory)));
  EXPECT_TRUE(!notAFactory);
}

TEST_F(DomTest, AnElementAloneKeepsItsWholeTreeAlive) {
  weltPtr<IDomElement> root = Root(factory, "<a><b c=\"1\"/></a>");
  ASSERT_FALSE(!root);
  factory.Release();  // the document's only other reference went with Root()
  weltPtr<IDomNode> child;
  ASSERT_EQ(S_OK, root->get_firstChild(&child));
  weltPtr<IDomNamedNodeMap> map;
  ASSERT_EQ(S_OK, child->get_attributes(&map));
  child.Release();
  // Child and root are both released here, and the document went with Root(). The attribute map is
  // now the only reference into the tree.
  root.Release();
  // The map alone now holds the document.
  weltPtr<IDomNode> attribute;
  ASSERT_EQ(S_OK, map->item(0, &attribute));
  weltPtr<IDomDocument> owner;
  ASSERT_EQ(S_OK, attribute->get_ownerDocument(&owner));
  // The attribute still reaches its owner document, and the whole tree writes back intact.
  EXPECT_EQ("<a><b c=\"1\"/></a>", Xml(owner));
}

TEST_F(DomTest, DeepTreesAreParsedWrittenAndFreed) {
  // 50000 nested elements are parsed, written back and then freed when the document pointer goes
  // out of scope. Each of these steps must cope with this depth.
  const int depth = 50000;
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<d>";
  xml += "x";
  for (int i = 0; i < depth; ++i) xml += "</d>";
  weltPtr<IDomDocument> document;
  ASSERT_EQ(S_OK, Parse(factory, xml, document));
  EXPECT_EQ(xml, Xml(document));
}

TEST_F(DomTest, OneFactoryParsesOnSeveralThreadsAtOnce) {
  const int threads = 8;
  const int rounds = 100;
  std::vector<std::thread> workers;
  // Each thread only counts into its own slot and makes no gtest assertions. The main thread
  // reports the counts after join.
  std::vector<int> failures(threads, 0);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        // The text differs for every thread and round, so a result crossed with another thread's
        // parse would not match its own input.
        std::string xml = "<r t=\"" + std::to_string(t) + "\"><i n=\"" + std::to_string(i) + "\">v</i></r>";
        weltPtr<IDomDocument> document;
        std::string text;
        Bstr name(u"doc");
        // All threads share the fixture's single factory. Each parses and writes its own document,
        // and any non-S_OK result or differing output counts as a failure.
        if (factory->ParseDocument(name, xml.data(), static_cast<int32_t>(xml.size()), &document) != S_OK ||
            jixhostWriteXml(document, &text) != S_OK || text != xml)
          ++failures[t];
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
}

TEST_F(DomTest, ParsedAttributesAnswerAsBuiltOnesAndChangeInPlace) {
  weltPtr<IDomElement> root = Root(factory, "<a z=\"1\" \xc3\xa9t\xc3\xa9=\"\xe2\x82\xac\" m=\"&amp;&lt;\" e=\"\"/>");
  ASSERT_FALSE(!root);
  const std::u16string rows[][2] = {{u"z", u"1"}, {u"\u00e9t\u00e9", u"\u20ac"}, {u"m", u"&<"}, {u"e", u""}};
  for (const auto& row : rows) {
    Bstr value;
    EXPECT_EQ(S_OK, root->getAttribute(Bstr(row[0]), &value));
    EXPECT_EQ(row[1], value.Text());
  }
  Bstr none;
  // A name that is only the start of an existing attribute name does not match it.
  EXPECT_EQ(S_FALSE, root->getAttribute(Bstr(u"\u00e9"), &none));
  // Reading on several threads while the attribute nodes are made.
  std::vector<std::thread> readers;
  std::vector<int> failures(4, 0);
  // All four threads read "m", and the even ones also fetch the map and its length. These calls
  // run concurrently, while the attribute nodes are still being made.
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        weltPtr<IDomNamedNodeMap> map;
        Bstr value;
        int32_t length = 0;
        if (root->getAttribute(Bstr(u"m"), &value) != S_OK || value.Text() != u"&<") ++failures[t];
        if (t % 2 == 0 && (root->get_attributes(&map) != S_OK || map->get_length(&length) != S_OK || length != 4))
          ++failures[t];
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;

  // Changing "m" after the readers keeps it in third place, and "last" is appended at the end.
  ASSERT_EQ(S_OK, root->setAttribute(Bstr(u"m"), Bstr(u"new")));
  // A lone surrogate code unit is stored and read back unchanged. The writer, though, puts other
  // bytes in its place in the output below.
  ASSERT_EQ(S_OK, root->setAttribute(Bstr(u"last"), Bstr(u"\xd800")));
  Bstr value;
  EXPECT_EQ(S_OK, root->getAttribute(Bstr(u"last"), &value));
  EXPECT_EQ(u"\xd800", value.Text());
  EXPECT_EQ("<a z=\"1\" \xc3\xa9t\xc3\xa9=\"\xe2\x82\xac\" m=\"new\" e=\"\" last=\"\xef\xbf\xbd\"/>", Xml(root));
}

TEST_F(DomTest, LongDocumentsAndValuesReadBackWhole) {
  // Texts longer than the parser is handed at a time, with names and
  // characters of several bytes wherever a piece may end; values larger
  // than the blocks a document keeps its nodes in.
  std::string many = "<r>";
  for (int i = 0; i < 4000; ++i) {
    many += "<\xc3\xa9l\xc3\xa9ment n=\"" + std::to_string(i) + "\" v=\"\xe2\x82\xac" + std::to_string(i) +
            "\" e=\"\">t\xf0\x9d\x84\x9e" + std::to_string(i) + "</\xc3\xa9l\xc3\xa9ment>";
  }
  many += "</r>";
  std::string attributes = "<a";
  // Values are i*7, so a3 holds "21" and a299 holds "2093".
  for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "=\"" + std::to_string(i * 7) + "\"";
  attributes += "/>";
  const std::string rows[] = {
      many,
      attributes,
      "<a v=\"" + std::string(200000, 'x') + "\"/>",
      "<a v=\"" + std::string(100000, 'x') + "\">" + std::string(150000, 'y') + "</a>",
      "<a v=\"\xc3\xa9" + std::string(65534, 'x') + "\xc3\xa9\"/>",
  };
  for (const std::string& row : rows) {
    SCOPED_TRACE(row.substr(0, 60));
    weltPtr<IDomDocument> document;
    ASSERT_EQ(S_OK, Parse(factory, row, document));
    EXPECT_EQ(row, Xml(document));
  }

  weltPtr<IDomElement> root = Root(factory, attributes);
  ASSERT_FALSE(!root);
  for (int i = 0; i < 300; ++i) {
    Bstr value;
    const std::string name = "a" + std::to_string(i);
    EXPECT_EQ(S_OK, root->getAttribute(Bstr(std::u16string(name.begin(), name.end())), &value)) << name;
    const std::string number = std::to_string(i * 7);
    EXPECT_EQ(std::u16string(number.begin(), number.end()), value.Text()) << name;
  }
  // Elements of one name keep attributes of their own.
  weltPtr<IDomElement> first = Root(factory, many);
  ASSERT_FALSE(!first);
  weltPtr<IDomNode> child;
  ASSERT_EQ(S_OK, first->get_firstChild(&child));
  weltPtr<IDomElement> element = AsElement(child);
  ASSERT_EQ(S_OK, element->setAttribute(Bstr(u"n"), Bstr(u"changed")));
  weltPtr<IDomNode> second;
  ASSERT_EQ(S_OK, child->get_nextSibling(&second));
  Bstr value;
  EXPECT_EQ(S_OK, AsElement(second)->getAttribute(Bstr(u"n"), &value));
  EXPECT_EQ(u"1", value.Text());
  EXPECT_EQ(u"\u00e9l\u00e9ment", NameOf(second));
  EXPECT_EQ(u"\u00e9l\u00e9ment", NameOf(child));

  // A fault far into a long text is still refused, and told at its place.
  std::string plain = "<r>";
  while (plain.size() < 300000) plain += "<i n=\"k\"/>";
  plain += "</r>";
  zepRuntimeTest_ClearParseErrors();
  weltPtr<IDomDocument> refused;
  EXPECT_EQ(DOM_E_MALFORMED, Parse(factory, plain + "<x/>", refused));
  EXPECT_TRUE(!refused);
  EXPECT_EQ(std::vector<std::string>{"junk after document element at line 1, column " +
                                     std::to_string(plain.size() + 1)},
            zepRuntimeTest_ParseErrors());
}

TEST_F(DomTest, OneTreeIsReadOnSeveralThreadsAtOnce) {
  std::string xml = "<r>";
  for (int i = 0; i < 200; ++i) xml += "<i n=\"" + std::to_string(i) + "\" m=\"x\">v</i>";
  xml += "</r>";
  weltPtr<IDomElement> root = Root(factory, xml);
  ASSERT_FALSE(!root);
  const int threads = 8;
  std::vector<std::thread> workers;
  std::vector<int> failures(threads, 0);
  // Every thread walks all 200 children. It checks that each has two attributes and that the first
  // holds the child's own index, then writes the whole tree back.
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      weltPtr<IDomNode> node;
      root->get_firstChild(&node);
      for (int i = 0; !!node; ++i) {
        std::string n = std::to_string(i);
        weltPtr<IDomNamedNodeMap> map;
        weltPtr<IDomNode> attribute;
        Bstr value;
        int32_t length = 0;
        if (node->get_attributes(&map) != S_OK || map->get_length(&length) != S_OK || length != 2 ||
            map->item(0, &attribute) != S_OK || attribute->get_nodeValue(&value) != S_OK ||
            value.Text() != std::u16string(n.begin(), n.end()))
          ++failures[t];
        IDomNode* next = nullptr;
        // At the last child this leaves next null, and attaching it ends the loop.
        node->get_nextSibling(&next);
        node.Attach(next);
      }
      std::string text;
      if (jixhostWriteXml(root, &text) != S_OK || text != xml) ++failures[t];
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
}

}  // namespace
