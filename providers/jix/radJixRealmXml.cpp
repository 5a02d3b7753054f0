// The realm's stored texts and the parts of a body that it reads.
#include "jix/radJixRealmXml.h"

#include <algorithm>

#include "common/radBodyShape.h"
#include "common/radHostText.h"

namespace radJixRealm {

namespace {

// These are the UTF-16 surrogate ranges: high units D800 to DBFF and low units DC00 to DFFF.
bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// Whether a read gives the character back as it was sent.
bool Keeps(StoredForm form, char32_t character) {
  // A form without a case here falls through to false, so every character of it would be refused.
  switch (form) {
    case StoredForm::bytePerCharacter:
      return character <= 0xFF;
  }
  return false;
}

// The first character of the text that the form does not give back as
// sent; false when there is none.
bool FirstUnkept(std::u16string_view units, StoredForm form, char32_t& character) {
  // Walks by code point. A high surrogate followed by a low one is combined, while a lone
  // surrogate is checked as its own unit, which is above 0xFF.
  for (size_t at = 0; at < units.size();) {
    size_t length = 1;
    char32_t value = units[at];
    if (IsHighSurrogate(value) && at + 1 < units.size() && IsLowSurrogate(units[at + 1])) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      value = 0x10000 + ((value - 0xD800) << 10) + (units[at + 1] - 0xDC00u);
      length = 2;
    }
    if (!Keeps(form, value)) {
      character = value;
      return true;
    }
    at += length;
  }
  return false;
}

// Appended after the character code in the refusal text; it is empty for a form without a case.
const char* UnkeptWhy(StoredForm form) {
  switch (form) {
    case StoredForm::bytePerCharacter:
      return ", which is no byte of the stored text";
  }
  return "";
}

}  // namespace

Refusal StoredCharacters(const weltUnicodeString& value, StoredForm form, std::string_view attribute,
                         const std::string& owner, std::string& bytes) {
  // Cleared first, so a refused value leaves bytes empty.
  bytes.clear();
  const std::u16string units = zepText::Units(value);
  char32_t character = 0;
  if (FirstUnkept(units, form, character)) {
    return Refusal::CallerFault(radCallerFault::ValueRefusal(
        radCallerFault::ShownValue(units), attribute,
        "holds the character " + radCallerFault::CharacterCode(character) + UnkeptWhy(form),
        radCallerFault::Outcome::nothingStored, owner));
  }
  // Every character was checked above, so the conversion loses none.
  zepText::ByteText(units, bytes);
  // An empty Refusal means nothing was refused.
  return {};
}

Refusal StoredText(const weltUnicodeString& value, StoredForm form, std::string_view attribute,
                   const std::string& owner, std::string& text) {
  Refusal refusal = StoredCharacters(value, form, attribute, owner, text);
  // Unescaping happens only after every character has been checked, so the refusal names the value
  // as sent.
  if (refusal.Refused()) return refusal;
  if (!radProviderUtility::UnescapeXml(text)) {
    return Refusal::CallerFault(
        radProviderUtility::NulRefusal("the value '" + radProviderUtility::LogText(text) + "'"));
  }
  return {};
}

Refusal KnownAttributesOnly(IDomNode* element, std::initializer_list<std::string_view> known,
                            const std::string& what) {
  radBodyShape::Unknown unknown;
  // Only the first unknown attribute is named; a body with several is refused on that one.
  if (!radBodyShape::UnknownAttribute(element, known, unknown.name)) return {};
  unknown.part = radBodyShape::Part::attribute;
  unknown.place = "of " + what;
  return Refusal::CallerFault(radBodyShape::RefusalText(unknown));
}

Refusal UnknownElement(IDomNode* element, const std::string& where) {
  radBodyShape::Unknown unknown;
  unknown.part = radBodyShape::Part::element;
  // The element's name is carried into the refusal text as UTF-8.
  unknown.name = zepText::Utf8Whole(NodeName(element));
  unknown.place = where;
  return Refusal::CallerFault(radBodyShape::RefusalText(unknown));
}

}  // namespace radJixRealm
