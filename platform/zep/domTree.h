// Inside the runtime: the nodes of the DOM, shared by the tree, the parser and the writer.
#ifndef ZEP_DOMTREE_H
#define ZEP_DOMTREE_H

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "zep/dom.h"

namespace zepDom {

// Everything a document allocates. The document deletes all of it together
// when the last reference to it or to any of its nodes goes.
class Object {
 public:
  virtual ~Object() = default;
};

class AttributeNodes;

// The tree part of a node. Links are plain pointers: the document owns every
// node, so no node keeps another alive and the tree has no cycles to break.
// A parsed document holds many elements, so an element keeps only its links,
// its name (shared by every node of that name in the document) and its
// attributes packed as the parser read them; attribute nodes and their map
// are made only for the elements whose attributes someone asks for as nodes.
class Node : public Object {
 public:
  // The node as its callers see it; a reference on it is a reference on the
  // whole document.
  virtual IDomNode* Face() = 0;
  // Attributes and text: their value; null for other nodes.
  virtual const std::u16string* Value() const { return nullptr; }

  // appendChild's checks: S_OK when child may become this node's last child.
  HRESULT CanAppend(Node* child) const;
  // Moves child (checked with CanAppend) from its old parent to the end.
  void Append(Node* child);
  // The value of the attribute of that name; false when there is none.
  // Elements only.
  bool FindAttribute(const char16_t* attributeName, size_t length, std::u16string* attributeValue) const;
  // Sets or replaces; a new attribute goes last. Elements only.
  void SetAttribute(const std::u16string& attributeName, const std::u16string& attributeValue);
  // The attributes of a new element as the parser read them (expat's
  // null-terminated list of UTF-8 names and values), stored packed in one
  // piece of their exact size. Kept packed until someone asks for the
  // attribute nodes or changes an attribute, so a parsed document costs
  // little more than its text. Elements only, before any other attribute.
  void AddParsedAttributes(const char* const* namesAndValues);
  // Makes the attribute nodes of the packed attributes, in their order, once,
  // and answers them. Elements only.
  AttributeNodes& MakeAttributeNodes();

  Node* const document;  // the owner; a document is its own
  const DOMNodeType type;
  // Elements and attributes: their name; text "#text"; a document its given
  // name. Held by the document, one copy of each name.
  const std::u16string* const name;
  Node* parent = nullptr;
  Node* firstChild = nullptr;
  Node* lastChild = nullptr;
  Node* nextSibling = nullptr;
  Node* previousSibling = nullptr;

 protected:
  Node(Node* document, DOMNodeType type, const std::u16string* name)
      : document(document ? document : this), type(type), name(name) {}

 private:
  // Elements: per attribute its UTF-8 name, a NUL, the value's byte count (4
  // bytes, host order) and the UTF-8 value, after the byte count of all of
  // it (4 bytes). While it is set it answers every lookup, so readers on
  // several threads never meet nodes being made; the first change of an
  // attribute drops it.
  const char* parsedAttributes = nullptr;
  // Elements: their attribute nodes once made. Readers of an element
  // parsed without attributes look here while another thread may be making
  // its (empty) nodes for a map.
  std::atomic<AttributeNodes*> attributeNodes{nullptr};
};

// An element's attribute nodes, in the order first set, and their map.
class AttributeNodes : public Object {
 public:
  std::vector<Node*> nodes;
  Object* map = nullptr;
};

// A new document without references; the first AddRef on its face (or on any
// of its nodes) takes one, the last Release deletes it and all its nodes.
Node* NewDocument(std::u16string documentName);
// New nodes of the document, unattached.
Node* NewElement(Node* document, std::u16string tagName);
Node* NewText(Node* document, std::u16string data);

// Our node behind an interface pointer, or null for a foreign object.
Node* NodeOf(IUnknown* face);

}  // namespace zepDom

#endif
