// Fuzz target: an "attribute" element read into a list area that already
// holds values (some of them claiming lengths that run past the area), and
// every value of the list written back as XML.
//
// Besides memory and undefined-behaviour errors (the area is exactly 65535
// bytes, so a write past it is caught) it checks that a value is either
// appended and counted, with the size the function reports, or not appended
// at all, and that a refused value leaves the area as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/UnpackedAttributeList.h"
#include "fuzzScratch.h"
#include "common/radAttributeXml.h"
#include "content/zepDomUtility.h"
#include "host/hostSetup.h"
#include "host/jixlib.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/zepBstr.h"
#include "zep/zepException.h"

namespace {

typedef UnpackedAttributeList Layout;

// One attribute of each value type; named values, some beyond the signed
// 32-bit range and one beyond a byte for an int1 attribute.
const char kDictionary[] =
    "attribute S 1 string check reply multicheck multireply orderable\n"
    "attribute Z 2 stringnz check\n"
    "attribute I 3 int4 check reply\n"
    "attribute A 4 ipAddress check multicheck\n"
    "attribute H 5 hexadecimal reply multireply\n"
    "attribute X 6 hex4 reply\n"
    "attribute B 7 int1 reply\n"
    "attribute C 8 constant check\n"
    "attribute P 9 ipAddressPool reply\n"
    "attribute T 10 time check\n"
    "attribute Q 11 ipxAddressPool reply\n"
    "attribute V 12 ipV6Address check\n"
    "attribute F 13 ipV6Prefix reply orderable\n"
    "attribute N 14 ipV6Interface reply\n"
    "value I One 1\n"
    "value I Big 4000000000\n"
    "value B Echo 1\n"
    "value B Wide 300\n";
const char* const kNames[] = {"S", "Z", "I", "A", "H", "X", "B", "C", "P", "T", "Q", "V", "F", "N", "unknown"};
const char* const kNamedValues[] = {"", "One", "Big", "Echo", "Wide", "nothing"};

DICT_S* Dictionary() {
  static DICT_S* dictionary = [] {
    const std::string path = FuzzScratchFolder("attribute-fuzz") + "fuzz.dcm";
    std::ofstream(path) << kDictionary;
    if (!jixhostLoadDictionary(path.c_str(), "fuzz.dcm")) std::abort();
    return jixlib_dictFindDict("fuzz.dcm");
  }();
  return dictionary;
}

weltPtr<IDomFactory>& Factory() {
  static weltPtr<IDomFactory> factory = [] {
    weltPtr<IDomFactory> created;
    zepDomUtility::CreateDomFactory(created, CLSID_CDomFactory, nullptr, 3);
    return created;
  }();
  return factory;
}

CComBSTR Text(const char* text, size_t length) {
  CComBSTR string;
  string.m_str = SysAllocStringLen(nullptr, static_cast<uint32_t>(length));
  for (size_t i = 0; i < length; ++i) string.m_str[i] = static_cast<unsigned char>(text[i]);
  return string;
}

CComBSTR Text(const char* text) { return Text(text, std::strlen(text)); }

void Set(IDomElement* element, const char* name, const CComBSTR& value) {
  CComBSTR key = Text(name);
  if (element->setAttribute(key.m_str, value.m_str) != S_OK) std::abort();
}

// Writes every value that lies inside the area, stopping at the first that
// does not.
void WriteAll(const uint8_t* area, int32_t kind) {
  const uint16_t count = Layout::GetUInt16(area);
  uint32_t offset = Layout::kListHeaderSize;
  std::ostringstream out;
  for (uint16_t i = 0; i < count; ++i) {
    if (Layout::kAreaSize - offset < Layout::kValueHeaderSize) return;
    const uint16_t length = Layout::GetUInt16(area + offset + Layout::kValueLengthOffset);
    if (Layout::kAreaSize - offset - Layout::kValueHeaderSize < length) return;
    radProviderUtility::WriteAttributeXml(Dictionary(), kNames[i % (sizeof kNames / sizeof kNames[0])],
                                          area + offset, kind, i, out);
    offset += Layout::kValueHeaderSize + length;
  }
}

}  // namespace

// Input: a control byte (kind, default, echo, valueIsPoolName, a named value
// or not), the attribute, the named value, the number of values already in
// the list and a 16-bit length for each, then the value text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 70000) return 0;
  const uint8_t control = data[0];
  const char* name = kNames[data[1] % (sizeof kNames / sizeof kNames[0])];
  const char* named = kNamedValues[data[2] % (sizeof kNamedValues / sizeof kNamedValues[0])];
  const uint8_t existing = data[3] % 8;
  size_t at = 4;

  std::vector<uint8_t> area(Layout::kAreaSize, 0);
  Layout::PutUInt16(area.data(), existing);
  uint32_t offset = Layout::kListHeaderSize;
  for (uint8_t i = 0; i < existing && at + 2 <= size; ++i, at += 2) {
    if (Layout::kAreaSize - offset < Layout::kValueHeaderSize) break;
    const uint16_t length = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    Layout::PutUInt16(area.data() + offset + Layout::kValueTypeOffset, static_cast<uint16_t>(data[at] % 24));
    Layout::PutUInt16(area.data() + offset + Layout::kValueLengthOffset, length);
    offset += Layout::kValueHeaderSize + length;
    if (offset > Layout::kAreaSize) break;
  }
  const int32_t kinds[] = {kAttributeKindCheck, kAttributeKindReply, 64, 0};
  const int32_t kind = kinds[control & 3];

  weltPtr<IDomDocument> document;
  CComBSTR documentName = Text("fuzz");
  if (Factory()->CreateDocument(documentName.m_str, &document) != S_OK) std::abort();
  weltPtr<IDomElement> element;
  CComBSTR tag = Text("attribute");
  if (document->createElement(tag.m_str, &element) != S_OK) std::abort();
  Set(element, "name", Text(name));
  Set(element, "type", Text("any"));
  Set(element, "value", Text(reinterpret_cast<const char*>(data + at), size - at));
  if (control & 4) Set(element, "default", Text((control & 8) ? "true" : "false"));
  if (control & 16) Set(element, "echo", Text((control & 8) ? "true" : "no"));
  if (control & 32) Set(element, "valueIsPoolName", Text((control & 64) ? "yes" : "false"));
  if (control & 128) Set(element, "namedAttributeValue", Text(named));

  const std::vector<uint8_t> before = area;
  int32_t appended = 0;
  try {
    appended = radProviderUtility::ReadAttributeXml(Dictionary(), area.data(), element, kind);
  } catch (const zepRangeException&) {
    // Refused: the list or the value does not fit.
    if (area != before) std::abort();
    return 0;
  }
  const uint16_t countBefore = Layout::GetUInt16(before.data());
  const uint16_t countAfter = Layout::GetUInt16(area.data());
  if (appended == 0) {
    if (countAfter != countBefore) std::abort();
    return 0;
  }
  if (countAfter != countBefore + 1 || appended < static_cast<int32_t>(Layout::kValueHeaderSize)) std::abort();
  WriteAll(area.data(), kind);
  return 0;
}
