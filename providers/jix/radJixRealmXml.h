// What the authentication realm's readers and writers share about its XML:
// walking the child elements of a body, its refusals, and its 8-bit texts, which travel
// one byte a character in both directions so that a value reads back as it
// was written.
#ifndef JIX_RADJIXREALMXML_H
#define JIX_RADJIXREALMXML_H

#include <string>
#include <string_view>

#include "common/radCallerFault.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "content/zepDomUtility.h"
#include "strings/zepText.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/zepException.h"

namespace radJixRealm {

// Why a body is refused: the caller's own fault (400), nothing written.
// An update reads its whole body into a plan first and finds every refusal
// there, so a body that is refused changes nothing, and one that is taken
// is not refused half-way through, after a list was stored.
using Refusal = radCallerFault::Refusal;

// The node's name; empty for an unnamed node.
inline std::u16string NodeName(IDomNode* node) {
  weltUnicodeString name;
  zepDomUtility::GetNodeName(node, name);
  return zepText::Units(name);
}

inline bool NameIs(IDomNode* node, std::string_view name) {
  const std::u16string actual = NodeName(node);
  if (actual.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (actual[i] != static_cast<unsigned char>(name[i])) return false;
  }
  return true;
}

// Calls visit(child) for each child element of the node in document order.
template <class Visit>
void ForEachChildElement(IDomNode* node, Visit visit) {
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(node, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    if (zepDomUtility::GetNodeType(child) == DOM_ELEMENT_NODE) visit(static_cast<IDomNode*>(child));
  }
}

// The node's first child element; empty when it has none.
inline weltPtr<IDomNode> FirstChildElement(IDomNode* node) {
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(node, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    if (zepDomUtility::GetNodeType(child) == DOM_ELEMENT_NODE) break;
  }
  return child;
}

// The refusal of an element that the body sends more than once, where an
// update keeps one: taken, one of them would be dropped without a word.
inline Refusal RepeatedRefusal(const std::string& what) {
  return Refusal::CallerFault(radCallerFault::RepeatedElement(what));
}

// The refusal of an element without an attribute that an update needs
// (what names the element, e.g. "an authentication method").
inline Refusal MissingRefusal(const std::string& what, const char* attribute) {
  return Refusal::CallerFault(radCallerFault::MissingAttribute(what, attribute));
}

// An attribute value of a body as stored text: cut to bytes and unescaped
// once more. Refused when the text then holds a NUL, which would end it
// early in the file.
inline Refusal StoredText(const weltUnicodeString& value, std::string& text) {
  text = zepText::LowBytes(value);
  if (radProviderUtility::UnescapeXml(text)) return {};
  return Refusal::CallerFault(radProviderUtility::NulRefusal("the value '" + radProviderUtility::LogText(text) + "'"));
}

}  // namespace radJixRealm

#endif
