// RADIUS check and reply values as "attribute" elements, the description of
// dictionary attributes as XML, and the names and time form they use.
#ifndef PROVIDERS_COMMON_RADATTRIBUTEXML_H
#define PROVIDERS_COMMON_RADATTRIBUTEXML_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "common/UnpackedAttributeList.h"
#include "common/radStoredLayout.h"
#include "host/jixlib.h"
#include "zep/dom.h"

class zepContentHandler;

namespace radProviderUtility {

// Writes one list value (value points at its 8-byte header, valueLength
// value bytes follow) of the attribute `name` as
//   <attribute name="..." type="..." ... value="..." />
// for kind 16 (check) or 32 (reply), position being the value's index in
// its list. False, with nothing written, when the dictionary does not know
// the attribute. A value too short for its type is written with an empty
// value; nothing is read beyond valueLength.
bool WriteAttributeXml(DICT_S* dictionary, const char* name, const uint8_t* value, int32_t kind,
                       uint32_t position, std::ostream& out);

// As WriteAttributeXml for an attribute the caller has looked up, showing
// order as the value's "order".
void WriteAttributeXmlOf(DICT_S* dictionary, DICT_ATTR_S* attribute, const char* name, const uint8_t* value,
                         int32_t kind, uint32_t order, std::ostream& out);

// The "order" shown for the value at position in its list: position + 1
// for an orderable attribute, and for any attribute whose list holds
// several values, since a write stores values of equal order in reverse;
// 0 for the one value of an attribute that is not orderable.
uint32_t ShownOrder(const DICT_ATTR_S* attribute, uint32_t position, bool several);

// Why one list value (value points at its 8-byte header, valueLength value
// bytes follow) of kind 16 or 32 cannot be shown by WriteAttributeXml as it
// is stored: flags other than those a write gives its kind, a type other
// than the one the dictionary gives attribute (not checked when attribute
// is null), bytes after a NUL (XML has no form for one), a number not of
// its type's width, a reserved byte that is not 0, bytes that its type has
// no text for, or bytes behind a reply's echo flag. Written back, such a
// value would be stored changed or refused. Fault::none when it is shown
// whole.
radStoredLayout::Fault ValueFault(const uint8_t* value, int32_t kind, const DICT_ATTR_S* attribute);
// As WriteAttributeXmlOf for a value that ValueFault (with attribute)
// finds whole; any other value is not written and its fault answered. The
// value is rendered once, for the judgement and the element both.
radStoredLayout::Fault WriteWholeAttributeXml(DICT_S* dictionary, DICT_ATTR_S* attribute, const char* name,
                                              const uint8_t* value, int32_t kind, uint32_t order, std::ostream& out);
// The phrase of ValueFault without the dictionary's type; null when whole.
const char* ValueNotShownWhole(const uint8_t* value, int32_t kind);

// Appends the value of one "attribute" element to the list in area (a full
// UnpackedAttributeList::kAreaSize bytes) and counts it; returns 8 + its
// valueLength. Returns 0, appending nothing, when the dictionary does not
// know the attribute or the value does not convert (such values are left out
// silently). A missing "name", "value" or "type" throws the missing-attribute
// failure of zepDataElement. A value that would not fit in the area is
// refused with zepRangeException, nothing appended: the request is bad.
int32_t ReadAttributeXml(DICT_S* dictionary, uint8_t* area, IDomNode* element, int32_t kind);

// The text by which an "attribute" element's name or named value is looked
// up in the dictionary, and under which a list is stored: all of its units
// as UTF-8, as its value is read, then unescaped once more (UnescapeXml).
// A unit above 0x7F is thus never an ASCII letter or digit, whatever its
// low byte. False when the text holds a NUL.
bool DictionaryText(std::u16string_view units, std::string& text);

// Why the value of one "attribute" element cannot be stored.
enum class AttributeRefusal : int32_t {
  none = 0,
  // The dictionary does not know the attribute.
  unknownAttribute,
  // The "type" is not the one the dictionary gives the attribute.
  wrongType,
  // The value does not convert to the attribute's type, or is not the
  // number of the named value it names.
  notConverted,
  // The name, the named value or the value holds a NUL once unescaped
  // ("&#x00;"): what follows it would be lost.
  holdsNul,
  // The "namedAttributeValue" is not a named value of the attribute.
  unknownNamedValue,
};

// The value of one "attribute" element as the client sent it, and why it
// was not appended.
struct AttributeValueRead {
  AttributeRefusal refusal = AttributeRefusal::none;
  std::string name;
  std::string value;
  // The "namedAttributeValue" as sent (unknownNamedValue).
  std::string named;
  // The dictionary's type name of the attribute (wrongType, notConverted).
  std::string type;
};

// As ReadAttributeXml for a value that is to be stored as given: a value
// that the dictionary does not know, whose "type" differs from the
// dictionary's, that does not convert (an IPv6 text included) or whose texts
// hold a NUL is not appended, and read says why. Returns 8 + valueLength,
// or 0.
int32_t AppendAttributeXml(DICT_S* dictionary, uint8_t* area, IDomNode* element, int32_t kind,
                           AttributeValueRead& read);

// The name of a dictionary value type ("string", "int4", ...); the empty
// text for a code without one.
const char* GetValueTypeName(uint16_t valueType);

// Writes the local time of `time` (seconds since 1970, unsigned) as
// "YYYY/MM/DD hh:mm:ss" into at most size bytes of buffer. Changes no
// process-wide time state.
void FormatTime(char* buffer, size_t size, uint32_t time);
// Whether the local time text of `time` (FormatTime) names no other
// moment. False in the hour that repeats where summer time ends, whose
// text names two moments, one of which a write would take for the other,
// and for a time that has no local form.
bool TimeNamedAlone(uint32_t time);

// Describes one dictionary attribute to the handler: an element of that
// name with "id", "multivalued", "orderable", "type" and "namedAttribute",
// and a "namedAttribute" child (name, value) per named value. usage 1, 4 or
// 64 picks the multivalued bit; any other usage writes nothing and answers
// false. Texts go to the handler unescaped.
bool WriteDictionaryAttribute(DICT_S* dictionary, DICT_ATTR_S* attribute, const char* elementName,
                              zepContentHandler& handler, uint32_t usage);

}  // namespace radProviderUtility

#endif
