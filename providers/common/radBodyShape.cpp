// The known parts of an update body, and the refusal of one that is not.
#include "common/radBodyShape.h"

#include <algorithm>

#include "common/radCallerFault.h"
#include "content/zepDomUtility.h"
#include "strings/zepText.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"

namespace radBodyShape {

namespace {

const char kRefusalStart[] = "Invalid Request, ";
const char kIsUnknown[] = " is unknown: nothing is stored!";
const char kSecondRecord[] = ", and the request names one: nothing is stored!";

bool IsText(DOMNodeType type) { return type == DOM_TEXT_NODE || type == DOM_CDATA_SECTION_NODE; }

std::string TextOf(IDomNode* node) {
  weltUnicodeString value;
  zepDomUtility::GetNodeValue(node, value);
  return zepText::Utf8(value.m_str);
}

// The first attribute of node that is not among names (all of them when
// names is empty).
bool FindUnknownAttribute(IDomNode* node, const std::vector<std::string>& names, std::string& found) {
  for (const std::u16string& units : zepDomUtility::GetAttributeNames(node)) {
    const std::string name = zepText::Utf8(units);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    found = name;
    return true;
  }
  return false;
}

}  // namespace

Element& Element::Child(const std::string& childName) {
  for (Element& child : children)
    if (child.name == childName) return child;
  children.push_back(Element{childName, {}, {}, false});
  return children.back();
}

void Element::Attribute(const std::string& attributeName) {
  if (std::find(attributes.begin(), attributes.end(), attributeName) == attributes.end())
    attributes.push_back(attributeName);
}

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
    if (type != DOM_ELEMENT_NODE || known == shape.children.end()) {
      unknown.part = Part::element;
      unknown.name = name;
      return unknown;
    }
    const Unknown below = FindUnknown(child, *known);
    if (below.Found()) return below;
  }
  return Unknown();
}

Unknown FindUnknownAround(IDomNode* root, IDomNode* record) {
  const std::string recordName = zepDomUtility::GetNodeNameUtf8(record);
  Unknown unknown;
  weltPtr<IDomNode> at = root;
  weltPtr<IDomNode> parent;
  // Down the chain: every wrapper carries nothing of its own.
  while (!!at && static_cast<IDomNode*>(at) != record) {
    unknown.owner = zepDomUtility::GetNodeNameUtf8(at);
    if (FindUnknownAttribute(at, {}, unknown.name)) {
      unknown.part = Part::attribute;
      return unknown;
    }
    parent = at;
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(at, child);
    at = child;
  }
  if (!at || !parent) return Unknown();
  // Each wrapper's children after the first; the record's own siblings
  // are checked last, so that a part above it is named first.
  unknown.owner = zepDomUtility::GetNodeNameUtf8(parent);
  weltPtr<IDomNode> sibling;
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

std::string RefusalText(const Unknown& unknown) {
  const std::string owner = "<" + radCallerFault::ShownValue(unknown.owner) + ">";
  const std::string shown = radCallerFault::ShownValue(unknown.name);
  switch (unknown.part) {
    case Part::attribute:
      return kRefusalStart + std::string("the attribute '") + shown + "' of " + owner + kIsUnknown;
    case Part::element:
      return kRefusalStart + std::string("the element <") + shown + "> in " + owner + kIsUnknown;
    case Part::text:
      return kRefusalStart + std::string("the text '") + shown + "' in " + owner + kIsUnknown;
    case Part::secondRecord:
      return kRefusalStart + owner + " holds a second <" + shown + ">" + kSecondRecord;
    case Part::none:
      break;
  }
  return std::string();
}

}  // namespace radBodyShape
