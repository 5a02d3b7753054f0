// The updates that act on a whole collection: the two merges, the
// replacement of every item and the deletion of every item.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/radKymChange.h"
#include "common/radProviderTextDetail.h"
#include "content/zepDomUtility.h"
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

void AddFailure(CRadJixResultObject* result) {
  if (result != nullptr) result->AddResult(500, nullptr);
}

// The items that the host kept although they were to be deleted: the
// update is not what was asked for.
void AddRefusedDeletions(CRadJixResultObject* result, uint32_t refused) {
  if (refused == 0 || result == nullptr) return;
  const std::string text = "The configuration database refused to delete " + std::to_string(refused) +
                           (refused == 1 ? " item; it is kept." : " items; they are kept.");
  weltUnicodeString wide;
  wide.Attach(radProviderUtility::detail::FromUtf8(text.c_str()));
  result->AddResult(500, wide.m_str);
}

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

// Only a plain file name may become part of a path: a key that could leave
// the certificate folder removes no file.
bool IsPlainFileName(const std::string& key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos;
}

}  // namespace

void radKymSerializer::EnumerateKeys(const char* database, KeySet& keys) {
  std::vector<char> chunk(kChunkSize + 1, 0);
  std::string cursor;
  bool first = true;
  uint16_t more = 1;
  while (more != 0) {
    uint16_t length = kChunkSize;
    std::memset(chunk.data(), 0, chunk.size());
    if (jixlib_kymEnumerate(database, nullptr, nullptr, first ? nullptr : cursor.c_str(), chunk.data(), &length,
                            &more) != JIXLIB_KYM_OK ||
        length < kSmallestChunk)
      break;
    first = false;
    // Keys are read only within the bytes the host reported.
    const size_t end = length < kChunkSize ? length : kChunkSize;
    size_t at = 0;
    bool gotKey = false;
    while (at < end && chunk[at] != 0) {
      const size_t keyLength = strnlen(chunk.data() + at, end - at);
      cursor.assign(chunk.data() + at, keyLength);
      keys.AddKey(cursor);
      gotKey = true;
      at += keyLength + 1;
    }
    // A chunk without keys cannot move the enumeration on.
    if (!gotKey) break;
  }
}

bool radKymSerializer::DeleteStoredKey(const char* database, const std::string& key) {
  // Another write may be assembling its item there right now.
  if (key == ScratchItemName) return true;
  const uint16_t status = ApplyKymChange(database, key.c_str(), nullptr, nullptr, 0, kKymDeleteItem);
  // An item that the host keeps keeps its certificate file too.
  if (status != JIXLIB_KYM_OK && status != JIXLIB_KYM_NOT_FOUND) return false;
  if (outerTag != "rootCertificates" && outerTag != "serverCertificates") return true;
  const char* privateDir = jixlib_get_gszPrivateDir();
  if (privateDir == nullptr || !IsPlainFileName(key)) return true;
  const std::string file = std::string(privateDir) + kRootFolder + "/" + key;
  // A certificate file that is already gone is no failure.
  (void)unlink(file.c_str());
  return true;
}

bool radKymSerializer::MergeItems(IDomElement* collection, CRadJixResultObject* result, bool overwrite) {
  return Guarded(result, [&] {
    ForEachItem(collection, [&](IDomNode* child, weltUnicodeString& id) {
      const weltPtr<IDomElement> item = AsElement(child);
      if (overwrite) {
        // The old id is the key itself, so the deletion and the write meet
        // the same item.
        weltUnicodeString key;
        key.Attach(radProviderUtility::detail::FromUtf8(ToItemKey(id.m_str).c_str()));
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
  DeleteItemsNotInBody(collection, result);
  return Guarded(result, [&] {
    ForEachItem(collection, [&](IDomNode* child, weltUnicodeString& id) {
      const weltPtr<IDomElement> item = AsElement(child);
      if (result != nullptr) {
        result->AuditPutRequest((outerTag + "/").c_str(),
                                (outerTag + "/?child='" + innerTag + "[@id='" + Narrow(id.m_str) + "']'").c_str());
      }
      WriteItem(id.m_str, item, result, true);
    });
  });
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
  const bool done = Guarded(result, [&] {
    KeySet ids;
    CollectItemIds(collection, ids);
    for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
      currentSelector = selector;
      // Every key is known before the first deletion changes the database.
      KeySet keys;
      EnumerateKeys(selector->kym_name.c_str(), keys);
      for (zepSetNode<std::string>* key = keys.First(); key != nullptr; key = keys.Next(key)) {
        const std::string& name = zepSetNode<std::string>::GetKey(*key);
        if (ids.Find(name) == nullptr && !DeleteStoredKey(selector->kym_name.c_str(), name)) ++refused;
      }
    }
  });
  currentSelector = nullptr;
  AddRefusedDeletions(result, refused);
  return done;
}

bool radKymSerializer::DeleteAllItems(CRadJixResultObject* result) {
  uint32_t refused = 0;
  const bool done = Guarded(result, [&] {
    for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
      currentSelector = selector;
      KeySet keys;
      EnumerateKeys(selector->kym_name.c_str(), keys);
      for (zepSetNode<std::string>* key = keys.First(); key != nullptr; key = keys.Next(key))
        if (!DeleteStoredKey(selector->kym_name.c_str(), zepSetNode<std::string>::GetKey(*key))) ++refused;
    }
  });
  currentSelector = nullptr;
  AddRefusedDeletions(result, refused);
  return done;
}
