// The DOM builder: documents built from events, its failures, events out of
// order, and taking and handing back the document.
#include "content/zepDomBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contentRecorder.h"
#include "zep/zepException.h"

using contentTest::DomText;
using contentTest::NewDomFactory;
using contentTest::Wide;

namespace {

class zepDomBuilderTest : public ::testing::Test {
 protected:
  // The document the builder holds, as the runtime writes it.
  std::string Built(zepDomBuilder& builder) {
    // GetDocument leaves the pointer empty when the builder holds no document. "(none)" keeps that
    // case apart from a document with no element, which DomText writes as "".
    weltPtr<IDomDocument> document;
    builder.GetDocument(&document);
    if (!document) return "(none)";
    return DomText(document);
  }

  // Each test gets a new factory from NewDomFactory, so documents from one test never mix with
  // another's.
  weltPtr<IDomFactory> factory = NewDomFactory();
};

}  // namespace

// Providers write through the narrow entry points; only elements and
// attributes are kept, and an element is named by its local name alone.
TEST_F(zepDomBuilderTest, BuildsElementsAndAttributes) {
  zepDomBuilder builder(factory);
  // Calls go through the base class, so the narrow entry points are used and the builder's 16-bit
  // operations receive the converted arguments.
  zepContentHandler& handler = builder;
  handler.StartDocument();
  handler.StartElement("urn:ignored", "a", "p:ignored");
  handler.Attribute("x", "1");
  handler.Attribute("y", "first");
  // A second y attribute replaces the first, so the output shows y="second".
  handler.Attribute("y", "second");
  handler.EndAttributes();
  handler.StartElement(nullptr, "b", nullptr);
  handler.EndAttributes();
  // Characters, whitespace, the processing instruction and the skipped entity leave nothing in the
  // output; only elements and attributes are written.
  handler.Characters("some text", 0, 9);
  handler.IgnorableWhitespace("  ", 0, 2);
  handler.ProcessingInstruction("pi", "data");
  handler.SkippedEntity("e");
  handler.EndElement(nullptr, "b", nullptr);
  // While a is still open on the stack below b, the stack is not yet empty.
  EXPECT_FALSE(builder.IsStackEmpty());
  handler.EndElement(nullptr, "a", nullptr);
  EXPECT_TRUE(builder.IsStackEmpty());
  handler.EndDocument();
  EXPECT_EQ("<a x=\"1\" y=\"second\"><b/></a>", Built(builder));
}

TEST_F(zepDomBuilderTest, SixteenBitEvents) {
  zepDomBuilder builder(factory);
  weltUnicodeString a = Wide(u"a\u00E9");
  weltUnicodeString x = Wide(u"x");
  weltUnicodeString value = Wide(u"\u263A");
  builder.StartDocument();
  builder.StartElement(nullptr, a.m_str, nullptr);
  builder.Attribute(x.m_str, value.m_str);
  builder.EndAttributes();
  builder.EndElement(nullptr, a.m_str, nullptr);
  builder.EndDocument();
  // DomText writes UTF-8, so é appears as C3 A9 and U+263A as E2 98 BA.
  EXPECT_EQ("<a\xC3\xA9 x=\"\xE2\x98\xBA\"/>", Built(builder));
}

// The element is attached only when it closes, so an unterminated one never
// reaches the document.
TEST_F(zepDomBuilderTest, UnterminatedElements) {
  zepDomBuilder builder(factory);
  builder.StartDocument();
  builder.StartElement(nullptr, "a", nullptr);
  builder.EndAttributes();
  try {
    // EndDocument with a still open throws zepRangeException with E_FAIL.
    builder.EndDocument();
    FAIL();
  } catch (zepRangeException& e) {
    EXPECT_STREQ("invalid input content, unterminated elements", e.GetMessage());
    EXPECT_EQ(E_FAIL, e.GetResult());
  }
  // The document exists but has no element, so the result is "", not "(none)".
  EXPECT_EQ("", Built(builder));
}

TEST_F(zepDomBuilderTest, BuildsOneDocumentInItsLife) {
  zepDomBuilder builder(factory);
  builder.StartDocument();
  // A second StartDocument while one is open is refused.
  EXPECT_THROW(builder.StartDocument(), zepSequenceException);
  builder.EndDocument();
  try {
    // Even after EndDocument the builder refuses a new document, so each builder makes at most
    // one.
    builder.StartDocument();
    FAIL();
  } catch (zepSequenceException& e) {
    EXPECT_STREQ("zepDomBuilder can only build one document at a time", e.GetMessage());
  }
}

// Events out of order throw instead of ending the process.
TEST_F(zepDomBuilderTest, EventsOutOfOrder) {
  struct Case {
    const char* name;
    std::function<void(zepContentHandler&)> events;
    const char* message;
  };
  // Each case runs on a new builder. Every mistake throws zepSequenceException with E_FAIL, and
  // the message names the kind of event that came out of place.
  const Case cases[] = {
      {"element before the document", [](zepContentHandler& h) { h.StartElement(nullptr, "a", nullptr); },
       "zepDomBuilder received a start tag outside a document"},
      {"attribute before the document", [](zepContentHandler& h) { h.Attribute("x", "1"); },
       "zepDomBuilder received an attribute outside a start tag"},
      {"end tag before the document", [](zepContentHandler& h) { h.EndElement(nullptr, "a", nullptr); },
       "zepDomBuilder received an end tag without a start tag"},
      {"end tag without start tag",
       [](zepContentHandler& h) {
         h.StartDocument();
         h.EndElement(nullptr, "a", nullptr);
       },
       "zepDomBuilder received an end tag without a start tag"},
      {"attribute after EndAttributes",
       [](zepContentHandler& h) {
         h.StartDocument();
         h.StartElement(nullptr, "a", nullptr);
         h.EndAttributes();
         h.Attribute("x", "1");
       },
       "zepDomBuilder received an attribute outside a start tag"},
      {"element after the document",
       [](zepContentHandler& h) {
         h.StartDocument();
         h.EndDocument();
         h.StartElement(nullptr, "a", nullptr);
       },
       "zepDomBuilder received a start tag outside a document"},
      {"end tag after the root closed",
       [](zepContentHandler& h) {
         // The first EndElement closes the root, so the stack is empty and the second end tag has
         // nothing to match.
         h.StartDocument();
         h.StartElement(nullptr, "a", nullptr);
         h.EndAttributes();
         h.EndElement(nullptr, "a", nullptr);
         h.EndElement(nullptr, "a", nullptr);
       },
       "zepDomBuilder received an end tag without a start tag"},
  };
  for (const Case& c : cases) {
    zepDomBuilder builder(factory);
    try {
      c.events(builder);
      ADD_FAILURE() << c.name;
    } catch (zepSequenceException& e) {
      EXPECT_STREQ(c.message, e.GetMessage()) << c.name;
      EXPECT_EQ(E_FAIL, e.GetResult()) << c.name;
    }
  }
}

// The DOM's refusals carry its result.
TEST_F(zepDomBuilderTest, DomFailures) {
  struct Case {
    const char* name;
    std::function<void(zepContentHandler&)> events;
    const char* message;
    HRESULT result;
  };
  // Each refusal by the DOM becomes a zepRunTimeException carrying the DOM's own result and the
  // name of the call that failed. An empty element name fails in createElement, and an empty
  // attribute name fails in setAttribute. A second root fails in appendChild, which runs only when
  // b closes.
  const Case cases[] = {
      {"element without name", [](zepContentHandler& h) { h.StartElement(nullptr, "", nullptr); },
       "unexpected error in DOM implementation: IDomDocument::createElement", E_INVALIDARG},
      {"attribute without name",
       [](zepContentHandler& h) {
         h.StartElement(nullptr, "a", nullptr);
         h.Attribute("", "1");
       },
       "unexpected error in DOM implementation: IDomElement::setAttribute", E_INVALIDARG},
      {"second root element",
       [](zepContentHandler& h) {
         h.StartElement(nullptr, "a", nullptr);
         h.EndAttributes();
         h.EndElement(nullptr, "a", nullptr);
         h.StartElement(nullptr, "b", nullptr);
         h.EndAttributes();
         h.EndElement(nullptr, "b", nullptr);
       },
       "unexpected error in DOM implementation: appendChild", DOM_E_HIERARCHY},
  };
  for (const Case& c : cases) {
    zepDomBuilder builder(factory);
    // StartDocument runs before each case, so only the DOM can refuse the events that follow.
    builder.StartDocument();
    try {
      c.events(builder);
      ADD_FAILURE() << c.name;
    } catch (zepRunTimeException& e) {
      EXPECT_STREQ(c.message, e.GetMessage()) << c.name;
      EXPECT_EQ(c.result, e.GetResult()) << c.name;
    }
  }
}

namespace {

// A factory that fails, or succeeds without a document.
class FakeFactory final : public IDomFactory {
 public:
  explicit FakeFactory(HRESULT result) : result(result) {}
  HRESULT QueryInterface(const weltGuid&, void**) override { return E_NOINTERFACE; }
  // AddRef and Release do nothing and return 1, so a FakeFactory on the stack can be held by a
  // weltPtr without being deleted.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  // CreateDocument always hands back no document and returns the result the test chose.
  HRESULT CreateDocument(BSTR, IDomDocument** document) override {
    *document = nullptr;
    return result;
  }
  HRESULT ParseDocument(BSTR, const void*, int32_t, IDomDocument**) override { return E_NOTIMPL; }

  HRESULT result;
};

}  // namespace

TEST_F(zepDomBuilderTest, FactoryFailures) {
  FakeFactory failing(E_OUTOFMEMORY);
  weltPtr<IDomFactory> failingHolder(&failing);
  zepDomBuilder failed(failingHolder);
  try {
    failed.StartDocument();
    FAIL();
  } catch (zepRunTimeException& e) {
    EXPECT_STREQ("DOM implementation failed to create a new document node via IDomFactory", e.GetMessage());
    // The factory's E_OUTOFMEMORY is passed on as the exception's result.
    EXPECT_EQ(E_OUTOFMEMORY, e.GetResult());
  }

  FakeFactory empty(S_OK);
  weltPtr<IDomFactory> emptyHolder(&empty);
  zepDomBuilder noDocument(emptyHolder);
  try {
    // The factory reports S_OK but gives no document, which ends in zepTargetDoesNotExistException
    // with E_FAIL.
    noDocument.StartDocument();
    FAIL();
  } catch (zepTargetDoesNotExistException& e) {
    EXPECT_STREQ("failed to create a DOM document via zepDomBuilder because factory failed", e.GetMessage());
    EXPECT_EQ(E_FAIL, e.GetResult());
  }
}

// The document outlives the builder through the caller's reference; once
// taken, the builder no longer builds on it.
TEST_F(zepDomBuilderTest, GetDocument) {
  weltPtr<IDomDocument> document;
  {
    zepDomBuilder builder(factory);
    // Before StartDocument there is no document, so the target stays empty.
    builder.GetDocument(&document);
    EXPECT_FALSE(document);
    try {
      builder.GetDocument(nullptr);
      FAIL();
    } catch (zepTargetDoesNotExistException& e) {
      EXPECT_STREQ("cannot fetch into NULL pointer", e.GetMessage());
    }

    builder.StartDocument();
    builder.StartElement(nullptr, "a", nullptr);
    builder.EndAttributes();
    builder.EndElement(nullptr, "a", nullptr);
    builder.EndDocument();
    builder.GetDocument(&document);
    // Once the document has been taken, a new start tag is refused as out of order.
    EXPECT_THROW(builder.StartElement(nullptr, "b", nullptr), zepSequenceException);
  }
  // The document is still readable after the builder is destroyed, because the caller holds its
  // own reference.
  ASSERT_TRUE(document);
  EXPECT_EQ("<a/>", DomText(document));
}

// A document handed back becomes the builder's answer, as a cache of a
// document built before does.
TEST_F(zepDomBuilderTest, SetDocument) {
  weltPtr<IDomDocument> cached;
  {
    zepDomBuilder first(factory);
    first.StartDocument();
    first.StartElement(nullptr, "cached", nullptr);
    first.EndAttributes();
    first.EndElement(nullptr, "cached", nullptr);
    first.EndDocument();
    first.GetDocument(&cached);
  }

  zepDomBuilder builder(factory);
  builder.StartDocument();
  builder.StartElement(nullptr, "dropped", nullptr);
  // Handing back a document drops the open "dropped" element and empties the stack. That document
  // then becomes the builder's answer, the same pointer that was passed in.
  builder.SetDocument(cached);
  EXPECT_TRUE(builder.IsStackEmpty());
  weltPtr<IDomDocument> answer;
  builder.GetDocument(&answer);
  EXPECT_EQ(static_cast<IDomDocument*>(cached), static_cast<IDomDocument*>(answer));
  EXPECT_EQ("<cached/>", DomText(answer));

  // Elements go on into the handed-back document.
  weltPtr<IDomDocument> empty;
  weltUnicodeString name = Wide(u"empty");
  ASSERT_EQ(S_OK, factory->CreateDocument(name.m_str, &empty));
  // After a document is handed back, elements build into it with no new StartDocument, and
  // EndDocument finishes it.
  builder.SetDocument(empty);
  builder.StartElement(nullptr, "c", nullptr);
  builder.Attribute("k", "v");
  builder.EndAttributes();
  builder.EndElement(nullptr, "c", nullptr);
  builder.EndDocument();
  EXPECT_EQ("<c k=\"v\"/>", DomText(empty));
}

TEST_F(zepDomBuilderTest, SetDocumentNeedsADocument) {
  zepDomBuilder builder(factory);
  // A null document is refused with zepTargetDoesNotExistException.
  EXPECT_THROW(builder.SetDocument(nullptr), zepTargetDoesNotExistException);
  weltPtr<IDomDocument> document = contentTest::ParseDom("<a/>");
  weltPtr<IDomElement> root;
  ASSERT_EQ(S_OK, document->get_documentElement(&root));
  try {
    // An element is not a document, so SetDocument fails with E_NOINTERFACE as the exception's
    // result.
    builder.SetDocument(root);
    FAIL();
  } catch (zepRunTimeException& e) {
    EXPECT_EQ(E_NOINTERFACE, e.GetResult());
  }
}
