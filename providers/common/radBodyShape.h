// The parts that an update body may carry: the elements, attributes and
// text that a provider reads. A part that no read of the provider shows and
// no write takes is refused naming it, with nothing stored, rather than
// passed over while the rest is stored as if it were the whole request.
#ifndef COMMON_RADBODYSHAPE_H
#define COMMON_RADBODYSHAPE_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "welt/weltUnknown.h"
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
  // Where the refusal places the part when the owner's name alone would
  // not say it ("in the reject message 'Other'", "at the body's root",
  // "of the authentication method 'Local'"); empty: by the owner's name.
  std::string place;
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

// The same search as a parser hands the body over, with no tree of it: the
// record is the first element on the chain of first children that is named
// recordName (or, given a depth instead, the one that many steps below the
// root). What lies around the record is found before what lies in it, as
// FindUnknownAround and then FindUnknown find it; a body without the record
// holds nothing unknown. Names and values are UTF-8, as the parser gives
// them; an attribute's value is never looked at.
class Reader {
 public:
  Reader(const Element& shape, std::string recordName);
  Reader(const Element& shape, uint32_t recordDepth);

  // attributes: name, value, name, value, ..., null.
  void StartElement(const char* name, const char** attributes);
  void EndElement();
  void CharacterData(const char* text, int length);

  Unknown Found() const;

 private:
  friend bool FindUnknownInBytes(const char* bytes, size_t size, Reader& reader);
  template <class Attributes>
  void Start(std::string_view name, const Attributes& attributes);
  // Reads bytes of the plain form alone; false, with the reader to be
  // restarted, at anything else.
  bool ReadPlain(const char* bytes, size_t size);
  // Back to the state before the first element.
  void Restart();

  struct Frame {
    const Element* shape;  // the part's shape, while it is being checked
    std::string name;      // kept only on the chain down to the record
    bool onChain;
    bool hadChild;
  };

  bool IsRecord(std::string_view name, uint32_t depth) const;
  void FlushText();
  void Inside(Part part, const std::string& owner, std::string_view name);
  void Around(Part part, const std::string& owner, std::string_view name);

  const Element& shape;
  const std::string recordName;
  const uint32_t recordDepth;
  const bool byName;
  std::vector<Frame> frames;
  // The depth of the record once found; 0 before.
  uint32_t record = 0;
  std::string recordElement;
  bool recordFound = false;
  bool recordClosed = false;
  bool chainEnded = false;
  // An attribute of a wrapper above the record, told only once the record
  // is found below it.
  Unknown wrapper;
  Unknown around;
  Unknown inside;
  // The text of the innermost open element since its last child: its first
  // bytes (enough to show it) and whether any is not layout.
  std::string text;
  bool textKept = false;
};

// Reads the bytes of a document through a Reader. False when they are no
// well-formed document; the bytes are the caller's to have parsed whole.
// A body of elements, attributes and layout alone (the form of nearly every
// update) is read by a plain scan of its tags; any other form by the parser.
bool FindUnknownInBytes(const char* bytes, size_t size, Reader& reader);

// A body whose parts its sender has read against the receiver's shape as
// the body streamed, so that the receiver does not read them a second
// time. The mark holds on the marking thread while it lives.
class CheckedBody {
 public:
  explicit CheckedBody(IUnknown* body);
  ~CheckedBody();
  CheckedBody(const CheckedBody&) = delete;
  CheckedBody& operator=(const CheckedBody&) = delete;
  static bool Holds(IUnknown* body);

 private:
  IUnknown* const previous;
};

// What has become of the request whose body held the part: how its
// refusal ends.
enum class Outcome {
  nothingStored,    // ": nothing is stored!"
  nothingAnswered,  // ": nothing is answered!", a question's
  nothingSwitched,  // ": no report was switched!"
  nothingDeleted,   // ": nothing was deleted!"
};

// The one refusal (400) of a part that no reader takes, for every body of
// every provider: "Invalid Request, the attribute 'x' of <y> is unknown:
// nothing is stored!", "the element <x> in <y>", "the text 't' in <y>",
// "<y> holds a second <x>, and the request names one".
std::string RefusalText(const Unknown& unknown, Outcome outcome = Outcome::nothingStored);

// The one walk of an element's attributes against the names it may carry:
// the first other attribute's name, UTF-8, into found.
bool UnknownAttribute(IDomNode* node, const std::vector<std::string>& names, std::string& found);
bool UnknownAttribute(IDomNode* node, std::initializer_list<std::string_view> names, std::string& found);

}  // namespace radBodyShape

#endif
