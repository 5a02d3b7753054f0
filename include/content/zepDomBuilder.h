// The DOM builder: content-handler events turned into one document of the
// runtime's DOM.
#ifndef CONTENT_ZEPDOMBUILDER_H
#define CONTENT_ZEPDOMBUILDER_H

#include <deque>

#include "content/zepContentHandler.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"

// Server-state providers write their read answers as events into a builder;
// the caller takes the document afterwards. Only elements and attributes are
// kept: character data, whitespace, comments and processing instructions are
// dropped, so every value travels in attributes.
//
// The tree grows bottom-up: an element is attached to its parent when it
// closes, the root element to the document when the root closes.
//
// Events out of order (an element or an attribute before StartDocument or
// after EndDocument, an attribute after EndAttributes, an end tag without an
// open element) throw zepSequenceException. Every failure leaves the state
// reached before the failing step; the caller abandons the builder.
class zepDomBuilder : public zepBSTRContentHandler {
 public:
  // The factory holder is the caller's and must outlive the builder.
  explicit zepDomBuilder(weltPtr<IDomFactory>& factory);
  virtual ~zepDomBuilder();

  zepDomBuilder(const zepDomBuilder&) = delete;
  zepDomBuilder& operator=(const zepDomBuilder&) = delete;

  // Creates the document. A builder builds one document in its life: a
  // second StartDocument throws zepSequenceException, also after
  // EndDocument.
  void StartDocument() override;
  // Throws zepRangeException "invalid input content, unterminated elements"
  // while elements are open; the document stays held.
  void EndDocument() override;
  // Ends the open start tag.
  void EndAttributes() override;

  // Creates the element from the local name alone; it stays unattached until
  // its end tag.
  void OnStartElement(BSTR uri, BSTR localName, BSTR qName) override;
  // Sets the attribute on the element whose start tag is open; a repeated
  // name replaces the earlier value.
  void OnAttribute(BSTR name, BSTR value) override;
  // Appends the innermost open element to its parent.
  void OnEndElement(BSTR uri, BSTR localName, BSTR qName) override;
  // Traces the entity's name; nothing goes into the document.
  void OnSkippedEntity(BSTR name) override;

  // Whether no element is open (callers test it before taking the document).
  bool IsStackEmpty() const { return parents.empty(); }

  // Hands out the built document with one reference of its own (null before
  // StartDocument) and drops the builder's working reference to it. A null
  // out pointer throws zepTargetDoesNotExistException.
  void GetDocument(IDomDocument** document);
  // Makes the document node (not null) the result and the current node, as
  // if it had just been started, dropping whatever the builder held; its
  // owner document, or the node itself when it has none, becomes the
  // working document.
  void SetDocument(IDomNode* document);

 private:
  weltPtr<IDomFactory>& factory;
  // Held for the caller.
  weltPtr<IDomDocument> resultDocument;
  // The factory's output, which creates the elements.
  weltPtr<IDomDocument> document;
  weltUnicodeString documentName;
  // The open ancestors of the current element, the document at the bottom:
  // one entry per open element.
  std::deque<weltPtr<IDomNode>> parents;
  // The element whose start tag is open; empty after EndAttributes.
  weltPtr<IDomElement> pendingElement;
  // The innermost open element, or the document when none is open.
  weltPtr<IDomNode> currentNode;
};

#endif
