// The authentication methods of the realm and their EAP options.
#include "jix/radJixAuthMethods.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/radHostText.h"
#include "common/radKymChange.h"
#include "common/radProviderUtility.h"
#include "common/radStoredText.h"
#include "host/jixlib.h"
#include "host/jixlibPolicy.h"
#include "jix/radJixEapOptionsFile.h"
#include "jix/radJixRealmXml.h"
#include "strings/zepText.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepValueText.h"
#include "zep/zepException.h"

namespace {

namespace names = radProviderUtility::XmlNames;
namespace eap = radJixEapOptions;

const char kAuthenticationMethod[] = "authenticationMethod";
const char kEapMethods[] = "eapMethods";
const char kEapMethod[] = "eapMethod";
const char kActive[] = "active";
const char kEapOnly[] = "eapOnly";
const char kEapOnlyChoices[] = "eapOnlyChoices";
const char kFirstHandleViaAutoEap[] = "firstHandleViaAutoEAP";
const char kFirstHandleViaAutoEapChoices[] = "firstHandleViaAutoEAPChoices";
const char kEapMethodChoices[] = "eapMethodChoices";

const zepBSTRConstant kNameAttribute(names::szName);
const zepBSTRConstant kOrderAttribute(names::szOrder);
const zepBSTRConstant kActiveAttribute(kActive);
const zepBSTRConstant kEapOnlyChoicesAttribute(kEapOnlyChoices);
const zepBSTRConstant kFirstHandleViaAutoEapChoicesAttribute(kFirstHandleViaAutoEapChoices);
const zepBSTRConstant kEapMethodChoicesAttribute(kEapMethodChoices);

// Where the server keeps the order of its active methods.
const char kPolicyDatabase[] = "Policy";
const char kAuthInfoItem[] = "Auth-Info-New";
const char kAuthOrderProperty[] = "Auth-Order-List";

const char kBrokenText[] = "An authentication method's name or EAP option holds a line break or a NUL character.";
const char kBadMethodName[] =
    "An authentication method's name is empty, holds \"[\", \"]\" or \"=\", or a character that stands for no byte.";
const char kFileNotWritten[] = "The EAP options file could not be replaced.";

// The items of a list, without the empty ones.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> items;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    if (end > at) items.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

std::string Join(const std::vector<std::string>& items, char separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

// One of the server's method lists, names in its order.
std::vector<std::string> AuthList(std::vector<char>& buffer, bool active) {
  std::fill(buffer.begin(), buffer.end(), '\0');
  // The last byte stays NUL, so a list the host did not end stays inside.
  uint16_t size = static_cast<uint16_t>(buffer.size() - 1);
  jixlib_jixGetAuthList(buffer.data(), &size, active ? 1 : 0);
  std::vector<std::string> list;
  size_t position = 0;
  while (position < buffer.size() && buffer[position] != '\0') {
    const std::string name(buffer.data() + position);
    list.push_back(name);
    position += name.size() + 1;
  }
  return list;
}

uint16_t AuthListSize(bool active) {
  uint16_t size = 0;
  jixlib_jixGetAuthList(nullptr, &size, active ? 1 : 0);
  return size;
}

void WriteEapAttributes(zepContentHandler& handler, const std::string& method, const EapDefaultMethods& defaults) {
  EapMethodSettings settings;
  settings.eapOnly = names::szFalse;
  settings.firstHandleViaAutoEap = names::szFalse;
  settings.availableEapOnlyValues = defaults.availableEapOnlyValues;
  settings.availableAutoEapValues = defaults.availableAutoEapValues;
  settings.availableEapTypes = defaults.availableEapTypes;
  eap::ReadEapMethodSection(method, settings);

  if (!settings.availableEapOnlyValues.empty()) {
    // Only the first two choices count.
    bool allowsFalse = false;
    bool allowsTrue = false;
    const std::vector<std::string> items = Split(settings.availableEapOnlyValues, ',');
    for (size_t i = 0; i < items.size() && i < 2; ++i) {
      if (items[i] == names::szZero) allowsFalse = true;
      if (items[i] == names::szOne) allowsTrue = true;
    }
    if (allowsTrue && allowsFalse) {
      handler.Attribute(kEapOnlyChoices, names::szTrueFalse);
    } else if (allowsTrue) {
      handler.Attribute(kEapOnlyChoices, names::szTrue);
    } else if (allowsFalse) {
      handler.Attribute(kEapOnlyChoices, names::szFalse);
    }
  }
  if (!settings.eapOnly.empty()) {
    handler.Attribute(kEapOnly, settings.eapOnly == names::szOne ? names::szTrue : names::szFalse);
  }
  if (!settings.availableAutoEapValues.empty()) {
    // False is always a choice here.
    bool allowsTrue = false;
    const std::vector<std::string> items = Split(settings.availableAutoEapValues, ',');
    for (size_t i = 0; i < items.size() && i < 2; ++i) {
      if (items[i] == names::szOne) allowsTrue = true;
    }
    handler.Attribute(kFirstHandleViaAutoEapChoices, allowsTrue ? names::szTrueFalse : names::szFalse);
  }
  if (!settings.firstHandleViaAutoEap.empty()) {
    handler.Attribute(kFirstHandleViaAutoEap,
                      settings.firstHandleViaAutoEap == names::szOne ? names::szTrue : names::szFalse);
  }
  if (!settings.availableEapTypes.empty()) {
    const std::string choices = Join(Split(settings.availableEapTypes, ','), '|');
    if (!choices.empty()) handler.Attribute(kEapMethodChoices, radProviderUtility::HostText(choices.c_str()).c_str());
  }
  handler.EndAttributes();

  handler.StartElement(nullptr, kEapMethods, kEapMethods);
  handler.EndAttributes();
  const std::vector<std::string> types = Split(settings.eapType, ',');
  for (size_t position = 0; position < types.size(); ++position) {
    handler.StartElement(nullptr, kEapMethod, kEapMethod);
    handler.Attribute(names::szName, radProviderUtility::HostText(types[position].c_str()).c_str());
    handler.Attribute(names::szOrder, std::to_string(position).c_str());
    handler.EndAttributes();
    handler.EndElement(nullptr, kEapMethod, kEapMethod);
  }
  handler.EndElement(nullptr, kEapMethods, kEapMethods);
}

void WriteMethods(zepContentHandler& handler, const std::vector<std::string>& methods, bool active,
                  uint32_t& position, const EapDefaultMethods& defaults) {
  for (const std::string& method : methods) {
    handler.StartElement(nullptr, kAuthenticationMethod, kAuthenticationMethod);
    // The names come from the stored method order, and an update stores
    // them back, each character's low byte after one more unescape; the EAP
    // options file names the types, which stay host text.
    handler.Attribute(names::szName, radProviderUtility::StoredEightBitText(method.data(), method.size()).c_str());
    handler.Attribute(kActive, active ? names::szTrue : names::szFalse);
    handler.Attribute(names::szOrder, std::to_string(position).c_str());
    WriteEapAttributes(handler, method, defaults);
    handler.EndElement(nullptr, kAuthenticationMethod, kAuthenticationMethod);
    ++position;
  }
}

// Refuses text that would end a line of the file early or split a name of
// the stored order.
radJixRealm::Refusal CheckStorable(const std::string& text) {
  if (text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return {};
  return {radJixRealm::Fault::brokenText, kBrokenText};
}

// Refuses a method name that would not come back as the same section: "]"
// would end the section line early ("Local]x" reads as "[Local]"), "[" and
// "=" read as another section or a key, and a unit above a byte would be
// narrowed into one of them (U+015B into "[").
radJixRealm::Refusal CheckMethodName(const weltUnicodeString& value, const std::string& name) {
  for (uint32_t i = 0; i < value.Length(); ++i) {
    char byte;
    if (!zepText::UnitByte(value.m_str[i], byte)) return {radJixRealm::Fault::badMethodName, kBadMethodName};
  }
  if (name.empty() || name.find_first_of("[]=") != std::string::npos)
    return {radJixRealm::Fault::badMethodName, kBadMethodName};
  return CheckStorable(name);
}

// Refuses a value that a read of the file would not give back whole; the
// file is written only after every section was checked.
radJixRealm::Refusal CheckReadsBack(const std::string& method, const char* key, const std::string& value) {
  if (value.size() <= eap::kLongestValue) return {};
  return {radJixRealm::Fault::tooLong, std::string("The EAP option ") + key + " of the method '" + method + "' takes " +
                                           std::to_string(value.size()) + " characters, a read holds " +
                                           std::to_string(eap::kLongestValue) + ": nothing was stored."};
}

// The refusal of a switch whose text names no boolean.
radJixRealm::Refusal SwitchRefusal(const std::string& method, const char* attribute, std::u16string_view text,
                                   zepValueText::Reading read) {
  constexpr size_t kShownUnits = 64;
  std::string shown = radProviderUtility::LogText(zepText::Utf8Whole(text.substr(0, kShownUnits)));
  if (text.size() > kShownUnits) shown += "...";
  return {radJixRealm::Fault::notBoolean, "Invalid Request, the value '" + shown + "' of '" + attribute +
                                              "' of the authentication method '" + radProviderUtility::LogText(method) +
                                              "' " + zepValueText::BooleanRefusal(read) + ": nothing is stored!"};
}

// A switch read whole from its 16-bit units as sent, so that a unit whose
// low byte spells a letter is no letter.
radJixRealm::Refusal ReadSwitch(const weltUnicodeString& text, const std::string& method, const char* attribute,
                                bool& value) {
  const std::u16string units = zepText::Units(text);
  const zepValueText::Reading read = zepValueText::ReadBoolean(units, value);
  if (read == zepValueText::Reading::whole) return {};
  return SwitchRefusal(method, attribute, units, read);
}

// An optional switch; present is false, and nothing refused, when the
// element lacks it.
radJixRealm::Refusal ReadOptionalSwitch(const zepDataElement& element, const std::string& method,
                                        const char* attribute, bool& present, bool& value) {
  weltUnicodeString text;
  present = element.GetAttribute(zepText::BstrOfBytes(attribute).m_str, text);
  return present ? ReadSwitch(text, method, attribute, value) : radJixRealm::Refusal();
}

// An optional attribute as stored text; present is false, and nothing
// refused, when the element lacks it.
radJixRealm::Refusal ReadStoredText(const zepDataElement& element, BSTR name, bool& present, std::string& text) {
  weltUnicodeString value;
  present = element.GetAttribute(name, value);
  return present ? radJixRealm::StoredText(value, text) : radJixRealm::Refusal();
}

// The section of one "authenticationMethod" element, its name in the order
// list when it is active, and its name among the written ones. An element
// without "name", "active" or "order" adds nothing. Answers the refusal of
// a switch that names no boolean, having added nothing.
radJixRealm::Refusal WriteEapMethodSection(IDomNode* node, std::string& orderList, EapIniText& text,
                                           const EapDefaultMethods& defaults, std::vector<std::string>& written) {
  const zepDataElement element(node);
  weltUnicodeString nameValue;
  weltUnicodeString activeValue;
  weltUnicodeString order;
  if (!element.GetAttribute(kNameAttribute, nameValue) || !element.GetAttribute(kActiveAttribute, activeValue) ||
      !element.GetAttribute(kOrderAttribute, order)) {
    return {};
  }
  std::string name;
  radJixRealm::Refusal refusal = radJixRealm::StoredText(nameValue, name);
  if (refusal.Refused()) return refusal;
  refusal = CheckMethodName(nameValue, name);
  if (refusal.Refused()) return refusal;
  bool active = false;
  refusal = ReadSwitch(activeValue, name, kActive, active);
  if (refusal.Refused()) return refusal;
  // The EAP switches are read only where they are applied: an element
  // without child elements keeps the file's options.
  const weltPtr<IDomNode> first = radJixRealm::FirstChildElement(node);
  bool hasEapOnly = false;
  bool eapOnly = false;
  bool hasFirstHandleViaAutoEap = false;
  bool firstHandleViaAutoEap = false;
  if (!!first) {
    refusal = ReadOptionalSwitch(element, name, kEapOnly, hasEapOnly, eapOnly);
    if (refusal.Refused()) return refusal;
    refusal = ReadOptionalSwitch(element, name, kFirstHandleViaAutoEap, hasFirstHandleViaAutoEap, firstHandleViaAutoEap);
    if (refusal.Refused()) return refusal;
  }

  // The list ends with an extra NUL; each name goes in before it.
  if (active) orderList.insert(orderList.size() - 1, name + '\0');
  written.push_back(name);
  text.AppendSection(name);

  EapMethodSettings settings;
  settings.eapOnly = names::szFalse;
  settings.firstHandleViaAutoEap = names::szFalse;
  settings.availableEapOnlyValues = defaults.availableEapOnlyValues;
  settings.availableAutoEapValues = defaults.availableAutoEapValues;
  settings.availableEapTypes = defaults.availableEapTypes;
  eap::ReadEapMethodSection(name, settings);
  // The EAP types come only from the body, never from the old section.
  settings.eapType.clear();

  if (!!first) {
    if (hasEapOnly) settings.eapOnly = eapOnly ? names::szOne : names::szZero;
    if (hasFirstHandleViaAutoEap)
      settings.firstHandleViaAutoEap = firstHandleViaAutoEap ? names::szOne : names::szZero;
    radJixRealm::ForEachChildElement(first, [&](IDomNode* child) {
      if (refusal.Refused() || !radJixRealm::NameIs(child, kEapMethod)) return;
      const zepDataElement eapMethod(child);
      weltUnicodeString typeName;
      weltUnicodeString typeOrder;
      if (!eapMethod.GetAttribute(kNameAttribute, typeName) || !eapMethod.GetAttribute(kOrderAttribute, typeOrder)) {
        return;
      }
      std::string type;
      refusal = radJixRealm::StoredText(typeName, type);
      if (!refusal.Refused()) refusal = CheckStorable(type);
      if (!settings.eapType.empty()) settings.eapType += names::szComma;
      settings.eapType += type;
    });
    if (refusal.Refused()) return refusal;
    std::string value;
    bool present = false;
    refusal = ReadStoredText(element, kEapOnlyChoicesAttribute, present, value);
    if (refusal.Refused()) return refusal;
    if (present) {
      radProviderUtility::BooleanListToDigits(value);
      settings.availableEapOnlyValues = value;
    }
    refusal = ReadStoredText(element, kFirstHandleViaAutoEapChoicesAttribute, present, value);
    if (refusal.Refused()) return refusal;
    if (present) {
      radProviderUtility::BooleanListToDigits(value);
      settings.availableAutoEapValues = value;
    }
    refusal = ReadStoredText(element, kEapMethodChoicesAttribute, present, value);
    if (present && !refusal.Refused()) {
      radProviderUtility::NormalizeList(value);
      refusal = CheckStorable(value);
    }
    if (refusal.Refused()) return refusal;
    if (present) settings.availableEapTypes = value;
  }

  const std::pair<const char*, const std::string*> keys[] = {
      {eap::kEapOnly, &settings.eapOnly},
      {eap::kFirstHandleViaAutoEap, &settings.firstHandleViaAutoEap},
      {eap::kEapType, &settings.eapType},
      {eap::kAvailableEapOnlyValues, &settings.availableEapOnlyValues},
      {eap::kAvailableAutoEapValues, &settings.availableAutoEapValues},
      {eap::kAvailableEapTypes, &settings.availableEapTypes},
  };
  for (const auto& [key, value] : keys) {
    refusal = CheckReadsBack(name, key, *value);
    if (refusal.Refused()) return refusal;
  }
  for (const auto& [key, value] : keys) text.AppendKey(key, *value);
  text.AppendEmptyLine();
  return {};
}

}  // namespace

namespace radJixRealm {

void WriteAuthenticationMethods(zepContentHandler& handler) {
  EapDefaultMethods defaults;
  eap::ReadEapDefaultMethods(defaults);

  handler.StartElement(nullptr, kAuthenticationMethods, kAuthenticationMethods);
  handler.EndAttributes();

  const uint16_t activeSize = AuthListSize(true);
  const uint16_t inactiveSize = AuthListSize(false);
  std::vector<char> buffer(static_cast<size_t>(activeSize > inactiveSize ? activeSize : inactiveSize) + 1);
  uint32_t position = 0;
  WriteMethods(handler, AuthList(buffer, true), true, position, defaults);
  WriteMethods(handler, AuthList(buffer, false), false, position, defaults);

  handler.EndElement(nullptr, kAuthenticationMethods, kAuthenticationMethods);
}

Refusal UpdateAuthenticationMethods(IDomNode* element, Pass pass) {
  std::string orderList(1, '\0');
  EapDefaultMethods defaults;
  eap::ReadEapDefaultMethods(defaults);
  EapIniText text;
  text.AppendBanner();
  std::vector<std::string> written;
  Refusal refusal;
  ForEachChildElement(element, [&](IDomNode* child) {
    if (!refusal.Refused() && NameIs(child, kAuthenticationMethod))
      refusal = WriteEapMethodSection(child, orderList, text, defaults, written);
  });
  if (refusal.Refused()) return refusal;
  // The old file is read in the check pass too: a file that cannot be read
  // fails the update before any list of it is stored.
  text.AppendOtherSections(written);
  if (pass == Pass::check) return refusal;
  const bool fileWritten = text.Write();

  // The order is stored and the server told even when the file could not
  // be replaced: the old file then still holds every method's options.
  const uint16_t status = ApplyKymChange(kPolicyDatabase, kAuthInfoItem, kAuthOrderProperty, orderList.data(),
                                         static_cast<uint32_t>(orderList.size()), kKymSetProperty);
  jixlib_jixReloadAuthList();
  jixlib_updateEap();

  if (!fileWritten) ZEP_THROW(zepRunTimeException, kFileNotWritten);
  if (status != JIXLIB_KYM_OK) {
    const std::string problem =
        "The order of the authentication methods could not be stored (host status " + std::to_string(status) + ").";
    ZEP_THROW(zepRunTimeException, problem.c_str());
  }
  return refusal;
}

}  // namespace radJixRealm
