// Check and reply values as "attribute" elements and back, and dictionary
// attributes described as XML events.
#include "common/radAttributeXml.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/radHexText.h"
#include "common/radHostText.h"
#include "common/radStoredText.h"
#include "common/radStoredLayout.h"
#include "common/radProviderTextDetail.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"
#include "common/radProviderUtility.h"
#include "content/zepContentHandler.h"
#include "content/zepDomUtility.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace radProviderUtility {

namespace {

typedef UnpackedAttributeList Layout;

// The dictionary's attribute flags and value types that matter here.
constexpr uint32_t kUsageMultiCheck = JIXLIB_DICT_USAGE_MULTI_CHECK;
constexpr uint32_t kUsageMultiReply = JIXLIB_DICT_USAGE_MULTI_REPLY;
constexpr uint32_t kUsageMultiTunnel = JIXLIB_DICT_USAGE_MULTI_TUNNEL;
constexpr uint32_t kUsageOrderable = JIXLIB_DICT_USAGE_ORDERABLE;

constexpr uint32_t kUsageCheckList = 1;
constexpr uint32_t kUsageReplyList = 4;
constexpr uint32_t kUsageTunnelList = 64;

// The longest hexadecimal value a list holds.
constexpr uint16_t kMaxHexadecimalBytes = 506;
// The size FormatTime is given for a rendered time.
constexpr size_t kTimeTextSize = 254;

const char kAttributeListTooLong[] = "attribute list would exceed 65535 bytes";

bool IsConstant(const DICT_ATTR_S* attribute) { return attribute->constant < 0; }

// A host text field of at most size bytes, NUL-terminated or not.
std::string BoundedText(const char* text, size_t size) {
  const void* end = std::memchr(text, '\0', size);
  return std::string(text, end != nullptr ? static_cast<const char*>(end) - text : size);
}

uint32_t GetUInt32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void AppendUInt32(std::string& bytes, uint32_t value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string Unsigned(uint32_t number) {
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
  return std::string(digits, end.ptr);
}

// Hex digits, as "hex4" values and IPX addresses are shown and read.
std::string Hex8(uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08X", number);
  return digits;
}

std::string IPv4Text(uint32_t address) {
  char text[JIXLIB_IP_TEXT_SIZE] = "";
  jixlib_IPAddrToString(text, address);
  return BoundedText(text, sizeof text);
}

// The value bytes as text, by the value's type. Each type reads only the
// bytes it needs and only when valueLength holds them; a value too short for
// its type renders as the empty text.
std::string RenderValue(uint16_t valueType, const uint8_t* bytes, uint16_t length) {
  if (length == 0) return std::string();
  switch (valueType) {
    case JIXLIB_DICT_TYPE_STRING:
    case JIXLIB_DICT_TYPE_STRINGNZ:
      return BoundedText(reinterpret_cast<const char*>(bytes), length);
    case JIXLIB_DICT_TYPE_INT4:
      return length >= 4 ? Unsigned(GetUInt32(bytes)) : std::string();
    case JIXLIB_DICT_TYPE_HEX4:
      return length >= 4 ? Hex8(GetUInt32(bytes)) : std::string();
    case JIXLIB_DICT_TYPE_INT1:
      return Unsigned(bytes[0]);
    case JIXLIB_DICT_TYPE_IPADDRESS:
      return length >= 4 ? IPv4Text(GetUInt32(bytes)) : std::string();
    case JIXLIB_DICT_TYPE_HEXADECIMAL:
      return radHexText::HexForm(bytes, length);
    case JIXLIB_DICT_TYPE_IPADDRESSPOOL:
    case JIXLIB_DICT_TYPE_IPXADDRESSPOOL: {
      if (length < 4) return std::string();
      if (GetUInt32(bytes) != 0) return BoundedText(reinterpret_cast<const char*>(bytes + 4), length - 4u);
      if (length < 8) return std::string();
      const uint32_t address = GetUInt32(bytes + 4);
      return valueType == JIXLIB_DICT_TYPE_IPADDRESSPOOL ? IPv4Text(address) : Hex8(address);
    }
    case JIXLIB_DICT_TYPE_TIME: {
      if (length < 4) return std::string();
      char text[kTimeTextSize];
      FormatTime(text, sizeof text, GetUInt32(bytes));
      return BoundedText(text, sizeof text);
    }
    case JIXLIB_DICT_TYPE_IPV6ADDRESS: {
      if (length < 16) return std::string();
      char text[JIXLIB_IPV6_TEXT_SIZE] = "";
      if (jixlib_IPv6AddrToString(text, bytes) == 0) return std::string();
      return BoundedText(text, sizeof text);
    }
    case JIXLIB_DICT_TYPE_IPV6PREFIX: {
      uint8_t address[16] = {};
      uint32_t prefixLength = 0;
      char text[JIXLIB_IPV6_PREFIX_TEXT_SIZE] = "";
      if (jixlib_radAttributeToIPv6Prefix(bytes, length, address, &prefixLength) == 0 ||
          jixlib_IPv6PrefixToString(text, address, prefixLength) == 0)
        return std::string();
      return BoundedText(text, sizeof text);
    }
    case JIXLIB_DICT_TYPE_IPV6INTERFACE: {
      uint8_t address[16] = {};
      uint32_t interfaceLength = 0;
      char text[JIXLIB_IPV6_INTERFACE_TEXT_SIZE] = "";
      if (jixlib_radAttributeToIPv6Interface(bytes, length, address, &interfaceLength) == 0 ||
          jixlib_IPv6InterfaceToHexString(text, address, interfaceLength) == 0)
        return std::string();
      return BoundedText(text, sizeof text);
    }
    default:
      return std::string();
  }
}

void WriteXmlAttribute(std::string& out, const char* name, const std::string& text) {
  out.append(name).append("=\"").append(text).append("\" ");
}

void WriteXmlAttribute(std::string& out, const char* name, bool value) {
  out.append(name).append("=\"").append(value ? XmlNames::szTrue : XmlNames::szFalse).append("\" ");
}

// Every text of the element is written back by ReadAttributeXml, which
// unescapes it once more after the parser.
std::string Escaped(std::string text) {
  EscapeStoredXml(text);
  return text;
}

// A list value's number, read whole by the one reader of client numbers.
bool ReadNumber(const std::string& text, uint32_t maximum, uint32_t* number) {
  uint64_t value = 0;
  if (zepValueText::ReadUnsigned(text, maximum, value) != zepValueText::Reading::whole) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

void AppendText(std::string& bytes, const std::string& text) {
  bytes.append(text.c_str());
  bytes.push_back('\0');
}

// The value bytes of a non-empty text by the value's type; false when the
// text does not convert and the value is to be left out.
// strict: an IPv6 text that does not convert is refused too, rather than
// kept as an empty value.
bool ConvertValue(uint16_t valueType, const std::string& text, bool poolName, bool strict, std::string& bytes) {
  const char* const sz = text.c_str();
  uint32_t number = 0;
  switch (valueType) {
    case JIXLIB_DICT_TYPE_STRING:
    case JIXLIB_DICT_TYPE_STRINGNZ:
      AppendText(bytes, text);
      return true;
    case JIXLIB_DICT_TYPE_INT4:
      if (!ReadNumber(text, UINT32_MAX, &number)) return false;
      AppendUInt32(bytes, number);
      return true;
    case JIXLIB_DICT_TYPE_INT1:
      if (!ReadNumber(text, 255, &number)) return false;
      bytes.push_back(static_cast<char>(number));
      return true;
    case JIXLIB_DICT_TYPE_IPADDRESS:
      // A refused address must not pass as 0.0.0.0.
      if (jixlib_IPStringToAddr(sz, &number) != 0) return false;
      AppendUInt32(bytes, number);
      return true;
    case JIXLIB_DICT_TYPE_HEXADECIMAL: {
      uint8_t decoded[kMaxHexadecimalBytes];
      uint16_t count = kMaxHexadecimalBytes;
      if (jixlib_attribValidateAndConvertHexString(decoded, &count, sz) != 0 || count > kMaxHexadecimalBytes)
        return false;
      bytes.append(reinterpret_cast<const char*>(decoded), count);
      return true;
    }
    case JIXLIB_DICT_TYPE_HEX4:
      if (jixlib_attribValidateAndConvertHexNumber(&number, sz) != 0) return false;
      AppendUInt32(bytes, number);
      return true;
    case JIXLIB_DICT_TYPE_TIME:
      // A text that names two moments is not wholly one of them.
      if (jixlib_ConvertDateTimeStringToLong(sz, &number) != 0 || !TimeNamedAlone(number)) return false;
      AppendUInt32(bytes, number);
      return true;
    case JIXLIB_DICT_TYPE_IPADDRESSPOOL:
    case JIXLIB_DICT_TYPE_IPXADDRESSPOOL:
      if (poolName) {
        AppendUInt32(bytes, 1);
        AppendText(bytes, text);
        return true;
      }
      if (valueType == JIXLIB_DICT_TYPE_IPADDRESSPOOL ? jixlib_IPStringToAddr(sz, &number) != 0
                                                       : jixlib_attribValidateAndConvertHexNumber(&number, sz) != 0)
        return false;
      AppendUInt32(bytes, 0);
      AppendUInt32(bytes, number);
      return true;
    case JIXLIB_DICT_TYPE_IPV6ADDRESS: {
      // Not strict, a refused IPv6 text is kept as an empty value.
      uint8_t address[16] = {};
      if (jixlib_IPv6StringToAddr(address, sz) != 0) {
        bytes.append(reinterpret_cast<const char*>(address), 16);
        return true;
      }
      return !strict;
    }
    case JIXLIB_DICT_TYPE_IPV6PREFIX: {
      uint8_t address[16] = {};
      uint32_t prefixLength = 0;
      uint8_t attribute[JIXLIB_IPV6_PREFIX_ATTRIBUTE_SIZE] = {};
      if (jixlib_IPv6StringToPrefix(address, &prefixLength, sz) != 0 &&
          jixlib_radIPv6PrefixToAttribute(attribute, address, prefixLength) != 0) {
        bytes.append(reinterpret_cast<const char*>(attribute), sizeof attribute);
        return true;
      }
      return !strict;
    }
    case JIXLIB_DICT_TYPE_IPV6INTERFACE: {
      uint8_t address[16] = {};
      uint32_t interfaceLength = 0;
      uint8_t attribute[JIXLIB_IPV6_INTERFACE_ATTRIBUTE_SIZE] = {};
      if (jixlib_IPv6StringToInterface(address, &interfaceLength, sz, 64) != 0 &&
          jixlib_radIPv6InterfaceToAttribute(attribute, address, interfaceLength) != 0) {
        bytes.append(reinterpret_cast<const char*>(attribute), sizeof attribute);
        return true;
      }
      return !strict;
    }
    default:
      // "constant" and unknown types carry no bytes.
      return true;
  }
}

// The offset behind the last value of the list; a list whose values run
// past the area is refused rather than written beyond it.
uint32_t FindListEnd(const uint8_t* area) {
  const uint16_t count = Layout::GetUInt16(area + Layout::kValueCountOffset);
  uint32_t offset = Layout::kListHeaderSize;
  for (uint16_t i = 0; i < count; ++i) {
    if (Layout::kAreaSize - offset < Layout::kValueHeaderSize) ZEP_THROW(zepRangeException, kAttributeListTooLong);
    offset += Layout::ValueSpan(area + offset);
    if (offset > Layout::kAreaSize) ZEP_THROW(zepRangeException, kAttributeListTooLong);
  }
  return offset;
}

}  // namespace

const char* GetValueTypeName(uint16_t valueType) {
  switch (valueType) {
    case JIXLIB_DICT_TYPE_STRING: return XmlNames::szString;
    case JIXLIB_DICT_TYPE_INT4: return XmlNames::szInt4;
    case JIXLIB_DICT_TYPE_IPADDRESS: return XmlNames::szIpAddress;
    case JIXLIB_DICT_TYPE_HEXADECIMAL: return XmlNames::szHexadecimal;
    case JIXLIB_DICT_TYPE_HEX4: return XmlNames::szHex4;
    case JIXLIB_DICT_TYPE_INT1: return XmlNames::szInt1;
    case JIXLIB_DICT_TYPE_STRINGNZ: return XmlNames::szStringNz;
    case JIXLIB_DICT_TYPE_CONSTANT: return XmlNames::szConstant;
    case JIXLIB_DICT_TYPE_IPADDRESSPOOL: return XmlNames::szIpAddressPool;
    case JIXLIB_DICT_TYPE_TIME: return XmlNames::szTime;
    case JIXLIB_DICT_TYPE_IPXADDRESSPOOL: return XmlNames::szIpxAddressPool;
    case JIXLIB_DICT_TYPE_IPV6ADDRESS: return XmlNames::szIpV6Address;
    case JIXLIB_DICT_TYPE_IPV6PREFIX: return XmlNames::szIpV6Prefix;
    case JIXLIB_DICT_TYPE_IPV6INTERFACE: return XmlNames::szIpV6Interface;
    default: return "";
  }
}

namespace {

// The padded text of a string or pool name, kept as RenderValue shows it
// (its bytes before the first NUL) when it is whole.
radStoredLayout::Fault PaddedText(const uint8_t* bytes, size_t count, std::optional<std::string>& text) {
  std::string_view view;
  const radStoredLayout::Fault fault = radStoredLayout::PaddedText(bytes, count, view);
  if (fault == radStoredLayout::Fault::none) text.emplace(view);
  return fault;
}

// ValueFault, leaving in text the text that judging the value took (a
// string, a pool name, a value whose text form was in doubt), so that a
// listing renders each value once.
radStoredLayout::Fault JudgeValue(const uint8_t* value, int32_t kind, const DICT_ATTR_S* attribute,
                                  std::optional<std::string>& text) {
  using radStoredLayout::Fault;
  const uint16_t valueType = Layout::GetUInt16(value + Layout::kValueTypeOffset);
  const uint16_t length = Layout::GetUInt16(value + Layout::kValueLengthOffset);
  const uint16_t flags = Layout::GetUInt16(value + Layout::kFlagsOffset);
  const uint8_t* bytes = value + Layout::kValueHeaderSize;
  // Written back, a value gets the written bit, its kind's bit and its own
  // option (default for checks, echo for replies) and nothing else.
  const uint16_t option = kind == kAttributeKindCheck ? Layout::kFlagDefault : Layout::kFlagEcho;
  if ((flags & ~(Layout::kFlagWritten | static_cast<uint16_t>(kind) | option)) != 0 ||
      (flags & Layout::kFlagWritten) == 0)
    return Fault::unknownFlags;
  // The write takes a value only under the type that its dictionary gives.
  if (attribute != nullptr && valueType != (IsConstant(attribute) ? JIXLIB_DICT_TYPE_CONSTANT : attribute->type))
    return Fault::unknownTypeCode;
  if (length == 0) return Fault::none;
  // An echoed reply is shown without a value and stored again without one.
  if (kind == kAttributeKindReply && (flags & Layout::kFlagEcho) != 0) return Fault::bytesBehindEcho;
  switch (valueType) {
    case JIXLIB_DICT_TYPE_STRING:
    case JIXLIB_DICT_TYPE_STRINGNZ:
      return PaddedText(bytes, length, text);
    case JIXLIB_DICT_TYPE_HEXADECIMAL:
      return Fault::none;
    case JIXLIB_DICT_TYPE_INT4:
    case JIXLIB_DICT_TYPE_HEX4:
    case JIXLIB_DICT_TYPE_IPADDRESS:
      return length != 4 ? Fault::notItsWidth : Fault::none;
    case JIXLIB_DICT_TYPE_TIME:
      if (length != 4) return Fault::notItsWidth;
      // Shown, a moment of the hour that repeats when summer time ends
      // would be written back as the other moment of the same text.
      return TimeNamedAlone(GetUInt32(bytes)) ? Fault::none : Fault::namesTwoValues;
    case JIXLIB_DICT_TYPE_INT1:
      return length != 1 ? Fault::notItsWidth : Fault::none;
    case JIXLIB_DICT_TYPE_IPV6ADDRESS:
      if (length != 16) return Fault::notItsWidth;
      break;
    case JIXLIB_DICT_TYPE_IPV6PREFIX: {
      // The host reads the prefix without its first byte, which the layout
      // reserves: shown, any other byte there would be written back as 0.
      radStoredLayout::Reader reader(bytes, length);
      if (!reader.Reserved(1)) return reader.Result();
      break;
    }
    case JIXLIB_DICT_TYPE_IPADDRESSPOOL:
    case JIXLIB_DICT_TYPE_IPXADDRESSPOOL: {
      radStoredLayout::Reader reader(bytes, length);
      uint32_t marker = 0;
      if (!reader.UInt32(marker)) return Fault::notItsWidth;
      // A pool name is written back under the marker 1, an address under 0.
      if (marker > 1) return Fault::unknownNumber;
      const size_t rest = reader.Left();
      if (marker == 1) return PaddedText(reader.Bytes(rest), rest, text);
      uint32_t address = 0;
      return reader.UInt32(address) && reader.End() ? Fault::none : Fault::notItsWidth;
    }
    default:
      break;
  }
  text = RenderValue(valueType, bytes, length);
  return text->empty() ? Fault::noTextForm : Fault::none;
}

}  // namespace

radStoredLayout::Fault ValueFault(const uint8_t* value, int32_t kind, const DICT_ATTR_S* attribute) {
  std::optional<std::string> text;
  return JudgeValue(value, kind, attribute, text);
}

const char* ValueNotShownWhole(const uint8_t* value, int32_t kind) {
  const radStoredLayout::Fault fault = ValueFault(value, kind, nullptr);
  return fault == radStoredLayout::Fault::none ? nullptr : radStoredLayout::FaultText(fault);
}

bool WriteAttributeXml(DICT_S* dictionary, const char* name, const uint8_t* value, int32_t kind,
                       uint32_t position, std::ostream& out) {
  DICT_ATTR_S* attribute = jixlib_dict2GetAttrByName(dictionary, name);
  if (attribute == nullptr) return false;
  WriteAttributeXmlOf(dictionary, attribute, name, value, kind, ShownOrder(attribute, position, false), out);
  return true;
}

uint32_t ShownOrder(const DICT_ATTR_S* attribute, uint32_t position, bool several) {
  return (attribute->usage & kUsageOrderable) != 0 || several ? position + 1 : 0;
}

namespace {

// The one writer of an "attribute" element; text is the value's text when
// it was rendered already.
void WriteElement(DICT_S* dictionary, DICT_ATTR_S* attribute, const char* name, const uint8_t* value, int32_t kind,
                  uint32_t order, std::optional<std::string>& text, std::ostream& out) {

  const uint16_t valueType = Layout::GetUInt16(value + Layout::kValueTypeOffset);
  const uint16_t valueLength = Layout::GetUInt16(value + Layout::kValueLengthOffset);
  const uint16_t flags = Layout::GetUInt16(value + Layout::kFlagsOffset);
  const uint8_t* bytes = value + Layout::kValueHeaderSize;

  // Put together whole and written in one piece.
  std::string element;
  element.reserve(256);
  element.append("<").append(XmlNames::szAttributeElement).append(" ");
  bool multivalued = false;
  if (kind == kAttributeKindReply) multivalued = (attribute->usage & kUsageMultiReply) != 0;
  if (kind == kAttributeKindCheck) multivalued = (attribute->usage & kUsageMultiCheck) != 0;

  // A number that the dictionary names is shown with its name.
  bool hasNumber = false;
  uint32_t number = 0;
  if (attribute->type == JIXLIB_DICT_TYPE_INT1) {
    hasNumber = valueLength >= 1;
    if (hasNumber) number = bytes[0];
  } else {
    hasNumber = valueLength >= 4;
    if (hasNumber) number = GetUInt32(bytes);
  }
  const DICT_VALUE_S* named = hasNumber ? jixlib_dict2GetValueByNamNum(dictionary, attribute, number) : nullptr;
  if (named != nullptr)
    text = Unsigned(number);
  else if (!text)
    text = RenderValue(valueType, bytes, valueLength);

  WriteXmlAttribute(element, XmlNames::szName, Escaped(name));
  WriteXmlAttribute(element, XmlNames::szType, std::string(GetValueTypeName(valueType)));
  if (valueType == JIXLIB_DICT_TYPE_IPADDRESSPOOL || valueType == JIXLIB_DICT_TYPE_IPXADDRESSPOOL)
    WriteXmlAttribute(element, XmlNames::szValueIsPoolName, valueLength >= 4 && GetUInt32(bytes) != 0);
  if (named != nullptr)
    WriteXmlAttribute(element, XmlNames::szNamedAttributeValue, Escaped(BoundedText(named->name, sizeof named->name)));
  WriteXmlAttribute(element, XmlNames::szMultivalued, multivalued);
  WriteXmlAttribute(element, XmlNames::szOrder, Unsigned(order));
  if (kind == kAttributeKindCheck)
    WriteXmlAttribute(element, XmlNames::szDefault, (flags & Layout::kFlagDefault) != 0);
  if (kind == kAttributeKindReply) {
    const bool echo = (flags & Layout::kFlagEcho) != 0;
    WriteXmlAttribute(element, XmlNames::szEcho, echo);
    if (echo) text->clear();
  }
  WriteXmlAttribute(element, XmlNames::szValue, Escaped(std::move(*text)));
  element.append("/>");
  out.write(element.data(), static_cast<std::streamsize>(element.size()));
}

}  // namespace

void WriteAttributeXmlOf(DICT_S* dictionary, DICT_ATTR_S* attribute, const char* name, const uint8_t* value,
                         int32_t kind, uint32_t order, std::ostream& out) {
  std::optional<std::string> text;
  WriteElement(dictionary, attribute, name, value, kind, order, text, out);
}

radStoredLayout::Fault WriteWholeAttributeXml(DICT_S* dictionary, DICT_ATTR_S* attribute, const char* name,
                                              const uint8_t* value, int32_t kind, uint32_t order, std::ostream& out) {
  std::optional<std::string> text;
  const radStoredLayout::Fault fault = JudgeValue(value, kind, attribute, text);
  if (fault == radStoredLayout::Fault::none) WriteElement(dictionary, attribute, name, value, kind, order, text, out);
  return fault;
}

bool DictionaryText(std::u16string_view units, std::string& text) {
  text = zepText::Utf8Whole(units);
  return UnescapeXml(text);
}

namespace {

std::u16string_view Units(const CComBSTR& text) {
  return std::u16string_view(text.m_str, text.m_str != nullptr ? text.Length() : 0);
}

// Both readers of an "attribute" element: strict also refuses a "type"
// other than the dictionary's and an IPv6 text that does not convert.
int32_t AppendValue(DICT_S* dictionary, uint8_t* area, IDomNode* element, int32_t kind, bool strict,
                    AttributeValueRead& read) {
  zepDataElement data(element);
  CComBSTR name;
  CComBSTR value;
  CComBSTR type;
  if (!data.GetAttribute(XmlNames::bstrName, name)) data.ThrowMissingAttribute(XmlNames::bstrName, "string");
  if (!data.GetAttribute(XmlNames::bstrValue, value)) data.ThrowMissingAttribute(XmlNames::bstrValue, "string");
  // Required, but the dictionary decides the type.
  if (!data.GetAttribute(XmlNames::bstrType, type)) data.ThrowMissingAttribute(XmlNames::bstrType, "string");
  CComBSTR namedText;
  data.GetAttribute(XmlNames::bstrNamedAttributeValue, namedText);
  bool poolName = false;
  data.GetBooleanAttribute(XmlNames::bstrValueIsPoolName, poolName);

  std::string narrowName;
  std::string narrowNamed;
  const bool nameWithoutNul = DictionaryText(Units(name), narrowName);
  const bool namedWithoutNul = DictionaryText(Units(namedText), narrowNamed);
  std::string text;
  const bool textWithoutNul = DictionaryText(Units(value), text);

  // Shown in a refusal as the client wrote it; the dictionary is searched by
  // the narrowed name.
  read.name = zepText::Utf8(name.m_str);
  read.value = text;
  if (strict && !(nameWithoutNul && namedWithoutNul && textWithoutNul)) {
    read.refusal = AttributeRefusal::holdsNul;
    return 0;
  }
  DICT_ATTR_S* attribute = jixlib_dict2GetAttrByName(dictionary, narrowName.c_str());
  if (attribute == nullptr) {
    read.refusal = AttributeRefusal::unknownAttribute;
    return 0;
  }

  const uint32_t end = FindListEnd(area);
  const uint16_t valueType = IsConstant(attribute) ? JIXLIB_DICT_TYPE_CONSTANT : attribute->type;
  read.type = GetValueTypeName(valueType);
  // The type shown on read is the one the value is stored as; another one
  // would have the value taken for something the client did not mean.
  if (strict && zepText::Utf8(type.m_str) != read.type) {
    read.refusal = AttributeRefusal::wrongType;
    return 0;
  }
  uint16_t flags = Layout::kFlagWritten;
  std::string bytes;

  const DICT_VALUE_S* named = jixlib_dict2GetValueByNamNam(dictionary, attribute, narrowNamed.c_str());
  // A name that the dictionary does not give names no value: storing the
  // number alone would drop what the client meant by it.
  if (strict && named == nullptr && !narrowNamed.empty()) {
    read.named = zepText::Utf8(namedText.m_str);
    read.refusal = AttributeRefusal::unknownNamedValue;
    return 0;
  }
  if (named != nullptr) {
    // The number sent must be the named value's own, and all of the text.
    uint32_t number = 0;
    if (!ReadNumber(text, UINT32_MAX, &number) || number != named->number ||
        (valueType == JIXLIB_DICT_TYPE_INT1 && number > 255)) {
      read.refusal = AttributeRefusal::notConverted;
      return 0;
    }
    if (valueType == JIXLIB_DICT_TYPE_INT1) {
      bytes.push_back(static_cast<char>(number));
    } else {
      AppendUInt32(bytes, number);
    }
  } else if (!text.empty()) {
    if (!ConvertValue(valueType, text, poolName, strict, bytes)) {
      read.refusal = AttributeRefusal::notConverted;
      return 0;
    }
  }

  bool option = false;
  if (kind == kAttributeKindCheck) {
    flags |= Layout::kFlagCheckItem;
    if (data.GetBooleanAttribute(XmlNames::bstrDefault, option) && option) flags |= Layout::kFlagDefault;
  } else if (kind == kAttributeKindReply) {
    flags |= Layout::kFlagReplyItem;
    if (data.GetBooleanAttribute(XmlNames::bstrEcho, option) && option) {
      flags |= Layout::kFlagEcho;
      bytes.clear();
    }
  }

  if (end > Layout::kAreaSize - Layout::kValueHeaderSize ||
      bytes.size() > Layout::kAreaSize - Layout::kValueHeaderSize - end)
    ZEP_THROW(zepRangeException, kAttributeListTooLong);
  uint8_t* header = area + end;
  Layout::PutUInt16(header + Layout::kValueTypeOffset, valueType);
  Layout::PutUInt16(header + Layout::kValueLengthOffset, static_cast<uint16_t>(bytes.size()));
  Layout::PutUInt16(header + Layout::kFlagsOffset, flags);
  Layout::PutUInt16(header + Layout::kFlagsOffset + 2, 0);
  if (!bytes.empty()) std::memcpy(header + Layout::kValueHeaderSize, bytes.data(), bytes.size());
  const uint16_t count = Layout::GetUInt16(area + Layout::kValueCountOffset);
  Layout::PutUInt16(area + Layout::kValueCountOffset, static_cast<uint16_t>(count + 1));
  return static_cast<int32_t>(Layout::kValueHeaderSize + bytes.size());
}

}  // namespace

int32_t ReadAttributeXml(DICT_S* dictionary, uint8_t* area, IDomNode* element, int32_t kind) {
  AttributeValueRead read;
  return AppendValue(dictionary, area, element, kind, false, read);
}

int32_t AppendAttributeXml(DICT_S* dictionary, uint8_t* area, IDomNode* element, int32_t kind,
                           AttributeValueRead& read) {
  read = AttributeValueRead();
  return AppendValue(dictionary, area, element, kind, true, read);
}

bool WriteDictionaryAttribute(DICT_S* dictionary, DICT_ATTR_S* attribute, const char* elementName,
                              zepContentHandler& handler, uint32_t usage) {
  uint32_t multivaluedBit = 0;
  switch (usage) {
    case kUsageCheckList: multivaluedBit = kUsageMultiCheck; break;
    case kUsageReplyList: multivaluedBit = kUsageMultiReply; break;
    case kUsageTunnelList: multivaluedBit = kUsageMultiTunnel; break;
    default: return false;
  }
  const char* typeName = IsConstant(attribute) ? XmlNames::szConstant : GetValueTypeName(attribute->type);
  const int32_t namedCount = jixlib_dict2GetNumValuesByNam(dictionary, attribute);
  // The dictionary is the host's: its names go out as host text.
  const std::string id = HostText(attribute->name, strnlen(attribute->name, sizeof attribute->name));

  handler.StartElement(static_cast<const char*>(nullptr), elementName, elementName);
  handler.Attribute(XmlNames::szId, id.c_str());
  handler.Attribute(XmlNames::szMultivalued, (attribute->usage & multivaluedBit) != 0 ? XmlNames::szTrue
                                                                                      : XmlNames::szFalse);
  handler.Attribute(XmlNames::szOrderable, (attribute->usage & kUsageOrderable) != 0 ? XmlNames::szTrue
                                                                                     : XmlNames::szFalse);
  handler.Attribute(XmlNames::szType, typeName);
  handler.Attribute(XmlNames::szNamedAttribute, namedCount > 0 ? XmlNames::szTrue : XmlNames::szFalse);
  handler.EndAttributes();
  if (namedCount > 0) {
    std::vector<DICT_VALUE_S*> values(static_cast<size_t>(namedCount), nullptr);
    int32_t filled = jixlib_dict2GetAllValuesByNam(dictionary, attribute, values.data(), namedCount);
    if (filled > namedCount) filled = namedCount;
    for (int32_t i = 0; i < filled; ++i) {
      const DICT_VALUE_S* named = values[static_cast<size_t>(i)];
      if (named == nullptr) continue;
      const std::string valueName = HostText(named->name, strnlen(named->name, sizeof named->name));
      const std::string number = Unsigned(named->number);
      handler.StartElement(static_cast<const char*>(nullptr), XmlNames::szNamedAttribute, XmlNames::szNamedAttribute);
      handler.Attribute(XmlNames::szName, valueName.c_str());
      handler.Attribute(XmlNames::szValue, number.c_str());
      handler.EndAttributes();
      handler.EndElement(static_cast<const char*>(nullptr), XmlNames::szNamedAttribute, XmlNames::szNamedAttribute);
    }
  }
  handler.EndElement(static_cast<const char*>(nullptr), elementName, elementName);
  return true;
}

}  // namespace radProviderUtility
