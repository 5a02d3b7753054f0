// The write road: an update request parsed with its body and dispatched to
// the item writers, which assemble each item on the scratch item and rename
// it to its key.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/ScrambledValue.h"
#include "common/radAttributeXml.h"
#include "common/radCallerFault.h"
#include "common/radKymChange.h"
#include "common/radLogText.h"
#include "content/zepDomUtility.h"
#include "serializer/radKymAttributeList.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymCollectionHold.h"
#include "serializer/radKymFileJournal.h"
#include "serializer/radKymSerializer.h"
#include "serializer/radKymValueFormats.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"
#include "zep/dom.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepUpdateResourceErrorResult.h"

namespace {

const char kInternalException[] = "radKymSerializer::UpdateResource:  Resource Server Internal Exception!";
const char kAttributeMissing[] = "Invalid Request, Attribute is Missing!";
const char kNoDatabase[] = "Database not initialized for this attribute!";
const char* const kEntryExists = radKymSerializer::kEntryExistsText;
const char kHostRefused[] = "The configuration database refused the change.";
const char kReservedId[] = "Invalid Request, this id is reserved!";
const char kIdTooLong[] = "Invalid Request, the id is too long!";
const char kValueTooLong[] = "Invalid Request, a value is too long to be stored!";
// Follows "Invalid Request, the item '<id>' ".
const char kItemTooLarge[] = "is too large to be read back whole: nothing is stored!";
const char kDeleteRefused[] = "The configuration database refused to delete the item; it is kept.";
const char kReplacedKept[] = "The new item is stored, but the configuration database refused to remove the one it replaces.";
const char kScratchNotCleared[] =
    "The configuration database refused to discard an earlier unfinished write: nothing is stored.";
const char kScratchNotAdded[] = "The configuration database refused to start the new item: nothing is stored.";
// Follows the cause.
const char kNotKept[] = "The write would lose what the stored item holds beyond the mapping: ";
const char kInvalidHex[] = "Invalid HexString!\n";
const char kInvalidAddress[] = "Invalid Request, a value is not a valid address!";
const char kEmptyId[] = "Invalid Request, the id is empty: nothing is stored!";
const char kHoldsNul[] = "Invalid Request, a value holds a NUL character: nothing is stored!";
const char kCheckList[] = "check_list";
const char kReplyList[] = "reply_list";
const char kStringType[] = "string";
const zepBSTRConstant kName("name");
const zepBSTRConstant kOrder("order");

constexpr int32_t kCheckKind = 16;
constexpr int32_t kReplyKind = 32;
static_assert(sizeof(ScrambledValue) == radKymValueFormats::kScrambledSize, "one stored form of a secret");

// The most of a client's text that a refusal repeats.
constexpr size_t kShownTextLength = 64;

void AddResult(CRadJixResultObject* result, int32_t code, const char* text) {
  if (result == nullptr) return;
  if (text != nullptr) {
    result->AddResult(code, std::string(text));
  } else {
    result->AddResult(code, nullptr);
  }
}

// A refusal that repeats the client's text, which is UTF-8.
void AddUtf8Result(CRadJixResultObject* result, int32_t code, const std::string& text) {
  if (result != nullptr) result->AddResult(code, text);
}

// A host refusal of a change is a failure of the update, never a success.
void Apply(const char* database, const char* item, const char* property, const void* value, uint32_t length,
           int32_t change) {
  const uint16_t status = ApplyKymChange(database, item, property, value, length, change);
  if (status != JIXLIB_KYM_OK) ZEP_THROW_RESULT(zepRunTimeException, kHostRefused, E_FAIL);
}

// The scratch steps of every provider on one database run under one lock, so
// that two providers (or two instances of one) sharing a database never
// assemble their items on the same scratch item at once.
std::mutex& ScratchMutex(const std::string& database) {
  static std::mutex registryLock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> hold(registryLock);
  std::unique_ptr<std::mutex>& lock = locks[database];
  if (!lock) lock.reset(new std::mutex);
  return *lock;
}

// The scratch item of one database while an item is assembled on it: the
// database's scratch lock is held from Start on, and the scratch item is
// discarded again unless it was renamed to its key, so that a write refused
// or failing at any step leaves no half-built item.
class ScratchItem {
 public:
  explicit ScratchItem(const char* database) : database(database), lock(ScratchMutex(database)) {}
  ~ScratchItem() {
    if (created) (void)ApplyKymChange(database, radKymSerializer::ScratchItemName, nullptr, nullptr, 0, kKymDeleteItem);
  }
  ScratchItem(const ScratchItem&) = delete;
  ScratchItem& operator=(const ScratchItem&) = delete;

  // A fresh, empty scratch item; false, with 500 in result, when the host
  // refuses it.
  bool Start(CRadJixResultObject* result) {
    const char* scratch = radKymSerializer::ScratchItemName;
    // A scratch item left over from an earlier write is discarded here.
    // Left in place, it would lend its properties to the new item.
    const uint16_t cleared = jixlib_kymDelete(database, scratch, nullptr, nullptr);
    if (cleared != JIXLIB_KYM_OK && cleared != JIXLIB_KYM_NOT_FOUND) {
      AddResult(result, 500, kScratchNotCleared);
      return false;
    }
    jixlib_dbCacheProcessChangedItem(database, scratch, nullptr, nullptr, JIXLIB_KYM_CHANGE_DELETE);
    if (jixlib_kymAdd(database, scratch, nullptr, nullptr) != JIXLIB_KYM_OK) {
      AddResult(result, 500, kScratchNotAdded);
      return false;
    }
    jixlib_dbCacheProcessChangedItem(database, scratch, nullptr, nullptr, JIXLIB_KYM_CHANGE_ADD);
    created = true;
    return true;
  }

  // The scratch item becomes the item of the key; throws when the host
  // refuses, and the scratch item is then discarded.
  void RenameTo(const std::string& key) {
    Apply(database, radKymSerializer::ScratchItemName, nullptr, key.c_str(), 0, kKymRenameItem);
    created = false;
  }

 private:
  const char* database;
  std::lock_guard<std::mutex> lock;
  bool created = false;
};

// The "order" of a list element, read whole as an unsigned 32-bit number
// (zepDataElement::GetUnsignedAttribute, which refuses any other text with
// zepRangeException); none gives 0.
uint32_t ReadOrder(const zepDataElement& element) {
  uint32_t order = 0;
  element.GetUnsignedAttribute(kOrder, order);
  return order;
}

// The types that take a new value in clear and never show it again.
bool IsClearValueType(const std::string& type) { return type == "to_be_encrypted" || type == "to_be_hashed"; }

// One list value waiting to be converted.
struct ListValue {
  uint32_t order;
  int32_t kind;
  weltPtr<IDomNode> element;
};

// The values of every attribute name, in the order they were added.
using ListMap = std::map<std::string, std::vector<ListValue>>;

void AddListValues(IDomNode* list, int32_t kind, ListMap& lists) {
  if (list == nullptr) return;
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(list, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    const zepDataElement value(child);
    weltUnicodeString name;
    if (!value.GetAttribute(kName, name)) value.ThrowMissingAttribute(kName, kStringType);
    // Grouped and stored under the text that the dictionary is asked for.
    std::string key;
    radProviderUtility::DictionaryText(zepText::Units(name), key);
    lists[key].push_back(ListValue{ReadOrder(value), kind, child});
  }
}

// Puts each name's values in storing order, in O(n log n) however many
// values a name has: ascending order, and among equal orders the order in
// which they were sent, so that values sent without an order read back as
// sent.
void SortListValues(ListMap& lists) {
  for (auto& list : lists) {
    std::stable_sort(list.second.begin(), list.second.end(),
                     [](const ListValue& a, const ListValue& b) { return a.order < b.order; });
  }
}

// A client's text as a refusal repeats it: no control character can start
// a line of its own, and a long text is shown by its start.
std::string Shown(const std::string& text) {
  if (text.size() <= kShownTextLength) return radProviderUtility::LogText(text);
  size_t cut = kShownTextLength;
  // Not inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return radProviderUtility::LogText(text.substr(0, cut)) + "...";
}

// The answer's text for a list value that cannot be stored.
std::string ListRefusalText(const radProviderUtility::AttributeValueRead& read) {
  switch (read.refusal) {
    case radProviderUtility::AttributeRefusal::unknownAttribute:
      return "Invalid Request, the dictionary has no attribute '" + Shown(read.name) + "' (value '" +
             Shown(read.value) + "')!";
    case radProviderUtility::AttributeRefusal::wrongType:
      return "Invalid Request, the value '" + Shown(read.value) + "' of attribute '" + Shown(read.name) +
             "' was sent as another type than its '" + read.type + "'!";
    case radProviderUtility::AttributeRefusal::notConverted:
      return "Invalid Request, the value '" + Shown(read.value) + "' of attribute '" + Shown(read.name) +
             "' is not a valid '" + read.type + "'!";
    case radProviderUtility::AttributeRefusal::unknownNamedValue:
      return "Invalid Request, the dictionary has no value '" + Shown(read.named) + "' of attribute '" +
             Shown(read.name) + "' (value '" + Shown(read.value) + "')!";
    case radProviderUtility::AttributeRefusal::holdsNul:
      return "Invalid Request, the value '" + Shown(read.value) + "' of attribute '" + Shown(read.name) +
             "' holds a NUL character: nothing is stored!";
    default:
      return std::string();
  }
}

// The answer to a number that its mapping type cannot hold, naming the
// attribute, the text as sent and the range the type takes.
std::string NumberRefusal(const radKymSerializer::PropertyMap& node, const std::string& text) {
  int64_t minimum = 0;
  uint64_t maximum = UINT32_MAX;
  if (node.kym_type == "uint16") maximum = UINT16_MAX;
  if (node.kym_type == "int32") {
    minimum = INT32_MIN;
    maximum = INT32_MAX;
  }
  return "Invalid Request, the value '" + Shown(text) + "' of '" + node.xml_name + "' " +
         zepValueText::NumberRefusal(zepValueText::Reading::notValue, minimum, maximum) + ": nothing is stored!";
}

// The refusal of a write whose id an item of another database of the
// collection holds: it names the id and that item, by its selector value
// where the mapping has one.
std::string IdHeldText(const std::string& key, const std::string& tag, const std::string& attribute,
                       const std::string& value) {
  const std::string holder = attribute.empty() || value.empty()
                                 ? "another <" + tag + ">"
                                 : "the <" + tag + "> of " + attribute + " '" + Shown(value) + "'";
  return "Invalid Request, the id '" + Shown(key) + "' is held by " + holder +
         ": an id names one item, nothing is stored!";
}

std::string IdUnknownText(const std::string& key) {
  return "The configuration database cannot say whether an item holds the id '" + Shown(key) +
         "': nothing is stored.";
}

}  // namespace

std::string radKymSerializer::ToItemKey(BSTR itemId) {
  std::string key = zepText::Utf8(itemId);
  radProviderUtility::UnescapeXml(key);
  return key;
}

HRESULT radKymSerializer::AnswerUpdate(BSTR url, IUnknown* body, IZepResult** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;

  weltPtr<weltObject<CRadJixResultObject>> answer;
  const HRESULT created = ZEP_BOUNDARY([&] { zepCreateInstance(&answer); });
  if (FAILED(created)) return created;

  try {
    weltPtr<IDomElement> root;
    // The bytes are kept for the reading of their parts, until the writes.
    radCallerFault::BodyBytes bytes;
    // Bytes that are no document are the request's own fault: nothing was
    // looked at or changed. No body, or an empty one, is for the mode to
    // judge (the deletions take none).
    if (radCallerFault::ReadBody(body, root, &bytes) == radCallerFault::Body::notXml) {
      radCallerFault::Refuse(*answer, radCallerFault::BodyReason(radCallerFault::Body::notXml));
      *result = static_cast<zepResultImplementation*>(answer.Detach());
      return S_OK;
    }

    radKymCollectionHold lock(&mutex);
    // What earlier requests of this process left in the certificate
    // folder's journal goes with the database before this one changes a file.
    const radKymCollectionScope scope = CollectionScope();
    const char* privateDir = scope.privateFiles ? jixlib_get_gszPrivateDir() : nullptr;
    std::optional<radKymJournalRequest> certificateRequest;
    if (privateDir != nullptr) certificateRequest.emplace(privateDir, scope.log);
    weltPtr<IDomElement> element;
    std::string refusal;
    if (!request.ParsePutUrl(url, root, element, refusal)) {
      LogError("While doing a HTTP PUT, syntax errors found in URL '" + radProviderUtility::LogText(zepText::Utf8(url)) +
               "'\n");
      // URL and body that do not agree are the request's fault, told with
      // the reason rather than as a bare failure.
      radCallerFault::Refuse(*answer, refusal);
      *result = static_cast<zepResultImplementation*>(answer.Detach());
      return S_OK;
    }
    // A part of the body that this provider does not know would be passed
    // over while the rest is stored: the whole request is refused instead,
    // before anything is looked at or changed. A body whose sender read its
    // parts against this provider's shape is not read again.
    const std::string unknown =
        radBodyShape::CheckedBody::Holds(body) ? std::string() : UnknownBodyPart(root, element, request.kind, &bytes);
    bytes = radCallerFault::BodyBytes();
    if (!unknown.empty()) {
      LogError("While doing a HTTP PUT, the body holds a part that is not known: " +
               radProviderUtility::LogText(unknown) + "\n");
      radCallerFault::Refuse(*answer, unknown);
      *result = static_cast<zepResultImplementation*>(answer.Detach());
      return S_OK;
    }
    // A certificate write holds the folder's lock from here to its end;
    // one that cannot have it in time changes nothing.
    std::string held;
    if (certificateRequest && !certificateRequest->HoldForChanges(held)) {
      AddResult(answer, radKymFolderJournal::kBusyStatus, held.c_str());
      *result = static_cast<zepResultImplementation*>(answer.Detach());
      return S_OK;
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

bool radKymSerializer::RefuseItemKey(const std::string& key, CRadJixResultObject* result) {
  // The scratch item is never an item of its own: writing or deleting it
  // would destroy another write's assembly.
  if (key == ScratchItemName) {
    AddResult(result, 403, kReservedId);
    return true;
  }
  // A key that does not fit one chunk of the bulk enumeration would end it
  // and hide every key after it from lists and bulk updates.
  if (key.size() > kMaxItemKeyLength) {
    AddResult(result, 403, kIdTooLong);
    return true;
  }
  // The host stores no item under an empty name: the write is the
  // caller's fault, not a failure of the database.
  if (key.empty()) {
    AddResult(result, 400, kEmptyId);
    return true;
  }
  // The host keeps a key up to its first NUL: the item would be stored
  // under another id than the one asked for.
  if (key.find('\0') != std::string::npos) {
    AddUtf8Result(result, 400, radProviderUtility::NulRefusal("the id '" + Shown(key) + "'"));
    return true;
  }
  return false;
}

bool radKymSerializer::WriteItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result, bool overwrite) {
  const std::string key = ToItemKey(itemId);
  // Recorded before anything is checked: a refused write is still a change
  // that was asked for.
  radProviderUtility::AuditItemChange(result, CRadJixResultObject::kItemWritten, outerTag.c_str(), innerTag.c_str(),
                                      itemId);
  if (RefuseItemKey(key, result)) return false;
  try {
    const zepDataElement item(element);
    if (RefuseDatabase(item, result)) return false;
    if (!overwrite && RefuseExistingItem(key, result)) return false;
    if (RefuseIdHeldElsewhere(key, result)) return false;
    FillHolders(item);
    // The whole item is converted before the database is touched, so a
    // refused value or list leaves every stored item as it was.
    StoredValues values;
    if (RefuseValues(element, values, result)) return false;
    if (!StoreItem(key, element, values, result)) return false;
  } catch (zepException& exception) {
    // A value that a provider's hook or a list's packing refuses (out of
    // range, too large for its area) is the client's fault; anything else
    // is the host's. Either way the answer says what went wrong.
    // An element without an attribute that it needs is the client's
    // fault too.
    const bool refused = dynamic_cast<zepRangeException*>(&exception) != nullptr ||
                         dynamic_cast<zepTargetDoesNotExistException*>(&exception) != nullptr;
    AddResult(result, refused ? 400 : 500, exception.GetMessage(0));
    zepReportException(exception, __FILE__, __LINE__);
    return false;
  }
  // A replaced item goes only now that its successor is in place.
  if (removeReplacedAfterWrite) {
    removeReplacedAfterWrite = false;
    RemoveReplacedItem(currentSelector, key, result);
  }
  return true;
}

bool radKymSerializer::RefuseDatabase(const zepDataElement& item, CRadJixResultObject* result) {
  if (selectorAttribute.empty()) {
    currentSelector = selectorMap.First();
  } else {
    weltUnicodeString value;
    const weltUnicodeString name = zepText::BstrOfBytes(selectorAttribute);
    if (!item.GetAttribute(name.m_str, value)) {
      LogError("Attribute '" + selectorAttribute + "' is missing in incoming XML, " +
               "this attribute is essential for updating database, can't continue without it\n");
      AddResult(result, 403, kAttributeMissing);
      return true;
    }
    // A unit that no byte of the mapping's names stands for selects nothing.
    std::string selector;
    currentSelector = zepText::ByteText(zepText::Units(value), selector) ? selectorMap.Find(selector) : nullptr;
  }
  if (currentSelector != nullptr) return false;
  AddResult(result, 403, kNoDatabase);
  return true;
}

bool radKymSerializer::RefuseExistingItem(const std::string& key, CRadJixResultObject* result) {
  uint16_t exists = 0;
  if (jixlib_kymExists(currentSelector->kym_name.c_str(), key.c_str(), nullptr, nullptr, &exists) !=
          JIXLIB_KYM_OK ||
      exists == 0)
    return false;
  LogError("don't overwrite existing item '" + radProviderUtility::LogText(key) +
           "' since we are using merge_nooverwrite\n");
  AddResult(result, kEntryExistsStatus, kEntryExists);
  return true;
}

bool radKymSerializer::RefuseIdHeldElsewhere(const std::string& key, CRadJixResultObject* result) {
  // The item under this key goes from the other databases once the write
  // has stored it (RemoveReplacedItem, DeleteItemsNotInBody).
  if (carryAcrossDatabases || (removeReplacedAfterWrite && zepText::Utf8(replacedId.m_str) == key)) return false;
  const std::string& written = currentSelector->kym_name;
  for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
    // Two selectors may name one database, whose key is this very item.
    if (selector->kym_name == written) continue;
    uint16_t exists = 0;
    if (jixlib_kymExists(selector->kym_name.c_str(), key.c_str(), nullptr, nullptr, &exists) != JIXLIB_KYM_OK) {
      AddUtf8Result(result, 500, IdUnknownText(key));
      return true;
    }
    if (exists == 0) continue;
    const std::string text = IdHeldText(key, innerTag, selectorAttribute, selector->xml_value);
    LogError(radProviderUtility::LogText(text) + "\n");
    AddUtf8Result(result, kEntryExistsStatus, text);
    return true;
  }
  return false;
}

void radKymSerializer::FillHolders(const zepDataElement& item) {
  ResetPropertyHolders();
  ResetSpecialPropertyHolders();
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node)) {
    weltUnicodeString value;
    const weltUnicodeString name = zepText::BstrOfBytes(node->xml_name);
    if (item.GetAttribute(name.m_str, value)) *node->xmlValueHolder << zepText::Utf8(value.m_str);
  }
  for (SpecialPropertyMap* node = specialPropertyMap.First(); node != nullptr; node = specialPropertyMap.Next(node)) {
    weltUnicodeString value;
    const weltUnicodeString name = zepText::BstrOfBytes(node->xml_name);
    if (item.GetAttribute(name.m_str, value)) *node->xmlValueHolder << zepText::Utf8(value.m_str);
  }
}

bool radKymSerializer::RefuseValues(IDomElement* element, StoredValues& values, CRadJixResultObject* result) {
  weltPtr<IDomNode> checkList;
  weltPtr<IDomNode> replyList;
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node)) {
    const bool isCheck = node->kym_type == kCheckList;
    if (!isCheck && node->kym_type != kReplyList) {
      const ValueRefusal refusal = ConvertTypedProperty(*node, currentSelector->blob, values);
      if (refusal == ValueRefusal::holdsNul) {
        AddUtf8Result(result, 400, radProviderUtility::NulRefusal("the value of '" + node->xml_name + "'"));
        return true;
      }
      if (refusal == ValueRefusal::notNumber) {
        AddUtf8Result(result, 400, NumberRefusal(*node, GetXmlValue(*node)));
        return true;
      }
      if (refusal != ValueRefusal::none) {
        AddResult(result, 403, RefusalText(refusal));
        return true;
      }
      continue;
    }
    // A list sent twice would be stored from its first element only.
    weltPtr<IDomNode> child;
    for (zepDomUtility::GetFirstChild(element, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
      if (zepDomUtility::GetNodeNameUtf8(child) != node->xml_name) continue;
      weltPtr<IDomNode>& list = isCheck ? checkList : replyList;
      if (!!list) {
        AddUtf8Result(result, radCallerFault::kStatus, radCallerFault::RepeatedElement("<" + node->xml_name + ">"));
        return true;
      }
      list = child;
    }
  }
  if (!checkList && !replyList) return false;
  int32_t status = 0;
  std::string refusal;
  if (PackAttributeLists(checkList, replyList, dictionary, values, status, refusal)) return false;
  AddUtf8Result(result, status, refusal);
  return true;
}

bool radKymSerializer::StoreItem(const std::string& key, IDomElement* element, const StoredValues& values,
                                 CRadJixResultObject* result) {
  const char* database = currentSelector->kym_name.c_str();
  ScratchItem scratch(database);
  if (!scratch.Start(result)) return false;
  for (const auto& value : values)
    Apply(database, ScratchItemName, value.first.c_str(), value.second.data(),
          static_cast<uint32_t>(value.second.size()), kKymSetProperty);
  // The hooks only add to the scratch item (or prepare what they keep
  // beside the database), so a hook that refuses leaves every stored item
  // as it was.
  readBackRefused.clear();
  WriteExtraAttributes(element);
  if (readBackRefused.empty()) WriteExtraElements(element);
  if (readBackRefused.empty() && RefuseUncarriedProperties(key, result)) return false;
  if (RefuseUnreadableItem(key, result)) return false;
  // The host's rename replaces an item of the same key in one step: until
  // it has succeeded, the old item is untouched.
  scratch.RenameTo(key);
  return true;
}

void radKymSerializer::RefuseReadBack(const std::string& cause) { readBackRefused = cause; }

bool radKymSerializer::WritesProperty(const std::string& name) const {
  bool lists = false;
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node)) {
    if (node->kym_type == kCheckList || node->kym_type == kReplyList) {
      lists = true;
      continue;
    }
    if (node->kym_name == name) return true;
  }
  for (SpecialPropertyMap* node = specialPropertyMap.First(); node != nullptr; node = specialPropertyMap.Next(node))
    if (node->kym_name == name) return true;
  // The lists are stored one property an attribute, under the dictionary's
  // name for it: what the read shows as a list is what the write sets.
  return lists && !name.empty() && name.compare(0, 2, "--") != 0 &&
         jixlib_dict2GetAttrByName(dictionary, name.c_str()) != nullptr;
}

bool radKymSerializer::RefuseUncarriedProperties(const std::string& key, CRadJixResultObject* result) {
  const bool replacing = removeReplacedAfterWrite;
  const std::string source = replacing ? zepText::Utf8(replacedId.m_str) : key;
  const std::string written = currentSelector->kym_name;
  std::vector<radKymStoredProperty> properties;
  std::string why;
  bool found = radKymReadStoredProperties(written, source, properties, why);
  // A replacement, or an item that the body moves to another database,
  // takes its properties from wherever the item it replaces is stored.
  for (SelectorMap* selector = selectorMap.First(); !found && why.empty() && (replacing || carryAcrossDatabases) &&
                                                    selector != nullptr;
       selector = selectorMap.Next(selector))
    if (selector->kym_name != written) found = radKymReadStoredProperties(selector->kym_name, source, properties, why);
  if (!found && why.empty()) return false;
  // The stored item is kept whole rather than written without what no
  // read shows.
  const auto refuse = [&](const std::string& cause) {
    AddUtf8Result(result, 500,
                  std::string(kNotKept) + radProviderUtility::LogText(cause) + ": nothing is stored!");
    return true;
  };
  if (!found) return refuse(why);
  for (const radKymStoredProperty& property : properties) {
    if (WritesProperty(property.first)) continue;
    uint16_t held = 0;
    if (jixlib_kymExists(written.c_str(), ScratchItemName, property.first.c_str(), nullptr, &held) !=
        JIXLIB_KYM_OK)
      return refuse("the item under assembly cannot be read back");
    if (held != 0) continue;
    const uint32_t length = static_cast<uint32_t>(property.second.size());
    if (KymChangeRefusal(ScratchItemName, property.first.c_str(), length, kKymSetProperty) != JIXLIB_KYM_OK)
      return refuse("the item " + radProviderUtility::Quoted(source) + " of " + written + " holds " +
                    (property.first.empty() ? std::string("a property with an empty name")
                                            : "the property " + radProviderUtility::Quoted(property.first)) +
                    ", which cannot be stored again");
    Apply(written.c_str(), ScratchItemName, property.first.c_str(), property.second.data(), length,
          kKymSetProperty);
  }
  return false;
}

bool radKymSerializer::RefuseUnreadableItem(const std::string& key, CRadJixResultObject* result) {
  if (!readBackRefused.empty()) {
    AddUtf8Result(result, 403, "Invalid Request, the item '" + Shown(key) + "' " + kItemTooLarge + " " + readBackRefused);
    readBackRefused.clear();
    return true;
  }
  // A blob item, and the lists of any item, are read back through the
  // item's one 16-bit sized blob view: an item that the host cannot hand
  // out that way would be stored but shown without them, or not at all.
  if (!ReadThroughBlobView() || ScratchReadsBackAsBlob(currentSelector->kym_name.c_str())) return false;
  AddUtf8Result(result, 403, "Invalid Request, the item '" + Shown(key) + "' " + kItemTooLarge);
  return true;
}

bool radKymSerializer::ReadThroughBlobView() const {
  if (currentSelector->blob) return true;
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node))
    if (node->kym_type == kCheckList || node->kym_type == kReplyList) return true;
  return false;
}

void radKymSerializer::RemoveReplacedItem(SelectorMap* written, const std::string& writtenKey,
                                          CRadJixResultObject* result) {
  const std::string key = zepText::Utf8(replacedId.m_str);
  bool removed = true;
  try {
    for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
      currentSelector = selector;
      const char* database = selector->kym_name.c_str();
      // Where the new item took the old one's key, the rename has replaced
      // it already.
      if (selector != written || key != writtenKey) {
        BeforeItemDeleted(key.c_str());
        const uint16_t status = ApplyKymChange(database, key.c_str(), nullptr, nullptr, 0, kKymDeleteItem);
        if (status != JIXLIB_KYM_OK && status != JIXLIB_KYM_NOT_FOUND) {
          // Both items are kept then: nothing is lost, but the update is
          // not what was asked for.
          removed = false;
          OnItemKept(key.c_str());
          continue;
        }
      }
      OnItemDeleted(key.c_str());
    }
  } catch (zepException& exception) {
    currentSelector = nullptr;
    AddResult(result, 500, exception.GetMessage(0));
    zepReportException(exception, __FILE__, __LINE__);
    return;
  }
  currentSelector = nullptr;
  if (!removed) AddResult(result, 500, kReplacedKept);
}

radKymSerializer::ValueRefusal radKymSerializer::ConvertTypedProperty(const PropertyMap& node, bool blob,
                                                                       StoredValues& values) {
  const std::string text = GetXmlValue(node);
  if (text.empty()) return ValueRefusal::none;
  // An item read back carries its secret in the stored form; sent again
  // with a new clear secret, the new one is what the client asked for,
  // whichever of the two the mapping lists first.
  if (!IsClearValueType(node.kym_type) && ClearValueGiven(node.kym_name)) return ValueRefusal::none;
  std::vector<uint8_t> bytes;
  bool stores = false;
  const ValueRefusal refusal = ConvertTypedText(node.kym_type, text, blob, bytes, stores);
  if (refusal == ValueRefusal::none && stores) values.emplace_back(node.kym_name, std::move(bytes));
  return refusal;
}

bool radKymSerializer::ClearValueGiven(const std::string& kymName) {
  for (PropertyMap* other = propertyMap.Find(kymName); other != nullptr && other->kym_name == kymName;
       other = propertyMap.Next(other))
    if (IsClearValueType(other->kym_type) && !GetXmlValue(*other).empty()) return true;
  return false;
}

const char* radKymSerializer::RefusalText(ValueRefusal refusal) {
  switch (refusal) {
    case ValueRefusal::tooLong:
      return kValueTooLong;
    case ValueRefusal::invalidHex:
      return kInvalidHex;
    case ValueRefusal::invalidAddress:
      return kInvalidAddress;
    case ValueRefusal::notScrambledSecret:
      return radKymValueFormats::kNotScrambledSecret;
    case ValueRefusal::notHash:
      return radKymValueFormats::kNotHash;
    case ValueRefusal::holdsNul:
      return kHoldsNul;
    default:
      return nullptr;
  }
}

// A value given but not storable is refused rather than left out: the item
// would otherwise be stored without it and the write answered as done.
radKymSerializer::ValueRefusal radKymSerializer::ConvertTypedText(const std::string& type, const std::string& text,
                                                                  bool blob, std::vector<uint8_t>& bytes,
                                                                  bool& stores) {
  stores = true;
  const auto store = [&](const void* data, size_t length) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    bytes.assign(at, at + length);
  };

  if (type == "string") {
    std::string value = text;
    if (!radProviderUtility::UnescapeXml(value)) return ValueRefusal::holdsNul;
    // A longer text would be read back cut, so it is refused, not stored.
    if (value.size() > (blob ? kKymMaxValueLength : kLongestText)) return ValueRefusal::tooLong;
    store(value.data(), value.size());
  } else if (type == "encrypted" || type == "hashed") {
    // Decoded into the largest area a value can fill, so that hexadecimal
    // text too long to keep is told apart from text that is no hex at all.
    std::vector<uint8_t> decoded(kKymMaxValueLength);
    uint16_t length = static_cast<uint16_t>(decoded.size());
    if (jixlib_attribValidateAndConvertHexString(decoded.data(), &length, text.c_str()) != 0)
      return ValueRefusal::invalidHex;
    if (length > decoded.size()) length = static_cast<uint16_t>(decoded.size());
    // Only the whole stored form can be written back: anything else would
    // replace the secret with one that never matches.
    if (type == "encrypted" && length != radKymValueFormats::kScrambledSize) return ValueRefusal::notScrambledSecret;
    if (type == "hashed" && length != radKymValueFormats::kHashSize) return ValueRefusal::notHash;
    store(decoded.data(), length);
  } else if (type == "to_be_encrypted") {
    std::string value = text;
    if (!radProviderUtility::UnescapeXml(value)) return ValueRefusal::holdsNul;
    const ScrambledValue scrambled = ScrambledValue::Scramble(value.data(), value.size());
    store(&scrambled, sizeof scrambled);
  } else if (type == "to_be_hashed") {
    std::string value = text;
    if (!radProviderUtility::UnescapeXml(value)) return ValueRefusal::holdsNul;
    uint8_t digest[radKymValueFormats::kHashSize];
    radKymValueFormats::HashValue(value.data(), value.size(), digest);
    store(digest, sizeof digest);
  } else if (type == "uint32") {
    uint32_t value = 0;
    if (zepValueText::ReadUInt32(text, value) != zepValueText::Reading::whole) return ValueRefusal::notNumber;
    store(&value, sizeof value);
  } else if (type == "int32") {
    int32_t value = 0;
    if (zepValueText::ReadInt32(text, value) != zepValueText::Reading::whole) return ValueRefusal::notNumber;
    store(&value, sizeof value);
  } else if (type == "uint16") {
    uint16_t value = 0;
    if (zepValueText::ReadUInt16(text, value) != zepValueText::Reading::whole) return ValueRefusal::notNumber;
    store(&value, sizeof value);
  } else if (type == "ipaddr") {
    uint32_t address = 0;
    if (jixlib_IPStringToAddr(text.c_str(), &address) != 0) return ValueRefusal::invalidAddress;
    // Stored most significant byte first.
    const uint8_t address4[4] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    store(address4, sizeof address4);
  } else if (type == "ipv6addr") {
    uint8_t address[16] = {0};
    if (jixlib_IPv6StringToAddr(address, text.c_str()) == 0) return ValueRefusal::invalidAddress;
    store(address, sizeof address);
  } else if (type == "ipv6prefix") {
    uint8_t address[16] = {0};
    uint32_t prefixLength = 0;
    if (jixlib_IPv6StringToPrefix(address, &prefixLength, text.c_str()) == 0) return ValueRefusal::invalidAddress;
    uint8_t attribute[18] = {0};
    jixlib_radIPv6PrefixToAttribute(attribute, address, prefixLength);
    store(attribute, sizeof attribute);
  } else if (type == "ipv6interface") {
    uint8_t address[16] = {0};
    uint32_t length = 0;
    if (jixlib_IPv6StringToInterface(address, &length, text.c_str(), 64) == 0) return ValueRefusal::invalidAddress;
    uint8_t attribute[8] = {0};
    jixlib_radIPv6InterfaceToAttribute(attribute, address, length);
    store(attribute, sizeof attribute);
  } else {
    stores = false;
  }
  return ValueRefusal::none;
}

bool radKymSerializer::ScratchReadsBackAsBlob(const char* database) {
  void* blob = nullptr;
  uint16_t length = 0;
  const uint16_t status = jixlib_kymEnumerateBlob(database, ScratchItemName, &blob, &length);
  if (blob != nullptr) jixlib_kymFreeBuffer(blob);
  return status != JIXLIB_KYM_TOO_LARGE;
}

bool radKymSerializer::ReplaceItem(BSTR oldId, BSTR newId, IDomElement* element, CRadJixResultObject* result) {
  if (zepText::Utf8(oldId) == ScratchItemName) {
    radProviderUtility::AuditItemChange(result, CRadJixResultObject::kItemWritten, outerTag.c_str(),
                                        innerTag.c_str(), newId);
    AddResult(result, 403, kReservedId);
    return false;
  }
  // The old item is deleted by WriteItem once the new one is in place, so a
  // write that is refused or fails at any step keeps it.
  replacedId = oldId;
  removeReplacedAfterWrite = true;
  const bool written = WriteItem(newId, element, result, true);
  removeReplacedAfterWrite = false;
  replacedId = nullptr;
  return written;
}

bool radKymSerializer::DeleteItem(BSTR itemId, CRadJixResultObject* result) {
  const std::string key = zepText::Utf8(itemId);
  if (result != nullptr)
    radProviderUtility::AuditItemChange(result, CRadJixResultObject::kItemDeleted, outerTag.c_str(),
                                        innerTag.c_str(), key.c_str());
  if (key == ScratchItemName) {
    AddResult(result, 403, kReservedId);
    return true;
  }
  if (RefuseDeletion(key, result)) return true;
  bool refused = false;
  try {
    for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
      currentSelector = selector;
      BeforeItemDeleted(key.c_str());
      const uint16_t status =
          ApplyKymChange(selector->kym_name.c_str(), key.c_str(), nullptr, nullptr, 0, kKymDeleteItem);
      // An item that is still there keeps its file, and the answer must not
      // say it is gone. One that is in no database is no failure.
      if (status != JIXLIB_KYM_OK && status != JIXLIB_KYM_NOT_FOUND) {
        refused = true;
        OnItemKept(key.c_str());
        continue;
      }
      OnItemDeleted(key.c_str());
    }
    currentSelector = nullptr;
  } catch (zepException& exception) {
    currentSelector = nullptr;
    // The databases after the failing one are not visited: the answer says
    // why.
    AddResult(result, 500, exception.GetMessage(0));
    zepReportException(exception, __FILE__, __LINE__);
    return true;
  }
  if (refused) {
    LogError("the configuration database refused to delete '" + radProviderUtility::LogText(key) + "'\n");
    AddResult(result, 500, kDeleteRefused);
  }
  return true;
}

bool radKymSerializer::PackAttributeLists(IDomNode* checkList, IDomNode* replyList, DICT_S* dictionary,
                                          StoredValues& values, int32_t& status, std::string& refusal) {
  ListMap lists;
  AddListValues(checkList, kCheckKind, lists);
  AddListValues(replyList, kReplyKind, lists);
  SortListValues(lists);

  std::vector<uint8_t> area(UnpackedAttributeList::kAreaSize);
  std::vector<uint8_t> packed(PackedAttributeList::kMaxSize);
  radProviderUtility::AttributeValueRead read;
  for (const auto& list : lists) {
    // Only the list header needs clearing: values are appended behind the
    // last one counted.
    UnpackedAttributeList::PutUInt16(area.data() + UnpackedAttributeList::kValueCountOffset, 0);
    UnpackedAttributeList::PutUInt16(area.data() + UnpackedAttributeList::kReservedOffset, 0);
    for (const ListValue& value : list.second) {
      // A value left out would have the item stored without it and the
      // write answered as done.
      radProviderUtility::AppendAttributeXml(dictionary, area.data(), value.element, value.kind, read);
      if (read.refusal != radProviderUtility::AttributeRefusal::none) {
        // A text that no list can keep is the request's own fault; a value
        // the dictionary will not take is refused as the item.
        status = read.refusal == radProviderUtility::AttributeRefusal::holdsNul ? 400 : 403;
        refusal = ListRefusalText(read);
        return false;
      }
    }
    if (UnpackedAttributeList::GetUInt16(area.data()) == 0) continue;
    const uint32_t length = PackedAttributeList::Pack(area.data(), packed.data());
    values.emplace_back(list.first, std::vector<uint8_t>(packed.begin(), packed.begin() + length));
  }
  return true;
}

void radKymSerializer::WriteAttributeLists(const char* database, const char* item, IDomNode* checkList,
                                           IDomNode* replyList, DICT_S* dictionary) {
  StoredValues values;
  int32_t status = 0;
  std::string refusal;
  if (!PackAttributeLists(checkList, replyList, dictionary, values, status, refusal))
    ZEP_THROW(zepRangeException, refusal.c_str());
  for (const auto& value : values)
    Apply(database, item, value.first.c_str(), value.second.data(), static_cast<uint32_t>(value.second.size()),
          kKymSetProperty);
}
