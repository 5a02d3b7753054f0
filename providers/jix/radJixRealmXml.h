// What the authentication realm's readers and writers share about its XML:
// walking the child elements of a body, and its 8-bit texts, which travel
// one byte a character in both directions so that a value reads back as it
// was written.
#ifndef JIX_RADJIXREALMXML_H
#define JIX_RADJIXREALMXML_H

#include <string>
#include <string_view>

#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "content/zepDomUtility.h"
#include "strings/zepText.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/zepException.h"

namespace radJixRealm {

// An update runs its writers twice over the same body: the check pass
// writes nothing and finds every refusal, the apply pass writes. A refusal
// is decided on the body alone, so a body that passes the check is not
// refused half-way through the apply pass, after a list was stored.
enum class Pass { check, apply };

// Why a body is refused as the caller's own fault (400), nothing written.
enum class Fault {
  none,
  // A realm of the body has no "id".
  realmWithoutId,
  // A switch's text is not wholly true or false.
  notBoolean,
  // A text holds a character that would end it early where it is kept: a
  // line break or a NUL in a method's name or an EAP option (its line of
  // the file, its name in the order), a NUL in a reject message.
  brokenText,
  // A method's name is empty, holds "[", "]" or "=", or a character that
  // stands for no byte: it would not come back as the same section.
  badMethodName,
  // A text longer than a read of it holds: shown by its start, it would be
  // written back cut.
  tooLong,
};

struct Refusal {
  Fault fault = Fault::none;
  // What the caller is told; empty for Fault::none.
  std::string reason;
  bool Refused() const { return fault != Fault::none; }
};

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

// An attribute value of a body as stored text: cut to bytes and unescaped
// once more. Refused when the text then holds a NUL, which would end it
// early in the file.
inline Refusal StoredText(const weltUnicodeString& value, std::string& text) {
  text = zepText::LowBytes(value);
  if (radProviderUtility::UnescapeXml(text)) return {};
  return {Fault::brokenText, radProviderUtility::NulRefusal("the value '" + radProviderUtility::LogText(text) + "'")};
}

}  // namespace radJixRealm

#endif
