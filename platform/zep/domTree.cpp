// The runtime's DOM nodes: documents, elements, attributes, text and attribute maps.
#include "domTree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace zepDom {
namespace {

// These stand in for nodes without a name of their own. NewText interns kTextName once per
// document, and kDocumentName replaces an empty document name.
constexpr char16_t kDocumentName[] = u"#document";
constexpr char16_t kTextName[] = u"#text";

// Interface methods must not let an exception out; allocation is the only
// thing in here that throws.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  // A bad_alloc becomes E_OUTOFMEMORY and any other exception becomes E_FAIL, so the caller always
  // gets an HRESULT.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

class Document;
class Element;

// Hands out a node with one reference, or S_FALSE and null when there is none.
template <class Interface>
HRESULT HandOut(Interface* face, Interface** out) {
  // *out is written even when face is null, so the caller sees null together with S_FALSE. The
  // reference taken on a node counts on its whole document, as NodeFace::AddRef shows.
  if (out == nullptr) return E_POINTER;
  *out = face;
  if (face == nullptr) return S_FALSE;
  face->AddRef();
  return S_OK;
}

// A null string from zepTextNewBstr is treated as an allocation failure. An empty text still
// yields S_OK.
HRESULT HandOutText(const std::u16string& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = zepTextNewBstr(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// IDomNode over the tree part. Every reference goes to the document, which
// keeps all of its nodes alive together.
template <class Interface>
class NodeFace : public Interface, public Node {
 public:
  IDomNode* Face() override { return this; }

  // The one pointer answers IUnknown, IDomNode and the node's own interface. For a Leaf, Interface
  // is IDomNode, so the third test repeats the second.
  HRESULT QueryInterface(const weltGuid& iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == weltUuidOf<IUnknown>() || iid == weltUuidOf<IDomNode>() ||
        iid == weltUuidOf<Interface>()) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT get_nodeName(BSTR* out) override { return HandOutText(*name, out); }
  // Elements and documents have no value, so they answer S_FALSE with a null string.
  HRESULT get_nodeValue(BSTR* out) override {
    if (const std::u16string* value = Value()) return HandOutText(*value, out);
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
  }
  HRESULT get_nodeType(DOMNodeType* out) override {
    if (out == nullptr) return E_POINTER;
    *out = type;
    return S_OK;
  }
  // Each link getter hands out the linked node with a document reference. At the end of a chain it
  // gives S_FALSE and null, for example get_nextSibling on a last child.
  HRESULT get_parentNode(IDomNode** out) override { return HandOut(FaceOf(parent), out); }
  HRESULT get_firstChild(IDomNode** out) override { return HandOut(FaceOf(firstChild), out); }
  HRESULT get_nextSibling(IDomNode** out) override { return HandOut(FaceOf(nextSibling), out); }
  HRESULT get_attributes(IDomNamedNodeMap** out) override;
  HRESULT get_ownerDocument(IDomDocument** out) override;
  // *appended is cleared first, so it stays null on every failure. NodeOf gives null for objects
  // that are not nodes of this tree, such as an attribute map, and these fail with E_INVALIDARG
  // just as a null newChild does.
  HRESULT appendChild(IDomNode* newChild, IDomNode** appended) override {
    if (appended != nullptr) *appended = nullptr;
    Node* child = newChild != nullptr ? NodeOf(newChild) : nullptr;
    if (child == nullptr) return E_INVALIDARG;
    HRESULT hr = CanAppend(child);
    if (FAILED(hr)) return hr;
    Append(child);
    if (appended != nullptr) HandOut(child->Face(), appended);
    return S_OK;
  }

 protected:
  NodeFace(Node* owner, DOMNodeType nodeType, const std::u16string* nodeName) : Node(owner, nodeType, nodeName) {}

 private:
  static IDomNode* FaceOf(Node* node) { return node != nullptr ? node->Face() : nullptr; }
};

// Attributes and text.
class Leaf final : public NodeFace<IDomNode> {
 public:
  // This one class serves both attribute and text nodes; only the type and the interned name tell
  // them apart. value is not const because SetAttribute overwrites it in place.
  Leaf(Node* owner, DOMNodeType nodeType, const std::u16string* nodeName, std::u16string nodeValue)
      : NodeFace(owner, nodeType, nodeName), value(std::move(nodeValue)) {}

  const std::u16string* Value() const override { return &value; }

  std::u16string value;
};

class Element final : public NodeFace<IDomElement> {
 public:
  Element(Node* owner, const std::u16string* tagName) : NodeFace(owner, DOM_ELEMENT_NODE, tagName) {}

  // *out is cleared before the lookup, so a missing attribute leaves it null with S_FALSE. The
  // BSTR length is passed along because FindAttribute compares exactly that many units.
  HRESULT getAttribute(BSTR attributeName, BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return Guarded([&] {
      std::u16string found;
      if (!FindAttribute(attributeName, SysStringLen(attributeName), &found)) return S_FALSE;
      return HandOutText(found, out);
    });
  }
  // A name of length zero is rejected. An empty value is allowed.
  HRESULT setAttribute(BSTR attributeName, BSTR attributeValue) override {
    if (SysStringLen(attributeName) == 0) return E_INVALIDARG;
    return Guarded([&] {
      SetAttribute(zepTextFromBstr(attributeName), zepTextFromBstr(attributeValue));
      return S_OK;
    });
  }
};

// The live view of an element's attributes.
class AttributeMap final : public IDomNamedNodeMap, public Object {
 public:
  // nodes refers into the element's AttributeNodes, so attributes that setAttribute adds later
  // show up in length and item without rebuilding the map.
  AttributeMap(Node* owner, const std::vector<Node*>& attributeNodes) : element(owner), nodes(attributeNodes) {}

  HRESULT QueryInterface(const weltGuid& iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == weltUuidOf<IUnknown>() || iid == weltUuidOf<IDomNamedNodeMap>()) {
      *ppv = static_cast<IDomNamedNodeMap*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The map keeps no count of its own. Its references go through the element to the document, so a
  // held map keeps the whole tree alive.
  uint32_t AddRef() override { return element->Face()->AddRef(); }
  uint32_t Release() override { return element->Face()->Release(); }

  HRESULT get_length(int32_t* out) override {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<int32_t>(nodes.size());
    return S_OK;
  }
  // Any index out of range, negative ones included, gives S_FALSE and null rather than an error.
  HRESULT item(int32_t index, IDomNode** out) override {
    IDomNode* attribute = nullptr;
    if (index >= 0 && static_cast<size_t>(index) < nodes.size()) attribute = nodes[static_cast<size_t>(index)]->Face();
    return HandOut(attribute, out);
  }

 private:
  Node* const element;
  // The element's attribute nodes, which change with the element.
  const std::vector<Node*>& nodes;
};

// The document keeps the one reference count of the whole tree and owns
// every object made for it. They lie in blocks of the document's own, which
// go with it; only the objects that hold memory of their own are destroyed
// one by one.
class Document final : public NodeFace<IDomDocument> {
 public:
  explicit Document(std::u16string documentName)
      : NodeFace(nullptr, DOM_DOCUMENT_NODE, &ownName),
        ownName(documentName.empty() ? std::u16string(kDocumentName) : std::move(documentName)) {}
  // Objects are destroyed newest first. Their storage lies in blocks, which are freed only
  // afterwards when the members are destroyed, so every object is destroyed before its memory is
  // released.
  ~Document() override {
    for (auto object = destroyed.rbegin(); object != destroyed.rend(); ++object) (*object)->~Object();
  }

  uint32_t AddRefShared() { return ++references; }
  // left is a local copy, so it can still be returned after delete this. Whichever Release reaches
  // 0 deletes the document and every node with it.
  uint32_t ReleaseShared() {
    uint32_t left = --references;
    if (left == 0) delete this;
    return left;
  }

  // Own builds a T in the document's blocks and records it for destruction unless it is an
  // Element. For example, Own<Leaf> takes sizeof(Leaf) bytes aligned to alignof(Leaf) and records
  // the Leaf, so its u16string value is freed with the document.
  template <class T, class... Args>
  T* Own(Args&&... args) {
    std::lock_guard<std::mutex> hold(objectsLock);
    // An element holds nothing but pointers into the document.
    constexpr bool kDestroy = !std::is_same<T, Element>::value;
    // Room first, so that an object once made is always recorded.
    if (kDestroy && destroyed.size() == destroyed.capacity()) destroyed.reserve(2 * destroyed.size() + 16);
    // If T's constructor throws, its bytes stay unused in the block and nothing is recorded.
    T* made = new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    if (kDestroy) destroyed.push_back(made);
    return made;
  }

  // Bytes that live as long as the document.
  char* Bytes(size_t count) {
    std::lock_guard<std::mutex> hold(objectsLock);
    return static_cast<char*>(Allocate(count, 1));
  }

  // The document's one copy of a name.
  const std::u16string* Name(std::u16string text) {
    std::lock_guard<std::mutex> hold(objectsLock);
    // insert returns the existing string when the text is already present, so equal names share
    // one address. unordered_set keeps element addresses across rehashing, so pointers handed out
    // earlier stay valid.
    return &*names.insert(std::move(text)).first;
  }

  // Readers on several threads may ask for the same element's attributes at
  // once (a cached tree answered to concurrent requests); the map is made
  // under this lock.
  std::mutex mapLock;

  HRESULT get_documentElement(IDomElement** out) override {
    // Non-element children are skipped on the way to the first element. If there is none, the
    // result is S_FALSE and null.
    Node* root = firstChild;
    while (root != nullptr && root->type != DOM_ELEMENT_NODE) root = root->nextSibling;
    return HandOut<IDomElement>(static_cast<Element*>(root), out);
  }
  HRESULT createElement(BSTR tagName, IDomElement** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (SysStringLen(tagName) == 0) return E_INVALIDARG;
    return Guarded([&] {
      // The new element is unattached, and the reference handed back counts on this document.
      return HandOut<IDomElement>(static_cast<Element*>(NewElement(this, zepTextFromBstr(tagName))), out);
    });
  }
  HRESULT createTextNode(BSTR data, IDomNode** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return Guarded([&] { return HandOut(NewText(this, zepTextFromBstr(data))->Face(), out); });
  }

 private:
  // Blocks start small, for the many short documents that answers are built
  // in, and grow to this size.
  static constexpr size_t kFirstBlock = 1024;
  static constexpr size_t kLargestBlock = 64 * 1024;

  // The caller holds objectsLock.
  void* Allocate(size_t count, size_t alignment) {
    // skip is the padding up to the next multiple of alignment. An address ending in 3 with
    // alignment 8 gives (8 - 3) % 8 = 5, and an aligned address gives 0. A null next counts as
    // address 0, so only the size test decides.
    size_t skip = (alignment - reinterpret_cast<uintptr_t>(next) % alignment) % alignment;
    if (next == nullptr || skip + count > left) {
      // Block sizes go 1024, 2048, 4096 and so on, up to 65536. blockSize is recorded before an
      // oversized request widens the block, so one large request does not change the growth. count
      // + alignment always leaves room for the padding.
      size_t size = blocks.empty() ? kFirstBlock : std::min(kLargestBlock, blockSize * 2);
      blockSize = size;
      if (count + alignment > size) size = count + alignment;
      // Reserving first means emplace_back cannot reallocate and throw, so once a block is
      // allocated, blocks always owns it.
      if (blocks.size() == blocks.capacity()) blocks.reserve(2 * blocks.size() + 4);
      blocks.emplace_back(new char[size]);
      next = blocks.back().get();
      left = size;
      skip = (alignment - reinterpret_cast<uintptr_t>(next) % alignment) % alignment;
    }
    void* at = next + skip;
    next += skip + count;
    left -= skip + count;
    return at;
  }

  const std::u16string ownName;
  // This counts the references on every node of the tree together. It starts at 0, and it is
  // atomic so that AddRef and Release from several threads keep one count.
  std::atomic<uint32_t> references{0};
  std::mutex objectsLock;
  std::vector<std::unique_ptr<char[]>> blocks;
  char* next = nullptr;
  size_t left = 0;
  size_t blockSize = 0;
  // This holds every owned object except elements, in creation order.
  std::vector<Object*> destroyed;
  std::unordered_set<std::u16string> names;
};

// This works for any node made here, since each node's document is a Document and a document
// points to itself.
Document* DocumentOf(const Node* node) { return static_cast<Document*>(node->document); }

template <class Interface>
uint32_t NodeFace<Interface>::AddRef() {
  // AddRef on an attribute and Release on the document balance each other, since both count on the
  // document.
  return DocumentOf(this)->AddRefShared();
}

template <class Interface>
uint32_t NodeFace<Interface>::Release() {
  return DocumentOf(this)->ReleaseShared();
}

template <class Interface>
HRESULT NodeFace<Interface>::get_attributes(IDomNamedNodeMap** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Only elements have attributes. Any other node answers S_FALSE with a null map.
  if (type != DOM_ELEMENT_NODE) return S_FALSE;
  return Guarded([&] {
    Document* owner = DocumentOf(this);
    // mapLock serialises the first building of the nodes and the map, so two concurrent callers
    // get the same map rather than two.
    std::lock_guard<std::mutex> hold(owner->mapLock);
    AttributeNodes& attributes = MakeAttributeNodes();
    if (attributes.map == nullptr) attributes.map = owner->template Own<AttributeMap>(this, attributes.nodes);
    return HandOut<IDomNamedNodeMap>(static_cast<AttributeMap*>(attributes.map), out);
  });
}

template <class Interface>
HRESULT NodeFace<Interface>::get_ownerDocument(IDomDocument** out) {
  // A document is its own owner, yet it answers null and S_FALSE here.
  IDomDocument* owner = type == DOM_DOCUMENT_NODE ? nullptr : DocumentOf(this);
  return HandOut(owner, out);
}

}  // namespace

// None of these checks changes anything, so a failed appendChild leaves the tree as it was. The
// ancestor walk starts at this node, so appending a node to itself or into its own subtree is a
// hierarchy error.
HRESULT Node::CanAppend(Node* child) const {
  if (child->document != document) return DOM_E_WRONG_DOCUMENT;
  if (type != DOM_ELEMENT_NODE && type != DOM_DOCUMENT_NODE) return DOM_E_HIERARCHY;
  if (child->type != DOM_ELEMENT_NODE && child->type != DOM_TEXT_NODE) return DOM_E_HIERARCHY;
  for (const Node* ancestor = this; ancestor != nullptr; ancestor = ancestor->parent)
    if (ancestor == child) return DOM_E_HIERARCHY;
  // Appending the current root again passes, since the only existing child is that child. Append
  // then unlinks it and relinks it in the same place.
  if (type == DOM_DOCUMENT_NODE) {
    // A document holds its one root element and nothing else.
    if (child->type != DOM_ELEMENT_NODE) return DOM_E_HIERARCHY;
    for (const Node* existing = firstChild; existing != nullptr; existing = existing->nextSibling)
      if (existing != child) return DOM_E_HIERARCHY;
  }
  return S_OK;
}

void Node::Append(Node* child) {
  // Unlinking first also covers a move within the same parent. Appending the last child removes it
  // from lastChild through its previousSibling, then puts it back at the end.
  if (child->parent != nullptr) {
    Node* old = child->parent;
    (child->previousSibling ? child->previousSibling->nextSibling : old->firstChild) = child->nextSibling;
    (child->nextSibling ? child->nextSibling->previousSibling : old->lastChild) = child->previousSibling;
  }
  child->parent = this;
  // Appending C to children A, B sets C.previousSibling to B, B.nextSibling to C and lastChild to
  // C. With no children, firstChild and lastChild both become C.
  child->previousSibling = lastChild;
  child->nextSibling = nullptr;
  (lastChild ? lastChild->nextSibling : firstChild) = child;
  lastChild = child;
}

namespace {

// Whether UTF-8 text (as the parser gives it) spells the same units.
bool SameName(const char* utf8, size_t bytes, const char16_t* units, size_t length) {
  // An all-ASCII name maps byte for byte onto UTF-16 units, so it is compared directly. Any byte
  // of 0x80 or more sends the whole name through zepTextFromUtf8.
  bool ascii = true;
  for (size_t i = 0; i < bytes && ascii; ++i) ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
  if (!ascii) return zepTextFromUtf8(utf8, bytes).compare(0, std::u16string::npos, units, length) == 0;
  // "id" (2 bytes) matches u"id" (length 2) unit by unit. Against u"ids" the lengths differ, so it
  // fails at once.
  if (bytes != length) return false;
  for (size_t i = 0; i < bytes; ++i)
    if (static_cast<char16_t>(utf8[i]) != units[i]) return false;
  return true;
}

// Walks the packed attributes: visit(name, nameBytes, value, valueBytes)
// answers true to stop.
template <class F>
void ForEachParsed(const char* packed, F&& visit) {
  if (packed == nullptr) return;
  uint32_t total;
  // Counts are read with memcpy because a count follows a name of any length, so it is not aligned
  // for uint32_t.
  std::memcpy(&total, packed, sizeof total);
  const char* at = packed + sizeof total;
  const char* const end = at + total;
  while (at < end) {
    const char* name = at;
    // A name ends with a NUL, but a value does not; the value's length is only its stored count.
    const size_t nameBytes = std::char_traits<char>::length(name);
    uint32_t valueBytes;
    std::memcpy(&valueBytes, name + nameBytes + 1, sizeof valueBytes);
    const char* value = name + nameBytes + 1 + sizeof valueBytes;
    if (visit(name, nameBytes, value, static_cast<size_t>(valueBytes))) return;
    at = value + valueBytes;
  }
}

}  // namespace

// A null name finds nothing. While packed attributes are set they alone answer, even after nodes
// are made from them, since those nodes hold the same names and values.
bool Node::FindAttribute(const char16_t* attributeName, size_t length, std::u16string* attributeValue) const {
  if (attributeName == nullptr) return false;
  bool found = false;
  ForEachParsed(parsedAttributes, [&](const char* name, size_t nameBytes, const char* value, size_t valueBytes) {
    if (!SameName(name, nameBytes, attributeName, length)) return false;
    *attributeValue = zepTextFromUtf8(value, valueBytes);
    found = true;
    return true;
  });
  // The acquire pairs with the release store in MakeAttributeNodes, so a reader that sees the
  // nodes sees them fully built.
  const AttributeNodes* made = attributeNodes.load(std::memory_order_acquire);
  // The nodes are searched only when there never were packed attributes or when a change dropped
  // them.
  if (found || parsedAttributes != nullptr || made == nullptr) return found;
  for (Node* attribute : made->nodes) {
    if (attribute->name->compare(0, std::u16string::npos, attributeName, length) == 0) {
      *attributeValue = *attribute->Value();
      return true;
    }
  }
  return false;
}

// Two passes walk the same list: the first sizes the block exactly and the second fills it. The
// list ends at the first null name or value. For example, {"id", "a1", null} takes 3 + 4 + 2 = 9
// bytes after the 4-byte total, 13 in all.
void Node::AddParsedAttributes(const char* const* namesAndValues) {
  size_t bytes = 0;
  for (size_t i = 0; namesAndValues[i] != nullptr && namesAndValues[i + 1] != nullptr; i += 2)
    bytes += std::char_traits<char>::length(namesAndValues[i]) + 1 + sizeof(uint32_t) +
             std::char_traits<char>::length(namesAndValues[i + 1]);
  // bytes is 0 only for an empty list, since every pair adds at least a NUL and a count. Such an
  // element keeps parsedAttributes null.
  if (bytes == 0) return;
  const uint32_t total = static_cast<uint32_t>(bytes);
  char* packed = DocumentOf(this)->Bytes(sizeof total + bytes);
  std::memcpy(packed, &total, sizeof total);
  char* at = packed + sizeof total;
  for (size_t i = 0; namesAndValues[i] != nullptr && namesAndValues[i + 1] != nullptr; i += 2) {
    // The name's count includes its NUL, which is copied along with it. The value's count does
    // not.
    const size_t nameBytes = std::char_traits<char>::length(namesAndValues[i]) + 1;
    const size_t valueBytes = std::char_traits<char>::length(namesAndValues[i + 1]);
    const uint32_t count = static_cast<uint32_t>(valueBytes);
    std::memcpy(at, namesAndValues[i], nameBytes);
    at += nameBytes;
    std::memcpy(at, &count, sizeof count);
    at += sizeof count;
    std::memcpy(at, namesAndValues[i + 1], valueBytes);
    at += valueBytes;
  }
  // The pointer is set only after the block is filled, because ForEachParsed trusts the total at
  // its start.
  parsedAttributes = packed;
}

AttributeNodes& Node::MakeAttributeNodes() {
  // Nodes are made once per element, and later calls answer the same list.
  if (AttributeNodes* existing = attributeNodes.load(std::memory_order_acquire)) return *existing;
  Document* owner = DocumentOf(this);
  AttributeNodes* made = owner->Own<AttributeNodes>();
  ForEachParsed(parsedAttributes, [&](const char* name, size_t nameBytes, const char* value, size_t valueBytes) {
    // Attribute nodes get the document as owner and no parent. Their names are interned just like
    // tag names.
    made->nodes.push_back(owner->Own<Leaf>(document, DOM_ATTRIBUTE_NODE, owner->Name(zepTextFromUtf8(name, nameBytes)),
                                           zepTextFromUtf8(value, valueBytes)));
    return false;
  });
  // The list is stored only after every node is built, so FindAttribute's acquiring load never
  // sees a half-filled list.
  attributeNodes.store(made, std::memory_order_release);
  return *made;
}

void Node::SetAttribute(const std::u16string& attributeName, const std::u16string& attributeValue) {
  // Nodes are made from the packed attributes before the packed form is dropped, so the change
  // loses no parsed attribute.
  AttributeNodes& attributes = MakeAttributeNodes();
  parsedAttributes = nullptr;
  for (Node* existing : attributes.nodes) {
    if (*existing->name == attributeName) {
      // Attribute nodes are always Leaf, so the cast holds. A replaced attribute keeps its place
      // in the order.
      static_cast<Leaf*>(existing)->value = attributeValue;
      return;
    }
  }
  Document* owner = DocumentOf(this);
  // Room first, so that the node once made is always in the list; it
  // doubles, so an element given many attributes one by one copies its
  // list a few times rather than once an attribute.
  std::vector<Node*>& nodes = attributes.nodes;
  if (nodes.size() == nodes.capacity()) nodes.reserve(2 * nodes.size() + 4);
  nodes.push_back(owner->Own<Leaf>(document, DOM_ATTRIBUTE_NODE, owner->Name(attributeName), attributeValue));
}

// The document is made with plain new, which matches the delete this in ReleaseShared.
Node* NewDocument(std::u16string documentName) { return new Document(std::move(documentName)); }

Node* NewElement(Node* document, std::u16string tagName) {
  Document* owner = DocumentOf(document);
  return owner->Own<Element>(document, owner->Name(std::move(tagName)));
}

Node* NewText(Node* document, std::u16string data) {
  Document* owner = DocumentOf(document);
  // Every text node shares the one interned "#text".
  return owner->Own<Leaf>(document, DOM_TEXT_NODE, owner->Name(std::u16string(kTextName)), std::move(data));
}

// This gives null for any object whose class does not derive from Node, an AttributeMap included.
Node* NodeOf(IUnknown* face) { return dynamic_cast<Node*>(face); }

}  // namespace zepDom
