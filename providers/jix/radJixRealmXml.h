// What the authentication realm's readers and writers share about its XML:
// walking the child elements of a body, its refusals, and its stored texts,
// which a read gives back as they were sent.
#ifndef JIX_RADJIXREALMXML_H
#define JIX_RADJIXREALMXML_H

#include <initializer_list>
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

// Whether the units spell the ASCII name exactly: a unit whose low byte
// spells a letter is no letter.
inline bool UnitsAre(std::u16string_view units, std::string_view name) {
  if (units.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (units[i] != static_cast<unsigned char>(name[i])) return false;
  }
  return true;
}

inline bool NameIs(IDomNode* node, std::string_view name) { return UnitsAre(NodeName(node), name); }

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

// How a realm text is kept, and so which characters a read gives back as
// they were sent.
enum class StoredForm {
  // One byte a character, read back as the character of the byte's number:
  // the reject messages, the methods' names (the stored order, the sections
  // of the EAP options file) and the file's values. Holds U+0000 to U+00FF.
  bytePerCharacter,
};

// A body's attribute as its stored bytes, converted by the form (not yet
// unescaped). Refused, naming the character, the value, its attribute and
// owner (e.g. "the authentication method 'Unix'"), when a character of it is
// one that the form does not give back as sent: stored by any other road, a
// read would show another text.
Refusal StoredCharacters(const weltUnicodeString& value, StoredForm form, std::string_view attribute,
                         const std::string& owner, std::string& bytes);

// The same, then unescaped once more (UnescapeXml), as a read escapes the
// bytes that XML cannot carry. Refused besides when the text then holds a
// NUL, which would end it early in the file.
Refusal StoredText(const weltUnicodeString& value, StoredForm form, std::string_view attribute,
                   const std::string& owner, std::string& text);

// The parts of a body that the realm reads are those that a read writes:
// any other element or attribute is refused, since taken, it would be
// dropped without a word.
//
// Refuses the element's first attribute whose name is none of known, naming
// it and what (e.g. "<authenticationMethod>").
Refusal KnownAttributesOnly(IDomNode* element, std::initializer_list<std::string_view> known,
                            const std::string& what);
// The refusal of an element that the realm does not read where it stands
// (where names the place, e.g. "in <rejectMessages>").
Refusal UnknownElement(IDomNode* element, const std::string& where);

}  // namespace radJixRealm

#endif
