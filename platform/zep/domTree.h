// Inside the runtime: the nodes of the DOM, shared by the tree, the parser and the writer.
#ifndef ZEP_DOMTREE_H
#define ZEP_DOMTREE_H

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

// The tree part of a node. Links are plain pointers: the document owns every
// node, so no node keeps another alive and the tree has no cycles to break.
class Node : public Object {
 public:
  // The node as its callers see it; a reference on it is a reference on the
  // whole document.
  virtual IDomNode* Face() = 0;

  // appendChild's checks: S_OK when child may become this node's last child.
  HRESULT CanAppend(Node* child) const;
  // Moves child (checked with CanAppend) from its old parent to the end.
  void Append(Node* child);
  // The attribute node of that name, or null. Elements only.
  Node* FindAttribute(const char16_t* attributeName, size_t length) const;
  // Sets or replaces; a new attribute goes last. Elements only.
  void SetAttribute(const std::u16string& attributeName, const std::u16string& attributeValue);

  Node* const document;  // the owner; a document is its own
  const DOMNodeType type;
  std::u16string name;   // elements and attributes; a document's given name
  std::u16string value;  // attributes and text
  Node* parent = nullptr;
  Node* firstChild = nullptr;
  Node* lastChild = nullptr;
  Node* nextSibling = nullptr;
  Node* previousSibling = nullptr;
  std::vector<Node*> attributes;   // elements: in the order first set
  Object* attributeMap = nullptr;  // elements: made on first request

 protected:
  Node(Node* document, DOMNodeType type) : document(document ? document : this), type(type) {}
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
