// The parts that an update body may carry: the elements, attributes and
// text that a provider reads. A part that no read of the provider shows and
// no write takes is refused naming it, with nothing stored, rather than
// passed over while the rest is stored as if it were the whole request.
#ifndef COMMON_RADBODYSHAPE_H
#define COMMON_RADBODYSHAPE_H

#include <string>
#include <vector>

#include "zep/dom.h"

namespace radBodyShape {

// One element that a body may carry: its attributes, the elements below
// it, and whether it carries text (blanks between elements are layout and
// always pass).
struct Element {
  std::string name;
  std::vector<std::string> attributes;
  std::vector<Element> children;
  bool text = false;

  // The child of that name, added when there is none yet.
  Element& Child(const std::string& childName);
  // Adds the attribute name once.
  void Attribute(const std::string& attributeName);
};

// What kind of part a body holds that the provider does not know.
enum class Part {
  none,
  attribute,
  element,
  text,
  // A second record beside the one that the request names.
  secondRecord,
};

struct Unknown {
  Part part = Part::none;
  // The element that holds the part.
  std::string owner;
  // The attribute's or element's name, or the text.
  std::string name;
  bool Found() const { return part != Part::none; }
};

// The first part of node, an element that shape describes, or of anything
// below it, that shape does not know.
Unknown FindUnknown(IDomNode* node, const Element& shape);

// The first part around record on the chain of first children from root
// down to it: every element on the chain holds the next one and nothing
// else (no attribute, no text, no other element). A sibling of record that
// has its name is a second record.
Unknown FindUnknownAround(IDomNode* root, IDomNode* record);

// The refusal (400) of the part: "Invalid Request, the attribute 'x' of <y>
// is unknown: nothing is stored!" and the like.
std::string RefusalText(const Unknown& unknown);

}  // namespace radBodyShape

#endif
