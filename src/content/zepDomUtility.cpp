// DOM accessors, the element wrapper, the node dump and the DOM walk.
#include "content/zepDomUtility.h"

#include <cinttypes>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "content/zepContentHandler.h"
#include "strings/zepNotBSTRImp.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"
#include "zep/zepException.h"
#include "zep/zepTrace.h"

namespace {

// The messages up to kItemFailed each go with one DOM call checked through Check; the three after
// it are thrown by CreateDomFactory and by the zepDataElement constructor.
constexpr char kGetNodeNameFailed[] = "unexpected error in DOM implementation: get_nodeName";
constexpr char kGetNodeValueFailed[] = "unexpected error in DOM implementation: get_nodeValue";
constexpr char kGetNodeTypeFailed[] = "unexpected error in DOM implementation: get_nodeType";
constexpr char kGetAttributesFailed[] = "unexpected error in DOM implementation: get_attributes";
constexpr char kGetFirstChildFailed[] = "unexpected error in DOM implementation: get_firstChild";
constexpr char kGetNextSiblingFailed[] = "unexpected error in DOM implementation: get_nextSibling";
constexpr char kGetParentNodeFailed[] = "unexpected error in DOM implementation: get_parentNode";
constexpr char kGetOwnerDocumentFailed[] = "unexpected error in DOM implementation: get_ownerDocument";
constexpr char kGetAttributeFailed[] = "unexpected error in DOM implementation: IDomElement::getAttribute";
constexpr char kGetLengthFailed[] = "unexpected error in DOM implementation: IDomNamedNodeMap::get_length";
constexpr char kItemFailed[] = "unexpected error in DOM implementation: IDomNamedNodeMap::item";
constexpr char kNoFactory[] = "could not create a DomFactory object from the specified ClassID";
constexpr char kNullElementNode[] = "zepDataElement requires a non-NULL DOM node";
constexpr char kNotAnElement[] =
    "object used to construct DOM utility object does not support the required interface";

// The walk and the node dump share this for a node whose type reads as 0; unlike the messages
// above it is traced, not thrown.
constexpr char kNoNodeType[] = "ERROR: no DOM node type\n";

// Names of the node types 1 to 12, as the node dump shows them.
constexpr const char* kNodeTypeNames[] = {
    "DOM_ELEMENT_NODE",          "DOM_ATTRIBUTE_NODE",
    "DOM_TEXT_NODE",             "DOM_CDATA_SECTION_NODE",
    "DOM_ENTITY_REFERENCE_NODE", "DOM_ENTITY_NODE",
    "DOM_PROCESSING_INSTRUCTION_NODE", "DOM_COMMENT_NODE",
    "DOM_DOCUMENT_NODE",         "DOM_DOCUMENT_TYPE_NODE",
    "DOM_DOCUMENT_FRAGMENT_NODE", "DOM_NOTATION_NODE",
};
// The dump indexes kNodeTypeNames with type - 1 only for types from 1 up to this one, so type 1
// reads entry 0 and the last type reads the last entry; a larger type is reported as invalid
// instead.
constexpr DOMNodeType kLastNodeType = DOM_NOTATION_NODE;

// Only a failure code throws. A success code such as S_FALSE passes, so a getter that answers
// "none" that way leaves its out value as the caller initialized it, and the callers then test
// that value as empty.
void Check(HRESULT hr, const char* message) {
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, message, hr);
}

// A string out-parameter of the DOM, taken over by the caller's string.
template <class Call>
void FetchString(weltUnicodeString& target, const char* message, Call call) {
  // text starts null, so the string taken over stays empty if the call succeeds without setting
  // it.
  BSTR text = nullptr;
  // Check runs before target is freed, so a throwing call leaves target holding its old text.
  Check(call(&text), message);
  target.Free();
  target.Attach(text);
}

// This throws when the call fails. It returns 0 when the call succeeds without writing a length,
// and then the loops that use it run no times.
int32_t MapLength(IDomNamedNodeMap* map) {
  int32_t length = 0;
  Check(map->get_length(&length), kGetLengthFailed);
  return length;
}

// Fills item from the map's answer for index; callers declare a fresh item for each index and test
// it for emptiness themselves.
void MapItem(IDomNamedNodeMap* map, int32_t index, weltPtr<IDomNode>& item) {
  IDomNode* node = nullptr;
  Check(map->item(index, &node), kItemFailed);
  item.Attach(node);
}

// Calls visit with each attribute node of the node, in the map's order; a
// node without an attribute map has none. A map that answers no node for an
// index inside its length has nothing there.
template <class Visit>
void VisitAttributes(IDomNode* node, Visit visit) {
  // map stays empty until GetAttributes attaches the node's map; a node without one makes the
  // visit end at once.
  weltPtr<IDomNamedNodeMap> map;
  zepDomUtility::GetAttributes(node, map);
  if (!map) return;
  // The length is read once, before any visit, so the loop bound does not change while visit runs.
  const int32_t length = MapLength(map);
  for (int32_t i = 0; i < length; ++i) {
    weltPtr<IDomNode> attribute;
    MapItem(map, i, attribute);
    // A missing item is skipped silently here, whereas zepTraceNode traces it.
    if (!!attribute) visit(static_cast<IDomNode*>(attribute));
  }
}

// The node dump that goes to the trace before an attribute failure is thrown.
void DumpElement(const weltPtr<IDomElement>& element, const char* heading) {
  // The heading, the element's own dump and a closing line are written in that order, so the dump
  // can be found in the trace between the two.
  zepTrace("%s", heading);
  zepTraceNode(element);
  zepTrace("End Trace Node.\n");
}

}  // namespace

// zepDomUtility

void zepDomUtility::GetNodeName(IDomNode* node, weltUnicodeString& name) {
  ZEP_ASSERT(node != NULL);
  // Like every getter here, a failing DOM call throws a zepRunTimeException that carries the DOM's
  // HRESULT.
  FetchString(name, kGetNodeNameFailed, [&](BSTR* text) { return node->get_nodeName(text); });
}

// Converts the fetched UTF-16 name to a UTF-8 std::string through zepText::Utf8; DOM failures
// throw as in GetNodeName.
std::string zepDomUtility::GetNodeNameUtf8(IDomNode* node) {
  weltUnicodeString name;
  GetNodeName(node, name);
  return zepText::Utf8(name.m_str);
}

// Names come in the order the node's map lists them. A node with no map, or a map of length 0,
// gives an empty vector, and a missing item adds no entry.
std::vector<std::u16string> zepDomUtility::GetAttributeNames(IDomNode* node) {
  std::vector<std::u16string> names;
  VisitAttributes(node, [&](IDomNode* attribute) {
    weltUnicodeString name;
    GetNodeName(attribute, name);
    names.push_back(zepText::Units(name));
  });
  return names;
}

void zepDomUtility::GetNodeValue(IDomNode* node, weltUnicodeString& value) {
  ZEP_ASSERT(node != NULL);
  FetchString(value, kGetNodeValueFailed, [&](BSTR* text) { return node->get_nodeValue(text); });
}

DOMNodeType zepDomUtility::GetNodeType(IDomNode* node) {
  ZEP_ASSERT(node != NULL);
  // type starts at 0, so a call that succeeds without writing a type gives 0; the walk skips such
  // a node and the dump reports it as having no type.
  DOMNodeType type = 0;
  Check(node->get_nodeType(&type), kGetNodeTypeFailed);
  return type;
}

void zepDomUtility::GetAttributes(IDomNode* node, weltPtr<IDomNamedNodeMap>& attributes) {
  ZEP_ASSERT(node != NULL);
  IDomNamedNodeMap* map = nullptr;
  Check(node->get_attributes(&map), kGetAttributesFailed);
  // A node kind without an attribute map leaves attributes empty, and VisitAttributes and
  // zepTraceNode both stop on that.
  attributes.Attach(map);
}

void zepDomUtility::GetFirstChild(IDomNode* node, weltPtr<IDomNode>& child) {
  ZEP_ASSERT(node != NULL);
  IDomNode* first = nullptr;
  Check(node->get_firstChild(&first), kGetFirstChildFailed);
  // An empty child means the node has no children, and the walk reads that as the end of the
  // frame.
  child.Attach(first);
}

void zepDomUtility::GetNextSibling(IDomNode* node, weltPtr<IDomNode>& sibling) {
  ZEP_ASSERT(node != NULL);
  IDomNode* next = nullptr;
  // The sibling is fetched into a local first, so sibling is replaced only after the DOM call has
  // returned while node is still alive.
  Check(node->get_nextSibling(&next), kGetNextSiblingFailed);
  // node may be the object that sibling holds: it is not used past here.
  sibling.Attach(next);
}

void zepDomUtility::GetParentNode(IDomNode* node, weltPtr<IDomNode>& parent) {
  ZEP_ASSERT(node != NULL);
  IDomNode* up = nullptr;
  Check(node->get_parentNode(&up), kGetParentNodeFailed);
  parent.Attach(up);
}

void zepDomUtility::GetOwnerDocument(IDomNode* node, weltPtr<IDomDocument>& document) {
  ZEP_ASSERT(node != NULL);
  IDomDocument* owner = nullptr;
  Check(node->get_ownerDocument(&owner), kGetOwnerDocumentFailed);
  document.Attach(owner);
}

// Creates the factory with CoCreateInstance, passing outer as the aggregating object and options
// as the class context; on failure factory is left as it was and the HRESULT goes into the
// exception.
void zepDomUtility::CreateDomFactory(weltPtr<IDomFactory>& factory, const weltGuid& clsid, IUnknown* outer,
                                     teInstanceCreationOptions options) {
  IDomFactory* created = nullptr;
  HRESULT hr = ::CoCreateInstance(clsid, outer, options, weltUuidOf<IDomFactory>(),
                                  reinterpret_cast<void**>(&created));
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, kNoFactory, hr);
  factory.Attach(created);
}

namespace {

// The walk keeps its open elements in a list of its own instead of on the
// call stack, so a document nested as deep as its parser allows cannot
// exhaust the stack.
class DomWalk {
 public:
  // The handler is held by reference and must outlive the walk.
  explicit DomWalk(zepContentHandler& handler) : handler(handler) {}

  // Example for <a><b/></a>: Enter(a) opens a frame whose child is b, and Enter(b) opens a frame
  // with no child. That frame is left with EndElement b, and a's child moves to b's next sibling,
  // which is empty. Then a is left, the list is empty and the loop stops.
  void Run(IDomNode* root) {
    // A root that is neither an element nor a document produces no handler calls at all.
    if (!Enter(root)) return;
    while (!open.empty()) {
      // A frame with no child left is finished.
      if (!open.back().child) {
        Leave();
        continue;
      }
      // Enter may add a frame, so the child is held apart from the list.
      weltPtr<IDomNode> child = open.back().child;
      // A false Enter means the child is some other kind of node, such as text, and the walk steps
      // to its sibling. After a true Enter the parent's child stays put until Leave closes the new
      // frame and advances it.
      if (!Enter(child)) NextChild();
    }
  }

 private:
  // One open element or document: what Leave needs to close it, and the child to visit next.
  struct Frame {
    // Chooses EndDocument over EndElement when the frame is closed.
    bool isDocument;
    // Kept so that EndElement receives the same name that StartElement was given.
    weltUnicodeString name;
    // The child being visited; empty once all children are done.
    weltPtr<IDomNode> child;
  };

  // Reads the node's name and type and starts it. Returns true when it has
  // become the innermost open frame.
  bool Enter(IDomNode* node) {
    // Name and type are both read before any handler call, so a DOM failure on either throws
    // before the handler sees the node.
    weltUnicodeString name;
    zepDomUtility::GetNodeName(node, name);
    const DOMNodeType type = zepDomUtility::GetNodeType(node);
    if (type == DOM_ELEMENT_NODE) {
      // The DOM name goes as both the local name and the qualified name, with no namespace URI.
      handler.StartElement(static_cast<BSTR>(nullptr), name.m_str, name.m_str);
      // Attributes follow StartElement and precede EndAttributes, the same order in which
      // zepXmlReader delivers them.
      WriteAttributes(node);
      handler.EndAttributes();
    } else if (type == DOM_DOCUMENT_NODE) {
      handler.StartDocument();
    } else {
      // Type 0 is traced; any other type besides element and document is skipped without a trace.
      if (type == 0) zepTrace(kNoNodeType);
      return false;
    }
    Frame frame{type == DOM_DOCUMENT_NODE, std::move(name), weltPtr<IDomNode>()};
    // The first child is fetched before the frame joins the list, so a failing call throws with no
    // frame pushed for this node.
    zepDomUtility::GetFirstChild(node, frame.child);
    open.push_back(std::move(frame));
    return true;
  }

  void WriteAttributes(IDomNode* node) {
    VisitAttributes(node, [&](IDomNode* attribute) {
      weltUnicodeString name;
      weltUnicodeString value;
      zepDomUtility::GetNodeName(attribute, name);
      zepDomUtility::GetNodeValue(attribute, value);
      handler.Attribute(name.m_str, value.m_str);
    });
  }

  // Ends the innermost frame and moves its parent on to the next child.
  void Leave() {
    // The reference is used before pop_back, which destroys the frame it names.
    Frame& frame = open.back();
    if (frame.isDocument) {
      handler.EndDocument();
    } else {
      handler.EndElement(static_cast<BSTR>(nullptr), frame.name.m_str, frame.name.m_str);
    }
    open.pop_back();
    // Only the parent moves on, and only after its child has been closed; when the root is popped
    // nothing is left to advance.
    if (!open.empty()) NextChild();
  }

  void NextChild() {
    weltPtr<IDomNode>& child = open.back().child;
    // child is both the node asked and the pointer that receives its sibling, which GetNextSibling
    // allows.
    zepDomUtility::GetNextSibling(child, child);
  }

  zepContentHandler& handler;
  // The innermost frame is last, and the size of the list is the current depth.
  std::vector<Frame> open;
};

}  // namespace

void zepDomUtility::WriteNode(zepContentHandler& handler, IDomNode* node) {
  ZEP_ASSERT(node != NULL);
  // The handler gets each start as the walk reaches the node, in document order, and each end
  // after all of that node's children.
  DomWalk(handler).Run(node);
}

// zepDataElement

zepDataElement::zepDataElement(IDomNode* node) {
  if (node == nullptr) ZEP_THROW(zepTargetDoesNotExistException, kNullElementNode);
  // QueryInterface writes straight into element.
  HRESULT hr = node->QueryInterface(weltUuidOf<IDomElement>(), reinterpret_cast<void**>(&element));
  // A success code that yields no interface is treated like a failure and reported as
  // E_NOINTERFACE.
  if (FAILED(hr) || !element) {
    element.ClearNoRelease();
    ZEP_THROW_RESULT(zepRunTimeException, kNotAnElement, FAILED(hr) ? hr : E_NOINTERFACE);
  }
}

// Returns false with value unchanged when the DOM gives no string for name; a DOM failure throws
// instead.
bool zepDataElement::GetAttribute(BSTR name, weltUnicodeString& value) const {
  BSTR text = nullptr;
  Check(element->getAttribute(name, &text), kGetAttributeFailed);
  if (text == nullptr) return false;
  value.Free();
  value.Attach(text);
  return true;
}

// An absent attribute gives false with value untouched. An attribute that is present but not read
// as a whole boolean throws a zepRangeException that names it and shows its text. Otherwise the
// result is true.
bool zepDataElement::GetBooleanAttribute(BSTR name, bool& value) const {
  weltUnicodeString text;
  if (!GetAttribute(name, text)) return false;
  const zepValueText::Reading read = zepValueText::ReadBoolean(std::u16string_view(text.m_str, text.Length()), value);
  if (read != zepValueText::Reading::whole) ThrowUnreadable(name, text, "boolean", zepValueText::BooleanRefusal(read));
  return true;
}

// The rules of GetBooleanAttribute apply here to a uint32_t; the refusal text is built against the
// range 0 to UINT32_MAX.
bool zepDataElement::GetUnsignedAttribute(BSTR name, uint32_t& value) const {
  weltUnicodeString text;
  if (!GetAttribute(name, text)) return false;
  const zepValueText::Reading read = zepValueText::ReadUInt32(std::u16string_view(text.m_str, text.Length()), value);
  if (read != zepValueText::Reading::whole)
    ThrowUnreadable(name, text, "unsigned long integer", zepValueText::NumberRefusal(read, 0, UINT32_MAX));
  return true;
}

void zepDataElement::ThrowUnreadable(BSTR name, const weltUnicodeString& text, const char* typeName,
                                     const std::string& why) const {
  // Caps how much of the attribute text the message shows: a 100-unit value shows its first 64
  // units followed by "...", and a 10-unit value shows all 10.
  constexpr size_t kShownUnits = 64;
  const std::u16string_view units(text.m_str, text.Length());
  std::string reason = "'" + zepText::Utf8Whole(units.substr(0, kShownUnits)) + (units.size() > kShownUnits ? "...' " : "' ");
  ThrowUnreadableAttribute(name, typeName, (reason + why).c_str());
}

// Builds the message, dumps the element to the trace, then throws zepTargetDoesNotExistException;
// a null typeName adds nothing to the message.
void zepDataElement::ThrowMissingAttribute(BSTR name, const char* typeName) const {
  zepNotBSTRImp<char> narrowName;
  narrowName = name;
  std::string message = std::string("Could not find required ") + (typeName != nullptr ? typeName : "") +
                        " attribute '" + narrowName.c_str() + "' in an XML node.";
  DumpElement(element, "Dumping current node which is apparently not the one we want:\n");
  ZEP_THROW(zepTargetDoesNotExistException, message.c_str());
}

// Works like ThrowMissingAttribute, but for a value that is present and cannot be read, and throws
// zepRangeException.
void zepDataElement::ThrowUnreadableAttribute(BSTR name, const char* typeName, const char* reason) const {
  zepNotBSTRImp<char> narrowName;
  narrowName = name;
  std::string message = std::string("The ") + (typeName != nullptr ? typeName : "") + " attribute '" +
                        narrowName.c_str() + "' cannot be read: " + (reason != nullptr ? reason : "");
  DumpElement(element, "Dumping current node which contains at least one invalid value:\n");
  ZEP_THROW(zepRangeException, message.c_str());
}

// zepTraceNode

void zepTraceNode(IDomNode* node) {
  if (node == nullptr) {
    zepTrace("ERROR: attempt to zepTraceNode(NULL)\n");
    return;
  }
  // A DOM failure here throws out of the dump, since GetNodeType goes through Check.
  const DOMNodeType type = zepDomUtility::GetNodeType(node);
  // Type 0 is traced and the dump goes on to the name and attributes; a type past the table ends
  // the dump.
  if (type == 0) {
    zepTrace(kNoNodeType);
  } else if (type <= kLastNodeType) {
    zepTrace("Node at location %" PRIxPTR " is of type '%s'\n", reinterpret_cast<uintptr_t>(node),
             kNodeTypeNames[type - 1]);
  } else {
    zepTrace("ERROR: invalid DOM node type %d\n", static_cast<int>(type));
    return;
  }

  weltUnicodeString name;
  zepDomUtility::GetNodeName(node, name);
  if (name.m_str == nullptr) {
    zepTrace("Node is unnamed ");
  } else {
    zepNotBSTRImp<char> narrow;
    narrow = name.m_str;
    zepTrace("Node is '%s' ", narrow.c_str());
  }

  weltPtr<IDomNamedNodeMap> map;
  zepDomUtility::GetAttributes(node, map);
  // A node without an attribute map ends the dump after its name.
  if (!map) return;
  const int32_t length = MapLength(map);
  zepTrace(" with %d attributes\n", static_cast<int>(length));
  for (int32_t i = 0; i < length; ++i) {
    weltPtr<IDomNode> attribute;
    MapItem(map, i, attribute);
    // Unlike VisitAttributes, this reports a missing item with its index before moving on.
    if (!attribute) {
      zepTrace("\tERROR: NULL attribute node at index %d\n", static_cast<int>(i));
      continue;
    }
    weltUnicodeString attributeName;
    weltUnicodeString attributeValue;
    zepDomUtility::GetNodeName(attribute, attributeName);
    zepDomUtility::GetNodeValue(attribute, attributeValue);
    zepNotBSTRImp<char> narrowName;
    zepNotBSTRImp<char> narrowValue;
    narrowName = attributeName.m_str;
    narrowValue = attributeValue.m_str;
    // A null name or value prints as "(NULL)" instead of its narrowed text.
    zepTrace("\t'%s' = '%s'\n", attributeName.m_str != nullptr ? narrowName.c_str() : "(NULL)",
             attributeValue.m_str != nullptr ? narrowValue.c_str() : "(NULL)");
  }
}
