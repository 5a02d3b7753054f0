// The authentication methods of the realm and their EAP options.
#include "jix/radJixAuthMethods.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/radCallerFault.h"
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

// Where the server keeps the order of its active methods.
const char kPolicyDatabase[] = "Policy";
const char kAuthInfoItem[] = "Auth-Info-New";
const char kAuthOrderProperty[] = "Auth-Order-List";

const char kBrokenText[] = "An authentication method's name or EAP option holds a line break or a NUL character.";
const char kBadMethodName[] = "An authentication method's name is empty or holds \"[\", \"]\" or \"=\".";
const char kFileNotWritten[] = "The EAP options file could not be replaced.";

// The items of a list split at any of the separators, without the empty
// ones.
std::vector<std::string> Split(const std::string& text, const char* separators) {
  std::vector<std::string> items;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of(separators, at);
    if (end == std::string::npos) end = text.size();
    if (end > at) items.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

// The items of a list split at the separator, the empty ones kept.
std::vector<std::string> AllItems(const std::string& text, char separator) {
  std::vector<std::string> items;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find(separator, at);
    items.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return items;
    at = end + 1;
  }
}

// The file's reader drops blanks at either end of a value, but an item's
// blanks inside a list are its own. A list value whose first or last item
// has them gets a "," before or after it, an empty item that a read drops,
// so that the item reads back as sent.
bool IsEdgeBlank(char c) { return c == ' ' || c == '\t'; }
void GuardEdgeBlanks(std::string& value) {
  if (value.empty()) return;
  if (IsEdgeBlank(value.front())) value.insert(value.begin(), ',');
  if (IsEdgeBlank(value.back())) value.push_back(',');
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

// A text of the stored order or of the EAP options file as a read shows
// it: one character a byte, in the escape that an update decodes back to
// the bytes, as it stores every such text.
std::string EapText(const std::string& bytes) {
  return radProviderUtility::StoredEightBitText(bytes.data(), bytes.size());
}

// A method's EAP options as a read shows them and an update starts from:
// both switches off and the choices of the file's defaults, with whatever
// the method's own section holds over them.
EapMethodSettings MethodSettings(const std::string& method, const EapDefaultMethods& defaults) {
  EapMethodSettings settings;
  settings.eapOnly = names::szFalse;
  settings.firstHandleViaAutoEap = names::szFalse;
  settings.availableEapOnlyValues = defaults.availableEapOnlyValues;
  settings.availableAutoEapValues = defaults.availableAutoEapValues;
  settings.availableEapTypes = defaults.availableEapTypes;
  eap::ReadEapMethodSection(method, settings);
  return settings;
}

void WriteEapAttributes(zepContentHandler& handler, const std::string& method, const EapDefaultMethods& defaults) {
  const EapMethodSettings settings = MethodSettings(method, defaults);

  if (!settings.availableEapOnlyValues.empty()) {
    // Only the first two choices count.
    bool allowsFalse = false;
    bool allowsTrue = false;
    const std::vector<std::string> items = Split(settings.availableEapOnlyValues, ",");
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
    const std::vector<std::string> items = Split(settings.availableAutoEapValues, ",");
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
    // An update stores the choices joined with "|", so a read splits at
    // both; an empty item, which an update refuses, is no choice.
    const std::string choices = Join(Split(settings.availableEapTypes, ",|"), '|');
    if (!choices.empty()) handler.Attribute(kEapMethodChoices, EapText(choices).c_str());
  }
  handler.EndAttributes();

  handler.StartElement(nullptr, kEapMethods, kEapMethods);
  handler.EndAttributes();
  const std::vector<std::string> types = Split(settings.eapType, ",");
  for (size_t position = 0; position < types.size(); ++position) {
    handler.StartElement(nullptr, kEapMethod, kEapMethod);
    handler.Attribute(names::szName, EapText(types[position]).c_str());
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
    // them back, each character's low byte after one more unescape.
    handler.Attribute(names::szName, EapText(method).c_str());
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
  return radJixRealm::Refusal::CallerFault(kBrokenText);
}

// Refuses a method name that would not come back as the same section: "]"
// would end the section line early ("Local]x" reads as "[Local]"), and "["
// and "=" read as another section or a key.
radJixRealm::Refusal CheckMethodName(const std::string& name) {
  if (name.empty() || name.find_first_of("[]=") != std::string::npos)
    return radJixRealm::Refusal::CallerFault(kBadMethodName);
  return CheckStorable(name);
}

// Refuses a value that a read of the file would not give back whole; the
// file is written only after every section was checked.
radJixRealm::Refusal CheckReadsBack(const std::string& method, const char* key, const std::string& value) {
  if (value.size() <= eap::kLongestValue) return {};
  return radJixRealm::Refusal::CallerFault(std::string("The EAP option ") + key + " of the method '" + method +
                                           "' takes " + std::to_string(value.size()) + " bytes, a read holds " +
                                           std::to_string(eap::kLongestValue) + ": nothing was stored.");
}

// How a refusal names a method, and an EAP type of it.
std::string MethodOwner(const std::string& method) {
  return "the authentication method '" + radProviderUtility::LogText(method) + "'";
}
std::string EapTypeOwner(const std::string& type, const std::string& method) {
  return "the EAP method '" + radProviderUtility::LogText(type) + "' of " + MethodOwner(method);
}

// Refuses an item of a list that the file keeps joined with ",": a read
// splits the value at every "," and drops the empty items, so such an item
// would come back as other items or none.
radJixRealm::Refusal CheckListItem(const weltUnicodeString& value, const std::string& item, const char* attribute,
                                   const std::string& owner) {
  const char* why = nullptr;
  if (item.empty()) {
    why = "is empty, which the EAP options file cannot list";
  } else if (item.find(names::szComma) != std::string::npos) {
    why = "holds \",\", which separates the items of the EAP options file's lists";
  }
  if (why == nullptr) return {};
  return radJixRealm::Refusal::CallerFault(
      radCallerFault::ValueRefusal(radCallerFault::ShownValue(zepText::Units(value)), attribute, why,
                                   radCallerFault::Outcome::nothingStored, owner));
}

// A switch read whole from its 16-bit units as sent, so that a unit whose
// low byte spells a letter is no letter.
radJixRealm::Refusal ReadSwitch(const weltUnicodeString& text, const std::string& method, const char* attribute,
                                bool& value) {
  const std::u16string units = zepText::Units(text);
  const zepValueText::Reading read = zepValueText::ReadBoolean(units, value);
  if (read == zepValueText::Reading::whole) return {};
  return radJixRealm::Refusal::CallerFault(radCallerFault::ValueRefusal(
      radCallerFault::ShownValue(units), attribute, zepValueText::BooleanRefusal(read),
      radCallerFault::Outcome::nothingStored, MethodOwner(method)));
}

// An "order": document order decides, and the value is the position that a
// read shows, so it is taken only when it is wholly one; any other text
// would be taken and ignored without a word.
radJixRealm::Refusal ReadOrder(const weltUnicodeString& text, const std::string& owner) {
  const std::u16string units = zepText::Units(text);
  uint32_t position = 0;
  const zepValueText::Reading read = zepValueText::ReadUInt32(units, position);
  if (read == zepValueText::Reading::whole) return {};
  return radJixRealm::Refusal::CallerFault(radCallerFault::ValueRefusal(
      radCallerFault::ShownValue(units), names::szOrder, zepValueText::NumberRefusal(read, 0, UINT32_MAX),
      radCallerFault::Outcome::nothingStored, owner));
}

// An optional switch, read only when present.
radJixRealm::Refusal ReadOptionalSwitch(const zepDataElement& element, const std::string& method,
                                        const char* attribute, std::optional<bool>& value) {
  weltUnicodeString text;
  value.reset();
  if (!element.GetAttribute(zepText::BstrOfBytes(attribute).m_str, text)) return {};
  bool read = false;
  radJixRealm::Refusal refusal = ReadSwitch(text, method, attribute, read);
  if (!refusal.Refused()) value = read;
  return refusal;
}

// What a choices attribute asks for.
enum class Choices {
  // A list of "true" and "false" joined with "|", stored as the digits of
  // the values it allows.
  booleans,
  // A list of EAP type names joined with "|", stored so.
  names,
};

// An optional list of choices, read only when present: as the file stores
// it, each item whole. An empty item, or a boolean list's item that is
// neither "true" nor "false", is refused: it allows no value, and dropped,
// the list would store less than was sent. The empty list allows none.
radJixRealm::Refusal ReadOptionalChoices(const zepDataElement& element, const char* attribute, Choices choices,
                                         const std::string& method, std::optional<std::string>& text) {
  weltUnicodeString value;
  text.reset();
  if (!element.GetAttribute(zepText::BstrOfBytes(attribute).m_str, value)) return {};
  std::string stored;
  const std::string owner = MethodOwner(method);
  radJixRealm::Refusal refusal =
      radJixRealm::StoredText(value, radJixRealm::StoredForm::bytePerCharacter, attribute, owner, stored);
  if (refusal.Refused()) return refusal;
  if (!stored.empty()) {
    for (const std::string& item : AllItems(stored, '|')) {
      if (!item.empty()) continue;
      return radJixRealm::Refusal::CallerFault(radCallerFault::ValueRefusal(
          radCallerFault::ShownValue(zepText::Units(value)), attribute,
          "holds an empty item, which allows no value", radCallerFault::Outcome::nothingStored, owner));
    }
  }
  if (choices == Choices::booleans) {
    if (!radProviderUtility::BooleanListToDigits(stored)) {
      return radJixRealm::Refusal::CallerFault(radCallerFault::ValueRefusal(
          radCallerFault::ShownValue(zepText::Units(value)), attribute,
          "is not a list of \"true\" and \"false\" joined with \"|\"", radCallerFault::Outcome::nothingStored, owner));
    }
  } else {
    for (const std::string& item : Split(stored, "|")) {
      refusal = CheckListItem(value, item, attribute, owner);
      if (refusal.Refused()) return refusal;
    }
  }
  text = std::move(stored);
  return {};
}

// What one "authenticationMethod" element of a body asks for, checked.
struct MethodChange {
  std::string name;
  bool active = false;
  // Only an element with a child element (its list of EAP methods) sets
  // the EAP options; without one the file's stay.
  bool setsEapOptions = false;
  std::optional<bool> eapOnly;
  std::optional<bool> firstHandleViaAutoEap;
  std::string eapTypes;
  std::optional<std::string> eapOnlyChoices;
  std::optional<std::string> autoEapChoices;
  std::optional<std::string> eapMethodChoices;
};

// The EAP methods of a method's list: each needs its "name" and an
// "order" that is wholly a position, and is all that the list holds.
radJixRealm::Refusal ReadEapTypes(IDomNode* list, MethodChange& change) {
  const std::string listOwner = std::string("<") + kEapMethods + "> of " + MethodOwner(change.name);
  radJixRealm::Refusal refusal = radJixRealm::KnownAttributesOnly(list, {}, listOwner);
  radJixRealm::ForEachChildElement(list, [&](IDomNode* child) {
    if (refusal.Refused()) return;
    if (!radJixRealm::NameIs(child, kEapMethod)) {
      refusal = radJixRealm::UnknownElement(child, "in " + listOwner);
      return;
    }
    const std::string owner = "an EAP method of " + MethodOwner(change.name);
    refusal = radJixRealm::KnownAttributesOnly(child, {names::szName, names::szOrder}, owner);
    if (refusal.Refused()) return;
    const weltPtr<IDomNode> inner = radJixRealm::FirstChildElement(child);
    if (!!inner) {
      refusal = radJixRealm::UnknownElement(inner, "in " + owner);
      return;
    }
    const zepDataElement eapMethod(child);
    weltUnicodeString typeName;
    weltUnicodeString typeOrder;
    if (!eapMethod.GetAttribute(kNameAttribute, typeName)) {
      refusal = radJixRealm::MissingRefusal(owner, names::szName);
      return;
    }
    std::string type;
    refusal = radJixRealm::StoredText(typeName, radJixRealm::StoredForm::bytePerCharacter, names::szName, owner, type);
    if (!refusal.Refused()) refusal = CheckListItem(typeName, type, names::szName, owner);
    if (refusal.Refused()) return;
    if (!eapMethod.GetAttribute(kOrderAttribute, typeOrder)) {
      refusal = radJixRealm::MissingRefusal(EapTypeOwner(type, change.name), names::szOrder);
      return;
    }
    refusal = ReadOrder(typeOrder, EapTypeOwner(type, change.name));
    if (refusal.Refused()) return;
    if (!change.eapTypes.empty()) change.eapTypes += names::szComma;
    change.eapTypes += type;
  });
  return refusal;
}

// The EAP options that an element with a list of EAP methods sets.
radJixRealm::Refusal ReadEapOptions(const zepDataElement& element, IDomNode* list, MethodChange& change) {
  change.setsEapOptions = true;
  radJixRealm::Refusal refusal = ReadOptionalSwitch(element, change.name, kEapOnly, change.eapOnly);
  if (!refusal.Refused())
    refusal = ReadOptionalSwitch(element, change.name, kFirstHandleViaAutoEap, change.firstHandleViaAutoEap);
  if (!refusal.Refused()) refusal = ReadEapTypes(list, change);
  if (!refusal.Refused())
    refusal = ReadOptionalChoices(element, kEapOnlyChoices, Choices::booleans, change.name, change.eapOnlyChoices);
  if (!refusal.Refused()) {
    refusal = ReadOptionalChoices(element, kFirstHandleViaAutoEapChoices, Choices::booleans, change.name,
                                  change.autoEapChoices);
  }
  if (!refusal.Refused())
    refusal = ReadOptionalChoices(element, kEapMethodChoices, Choices::names, change.name, change.eapMethodChoices);
  return refusal;
}

// Reads one "authenticationMethod" element whole. It needs its "name",
// "active" and an "order" that is wholly a position; it may hold one list
// of EAP methods, whatever its name: a second one would be dropped.
radJixRealm::Refusal ReadMethodChange(IDomNode* node, MethodChange& change) {
  const std::string what = std::string("<") + kAuthenticationMethod + ">";
  radJixRealm::Refusal refusal = radJixRealm::KnownAttributesOnly(
      node,
      {names::szName, kActive, names::szOrder, kEapOnlyChoices, kEapOnly, kFirstHandleViaAutoEapChoices,
       kFirstHandleViaAutoEap, kEapMethodChoices},
      what);
  if (refusal.Refused()) return refusal;
  const zepDataElement element(node);
  weltUnicodeString nameValue;
  weltUnicodeString activeValue;
  weltUnicodeString order;
  if (!element.GetAttribute(kNameAttribute, nameValue))
    return radJixRealm::MissingRefusal("an authentication method", names::szName);
  refusal = radJixRealm::StoredText(nameValue, radJixRealm::StoredForm::bytePerCharacter, names::szName,
                                    "an authentication method", change.name);
  if (!refusal.Refused()) refusal = CheckMethodName(change.name);
  if (refusal.Refused()) return refusal;
  if (!element.GetAttribute(kActiveAttribute, activeValue))
    return radJixRealm::MissingRefusal(MethodOwner(change.name), kActive);
  if (!element.GetAttribute(kOrderAttribute, order))
    return radJixRealm::MissingRefusal(MethodOwner(change.name), names::szOrder);
  refusal = ReadSwitch(activeValue, change.name, kActive, change.active);
  if (!refusal.Refused()) refusal = ReadOrder(order, MethodOwner(change.name));
  if (refusal.Refused()) return refusal;

  size_t lists = 0;
  radJixRealm::ForEachChildElement(node, [&](IDomNode*) { ++lists; });
  if (lists > 1) {
    return radJixRealm::Refusal::CallerFault("Invalid Request, " + MethodOwner(change.name) +
                                             " holds more than one list of EAP methods: nothing is stored!");
  }
  if (lists == 0) return {};
  return ReadEapOptions(element, radJixRealm::FirstChildElement(node), change);
}

// Equal as section names, which the file compares without regard to case.
bool SameSection(const std::string& x, const std::string& y) {
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The method's section as the change leaves it: the file's options (or the
// defaults) with what the change sets; the EAP types only ever from the
// body. Refused when a value would not read back whole.
radJixRealm::Refusal AppendSection(const MethodChange& change, const EapDefaultMethods& defaults, EapIniText& text) {
  EapMethodSettings settings = MethodSettings(change.name, defaults);
  settings.eapType = change.eapTypes;
  if (change.setsEapOptions) {
    if (change.eapOnly) settings.eapOnly = *change.eapOnly ? names::szOne : names::szZero;
    if (change.firstHandleViaAutoEap)
      settings.firstHandleViaAutoEap = *change.firstHandleViaAutoEap ? names::szOne : names::szZero;
    if (change.eapOnlyChoices) settings.availableEapOnlyValues = *change.eapOnlyChoices;
    if (change.autoEapChoices) settings.availableAutoEapValues = *change.autoEapChoices;
    if (change.eapMethodChoices) settings.availableEapTypes = *change.eapMethodChoices;
  }

  const std::pair<const char*, const std::string*> keys[] = {
      {eap::kEapOnly, &settings.eapOnly},
      {eap::kFirstHandleViaAutoEap, &settings.firstHandleViaAutoEap},
      {eap::kEapType, &settings.eapType},
      {eap::kAvailableEapOnlyValues, &settings.availableEapOnlyValues},
      {eap::kAvailableAutoEapValues, &settings.availableAutoEapValues},
      {eap::kAvailableEapTypes, &settings.availableEapTypes},
  };
  GuardEdgeBlanks(settings.eapType);
  GuardEdgeBlanks(settings.availableEapTypes);
  for (const auto& [key, value] : keys) {
    radJixRealm::Refusal refusal = CheckStorable(*value);
    if (!refusal.Refused()) refusal = CheckReadsBack(change.name, key, *value);
    if (refusal.Refused()) return refusal;
  }
  text.AppendSection(change.name);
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

Refusal PlanAuthenticationMethods(IDomNode* element, AuthMethodsPlan& plan) {
  std::vector<MethodChange> changes;
  Refusal refusal;
  ForEachChildElement(element, [&](IDomNode* child) {
    if (refusal.Refused()) return;
    if (!NameIs(child, kAuthenticationMethod)) {
      refusal = UnknownElement(child, "in <" + radCallerFault::ShownValue(NodeName(element)) + ">");
      return;
    }
    MethodChange change;
    refusal = ReadMethodChange(child, change);
    if (refusal.Refused()) return;
    // Two sections of one name: the server would read only one of them.
    for (const MethodChange& earlier : changes) {
      if (SameSection(earlier.name, change.name)) {
        refusal = RepeatedRefusal(MethodOwner(change.name));
        return;
      }
    }
    changes.push_back(std::move(change));
  });
  if (refusal.Refused()) return refusal;

  EapDefaultMethods defaults;
  eap::ReadEapDefaultMethods(defaults);
  AuthMethodsPlan made;
  made.text.AppendBanner();
  // The list ends with an extra NUL; each active name goes in before it.
  made.orderList.assign(1, '\0');
  std::vector<std::string> written;
  for (const MethodChange& change : changes) {
    refusal = AppendSection(change, defaults, made.text);
    if (refusal.Refused()) return refusal;
    if (change.active) made.orderList.insert(made.orderList.size() - 1, change.name + '\0');
    written.push_back(change.name);
  }
  // A file that cannot be read fails the update here, before any list of
  // it is stored.
  made.text.AppendOtherSections(written);
  plan = std::move(made);
  return refusal;
}

void ApplyAuthenticationMethods(const AuthMethodsPlan& plan) {
  const bool fileWritten = plan.text.Write();

  // The order is stored and the server told even when the file could not
  // be replaced: the old file then still holds every method's options.
  const uint16_t status = ApplyKymChange(kPolicyDatabase, kAuthInfoItem, kAuthOrderProperty, plan.orderList.data(),
                                         static_cast<uint32_t>(plan.orderList.size()), kKymSetProperty);
  jixlib_jixReloadAuthList();
  jixlib_updateEap();

  if (!fileWritten) ZEP_THROW(zepRunTimeException, kFileNotWritten);
  if (status != JIXLIB_KYM_OK) {
    const std::string problem =
        "The order of the authentication methods could not be stored (host status " + std::to_string(status) + ").";
    ZEP_THROW(zepRunTimeException, problem.c_str());
  }
}

}  // namespace radJixRealm
