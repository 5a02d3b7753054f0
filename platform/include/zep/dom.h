// The runtime's DOM: the interfaces through which the library reads and builds XML trees.
#ifndef ZEP_DOM_H
#define ZEP_DOM_H

#include <cstdint>
#include <string>

#include "welt/weltGuid.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// How the DOM behaves, for code on either side:
//
// - Text: every string crosses as a BSTR from SysAllocStringLen; the caller
//   frees what it receives. Parsed text is decoded from the document's
//   encoding (UTF-8 unless the document declares another) into UTF-16.
// - Whitespace: the parser drops every text node that holds only blanks,
//   tabs, carriage returns and line feeds, so the indentation between tags
//   never shows up as children. Text with anything else in it is kept whole,
//   its surrounding whitespace included. Adjacent text and CDATA sections are
//   one text node. Comments, processing instructions and the document type
//   are not kept.
// - External entities and external DTDs are never loaded; a reference to one
//   contributes nothing. Malformed input answers DOM_E_MALFORMED.
// - Lifetime: the nodes of a document live as long as any reference to any of
//   them (or to the document) is held; a root element handed out alone keeps
//   its whole tree, its document included, alive.
// - Threads: a factory may be used by many threads at once, each parse builds
//   a tree of its own; reference counts are atomic. Several threads may read
//   one tree at once; a change to a tree must not overlap any other use of it
//   (the caller serialises).
// - Absent results (no parent, no sibling, no attribute of that name) answer
//   S_FALSE with a null out value.

// The W3C DOM Level 1 node types.
typedef uint16_t DOMNodeType;
constexpr DOMNodeType DOM_ELEMENT_NODE = 1;
constexpr DOMNodeType DOM_ATTRIBUTE_NODE = 2;
constexpr DOMNodeType DOM_TEXT_NODE = 3;
constexpr DOMNodeType DOM_CDATA_SECTION_NODE = 4;
constexpr DOMNodeType DOM_ENTITY_REFERENCE_NODE = 5;
constexpr DOMNodeType DOM_ENTITY_NODE = 6;
constexpr DOMNodeType DOM_PROCESSING_INSTRUCTION_NODE = 7;
constexpr DOMNodeType DOM_COMMENT_NODE = 8;
constexpr DOMNodeType DOM_DOCUMENT_NODE = 9;
constexpr DOMNodeType DOM_DOCUMENT_TYPE_NODE = 10;
constexpr DOMNodeType DOM_DOCUMENT_FRAGMENT_NODE = 11;
constexpr DOMNodeType DOM_NOTATION_NODE = 12;

// The bytes handed to IDomFactory::ParseDocument are not well-formed XML.
constexpr HRESULT DOM_E_MALFORMED = static_cast<HRESULT>(0x80040C01u);
// appendChild refused: the child cannot go there (an ancestor of the parent,
// an attribute or a document, a second root element, children of text).
constexpr HRESULT DOM_E_HIERARCHY = static_cast<HRESULT>(0x80040C02u);
// appendChild refused: the child belongs to another document.
constexpr HRESULT DOM_E_WRONG_DOCUMENT = static_cast<HRESULT>(0x80040C03u);

class IDomNamedNodeMap;
class IDomDocument;

class IDomNode : public IUnknown {
 public:
  // Elements and attributes: their name; text "#text"; a document the name
  // it was created or parsed with.
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  // Attributes and text: their value; other nodes: S_FALSE and null.
  virtual HRESULT get_nodeValue(BSTR* value) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT get_parentNode(IDomNode** parent) = 0;
  virtual HRESULT get_firstChild(IDomNode** child) = 0;
  virtual HRESULT get_nextSibling(IDomNode** sibling) = 0;
  // Elements: their attributes in the order they were first set (a live
  // view); other nodes: S_FALSE and null.
  virtual HRESULT get_attributes(IDomNamedNodeMap** attributes) = 0;
  // The document that made the node; S_FALSE and null for a document.
  virtual HRESULT get_ownerDocument(IDomDocument** document) = 0;
  // Appends newChild as the last child, moving it from its old parent.
  // appended, when not null, receives the child with one reference.
  virtual HRESULT appendChild(IDomNode* newChild, IDomNode** appended) = 0;

 protected:
  ~IDomNode() = default;
};
WELT_DEFINE_INTERFACE_ID(IDomNode, "99DD0F03-FA5F-11D2-8F6B-008029ED5244");

class IDomElement : public IDomNode {
 public:
  // S_OK and the value; S_FALSE and null when the element has no attribute of
  // that name (an attribute set to "" answers S_OK and an empty string).
  virtual HRESULT getAttribute(BSTR name, BSTR* value) = 0;
  // Sets or replaces; a replaced attribute keeps its place. A null value is
  // the empty string; an empty or null name is E_INVALIDARG.
  virtual HRESULT setAttribute(BSTR name, BSTR value) = 0;

 protected:
  ~IDomElement() = default;
};
WELT_DEFINE_INTERFACE_ID(IDomElement, "5E57DD34-F9D1-11D2-8F6A-008029ED5244");

class IDomNamedNodeMap : public IUnknown {
 public:
  virtual HRESULT get_length(int32_t* length) = 0;
  // The attribute node at index; S_FALSE and null outside 0 .. length - 1.
  virtual HRESULT item(int32_t index, IDomNode** node) = 0;

 protected:
  ~IDomNamedNodeMap() = default;
};
WELT_DEFINE_INTERFACE_ID(IDomNamedNodeMap, "147D3D93-306E-467A-874B-42AF2D076912");

class IDomDocument : public IDomNode {
 public:
  // The root element; S_FALSE and null before one is appended.
  virtual HRESULT get_documentElement(IDomElement** root) = 0;
  // A new element of this document, not yet attached to any parent.
  virtual HRESULT createElement(BSTR tagName, IDomElement** element) = 0;
  // A new text node of this document, not yet attached.
  virtual HRESULT createTextNode(BSTR data, IDomNode** text) = 0;

 protected:
  ~IDomDocument() = default;
};
WELT_DEFINE_INTERFACE_ID(IDomDocument, "8D804A7C-23EC-4AD8-833E-98D905F6EDA0");

class IDomFactory : public IUnknown {
 public:
  // An empty document carrying the given name.
  virtual HRESULT CreateDocument(BSTR name, IDomDocument** document) = 0;
  // Parses count bytes into a new document carrying the given name.
  // DOM_E_MALFORMED (and a null document) when they are not well-formed XML
  // with one root element; E_INVALIDARG for a negative count.
  virtual HRESULT ParseDocument(BSTR name, const void* bytes, int32_t count,
                                IDomDocument** document) = 0;

 protected:
  ~IDomFactory() = default;
};
WELT_DEFINE_INTERFACE_ID(IDomFactory, "99DD0F0E-FA5F-11D2-8F6B-008029ED5244");

// The runtime's DOM implementation class, created through CoCreateInstance.
constexpr weltGuid CLSID_CDomFactory = weltGuid::FromText("99DD0F0F-FA5F-11D2-8F6B-008029ED5244");

#endif
