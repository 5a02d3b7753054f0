// The DOM helpers: attribute readers, the element wrapper, the node
// accessors and their failures, factory creation and the DOM walk.
#include "content/zepDomUtility.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "content/zepContentHandler.h"
#include "contentRecorder.h"
#include "testSupport/traceCapture.h"
#include "zep/zepException.h"

using contentTest::BstrRecorder;
using contentTest::ParseDom;
using contentTest::Wide;

namespace {

// An element of a fresh document carrying one attribute "v" of the value
// (set directly, so tabs and line feeds survive).
weltPtr<IDomElement> ElementWithValue(const std::u16string& value) {
  // A new factory and document for each call keep the cases apart. The checks only record a failed
  // step and do not stop it, so the function returns whatever element it got.
  weltPtr<IDomFactory> factory = contentTest::NewDomFactory();
  weltUnicodeString name = Wide(u"doc");
  weltPtr<IDomDocument> document;
  EXPECT_EQ(S_OK, factory->CreateDocument(name.m_str, &document));
  weltUnicodeString tag = Wide(u"e");
  weltPtr<IDomElement> element;
  EXPECT_EQ(S_OK, document->createElement(tag.m_str, &element));
  weltUnicodeString attribute = Wide(u"v");
  weltUnicodeString text = Wide(value);
  EXPECT_EQ(S_OK, element->setAttribute(attribute.m_str, text.m_str));
  return element;
}

// A shorthand for the document's top element, used by the tests that parse a body and then start
// from its root.
weltPtr<IDomElement> RootOf(const weltPtr<IDomDocument>& document) {
  weltPtr<IDomElement> root;
  EXPECT_EQ(S_OK, document->get_documentElement(&root));
  return root;
}

}  // namespace

// A value is read whole or refused: read by its start, "yesterday" would be
// true and "12abc" 12.
TEST(zepDataElement, BooleanAttribute) {
  // whole says whether GetBooleanAttribute must accept the value; expected matters only when it
  // does.
  struct Case {
    std::u16string value;
    bool whole;
    bool expected;
  };
  // Numbers count as booleans by being zero or not, so "42", "-3" and even "4294967296" (one past
  // the 32-bit range) read as true and "0" as false. Leading spaces are allowed, but trailing
  // characters, as in "1x", make the value refused.
  const Case cases[] = {
      {u"true", true, true},      {u"TrUe", true, true},      {u"yes", true, true},        {u"ON", true, true},
      {u"false", true, false},    {u"No", true, false},       {u"oFF", true, false},       {u"1", true, true},
      {u"42", true, true},        {u"-3", true, true},        {u"0", true, false},         {u" true", true, true},
      {u" 7", true, true},        {u"4294967296", true, true}, {u"", false, false},        {u"maybe", false, false},
      {u"yesterday", false, false}, {u"online", false, false}, {u"nothing", false, false}, {u"none", false, false},
      {u"t", false, false},       {u"1x", false, false},
  };
  weltUnicodeString name = Wide(u"v");
  for (const Case& c : cases) {
    zepDataElement element(ElementWithValue(c.value));
    const std::string shown = contentTest::Show(Wide(c.value).m_str);
    // Each value is read over both starting values. A refusal is then shown to leave the variable
    // untouched whichever value it held, and an accepted value to overwrite either.
    for (bool initial : {true, false}) {
      bool value = initial;
      if (c.whole) {
        // A true return means the attribute exists and its value was written into value.
        EXPECT_TRUE(element.GetBooleanAttribute(name.m_str, value)) << shown;
        EXPECT_EQ(c.expected, value) << shown;
      } else {
        try {
          element.GetBooleanAttribute(name.m_str, value);
          // Reaching this line means a value that should be refused was taken.
          ADD_FAILURE() << "taken: " << shown;
        } catch (zepRangeException& e) {
          // The message quotes the attribute name and the value as Show renders it.
          EXPECT_EQ("The boolean attribute 'v' cannot be read: '" + shown + "' is not true or false",
                    std::string(e.GetMessage()));
        }
        EXPECT_EQ(initial, value) << shown;
      }
    }
  }
}

TEST(zepDataElement, UnsignedAttribute) {
  struct Case {
    std::u16string value;
    bool whole;
    uint32_t expected;
  };
  // Unlike the boolean reader, this one takes leading whitespace of any kind and a plus sign, but
  // refuses a minus sign. It also refuses 4294967296, one past the largest 32-bit value, rather
  // than wrapping it to 0.
  const Case cases[] = {
      {u"17", true, 17},         {u" \t\n\r17", true, 17}, {u"4294967295", true, 4294967295u}, {u"007", true, 7},
      {u"+5", true, 5},          {u"4294967296", false, 0}, {u"12abc", false, 0},    {u"-5", false, 0},
      {u"", false, 0},           {u"   ", false, 0},        {u"1 2", false, 0},
  };
  weltUnicodeString name = Wide(u"v");
  for (const Case& c : cases) {
    zepDataElement element(ElementWithValue(c.value));
    const std::string shown = contentTest::Show(Wide(c.value).m_str);
    // 99 is a marker: a refused value must leave it in place.
    uint32_t value = 99;
    if (c.whole) {
      EXPECT_TRUE(element.GetUnsignedAttribute(name.m_str, value)) << shown;
      EXPECT_EQ(c.expected, value) << shown;
    } else {
      // EXPECT_THROW checks only the exception type, not the message.
      EXPECT_THROW(element.GetUnsignedAttribute(name.m_str, value), zepRangeException) << shown;
      EXPECT_EQ(99u, value) << shown;
    }
  }
}

// A missing attribute leaves the caller's value as it was; a present one
// replaces it, an empty value included.
TEST(zepDataElement, MissingAndPresentAttributes) {
  // Attribute v exists with an empty value, and w does not exist at all.
  zepDataElement element(ElementWithValue(u""));
  weltUnicodeString missing = Wide(u"w");
  weltUnicodeString present = Wide(u"v");

  weltUnicodeString text = Wide(u"kept");
  // Each reader answers false for a missing attribute instead of throwing.
  EXPECT_FALSE(element.GetAttribute(missing.m_str, text));
  EXPECT_EQ("kept", contentTest::Show(text.m_str));
  bool flag = true;
  EXPECT_FALSE(element.GetBooleanAttribute(missing.m_str, flag));
  EXPECT_TRUE(flag);
  uint32_t number = 5;
  EXPECT_FALSE(element.GetUnsignedAttribute(missing.m_str, number));
  EXPECT_EQ(5u, number);

  // Reusing text after "kept" shows that the present, empty value replaces it.
  EXPECT_TRUE(element.GetAttribute(present.m_str, text));
  // An empty value comes back as a non-null string of length zero, which differs from a null
  // string.
  ASSERT_NE(nullptr, text.m_str);
  EXPECT_EQ(0u, text.Length());
}

TEST(zepDataElement, AttributeFailures) {
  // The element's value plays no part; these members only build and throw the messages checked
  // below.
  zepDataElement element(ElementWithValue(u"x"));
  weltUnicodeString uri = Wide(u"uri");
  try {
    // The second argument is the attribute's kind as it appears in the message.
    element.ThrowMissingAttribute(uri.m_str, "string");
  } catch (zepTargetDoesNotExistException& e) {
    EXPECT_STREQ("Could not find required string attribute 'uri' in an XML node.", e.GetMessage());
    // These failures carry E_FAIL, not a result from the DOM.
    EXPECT_EQ(E_FAIL, e.GetResult());
  }
  try {
    element.ThrowUnreadableAttribute(uri.m_str, "unsigned long integer", "not a number");
  } catch (zepRangeException& e) {
    EXPECT_STREQ("The unsigned long integer attribute 'uri' cannot be read: not a number", e.GetMessage());
    EXPECT_EQ(E_FAIL, e.GetResult());
  }
}

TEST(zepDataElement, WrapsOnlyElements) {
  try {
    // A null node is refused with a not-exist exception, a different type from the interface
    // failure below.
    zepDataElement element(nullptr);
    FAIL();
  } catch (zepTargetDoesNotExistException& e) {
    EXPECT_STREQ("zepDataElement requires a non-NULL DOM node", e.GetMessage());
  }

  weltPtr<IDomDocument> document = ParseDom("<a>text</a>");
  weltPtr<IDomNode> text;
  // The only child of <a> is its text node, a node that is not an element.
  zepDomUtility::GetFirstChild(RootOf(document), text);
  ASSERT_TRUE(text != nullptr);
  try {
    zepDataElement element(text);
    FAIL();
  } catch (zepRunTimeException& e) {
    EXPECT_STREQ("object used to construct DOM utility object does not support the required interface",
                 e.GetMessage());
    // The text node does not answer the element interface, and its E_NOINTERFACE result is kept in
    // the exception.
    EXPECT_EQ(E_NOINTERFACE, e.GetResult());
  }
}

TEST(zepDomUtility, Navigation) {
  // The root has one attribute and three children: an element, a text node and another element.
  // The walk below therefore meets both node kinds.
  weltPtr<IDomDocument> document = ParseDom("<a k='v'><b/>t<c/></a>");
  weltPtr<IDomElement> root = RootOf(document);

  std::vector<std::string> seen;
  weltPtr<IDomNode> child;
  zepDomUtility::GetFirstChild(root, child);
  while (child) {
    // The name is reset to "stale" on each pass to show that GetNodeName overwrites it.
    weltUnicodeString name = Wide(u"stale");
    zepDomUtility::GetNodeName(child, name);
    // The numbers are DOM node types: 1 for elements and 3 for text.
    seen.push_back(contentTest::Show(name.m_str) + "/" + std::to_string(zepDomUtility::GetNodeType(child)));
    // Passing child as both input and output advances in place. After c there is no sibling, so
    // child becomes null and the loop ends.
    zepDomUtility::GetNextSibling(child, child);
  }
  EXPECT_EQ((std::vector<std::string>{"b/1", "#text/3", "c/1"}), seen);

  weltPtr<IDomNode> parent;
  // The parent of the root element is the document node itself.
  zepDomUtility::GetParentNode(root, parent);
  EXPECT_EQ(static_cast<IDomNode*>(document), static_cast<IDomNode*>(parent));

  weltPtr<IDomDocument> owner;
  zepDomUtility::GetOwnerDocument(root, owner);
  EXPECT_EQ(static_cast<IDomDocument*>(document), static_cast<IDomDocument*>(owner));
  // A document has no owner document. The output, which still held the root's owner, is set back
  // to null.
  zepDomUtility::GetOwnerDocument(document, owner);
  EXPECT_FALSE(owner);

  weltPtr<IDomNamedNodeMap> map;
  zepDomUtility::GetAttributes(root, map);
  ASSERT_TRUE(map);
  // Only elements have an attribute map, so for the document the map from the root is replaced by
  // null.
  zepDomUtility::GetAttributes(document, map);
  EXPECT_FALSE(map);

  weltUnicodeString value = Wide(u"stale");
  // An element has no node value, so the string is reset to null instead of keeping "stale".
  zepDomUtility::GetNodeValue(root, value);
  EXPECT_EQ(nullptr, value.m_str);
}

namespace {

// A node whose DOM methods all fail with one result, and whose attribute map
// fails its length or its items.
class FailingNode final : public IDomElement, public IDomNamedNodeMap {
 public:
  // Only the element, node and base interfaces are answered. The attribute-map side is reached
  // only through get_attributes, which hands it out by a direct cast.
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid == weltUuidOf<IDomElement>() || riid == weltUuidOf<IDomNode>() || riid == weltUuidOf<IUnknown>()) {
      *ppv = static_cast<IDomElement*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // The counts are not tracked, because the node lives on the test's stack.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }

  HRESULT get_nodeName(BSTR* name) override {
    // The name is allocated only on success, so a failed call leaves the output unset.
    if (failure == S_OK) *name = SysAllocStringLen(u"n", 1);
    return failure;
  }
  HRESULT get_nodeValue(BSTR*) override { return failure; }
  HRESULT get_nodeType(DOMNodeType* type) override {
    *type = DOM_ELEMENT_NODE;
    return failure;
  }
  HRESULT get_parentNode(IDomNode**) override { return failure; }
  HRESULT get_firstChild(IDomNode**) override { return failure; }
  HRESULT get_nextSibling(IDomNode**) override { return failure; }
  // get_attributes ignores failure so that a walk can reach the map, whose methods fail through
  // their own fields.
  HRESULT get_attributes(IDomNamedNodeMap** map) override {
    *map = static_cast<IDomNamedNodeMap*>(this);
    return S_OK;
  }
  HRESULT get_ownerDocument(IDomDocument**) override { return failure; }
  HRESULT appendChild(IDomNode*, IDomNode**) override { return failure; }
  HRESULT getAttribute(BSTR, BSTR*) override { return failure; }
  HRESULT setAttribute(BSTR, BSTR) override { return failure; }

  HRESULT get_length(int32_t* length) override {
    *length = 1;
    return lengthFailure;
  }
  HRESULT item(int32_t, IDomNode**) override { return itemFailure; }

  // All three results default to S_OK, so an untouched node acts as a working element named n with
  // one attribute.
  HRESULT failure = S_OK;
  HRESULT lengthFailure = S_OK;
  HRESULT itemFailure = S_OK;
};

// The tests check that exactly this result reaches each exception, instead of E_FAIL or one set by
// the helpers.
constexpr HRESULT kDomFailure = static_cast<HRESULT>(0x80040C09u);

}  // namespace

// Each accessor throws zepRunTimeException with the DOM's result and the
// name of the failing method.
TEST(zepDomUtility, DomFailuresCarryTheDomResult) {
  FailingNode node;
  // Every accessor of the node now fails with kDomFailure, while the attribute map still works.
  node.failure = kDomFailure;
  weltUnicodeString text;
  weltPtr<IDomNode> out;
  weltPtr<IDomDocument> document;
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { zepDomUtility::GetNodeName(&node, text); }, "unexpected error in DOM implementation: get_nodeName"},
      {[&] { zepDomUtility::GetNodeValue(&node, text); }, "unexpected error in DOM implementation: get_nodeValue"},
      {[&] { zepDomUtility::GetNodeType(&node); }, "unexpected error in DOM implementation: get_nodeType"},
      {[&] { zepDomUtility::GetFirstChild(&node, out); }, "unexpected error in DOM implementation: get_firstChild"},
      {[&] { zepDomUtility::GetNextSibling(&node, out); },
       "unexpected error in DOM implementation: get_nextSibling"},
      {[&] { zepDomUtility::GetParentNode(&node, out); }, "unexpected error in DOM implementation: get_parentNode"},
      {[&] { zepDomUtility::GetOwnerDocument(&node, document); },
       "unexpected error in DOM implementation: get_ownerDocument"},
      {[&] {
         weltUnicodeString name = Wide(u"a");
         // getAttribute is reached through zepDataElement, whose message names the interface as
         // well as the method.
         zepDataElement(&node).GetAttribute(name.m_str, text);
       },
       "unexpected error in DOM implementation: IDomElement::getAttribute"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // If a call returns normally, its expected message is reported as the failure.
      ADD_FAILURE() << c.message;
    } catch (zepRunTimeException& e) {
      EXPECT_STREQ(c.message, e.GetMessage());
      EXPECT_EQ(kDomFailure, e.GetResult());
    }
  }
}

TEST(zepDomUtility, AttributeMapFailuresStopTheWalk) {
  struct Case {
    HRESULT lengthFailure;
    HRESULT itemFailure;
    const char* message;
  };
  const Case cases[] = {
      {kDomFailure, S_OK, "unexpected error in DOM implementation: IDomNamedNodeMap::get_length"},
      {S_OK, kDomFailure, "unexpected error in DOM implementation: IDomNamedNodeMap::item"},
  };
  for (const Case& c : cases) {
    // A fresh node for each case keeps one case's settings from carrying over to the next.
    FailingNode node;
    node.lengthFailure = c.lengthFailure;
    node.itemFailure = c.itemFailure;
    BstrRecorder recorder;
    try {
      // The start event is already delivered when the attribute map fails: the node's name is read
      // first, and only then its attributes.
      zepDomUtility::WriteNode(recorder, &node);
      ADD_FAILURE() << c.message;
    } catch (zepRunTimeException& e) {
      EXPECT_STREQ(c.message, e.GetMessage());
      EXPECT_EQ(kDomFailure, e.GetResult());
    }
    // What was delivered before the failure stays delivered.
    EXPECT_EQ((std::vector<std::string>{"StartElement null n n"}), recorder.events);
    // zepTraceNode also reads the attribute map and throws on the same failures.
    EXPECT_THROW(zepTraceNode(&node), zepRunTimeException);
  }
}

TEST(zepDomUtility, CreateDomFactory) {
  weltPtr<IDomFactory> factory;
  // The registered class ID produces a factory.
  zepDomUtility::CreateDomFactory(factory, CLSID_CDomFactory, nullptr, 3);
  EXPECT_TRUE(factory);

  weltPtr<IDomFactory> none;
  try {
    // No class is registered under this ID, so creation fails with REGDB_E_CLASSNOTREG.
    zepDomUtility::CreateDomFactory(none, weltGuid::FromText("00000000-1111-2222-3333-444444444444"), nullptr, 3);
    FAIL();
  } catch (zepRunTimeException& e) {
    EXPECT_STREQ("could not create a DomFactory object from the specified ClassID", e.GetMessage());
    EXPECT_EQ(REGDB_E_CLASSNOTREG, e.GetResult());
  }
  // After the failure the output is still empty.
  EXPECT_FALSE(none);
}

// Only elements and attributes are replayed; text gives no event.
TEST(zepDomUtility, WriteNode) {
  // The &lt; in y shows that handlers receive the decoded "<", not the entity.
  weltPtr<IDomDocument> document = ParseDom("<a x='1' y='&lt;'><b/>some text<c><d/></c></a>");
  const std::vector<std::string> element = {
      "StartElement null a a", "Attribute x 1",     "Attribute y <",         "EndAttributes",
      "StartElement null b b", "EndAttributes",     "EndElement null b b",   "StartElement null c c",
      "EndAttributes",         "StartElement null d d", "EndAttributes",     "EndElement null d d",
      "EndElement null c c",   "EndElement null a a",
  };

  BstrRecorder fromElement;
  // Starting at the root element gives only the element and attribute events.
  zepDomUtility::WriteNode(fromElement, RootOf(document));
  EXPECT_EQ(element, fromElement.events);

  BstrRecorder fromDocument;
  // Starting at the document wraps the same events in StartDocument and EndDocument.
  zepDomUtility::WriteNode(fromDocument, document);
  std::vector<std::string> whole = element;
  whole.insert(whole.begin(), "StartDocument");
  whole.push_back("EndDocument");
  EXPECT_EQ(whole, fromDocument.events);

  weltPtr<IDomNode> b;
  weltPtr<IDomNode> text;
  zepDomUtility::GetFirstChild(RootOf(document), b);
  // The sibling after b is the text node "some text", which on its own gives no event.
  zepDomUtility::GetNextSibling(b, text);
  BstrRecorder fromText;
  zepDomUtility::WriteNode(fromText, text);
  EXPECT_TRUE(fromText.events.empty());
}

// The walk keeps its open elements off the call stack.
TEST(zepDomUtility, WriteNodeOfADeepTree) {
  weltPtr<IDomFactory> factory = contentTest::NewDomFactory();
  weltUnicodeString name = Wide(u"doc");
  weltPtr<IDomDocument> document;
  // ASSERT stops the test at once, because every step below needs the document.
  ASSERT_EQ(S_OK, factory->CreateDocument(name.m_str, &document));
  weltUnicodeString tag = Wide(u"e");
  // Built from the leaf up, so each append has no ancestors to check.
  constexpr int kDepth = 100000;
  weltPtr<IDomElement> inner;
  // Each new element takes the previous one as its child. After the loop, inner holds the
  // outermost element of a chain kDepth levels deep.
  for (int i = 0; i < kDepth; ++i) {
    weltPtr<IDomElement> element;
    ASSERT_EQ(S_OK, document->createElement(tag.m_str, &element));
    if (inner) {
      ASSERT_EQ(S_OK, element->appendChild(inner, nullptr));
    }
    inner = element;
  }
  // Attaching the outermost element last puts the whole chain into the document in one step.
  ASSERT_EQ(S_OK, document->appendChild(inner, nullptr));

  // Counter counts only the start and end element callbacks of the character-level handler.
  class Counter : public zepCharacterContentHandler {
   public:
    void OnStartElement(const char*, const char*, const char*) override { ++starts; }
    void OnEndElement(const char*, const char*, const char*) override { ++ends; }
    int starts = 0;
    int ends = 0;
  } counter;
  zepDomUtility::WriteNode(counter, document);
  // With 100000 levels nested, equal counts show that every level was opened and closed.
  EXPECT_EQ(kDepth, counter.starts);
  EXPECT_EQ(kDepth, counter.ends);
}

// The node dump, line by line: the node's address and type, its name, and
// for an element its attributes.
TEST(zepDomUtility, TraceNodeReadsEveryKindOfNode) {
  weltPtr<IDomDocument> document = ParseDom("<a x='1' y='&amp;'>t</a>");
  weltPtr<IDomElement> root = RootOf(document);
  weltPtr<IDomNode> text;
  zepDomUtility::GetFirstChild(root, text);
  // The trace prints the node's address, which changes from run to run, so the expected first line
  // is built from the same address at run time.
  auto location = [](IDomNode* node, const char* type) {
    char line[128];
    std::snprintf(line, sizeof line, "Node at location %" PRIxPTR " is of type '%s'\n",
                  reinterpret_cast<uintptr_t>(node), type);
    return std::string(line);
  };
  // The cast through the declared interfaces gives the IDomNode address that the trace prints.
  IDomNode* documentNode = static_cast<IDomNode*>(static_cast<IDomDocument*>(document));
  IDomNode* rootNode = static_cast<IDomNode*>(static_cast<IDomElement*>(root));
  struct Case {
    IDomNode* node;
    std::vector<std::string> lines;
  };
  // A null node gives only the error line, and a node that is not an element stops after its name.
  // The element adds its attribute count and one tab-indented line per attribute, with entities
  // decoded.
  const Case cases[] = {
      {nullptr, {"ERROR: attempt to zepTraceNode(NULL)\n"}},
      // The stand-in's DOM names a document after the name it was parsed under.
      {documentNode, {location(documentNode, "DOM_DOCUMENT_NODE"), "Node is 'test' "}},
      {rootNode,
       {location(rootNode, "DOM_ELEMENT_NODE"), "Node is 'a' ", " with 2 attributes\n", "\t'x' = '1'\n",
        "\t'y' = '&'\n"}},
      {text, {location(text, "DOM_TEXT_NODE"), "Node is '#text' "}},
  };
  for (const Case& c : cases) {
    // Each case captures its own trace entries, so the lines of earlier cases do not mix in.
    TraceCapture trace;
    zepTraceNode(c.node);
    EXPECT_EQ(c.lines, trace.Entries());
  }
}
