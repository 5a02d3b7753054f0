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
  // The value of the attribute of that name; false when there is none.
  // Elements only.
  bool FindAttribute(const char16_t* attributeName, size_t length, std::u16string* attributeValue) const;
  // Sets or replaces; a new attribute goes last. Elements only.
  void SetAttribute(const std::u16string& attributeName, const std::u16string& attributeValue);
  // Appends an attribute that the element does not have yet, as the parser
  // read it (UTF-8). Kept packed until someone asks for the attribute nodes
  // or changes an attribute, so a parsed document costs little more than
  // its text. Elements only.
  void AddParsedAttribute(const char* attributeName, const char* attributeValue);
  // The same for expat's null-terminated list of names and values, stored
  // in one allocation of their exact size.
  void AddParsedAttributes(const char* const* namesAndValues);
  // Makes the attribute nodes of the packed attributes, in their order, once.
  void MakeAttributeNodes();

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
  // Elements: attributes as the parser read them: per attribute its UTF-8
  // name, a NUL, the value's byte count (4 bytes, host order) and the UTF-8
  // value. While it is not empty it answers every lookup, so readers on
  // several threads never meet nodes being made; the first change of an
  // attribute empties it.
  std::string parsedAttributes;
  bool attributeNodesMade = false;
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
