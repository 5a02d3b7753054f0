// The write road: an update request parsed with its body and dispatched to
// the item writers, which assemble each item on the scratch item and rename
// it to its key.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/ScrambledValue.h"
#include "common/radAttributeXml.h"
#include "common/radKymChange.h"
#include "common/radResourceFetch.h"
#include "content/zepDomUtility.h"
#include "serializer/radKymAttributeList.h"
#include "serializer/radKymSerializer.h"
#include "serializer/radKymValueFormats.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepBuffer.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepUpdateResourceErrorResult.h"

namespace {

const char kInternalException[] = "radKymSerializer::UpdateResource:  Resource Server Internal Exception!";
const char kAttributeMissing[] = "Invalid Request, Attribute is Missing!";
const char kNoDatabase[] = "Database not initialized for this attribute!";
const char kEntryExists[] = "Entry exists, duplicate item not allowed";
const char kHostRefused[] = "The configuration database refused the change.";
const char kCheckList[] = "check_list";
const char kReplyList[] = "reply_list";
const char kStringType[] = "string";
const zepBSTRConstant kName("name");
const zepBSTRConstant kOrder("order");

constexpr int32_t kCheckKind = 16;
constexpr int32_t kReplyKind = 32;
// The decoded bytes of one hexadecimal value.
constexpr uint16_t kHexArea = 506;

std::string ToUtf8(BSTR text) {
  zepBuffer<char> utf8(text);
  return std::string(utf8.Data() != nullptr ? utf8.Data() : "", utf8.Length());
}

std::string Narrow(BSTR text) {
  std::string narrow;
  const uint32_t length = weltUnicodeString::LengthOf(text);
  for (uint32_t i = 0; i < length; ++i) narrow.push_back(static_cast<char>(text[i] & 0xff));
  return narrow;
}

// The mapping's names as attribute names: each byte widened to its unit.
weltUnicodeString Widen(const std::string& text) {
  weltUnicodeString wide;
  wide = text.c_str();
  return wide;
}

std::string NodeName(IDomNode* node) {
  weltUnicodeString name;
  zepDomUtility::GetNodeName(node, name);
  return Narrow(name.m_str);
}

void AddResult(CRadJixResultObject* result, int32_t code, const char* text) {
  if (result == nullptr) return;
  weltUnicodeString message;
  if (text != nullptr) message = text;
  result->AddResult(code, message.m_str);
}

// A host refusal of a change is a failure of the update, never a success.
void Apply(const char* database, const char* item, const char* property, const void* value, uint32_t length,
           int32_t change) {
  const uint16_t status = ApplyKymChange(database, item, property, value, length, change);
  if (status != JIXLIB_KYM_OK) ZEP_THROW_RESULT(zepRunTimeException, kHostRefused, E_FAIL);
}

// A decimal number of the text within [minimum, maximum]: leading blanks and
// a sign are accepted and reading stops at the first other character, but a
// text without digits or out of range is refused rather than stored as 0 or
// cut to the type's width.
bool ReadDecimal(const std::string& text, long long minimum, long long maximum, long long& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long read = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE || read < minimum || read > maximum) return false;
  value = read;
  return true;
}

// The "order" of a list element: decimal digits after leading blanks, tabs
// and line feeds, accumulated in 32 bits; none gives 0.
uint32_t ReadOrder(const zepDataElement& element) {
  weltUnicodeString text;
  if (!element.GetAttribute(kOrder, text)) return 0;
  uint32_t at = 0;
  const uint32_t length = text.Length();
  while (at < length && (text.m_str[at] == u' ' || text.m_str[at] == u'\t' || text.m_str[at] == u'\n')) ++at;
  uint32_t order = 0;
  for (; at < length && text.m_str[at] >= u'0' && text.m_str[at] <= u'9'; ++at)
    order = order * 10u + static_cast<uint32_t>(text.m_str[at] - u'0');
  return order;
}

// One list value waiting to be converted.
struct ListValue {
  uint32_t order;
  int32_t kind;
  weltPtr<IDomNode> element;
};

// The values of every attribute name, each in storing order: ascending
// order, and among equal orders the value added last first.
using ListMap = std::map<std::string, std::vector<ListValue>>;

void AddListValues(IDomNode* list, int32_t kind, ListMap& lists) {
  if (list == nullptr) return;
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(list, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    const zepDataElement value(child);
    weltUnicodeString name;
    if (!value.GetAttribute(kName, name)) value.ThrowMissingAttribute(kName, kStringType);
    std::vector<ListValue>& values = lists[Narrow(name.m_str)];
    const uint32_t order = ReadOrder(value);
    auto at = values.begin();
    while (at != values.end() && at->order < order) ++at;
    values.insert(at, ListValue{order, kind, child});
  }
}

}  // namespace

std::string radKymSerializer::ToString(BSTR itemId) { return ToUtf8(itemId); }

std::string radKymSerializer::ToItemKey(BSTR itemId) {
  std::string key = ToUtf8(itemId);
  radProviderUtility::UnescapeXml(key);
  return key;
}

HRESULT radKymSerializer::UpdateResource(BSTR url, IUnknown* body, IZepResult** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;

  weltPtr<weltObject<CRadJixResultObject>> answer;
  const HRESULT created = ZEP_BOUNDARY([&] { zepCreateInstance(&answer); });
  if (FAILED(created)) return created;

  try {
    weltPtr<IDomElement> root;
    weltPtr<IZepMediaContent> content;
    if (body != nullptr) {
      const HRESULT hr = body->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content));
      if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "the update body is not media content", hr);
    }
    radProviderUtility::MediaContentToDom(content, root);

    os_scoped_lock lock(&mutex, true);
    weltPtr<IDomElement> element;
    if (!request.ParsePutUrl(url, root, element)) {
      LogError("While doing a HTTP PUT, syntax errors found in URL '" + Narrow(url) + "'\n");
      return E_FAIL;
    }

    bool done = true;
    switch (request.kind) {
      case add_one:
        done = WriteItem(request.bodyItemId.m_str, element, answer, true);
        break;
      case replace_one:
        done = ReplaceItem(request.itemId.m_str, request.bodyItemId.m_str, element, answer);
        break;
      case delete_one:
        done = DeleteItem(request.itemId.m_str, answer);
        break;
      case merge_all:
        done = MergeItems(element, answer, true);
        break;
      case merge_nooverwrite:
        done = MergeItems(element, answer, false);
        break;
      case replace_all:
        done = ReplaceAllItems(element, answer);
        break;
      case delete_all:
        done = DeleteAllItems(answer);
        break;
      default:
        break;
    }
    AfterUpdate();
    int32_t status = 0;
    answer->GetStatus(&status);
    if (done && status == 0) answer->AddResult(200, nullptr);
  } catch (zepException& exception) {
    AddResult(answer, 500, kInternalException);
    zepReportException(exception, __FILE__, __LINE__);
  } catch (...) {
    AddResult(answer, 500, kInternalException);
    zepReportForeignException(__FILE__, __LINE__);
  }
  *result = static_cast<zepResultImplementation*>(answer.Detach());
  return S_OK;
}

bool radKymSerializer::WriteItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result, bool overwrite) {
  const std::string key = ToItemKey(itemId);
  // Recorded before anything is checked: a refused write is still a change
  // that was asked for.
  radProviderUtility::AuditItemChange(result, CRadJixResultObject::kItemWritten, outerTag.c_str(), innerTag.c_str(),
                                      itemId);

  const char* database = nullptr;
  bool scratchCreated = false;
  try {
    const zepDataElement item(element);

    if (!selectorAttribute.empty()) {
      weltUnicodeString value;
      const weltUnicodeString name = Widen(selectorAttribute);
      if (!item.GetAttribute(name.m_str, value)) {
        LogError("Attribute '" + selectorAttribute + "' is missing in incoming XML, " +
                 "this attribute is essential for updating database, can't continue without it\n");
        AddResult(result, 403, kAttributeMissing);
        return false;
      }
      currentSelector = selectorMap.Find(Narrow(value.m_str));
    } else {
      currentSelector = selectorMap.First();
    }
    if (currentSelector == nullptr) {
      AddResult(result, 403, kNoDatabase);
      return false;
    }
    database = currentSelector->kym_name.c_str();

    if (!overwrite) {
      uint16_t exists = 0;
      if (jixlib_kymExists(database, key.c_str(), nullptr, nullptr, &exists) == JIXLIB_KYM_OK && exists != 0) {
        LogError("don't overwrite existing item '" + key + "' since we are using merge_nooverwrite\n");
        AddResult(result, 402, kEntryExists);
        return false;
      }
    }

    ResetPropertyHolders();
    ResetSpecialPropertyHolders();
    for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node)) {
      weltUnicodeString value;
      const weltUnicodeString name = Widen(node->xml_name);
      if (item.GetAttribute(name.m_str, value)) *node->xmlValueHolder << ToUtf8(value.m_str);
    }
    for (SpecialPropertyMap* node = specialPropertyMap.First(); node != nullptr;
         node = specialPropertyMap.Next(node)) {
      weltUnicodeString value;
      const weltUnicodeString name = Widen(node->xml_name);
      if (item.GetAttribute(name.m_str, value)) *node->xmlValueHolder << ToUtf8(value.m_str);
    }

    // A scratch item left over from an earlier write is discarded here.
    jixlib_kymDelete(database, ScratchItemName, nullptr, nullptr);
    jixlib_dbCacheProcessChangedItem(database, ScratchItemName, nullptr, nullptr, JIXLIB_KYM_CHANGE_DELETE);
    jixlib_kymAdd(database, ScratchItemName, nullptr, nullptr);
    jixlib_dbCacheProcessChangedItem(database, ScratchItemName, nullptr, nullptr, JIXLIB_KYM_CHANGE_ADD);
    scratchCreated = true;

    weltPtr<IDomNode> checkList;
    weltPtr<IDomNode> replyList;
    for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node)) {
      const bool isCheck = node->kym_type == kCheckList;
      if (!isCheck && node->kym_type != kReplyList) {
        WriteTypedProperty(database, *node);
        continue;
      }
      weltPtr<IDomNode> child;
      for (zepDomUtility::GetFirstChild(element, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
        if (NodeName(child) != node->xml_name) continue;
        (isCheck ? checkList : replyList) = child;
        break;
      }
    }
    if (!!checkList || !!replyList) WriteAttributeLists(database, ScratchItemName, checkList, replyList, dictionary);

    WriteExtraAttributes(element);
    WriteExtraElements(element);

    Apply(database, ScratchItemName, nullptr, key.c_str(), 0, kKymRenameItem);
    return true;
  } catch (zepException& exception) {
    if (scratchCreated) {
      // The item under the key stays as it was.
      (void)ApplyKymChange(database, ScratchItemName, nullptr, nullptr, 0, kKymDeleteItem);
    }
    // A list too large for its area is a bad request, not a server fault.
    const bool tooLarge = dynamic_cast<zepRangeException*>(&exception) != nullptr;
    AddResult(result, tooLarge ? 400 : 500, nullptr);
    zepReportException(exception, __FILE__, __LINE__);
    return false;
  }
}

void radKymSerializer::WriteTypedProperty(const char* database, const PropertyMap& node) {
  const std::string text = GetXmlValue(node);
  if (text.empty()) return;
  const std::string& type = node.kym_type;
  const char* property = node.kym_name.c_str();

  if (type == "string") {
    std::string value = text;
    radProviderUtility::UnescapeXml(value);
    Apply(database, ScratchItemName, property, value.data(), static_cast<uint32_t>(value.size()), kKymSetProperty);
  } else if (type == "encrypted" || type == "hashed") {
    uint8_t bytes[kHexArea] = {0};
    uint16_t length = kHexArea;
    if (jixlib_attribValidateAndConvertHexString(bytes, &length, text.c_str()) != 0) return;
    Apply(database, ScratchItemName, property, bytes, length, kKymSetProperty);
  } else if (type == "to_be_encrypted") {
    std::string value = text;
    radProviderUtility::UnescapeXml(value);
    const ScrambledValue scrambled = ScrambledValue::Scramble(value.data(), value.size());
    Apply(database, ScratchItemName, property, &scrambled, sizeof scrambled, kKymSetProperty);
  } else if (type == "to_be_hashed") {
    std::string value = text;
    radProviderUtility::UnescapeXml(value);
    uint8_t digest[radKymValueFormats::kHashSize];
    radKymValueFormats::HashValue(value.data(), value.size(), digest);
    Apply(database, ScratchItemName, property, digest, sizeof digest, kKymSetProperty);
  } else if (type == "uint32" || type == "int32" || type == "uint16") {
    long long number = 0;
    if (type == "uint32") {
      if (!ReadDecimal(text, 0, std::numeric_limits<uint32_t>::max(), number)) return;
      const uint32_t value = static_cast<uint32_t>(number);
      Apply(database, ScratchItemName, property, &value, sizeof value, kKymSetProperty);
    } else if (type == "int32") {
      if (!ReadDecimal(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), number))
        return;
      const int32_t value = static_cast<int32_t>(number);
      Apply(database, ScratchItemName, property, &value, sizeof value, kKymSetProperty);
    } else {
      if (!ReadDecimal(text, 0, std::numeric_limits<uint16_t>::max(), number)) return;
      const uint16_t value = static_cast<uint16_t>(number);
      Apply(database, ScratchItemName, property, &value, sizeof value, kKymSetProperty);
    }
  } else if (type == "ipaddr") {
    uint32_t address = 0;
    if (jixlib_IPStringToAddr(text.c_str(), &address) != 0) return;
    // Stored most significant byte first.
    const uint8_t bytes[4] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                              static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    Apply(database, ScratchItemName, property, bytes, sizeof bytes, kKymSetProperty);
  } else if (type == "ipv6addr") {
    uint8_t address[16] = {0};
    if (jixlib_IPv6StringToAddr(address, text.c_str()) == 0) return;
    Apply(database, ScratchItemName, property, address, sizeof address, kKymSetProperty);
  } else if (type == "ipv6prefix") {
    uint8_t address[16] = {0};
    uint32_t prefixLength = 0;
    if (jixlib_IPv6StringToPrefix(address, &prefixLength, text.c_str()) == 0) return;
    uint8_t attribute[18] = {0};
    jixlib_radIPv6PrefixToAttribute(attribute, address, prefixLength);
    Apply(database, ScratchItemName, property, attribute, sizeof attribute, kKymSetProperty);
  } else if (type == "ipv6interface") {
    uint8_t address[16] = {0};
    uint32_t length = 0;
    if (jixlib_IPv6StringToInterface(address, &length, text.c_str(), 64) == 0) return;
    uint8_t attribute[8] = {0};
    jixlib_radIPv6InterfaceToAttribute(attribute, address, length);
    Apply(database, ScratchItemName, property, attribute, sizeof attribute, kKymSetProperty);
  }
}

bool radKymSerializer::ReplaceItem(BSTR oldId, BSTR newId, IDomElement* element, CRadJixResultObject* result) {
  DeleteItem(oldId, nullptr);
  return WriteItem(newId, element, result, true);
}

bool radKymSerializer::DeleteItem(BSTR itemId, CRadJixResultObject* result) {
  const std::string key = ToString(itemId);
  if (result != nullptr)
    radProviderUtility::AuditItemChange(result, CRadJixResultObject::kItemDeleted, outerTag.c_str(),
                                        innerTag.c_str(), key.c_str());
  try {
    for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
      currentSelector = selector;
      jixlib_kymDelete(selector->kym_name.c_str(), key.c_str(), nullptr, nullptr);
      jixlib_dbCacheProcessChangedItem(selector->kym_name.c_str(), key.c_str(), nullptr, nullptr,
                                       JIXLIB_KYM_CHANGE_DELETE);
      OnItemDeleted(key.c_str());
    }
    currentSelector = nullptr;
  } catch (zepException& exception) {
    AddResult(result, 500, nullptr);
    zepReportException(exception, __FILE__, __LINE__);
  }
  return true;
}

void radKymSerializer::WriteAttributeLists(const char* database, const char* item, IDomNode* checkList,
                                           IDomNode* replyList, DICT_S* dictionary) {
  ListMap lists;
  AddListValues(checkList, kCheckKind, lists);
  AddListValues(replyList, kReplyKind, lists);

  std::vector<uint8_t> area(UnpackedAttributeList::kAreaSize);
  std::vector<uint8_t> packed(PackedAttributeList::kMaxSize);
  for (const auto& list : lists) {
    std::fill(area.begin(), area.end(), 0);
    for (const ListValue& value : list.second)
      radProviderUtility::ReadAttributeXml(dictionary, area.data(), value.element, value.kind);
    if (UnpackedAttributeList::GetUInt16(area.data()) == 0) continue;
    const uint32_t length = PackedAttributeList::Pack(area.data(), packed.data());
    Apply(database, item, list.first.c_str(), packed.data(), length, kKymSetProperty);
  }
}
