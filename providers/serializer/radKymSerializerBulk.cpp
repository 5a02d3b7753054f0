// The updates that act on a whole collection: the two merges, the
// replacement of every item and the deletion of every item.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/radKymChange.h"
#include "clients/zepLogBuffer.h"
#include "common/radLogText.h"
#include "content/zepDomUtility.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymSerializer.h"
#include "strings/zepBSTRConstant.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const zepBSTRConstant kId("id");
const char kRootFolder[] = "ROOT";

// One enumeration call's chunk.
constexpr uint16_t kChunkSize = 4096;
// The smallest chunk that holds a key: one byte, its NUL and the final NUL.
constexpr uint16_t kSmallestChunk = 3;

std::string Narrow(BSTR text) {
  std::string narrow;
  const uint32_t length = weltUnicodeString::LengthOf(text);
  for (uint32_t i = 0; i < length; ++i) narrow.push_back(static_cast<char>(text[i] & 0xff));
  return narrow;
}

void AddText(CRadJixResultObject* result, int32_t status, const std::string& text) {
  if (result != nullptr) result->AddResult(status, text);
}

void AddFailure(CRadJixResultObject* result) {
  if (result != nullptr) result->AddResult(500, nullptr);
}

// The items that the host kept although they were to be deleted: the
// update is not what was asked for.
void AddRefusedDeletions(CRadJixResultObject* result, uint32_t refused) {
  if (refused == 0) return;
  AddText(result, 500,
          "The configuration database refused to delete " + std::to_string(refused) +
              (refused == 1 ? " item; it is kept." : " items; they are kept."));
}

// A key listing that ended early: deleting what it holds would answer a
// part of the deletion as the whole.
const char kKeysNotListed[] =
    "The configuration database could not list every item; nothing more was deleted.";

// Visits every child of the collection that carries an "id"; a child that
// is not an element throws.
template <class F>
void ForEachItem(IDomElement* collection, F&& visit) {
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(collection, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    const zepDataElement item(child);
    weltUnicodeString id;
    if (!item.GetAttribute(kId, id)) continue;
    visit(child, id);
  }
}

// Runs one bulk operation: a failure is recorded as 500 and reported, and
// the operation answers false.
template <class F>
bool Guarded(CRadJixResultObject* result, F&& body) {
  try {
    body();
    return true;
  } catch (zepException& exception) {
    AddFailure(result);
    zepReportException(exception, __FILE__, __LINE__);
  } catch (...) {
    AddFailure(result);
    zepReportForeignException(__FILE__, __LINE__);
  }
  return false;
}

weltPtr<IDomElement> AsElement(IDomNode* node) {
  weltPtr<IDomElement> element;
  const HRESULT hr = node->QueryInterface(weltUuidOf<IDomElement>(), reinterpret_cast<void**>(&element));
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "an item of the collection is not an element", hr);
  return element;
}

}  // namespace

bool radKymSerializer::WalkKeys(const char* database, std::vector<char>& chunk,
                                const std::function<bool(const std::string&)>& take) {
  if (chunk.size() < kSmallestChunk + 1) chunk.resize(kSmallestChunk + 1);
  const uint16_t capacity = static_cast<uint16_t>(std::min<size_t>(chunk.size() - 1, 0xFFFF));
  std::string cursor;
  bool first = true;
  uint16_t more = 1;
  while (more != 0) {
    uint16_t length = capacity;
    more = 1;
    std::memset(chunk.data(), 0, chunk.size());
    if (jixlib_kymEnumerate(database, nullptr, nullptr, first ? nullptr : cursor.c_str(), chunk.data(), &length,
                            &more) != JIXLIB_KYM_OK)
      return false;
    // Keys are read only within the bytes the host reported.
    const size_t end = length < capacity ? length : capacity;
    size_t at = 0;
    bool gotKey = false;
    const std::string previous = cursor;
    while (at < end && chunk[at] != 0) {
      const size_t keyLength = strnlen(chunk.data() + at, end - at);
      cursor.assign(chunk.data() + at, keyLength);
      gotKey = true;
      at += keyLength + 1;
      if (!take(cursor)) return true;
    }
    // A chunk without keys, or one whose last key is not past the one the
    // call continued after, cannot move the enumeration on.
    if (!gotKey) return more == 0;
    if (!first && cursor <= previous) return false;
    first = false;
  }
  return true;
}

bool radKymSerializer::EnumerateKeys(const char* database, KeySet& keys) {
  std::vector<char> chunk(kChunkSize + 1, 0);
  return WalkKeys(database, chunk, [&](const std::string& key) {
    keys.AddKey(key);
    return true;
  });
}

bool radKymSerializer::DeleteStoredKey(const char* database, const std::string& key) {
  // Another write may be assembling its item there right now.
  if (key == ScratchItemName) return true;
  const uint16_t status = ApplyKymChange(database, key.c_str(), nullptr, nullptr, 0, kKymDeleteItem);
  // An item that the host keeps keeps its certificate file too.
  if (status != JIXLIB_KYM_OK && status != JIXLIB_KYM_NOT_FOUND) return false;
  if (outerTag != "rootCertificates" && outerTag != "serverCertificates") return true;
  const std::string folder = CertificateFolder();
  if (folder.empty() || !IsPlainFileName(key)) return true;
  const std::string file = folder + "/" + key;
  // A certificate file that is already gone is no failure.
  (void)unlink(file.c_str());
  return true;
}

std::string radKymSerializer::CertificateFolder() {
  const char* privateDir = jixlib_get_gszPrivateDir();
  return privateDir != nullptr ? std::string(privateDir) + kRootFolder : std::string();
}

bool radKymSerializer::IsPlainFileName(const std::string& key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos;
}

radKymCollectionScope radKymSerializer::CollectionScope() const {
  radKymCollectionScope scope;
  for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector))
    scope.databases.push_back(selector->kym_name);
  scope.privateFiles = outerTag == "rootCertificates" || outerTag == "serverCertificates";
  return scope;
}

bool radKymSerializer::RefuseRecordWithoutId(IDomElement* collection, CRadJixResultObject* result) {
  uint32_t position = 0;
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(collection, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    if (zepDomUtility::GetNodeType(child) != DOM_ELEMENT_NODE) continue;
    ++position;
    const zepDataElement item(child);
    weltUnicodeString id;
    if (item.GetAttribute(kId, id)) continue;
    // A record without an id would be passed over, and a replacement would
    // then take the collection for one without it.
    weltUnicodeString name;
    zepDomUtility::GetNodeName(child, name);
    const std::string text =
        radKymCollectionCopy::RecordWithoutIdText(position, ToString(name.m_str)) + ": nothing was stored or deleted";
    AddText(result, 400, text);
    if (errorLog.IsEnabled())
      zepLogBuffer(&errorLog) << Narrow(uriPrefix.m_str) << ": " << radProviderUtility::LogText(text) << "\n";
    return true;
  }
  return false;
}

bool radKymSerializer::MergeItems(IDomElement* collection, CRadJixResultObject* result, bool overwrite) {
  if (RefuseRecordWithoutId(collection, result)) return false;
  return Guarded(result, [&] {
    ForEachItem(collection, [&](IDomNode* child, weltUnicodeString& id) {
      const weltPtr<IDomElement> item = AsElement(child);
      if (overwrite) {
        // The old id is the key itself, so the deletion and the write meet
        // the same item.
        weltUnicodeString key;
        key.Attach(radProviderUtility::NewStringFromUtf8(ToItemKey(id.m_str).c_str()));
        ReplaceItem(key.m_str, id.m_str, item, result);
      } else {
        if (result != nullptr) {
          result->AuditPutRequest(
              (outerTag + "/").c_str(),
              (outerTag + "/?mode=replace&child='" + innerTag + "[@id='" + Narrow(id.m_str) + "']'").c_str());
        }
        WriteItem(id.m_str, item, result, false);
      }
    });
  });
}

bool radKymSerializer::ReplaceAllItems(IDomElement* collection, CRadJixResultObject* result) {
  if (RefuseRecordWithoutId(collection, result)) return false;
  const std::string collectionName = Narrow(uriPrefix.m_str);
  auto answer = [&](int32_t status, const std::string& text) {
    AddText(result, status, text);
    if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << radProviderUtility::LogText(text) << "\n";
  };
  // The collection is kept as it is stored before anything is deleted, so
  // that a write refused late can be undone whole.
  radKymCollectionCopy copy(CollectionScope());
  try {
    copy.Keep();
  } catch (zepException& exception) {
    answer(500, "replace_all into " + collectionName + " refused at keeping the collection (" +
           exception.GetMessage(0) + "): nothing was changed");
    return false;
  }
  DeleteItemsNotInBody(collection, result);
  const bool walked = Guarded(result, [&] {
    ForEachItem(collection, [&](IDomNode* child, weltUnicodeString& id) {
      const weltPtr<IDomElement> item = AsElement(child);
      if (result != nullptr) {
        result->AuditPutRequest((outerTag + "/").c_str(),
                                (outerTag + "/?child='" + innerTag + "[@id='" + Narrow(id.m_str) + "']'").c_str());
      }
      WriteItem(id.m_str, item, result, true);
    });
  });
  int32_t status = 0;
  if (result != nullptr) result->GetStatus(&status);
  if (walked && status < 300) return true;
  std::string reason;
  if (copy.PutBack(&reason)) {
    // A refused record keeps its own status: the collection is as it was.
    answer(status >= 300 ? status : 500,
           "replace_all into " + collectionName + " failed: " + radKymCollectionCopy::kPutBackText);
  } else {
    answer(500, "replace_all into " + collectionName + " failed: " + radKymCollectionCopy::kNotPutBackText + " (" +
                    reason + ")");
  }
  return false;
}

// Ids are compared as the keys that WriteItem stores them under, so an item
// of the body meets its own stored item whatever escapes or characters its
// id holds.
void radKymSerializer::CollectItemIds(IDomElement* collection, KeySet& ids) {
  ForEachItem(collection, [&](IDomNode*, weltUnicodeString& id) { ids.AddKey(ToItemKey(id.m_str)); });
}

bool radKymSerializer::FindItemElement(IDomElement* collection, const std::string& id) {
  bool found = false;
  ForEachItem(collection, [&](IDomNode*, weltUnicodeString& itemId) {
    if (!found && ToItemKey(itemId.m_str) == id) found = true;
  });
  return found;
}

bool radKymSerializer::DeleteItemsNotInBody(IDomElement* collection, CRadJixResultObject* result) {
  uint32_t refused = 0;
  bool listed = true;
  const bool done = Guarded(result, [&] {
    KeySet ids;
    CollectItemIds(collection, ids);
    for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
      currentSelector = selector;
      // Every key is known before the first deletion changes the database.
      KeySet keys;
      if (!EnumerateKeys(selector->kym_name.c_str(), keys)) {
        listed = false;
        return;
      }
      for (zepSetNode<std::string>* key = keys.First(); key != nullptr; key = keys.Next(key)) {
        const std::string& name = zepSetNode<std::string>::GetKey(*key);
        if (ids.Find(name) == nullptr && !DeleteStoredKey(selector->kym_name.c_str(), name)) ++refused;
      }
    }
  });
  currentSelector = nullptr;
  AddRefusedDeletions(result, refused);
  if (!listed) AddText(result, 500, kKeysNotListed);
  return done && listed;
}

bool radKymSerializer::DeleteAllItems(CRadJixResultObject* result) {
  uint32_t refused = 0;
  bool listed = true;
  const bool done = Guarded(result, [&] {
    for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
      currentSelector = selector;
      KeySet keys;
      if (!EnumerateKeys(selector->kym_name.c_str(), keys)) {
        listed = false;
        return;
      }
      for (zepSetNode<std::string>* key = keys.First(); key != nullptr; key = keys.Next(key))
        if (!DeleteStoredKey(selector->kym_name.c_str(), zepSetNode<std::string>::GetKey(*key))) ++refused;
    }
  });
  currentSelector = nullptr;
  AddRefusedDeletions(result, refused);
  if (!listed) AddText(result, 500, kKeysNotListed);
  return done && listed;
}
