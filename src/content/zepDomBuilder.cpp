// The DOM builder.
#include "content/zepDomBuilder.h"

#include "content/zepDomUtility.h"
#include "strings/zepNotBSTRImp.h"
#include "zep/zepException.h"
#include "zep/zepTrace.h"

namespace {

// The name passed to the factory for each document it creates.
constexpr char kDocumentName[] = "DocumentFromDomBuilder";

constexpr char kOneDocument[] = "zepDomBuilder can only build one document at a time";
constexpr char kCreateDocumentFailed[] = "DOM implementation failed to create a new document node via IDomFactory";
constexpr char kNoDocument[] = "failed to create a DOM document via zepDomBuilder because factory failed";
constexpr char kCreateElementFailed[] = "unexpected error in DOM implementation: IDomDocument::createElement";
constexpr char kSetAttributeFailed[] = "unexpected error in DOM implementation: IDomElement::setAttribute";
constexpr char kAppendChildFailed[] = "unexpected error in DOM implementation: appendChild";
constexpr char kUnterminatedElements[] = "invalid input content, unterminated elements";
constexpr char kNullOut[] = "cannot fetch into NULL pointer";

// Events that reach the builder out of order.
constexpr char kElementOutsideDocument[] = "zepDomBuilder received a start tag outside a document";
constexpr char kAttributeOutsideStartTag[] = "zepDomBuilder received an attribute outside a start tag";
constexpr char kEndTagWithoutStartTag[] = "zepDomBuilder received an end tag without a start tag";
constexpr char kNullDocumentNode[] = "zepDomBuilder requires a non-NULL DOM document node";
constexpr char kNotADocument[] = "zepDomBuilder requires a DOM document node";

void Check(HRESULT hr, const char* message) {
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, message, hr);
}

}  // namespace

zepDomBuilder::zepDomBuilder(weltPtr<IDomFactory>& factory) : factory(factory) { documentName = kDocumentName; }

// The members go in the reverse order of their declaration: the current
// node, the pending element, the open ancestors, the name, the working
// document and last the result document.
zepDomBuilder::~zepDomBuilder() = default;

// Another start is refused while a document is held; GetDocument releases it, which allows the
// next build. The new document is both the result and the current node.
void zepDomBuilder::StartDocument() {
  if (document) ZEP_THROW(zepSequenceException, kOneDocument);
  Check(factory->CreateDocument(documentName.m_str, &document), kCreateDocumentFailed);
  if (!document) ZEP_THROW(zepTargetDoesNotExistException, kNoDocument);
  resultDocument = document;
  currentNode = document;
}

// The current node becomes a parent, and the new element is both the target for attributes and the
// current node. Only localName is used.
void zepDomBuilder::OnStartElement(BSTR /*uri*/, BSTR localName, BSTR /*qName*/) {
  if (!document || !currentNode) ZEP_THROW(zepSequenceException, kElementOutsideDocument);
  parents.push_back(currentNode);
  currentNode.Release();
  pendingElement.Release();
  Check(document->createElement(localName, &pendingElement), kCreateElementFailed);
  currentNode = pendingElement;
}

// Attributes are accepted only between a start tag and EndAttributes.
void zepDomBuilder::OnAttribute(BSTR name, BSTR value) {
  if (!pendingElement) ZEP_THROW(zepSequenceException, kAttributeOutsideStartTag);
  Check(pendingElement->setAttribute(name, value), kSetAttributeFailed);
}

void zepDomBuilder::EndAttributes() { pendingElement.Release(); }

void zepDomBuilder::OnEndElement(BSTR /*uri*/, BSTR /*localName*/, BSTR /*qName*/) {
  if (parents.empty() || !currentNode) ZEP_THROW(zepSequenceException, kEndTagWithoutStartTag);
  // An element joins its parent only when it ends; Detach moves the parent reference out before
  // pop_back, so the parent becomes current with no extra AddRef or Release.
  Check(parents.back()->appendChild(currentNode, nullptr), kAppendChildFailed);
  currentNode.Attach(parents.back().Detach());
  parents.pop_back();
}

void zepDomBuilder::EndDocument() {
  // Releasing currentNode makes any later start tag throw.
  if (!parents.empty()) ZEP_THROW(zepRangeException, kUnterminatedElements);
  currentNode.Release();
}

void zepDomBuilder::OnSkippedEntity(BSTR name) {
  zepNotBSTRImp<char> narrow;
  narrow = name;
  zepTrace("zepDomBuilder presented with skipped entity '%s'\n", narrow.c_str());
}

void zepDomBuilder::GetDocument(IDomDocument** out) {
  if (out == nullptr) ZEP_THROW(zepTargetDoesNotExistException, kNullOut);
  // The caller gets its own reference; resultDocument is kept, so a second call returns the same
  // document.
  IDomDocument* held = resultDocument;
  if (held != nullptr) held->AddRef();
  *out = held;
  document.Release();
}

void zepDomBuilder::SetDocument(IDomNode* node) {
  if (node == nullptr) ZEP_THROW(zepTargetDoesNotExistException, kNullDocumentNode);
  weltPtr<IDomDocument> asDocument;
  HRESULT hr = node->QueryInterface(weltUuidOf<IDomDocument>(), reinterpret_cast<void**>(&asDocument));
  if (FAILED(hr) || !asDocument) {
    // A failed query's pointer is dropped without a Release.
    asDocument.ClearNoRelease();
    ZEP_THROW_RESULT(zepRunTimeException, kNotADocument, FAILED(hr) ? hr : E_NOINTERFACE);
  }
  weltPtr<IDomDocument> owner;
  zepDomUtility::GetOwnerDocument(node, owner);
  // Elements are created by the node's owner document, or by the node itself when it has none.
  if (!owner) owner = asDocument;

  // Any state left from an earlier build is dropped before building continues under node.
  pendingElement.Release();
  parents.clear();
  currentNode = node;
  resultDocument = asDocument;
  document = owner;
}
