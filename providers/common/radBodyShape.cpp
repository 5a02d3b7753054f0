// The known parts of an update body, and the refusal of one that is not.
#include "common/radBodyShape.h"

#include <algorithm>
#include <cstring>

#include "common/radCallerFault.h"
#include "content/zepDomUtility.h"
#include "content/zepXmlReader.h"
#include "strings/zepText.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"

namespace radBodyShape {

namespace {

// Every refusal from RefusalText begins with kRefusalStart; kIsUnknown follows the named
// attribute, element or text, and kSecondRecord is used only for a second record.
const char kRefusalStart[] = "Invalid Request, ";
const char kIsUnknown[] = " is unknown";
const char kSecondRecord[] = ", and the request names one";

// Gives the closing phrase of a refusal. nothingStored, and any value the switch does not list,
// ends with ": nothing is stored!".
const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::nothingAnswered:
      return ": nothing is answered!";
    case Outcome::nothingSwitched:
      return ": no report was switched!";
    case Outcome::nothingDeleted:
      return ": nothing was deleted!";
    case Outcome::nothingStored:
      break;
  }
  return ": nothing is stored!";
}

// A CDATA section counts as text, so it is refused wherever plain text would be.
bool IsText(DOMNodeType type) { return type == DOM_TEXT_NODE || type == DOM_CDATA_SECTION_NODE; }

std::string TextOf(IDomNode* node) {
  weltUnicodeString value;
  zepDomUtility::GetNodeValue(node, value);
  return zepText::Utf8(value.m_str);
}

// The first attribute of node whose name is not among names (all of them
// when names is empty).
template <class Names>
bool FindUnknownAttribute(IDomNode* node, const Names& names, std::string& found) {
  // Attributes are checked in the order the DOM gives them, and only the first unknown one is
  // reported. When names is empty, the first attribute is reported at once; FindUnknownAround
  // relies on this for wrappers, which may carry none.
  for (const std::u16string& units : zepDomUtility::GetAttributeNames(node)) {
    const std::string name = zepText::Utf8(units);
    if (std::any_of(names.begin(), names.end(), [&](std::string_view known) { return known == name; })) continue;
    found = name;
    return true;
  }
  return false;
}

}  // namespace

// The vector and initializer_list overloads share one template, so shapes built at run time and
// fixed name lists are checked the same way.
bool UnknownAttribute(IDomNode* node, const std::vector<std::string>& names, std::string& found) {
  return FindUnknownAttribute(node, names, found);
}

bool UnknownAttribute(IDomNode* node, std::initializer_list<std::string_view> names, std::string& found) {
  return FindUnknownAttribute(node, names, found);
}

// Returns the existing child of that name, or appends an empty one whose text is false, so
// repeated calls build a single shape without duplicate children. A later append to the same
// children vector may move the returned reference.
Element& Element::Child(const std::string& childName) {
  for (Element& child : children)
    if (child.name == childName) return child;
  children.push_back(Element{childName, {}, {}, false});
  return children.back();
}

// Adds each attribute name only once, whatever the number of calls.
void Element::Attribute(const std::string& attributeName) {
  if (std::find(attributes.begin(), attributes.end(), attributeName) == attributes.end())
    attributes.push_back(attributeName);
}

// Checks the node's own attributes first, then its children in document order, depth first. The
// first fault found is returned, with owner set to the name of the shape holding it. An empty
// Unknown means the node matches its shape.
Unknown FindUnknown(IDomNode* node, const Element& shape) {
  Unknown unknown;
  unknown.owner = shape.name;
  if (FindUnknownAttribute(node, shape.attributes, unknown.name)) {
    unknown.part = Part::attribute;
    return unknown;
  }
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(node, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    const DOMNodeType type = zepDomUtility::GetNodeType(child);
    if (IsText(type)) {
      if (shape.text) continue;
      unknown.part = Part::text;
      unknown.name = TextOf(child);
      return unknown;
    }
    const std::string name = zepDomUtility::GetNodeNameUtf8(child);
    const auto known = std::find_if(shape.children.begin(), shape.children.end(),
                                    [&](const Element& element) { return element.name == name; });
    // Any node that is neither text nor an element whose name the shape lists is reported as an
    // unknown element under its node name.
    if (type != DOM_ELEMENT_NODE || known == shape.children.end()) {
      unknown.part = Part::element;
      unknown.name = name;
      return unknown;
    }
    // The recursion judges the child against its own shape, so a fault below is owned by that
    // child's name.
    const Unknown below = FindUnknown(child, *known);
    if (below.Found()) return below;
  }
  return Unknown();
}

// Walks the chain of first children from root down to record, refusing any attribute on a wrapper.
// It then checks what follows the record, and what follows each wrapper above it.
Unknown FindUnknownAround(IDomNode* root, IDomNode* record) {
  const std::string recordName = zepDomUtility::GetNodeNameUtf8(record);
  Unknown unknown;
  weltPtr<IDomNode> at = root;
  weltPtr<IDomNode> parent;
  // Down the chain: every wrapper carries nothing of its own.
  while (!!at && static_cast<IDomNode*>(at) != record) {
    unknown.owner = zepDomUtility::GetNodeNameUtf8(at);
    if (FindUnknownAttribute(at, std::vector<std::string>(), unknown.name)) {
      unknown.part = Part::attribute;
      return unknown;
    }
    parent = at;
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(at, child);
    at = child;
  }
  // Nothing is reported when record is not reached through first children (at is null) or when
  // record is root itself (parent is null).
  if (!at || !parent) return Unknown();
  // Each wrapper's children after the first; the record's own siblings
  // are checked last, so that a part above it is named first.
  unknown.owner = zepDomUtility::GetNodeNameUtf8(parent);
  weltPtr<IDomNode> sibling;
  // Only the first sibling after the record is examined, and any sibling at all is refused. An
  // element with the record's own name becomes secondRecord, so <a><r/><r/></a> reports a second
  // <r> held by <a>.
  for (zepDomUtility::GetNextSibling(at, sibling); !!sibling; zepDomUtility::GetNextSibling(sibling, sibling)) {
    const DOMNodeType type = zepDomUtility::GetNodeType(sibling);
    if (IsText(type)) {
      unknown.part = Part::text;
      unknown.name = TextOf(sibling);
      return unknown;
    }
    unknown.name = zepDomUtility::GetNodeNameUtf8(sibling);
    unknown.part = type == DOM_ELEMENT_NODE && unknown.name == recordName ? Part::secondRecord : Part::element;
    return unknown;
  }
  // The wrappers above the record's parent: the same, one level up each.
  weltPtr<IDomNode> wrapper = parent;
  // Climbs from the record's parent up to root, but not including it. At each level the wrapper's
  // next sibling, if any, is reported as owned by the wrapper's parent.
  while (static_cast<IDomNode*>(wrapper) != root) {
    weltPtr<IDomNode> above;
    zepDomUtility::GetParentNode(wrapper, above);
    if (!above) break;
    weltPtr<IDomNode> next;
    zepDomUtility::GetNextSibling(wrapper, next);
    if (!!next) {
      unknown.owner = zepDomUtility::GetNodeNameUtf8(above);
      const DOMNodeType type = zepDomUtility::GetNodeType(next);
      unknown.part = IsText(type) ? Part::text : Part::element;
      unknown.name = IsText(type) ? TextOf(next) : zepDomUtility::GetNodeNameUtf8(next);
      return unknown;
    }
    wrapper = above;
  }
  return Unknown();
}

namespace {

// A refused text is shown by its first bytes; more are never kept.
constexpr size_t kTextKept = 1024;

// Layout is the four XML whitespace characters; text made only of these is never judged.
bool IsLayout(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns null when the shape has no child of that name.
const Element* ChildShape(const Element& shape, std::string_view name) {
  for (const Element& child : shape.children)
    if (child.name == name) return &child;
  return nullptr;
}

bool Known(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& candidate) { return candidate == name; });
}

// An element's attribute names as the parser hands them over: name, value,
// name, value, ..., null.
struct ParsedAttributes {
  // Steps by two so that only names are read, never values; a null list counts as empty.
  const char** list;
  bool Empty() const { return list == nullptr || list[0] == nullptr; }
  std::string_view First() const { return list[0]; }
  // The first name that is not among names; empty when there is none.
  std::string_view FirstUnknown(const std::vector<std::string>& names) const {
    for (const char** at = list; at != nullptr && *at != nullptr; at += 2)
      if (!Known(names, *at)) return *at;
    return std::string_view();
  }
};

// The same, as the plain scan finds them.
struct ScannedAttributes {
  // Holds views into the scanned bytes, and is valid only for the duration of the Start call that
  // receives it.
  const std::vector<std::string_view>& names;
  bool Empty() const { return names.empty(); }
  std::string_view First() const { return names.front(); }
  std::string_view FirstUnknown(const std::vector<std::string>& known) const {
    for (std::string_view name : names)
      if (!Known(known, name)) return name;
    return std::string_view();
  }
};

Unknown Named(Part part, const std::string& owner, std::string_view name) {
  Unknown unknown;
  unknown.part = part;
  unknown.owner = owner;
  unknown.name = std::string(name);
  return unknown;
}

// Forwards parser callbacks to the Reader, so the full parse and ReadPlain drive the same Start,
// EndElement and CharacterData logic.
class readerClient final : public zepXmlParserClient {
 public:
  explicit readerClient(Reader& reader) : reader(reader) {}
  void StartElement(zepXmlParser&, const char* name, const char** attributes) override {
    reader.StartElement(name, attributes);
  }
  void EndElement(zepXmlParser&, const char*) override { reader.EndElement(); }
  void CharacterData(zepXmlParser&, const char* text, int length) override { reader.CharacterData(text, length); }

 private:
  Reader& reader;
};

// The identity of the body the current thread is checking under a CheckedBody, or null when there
// is none.
thread_local IUnknown* checkedBody = nullptr;

// The identity of a component object: its IUnknown.
IUnknown* Identity(IUnknown* object) {
  if (object == nullptr) return nullptr;
  IUnknown* identity = nullptr;
  // Asking for IUnknown yields the one pointer that is the same for every interface of an object.
  // It is released at once, because it is only compared, never used. Null when the query fails.
  if (FAILED(object->QueryInterface(weltUuidOf<IUnknown>(), reinterpret_cast<void**>(&identity))) ||
      identity == nullptr)
    return nullptr;
  identity->Release();
  return identity;
}

}  // namespace

// In this mode the record is the first element on the chain of first children that has recordName.
Reader::Reader(const Element& shape, std::string recordName)
    : shape(shape), recordName(std::move(recordName)), recordDepth(0), byName(true) {}

// In this mode the record is the first element on the chain that sits at recordDepth; the root is
// at depth 0.
Reader::Reader(const Element& shape, uint32_t recordDepth) : shape(shape), recordDepth(recordDepth), byName(false) {}

bool Reader::IsRecord(std::string_view name, uint32_t depth) const {
  return byName ? recordName == name : depth == recordDepth;
}

// Only the first fault inside the record is kept; later ones are ignored.
void Reader::Inside(Part part, const std::string& owner, std::string_view name) {
  if (!inside.Found()) inside = Named(part, owner, name);
}

// Only the first fault around the record is kept.
void Reader::Around(Part part, const std::string& owner, std::string_view name) {
  if (!around.Found()) around = Named(part, owner, name);
}

// Clears everything a scan has found, but keeps shape and the way the record is picked. A failed
// ReadPlain leaves partial findings behind, and this stops them mixing into the parser pass.
void Reader::Restart() {
  frames.clear();
  record = 0;
  recordElement.clear();
  recordFound = false;
  recordClosed = false;
  chainEnded = false;
  wrapper = Unknown();
  around = Unknown();
  inside = Unknown();
  text.clear();
  textKept = false;
}

// Text gathered between two tags is judged when the next tag starts or ends. Text that is only
// layout is dropped.
void Reader::FlushText() {
  if (!textKept || frames.empty()) {
    text.clear();
    textKept = false;
    return;
  }
  // Text that is not layout is a part of the element that holds it.
  Frame& frame = frames.back();
  const uint32_t depth = static_cast<uint32_t>(frames.size()) - 1;
  if (frame.shape != nullptr) {
    if (!frame.shape->text) Inside(Part::text, frame.shape->name, text);
  } else if (recordClosed && frame.onChain && depth < record) {
    Around(Part::text, frame.name, text);
  } else if (!recordFound && frame.onChain && !frame.hadChild) {
    // The chain of first children ends in this text.
    chainEnded = true;
  }
  // Non-layout text counts as a child, so an element after it is not a first child.
  frame.hadChild = true;
  text.clear();
  textKept = false;
}

void Reader::StartElement(const char* name, const char** attributes) { Start(name, ParsedAttributes{attributes}); }

template <class Attributes>
void Reader::Start(std::string_view name, const Attributes& attributes) {
  // depth is the number of open elements, so the root is at 0. A child is on the chain only when
  // its parent is on the chain, the child comes first among the parent's children, the record is
  // not yet found, and the chain has not ended.
  FlushText();
  const uint32_t depth = static_cast<uint32_t>(frames.size());
  Frame frame{nullptr, std::string(), false, false};
  if (frames.empty()) {
    frame.onChain = true;
  } else {
    Frame& parent = frames.back();
    frame.onChain = parent.onChain && !parent.hadChild && !recordFound && !chainEnded;
    parent.hadChild = true;
    if (parent.shape != nullptr) {
      // Below the record: every element and attribute is one its shape has.
      if (inside.Found()) {
        frames.push_back(frame);
        return;
      }
      const Element* known = ChildShape(*parent.shape, name);
      if (known == nullptr) {
        Inside(Part::element, parent.shape->name, name);
      } else {
        // When a known child has an unknown attribute, its frame keeps a null shape, so its
        // descendants are not judged.
        const std::string_view attribute = attributes.FirstUnknown(known->attributes);
        if (!attribute.empty())
          Inside(Part::attribute, known->name, attribute);
        else
          frame.shape = known;
      }
    } else if (recordClosed && parent.onChain && depth <= record) {
      // Beside the record, or beside a wrapper above it.
      Around(depth == record && recordElement == name ? Part::secondRecord : Part::element, parent.name, name);
    }
  }
  if (frame.onChain && !recordFound) {
    if (IsRecord(name, depth)) {
      recordFound = true;
      record = depth;
      recordElement = std::string(name);
      // An attribute found earlier on a wrapper is refused only once a record exists, because
      // Found answers nothing without one.
      if (wrapper.Found()) Around(wrapper.part, wrapper.owner, wrapper.name);
      const std::string_view attribute = attributes.FirstUnknown(shape.attributes);
      if (!attribute.empty())
        Inside(Part::attribute, shape.name, attribute);
      else
        frame.shape = &shape;
      frame.name = std::string(name);
    } else {
      frame.name = std::string(name);
      // Only the first attribute on the first wrapper that carries any is held.
      if (!wrapper.Found() && !attributes.Empty()) wrapper = Named(Part::attribute, frame.name, attributes.First());
    }
  }
  frames.push_back(std::move(frame));
}

void Reader::EndElement() {
  FlushText();
  if (frames.empty()) return;
  // The record counts as closed only when the frame at its own depth ends, and only the first
  // time.
  if (recordFound && !recordClosed && frames.size() - 1 == record) recordClosed = true;
  frames.pop_back();
}

// Character data may arrive in several pieces. textKept turns true at the first non-layout byte,
// and the kept text, layout included, stops at kTextKept bytes across all pieces.
void Reader::CharacterData(const char* data, int length) {
  if (frames.empty() || length <= 0) return;
  if (!textKept) {
    for (int i = 0; i < length; ++i) {
      if (!IsLayout(data[i])) {
        textKept = true;
        break;
      }
    }
  }
  if (text.size() < kTextKept)
    text.append(data, std::min<size_t>(static_cast<size_t>(length), kTextKept - text.size()));
}

// A fault around the record wins over one inside it. A body with no record reports nothing.
Unknown Reader::Found() const {
  if (!recordFound) return Unknown();
  return around.Found() ? around : inside;
}

namespace {

// Names are ASCII only. A name using any other character makes ScanName return empty, so ReadPlain
// fails and the parser reads the body instead.
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// An ASCII name at at; empty when there is none there.
std::string_view ScanName(const char*& at, const char* end) {
  const char* start = at;
  if (at == end || !IsNameStart(*at)) return std::string_view();
  while (++at != end && IsNameChar(*at)) {
  }
  return std::string_view(start, static_cast<size_t>(at - start));
}

void SkipLayout(const char*& at, const char* end) {
  while (at != end && IsLayout(*at)) ++at;
}

bool StartsWith(const char* at, const char* end, std::string_view what) {
  return static_cast<size_t>(end - at) >= what.size() && std::memcmp(at, what.data(), what.size()) == 0;
}

// The XML declaration at the start, when there is one: skipped when it
// declares no encoding or UTF-8; false for any other.
bool SkipDeclaration(const char*& at, const char* end) {
  // Without "<?xml" followed by layout, there is no declaration, so this answers true and leaves
  // at unchanged. An unclosed declaration answers false.
  if (!StartsWith(at, end, "<?xml") || end - at < 6 || !IsLayout(at[5])) return true;
  const char* close = at;
  while (close + 1 < end && !(close[0] == '?' && close[1] == '>')) ++close;
  if (close + 1 >= end) return false;
  const std::string_view declaration(at, static_cast<size_t>(close - at));
  const size_t encoding = declaration.find("encoding");
  if (encoding != std::string_view::npos) {
    const char* value = at + encoding + 8;
    SkipLayout(value, close);
    if (value == close || *value != '=') return false;
    ++value;
    SkipLayout(value, close);
    if (value == close || (*value != '"' && *value != '\'')) return false;
    const char quote = *value++;
    static const char kUtf8[] = "utf-8";
    for (size_t i = 0; i < sizeof kUtf8 - 1; ++i, ++value)
      if (value == close || (*value | 0x20) != kUtf8[i]) return false;
    if (value == close || *value != quote) return false;
  }
  at = close + 2;
  return true;
}

}  // namespace

// A quick scan for bodies made only of tags, attribute names and layout. Text, references,
// comments, sections, declarations of other encodings, instructions or any malformed byte answer
// false. The Reader is fed as the scan goes, which is why its caller restarts the Reader after a
// failure. True only when the root has closed and nothing but layout follows.
bool Reader::ReadPlain(const char* bytes, size_t size) {
  const char* at = bytes;
  const char* const end = bytes + size;
  if (!SkipDeclaration(at, end)) return false;
  std::vector<std::string_view> open;
  std::vector<std::string_view> names;
  bool rootClosed = false;
  while (at != end) {
    if (IsLayout(*at)) {
      ++at;
      continue;
    }
    // Text, a reference, a comment, a section or an instruction: the
    // parser's to read.
    if (*at != '<' || ++at == end || *at == '!' || *at == '?') return false;
    if (*at == '/') {
      ++at;
      const std::string_view name = ScanName(at, end);
      SkipLayout(at, end);
      if (name.empty() || open.empty() || open.back() != name || at == end || *at != '>') return false;
      ++at;
      open.pop_back();
      EndElement();
      rootClosed = open.empty();
      continue;
    }
    if (rootClosed) return false;
    const std::string_view name = ScanName(at, end);
    if (name.empty()) return false;
    names.clear();
    bool empty = false;
    while (true) {
      const char* before = at;
      SkipLayout(at, end);
      if (at == end) return false;
      if (*at == '>') {
        ++at;
        break;
      }
      if (*at == '/') {
        if (++at == end || *at != '>') return false;
        ++at;
        empty = true;
        break;
      }
      // An attribute must be preceded by layout, so <a b="1"c="2"> is left to the parser.
      if (at == before) return false;
      const std::string_view attribute = ScanName(at, end);
      if (attribute.empty()) return false;
      SkipLayout(at, end);
      if (at == end || *at != '=') return false;
      ++at;
      SkipLayout(at, end);
      if (at == end || (*at != '"' && *at != '\'')) return false;
      // The attribute value is skipped up to its closing quote without being read, because only
      // attribute names are judged.
      const void* quote = std::memchr(at + 1, *at, static_cast<size_t>(end - at - 1));
      if (quote == nullptr) return false;
      at = static_cast<const char*>(quote) + 1;
      names.push_back(attribute);
    }
    Start(name, ScannedAttributes{names});
    if (empty) {
      EndElement();
      rootClosed = open.empty();
    } else {
      open.push_back(name);
    }
  }
  return rootClosed;
}

bool FindUnknownInBytes(const char* bytes, size_t size, Reader& reader) {
  // The plain scan answers most bodies. On failure the Reader is cleared and the bytes are parsed
  // fully; false when the parser rejects them.
  if (reader.ReadPlain(bytes, size)) return true;
  reader.Restart();
  readerClient client(reader);
  zepXmlParser parser(client);
  // Fed in parts so that a length beyond int is never handed to expat.
  constexpr size_t kPart = 1u << 20;
  size_t at = 0;
  do {
    // Example: 3 MiB is fed as three 1 MiB parts, and only the last is marked final. An empty body
    // makes one call of length 0 that is marked final.
    const size_t part = std::min(kPart, size - at);
    at += part;
    if (!parser.Parse(bytes + at - part, static_cast<int>(part), at == size)) return false;
  } while (at < size);
  parser.RethrowClientException();
  return true;
}

// Marks body as checked on this thread until destruction, and restores the previous mark
// afterwards, so scopes nest but must end in reverse order.
CheckedBody::CheckedBody(IUnknown* body) : previous(checkedBody) { checkedBody = Identity(body); }

CheckedBody::~CheckedBody() { checkedBody = previous; }

// Compares identities, so another interface pointer to the same object also matches.
bool CheckedBody::Holds(IUnknown* body) { return checkedBody != nullptr && Identity(body) == checkedBody; }

// Builds the refusal from the fault's part. place, when set, replaces "of <owner>" or "in
// <owner>". Example: an attribute x of user with nothingStored, where ShownValue gives x and user,
// reads "Invalid Request, the attribute 'x' of <user> is unknown: nothing is stored!". Part::none
// gives the empty text.
std::string RefusalText(const Unknown& unknown, Outcome outcome) {
  const std::string owner = "<" + radCallerFault::ShownValue(unknown.owner) + ">";
  const std::string shown = radCallerFault::ShownValue(unknown.name);
  const auto placed = [&](const char* preposition) {
    return unknown.place.empty() ? preposition + owner : unknown.place;
  };
  const std::string end = std::string(kIsUnknown) + OutcomeText(outcome);
  switch (unknown.part) {
    case Part::attribute:
      return kRefusalStart + std::string("the attribute '") + shown + "' " + placed("of ") + end;
    case Part::element:
      return kRefusalStart + std::string("the element <") + shown + "> " + placed("in ") + end;
    case Part::text:
      return kRefusalStart + std::string("the text '") + shown + "' " + placed("in ") + end;
    case Part::secondRecord:
      return kRefusalStart + owner + " holds a second <" + shown + ">" + kSecondRecord + OutcomeText(outcome);
    case Part::none:
      break;
  }
  return std::string();
}

}  // namespace radBodyShape
