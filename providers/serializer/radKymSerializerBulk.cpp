// The updates that act on a whole collection: the two merges, the
// replacement of every item and the deletion of every item.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/radKymChange.h"
#include "host/jixlib.h"
#include "clients/zepLogBuffer.h"
#include "common/radLogText.h"
#include "content/zepDomUtility.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymFileJournal.h"
#include "serializer/radKymFolderFiles.h"
#include "serializer/radKymReplaceAllAnswer.h"
#include "serializer/radKymSerializer.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const zepBSTRConstant kId("id");
const char kRootFolder[] = "ROOT";

// One enumeration call's chunk.
constexpr uint16_t kChunkSize = 4096;
// The smallest chunk that holds a key: one byte, its NUL and the final NUL.
constexpr uint16_t kSmallestChunk = 3;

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
// the operation answers false with the failure's message in *cause.
template <class F>
bool Guarded(CRadJixResultObject* result, F&& body, std::string* cause = nullptr) {
  try {
    body();
    return true;
  } catch (zepException& exception) {
    AddFailure(result);
    if (cause != nullptr) *cause = exception.GetMessage(0);
    zepReportException(exception, __FILE__, __LINE__);
  } catch (...) {
    AddFailure(result);
    if (cause != nullptr) *cause = "an unexpected failure";
    zepReportForeignException(__FILE__, __LINE__);
  }
  return false;
}

// Names records, the first few by id, and says what became of them.
std::string RecordsText(const std::vector<std::string>& ids, const char* outcome) {
  constexpr size_t kNamed = 3;
  std::string text = ids.size() == 1 ? "the record " : "the records ";
  for (size_t i = 0; i < ids.size() && i < kNamed; ++i) {
    if (i > 0) text += i + 1 == ids.size() ? " and " : ", ";
    text += "'" + ids[i] + "'";
  }
  if (ids.size() > kNamed) text += " and " + std::to_string(ids.size() - kNamed) + " more";
  return text + (ids.size() == 1 ? " was " : " were ") + outcome;
}

std::string RefusedRecordsText(const std::vector<std::string>& ids) { return RecordsText(ids, "refused"); }

// What a merge that refused records did with the others: the refusals'
// own texts speak of one record each, this says what the request changed.
std::string MergeOutcomeText(const std::vector<std::string>& refused, const std::vector<std::string>& stored,
                             const std::vector<std::string>& existing) {
  std::string text = RefusedRecordsText(refused) + "; ";
  if (!stored.empty()) {
    text += RecordsText(stored, "stored");
  } else {
    text += "no record was stored";
  }
  if (!existing.empty()) text += "; " + RecordsText(existing, "kept as stored before");
  return text;
}

// The status of a refusal of the body's own.
constexpr int32_t kRecordsRefused = 400;

// The status that names refused records: the one that their refusals gave
// the answer (403, or 500 for a failure of the host), so that the answer
// and its records tell one status for one cause.
int32_t RefusedRecordsStatus(CRadJixResultObject* result) {
  int32_t status = 0;
  if (result != nullptr) result->GetStatus(&status);
  return status >= kRecordsRefused ? status : kRecordsRefused;
}

// A record that is stored already, kept as it is by merge_nooverwrite.
constexpr int32_t kRecordKept = 402;

weltPtr<IDomElement> AsElement(IDomNode* node) {
  weltPtr<IDomElement> element;
  const HRESULT hr = node->QueryInterface(weltUuidOf<IDomElement>(), reinterpret_cast<void**>(&element));
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "an item of the collection is not an element", hr);
  return element;
}

// A chunk's names end with one empty name, its last byte: an empty name
// before it is a stored name that begins or ends with a NUL, or holds two
// in a row. The walk cannot go on past it: what follows may be the rest of
// that name or the next one, and no request could name either.
const char kEmptyNameListed[] =
    "the database lists an empty name before the end of its names: an item is stored under a name that begins or "
    "ends with a NUL, or holds two in a row, which no request can name, and the names after it cannot be told apart";
const char kNameUnended[] = "the database lists a name without its end within the bytes it handed over";
// A name listed twice in a row is the piece before a NUL of a stored name
// that begins as another stored name does: "p" and "p\0q" list "p" twice.
const char kNameTwice[] =
    "the database lists a name twice: an item is stored under a name that holds a NUL, which no request can name";

}  // namespace

bool radKymSerializer::WalkKeys(const char* database, std::vector<char>& chunk,
                                const std::function<bool(const std::string&)>& take, std::string* why) {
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
    while (at < end && (chunk[at] != 0 || at + 1 < end)) {
      const size_t keyLength = strnlen(chunk.data() + at, end - at);
      if (keyLength == 0 || keyLength == end - at) {
        if (why != nullptr) *why = keyLength == 0 ? kEmptyNameListed : kNameUnended;
        return false;
      }
      const std::string_view key(chunk.data() + at, keyLength);
      if (key == cursor && (gotKey || !first)) {
        // Across chunks the host began with the name it was to list after.
        if (why != nullptr && gotKey) *why = kNameTwice;
        return false;
      }
      cursor.assign(key.data(), key.size());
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

bool radKymSerializer::EnumerateKeys(const char* database, KeySet& keys, std::string* why) {
  std::vector<char> chunk(kChunkSize + 1, 0);
  return WalkKeys(
      database, chunk,
      [&](const std::string& key) {
        keys.AddKey(key);
        return true;
      },
      why);
}

namespace {

bool StoredUnder(const char* database, const char* key) {
  uint16_t exists = 0;
  return jixlib_kymExists(database, key, nullptr, nullptr, &exists) == JIXLIB_KYM_OK && exists != 0;
}

}  // namespace

std::string radKymSerializer::UnnamedItemCause(const char* database, const std::string* listed) {
  if (listed != nullptr) {
    if (StoredUnder(database, listed->c_str())) return std::string();
    return "the database lists the name '" + radProviderUtility::LogText(*listed) +
           "' but stores no item under it: a stored name that holds a NUL is listed in pieces, and no request "
           "can name it";
  }
  if (StoredUnder(database, "")) return "the database stores an item under an empty name, which no request can name";
  return std::string();
}

std::string radKymSerializer::UnnamedItemCause(const char* database, const KeySet& listed) {
  std::string cause = UnnamedItemCause(database, nullptr);
  for (zepSetNode<std::string>* key = listed.First(); key != nullptr && cause.empty(); key = listed.Next(key)) {
    const std::string& name = zepSetNode<std::string>::GetKey(*key);
    if (name != ScratchItemName) cause = UnnamedItemCause(database, &name);
  }
  return cause;
}

bool radKymSerializer::DeleteStoredKey(const char* database, const std::string& key) {
  // Another write may be assembling its item there right now.
  if (key == ScratchItemName) return true;
  // The file goes first, through the journal: a removal that cannot be
  // journaled leaves the item in the database too.
  uint64_t mark = 0;
  radKymFolderJournal* journal = RemoveCertificateFile(database, key, mark);
  const uint16_t status = ApplyKymChange(database, key.c_str(), nullptr, nullptr, 0, kKymDeleteItem);
  if (status == JIXLIB_KYM_OK || status == JIXLIB_KYM_NOT_FOUND) return true;
  // An item that the host keeps keeps its certificate file too.
  std::string why;
  if (journal != nullptr && !journal->UndoSince(mark, why)) ZEP_THROW(zepRunTimeException, why.c_str());
  return false;
}

radKymFolderJournal* radKymSerializer::RemoveCertificateFile(const char* database, const std::string& key,
                                                            uint64_t& mark) {
  const radKymCollectionScope scope = CollectionScope();
  const char* privateDir = jixlib_get_gszPrivateDir();
  // The certificate file goes with the item, recorded in the folder's
  // journal with the item's state before, so that the file follows whatever
  // the database keeps of this deletion. Both certificate collections keep
  // their files in one folder: the file may still be the other collection's
  // item's.
  if (!scope.privateFiles || privateDir == nullptr || key == ScratchItemName ||
      !radKymFolderFiles::IsPlainFileName(key) || !radKymCollectionRegistry::OtherFileOwner(scope, key).empty())
    return nullptr;
  radKymFileChange change;
  change.name = key;
  change.databases = scope.databases;
  // What the databases hold once this one's item is gone.
  std::vector<std::string> others;
  if (database != nullptr)
    for (const std::string& name : scope.databases)
      if (name != database) others.push_back(name);
  if (!radKymFileJournal::LookUp(scope.databases, key, change.before) ||
      !radKymFileJournal::LookUp(others, key, change.after))
    ZEP_THROW(zepRunTimeException, ("the database cannot say what is stored under '" + key +
                                    "', so its certificate file is not removed").c_str());
  if (change.after.stored) return nullptr;
  radKymFolderJournal* journal = radKymFolderJournal::Of(privateDir);
  if (journal == nullptr) ZEP_THROW(zepRunTimeException, radKymFolderJournal::kGoneText);
  mark = journal->Mark();
  std::string why;
  if (!journal->Change(change, {}, why)) ZEP_THROW(zepRunTimeException, why.c_str());
  return journal;
}

std::string radKymSerializer::CertificateFolder() {
  const char* privateDir = jixlib_get_gszPrivateDir();
  return privateDir != nullptr ? std::string(privateDir) + kRootFolder : std::string();
}

radKymCollectionScope radKymSerializer::CollectionScope() const {
  radKymCollectionScope scope;
  for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector))
    scope.databases.push_back(selector->kym_name);
  scope.privateFiles = outerTag == "rootCertificates" || outerTag == "serverCertificates";
  radKymSerializer* self = const_cast<radKymSerializer*>(this);
  scope.log = [self](const std::string& line) { self->LogError(radProviderUtility::LogText(line) + "\n"); };
  scope.writes = [this](const std::string& property) { return WritesProperty(property); };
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
    const bool named = item.GetAttribute(kId, id);
    if (named && !ToItemKey(id.m_str).empty()) continue;
    // A record without an id would be passed over, and a replacement would
    // then take the collection for one without it; the host stores no item
    // under an empty id.
    weltUnicodeString name;
    zepDomUtility::GetNodeName(child, name);
    const std::string tag = zepText::Utf8(name.m_str);
    const std::string text = (named ? radKymCollectionCopy::EmptyIdText(position, tag)
                                    : radKymCollectionCopy::RecordWithoutIdText(position, tag)) +
                             ": nothing was stored or deleted";
    AddText(result, 400, text);
    if (errorLog.IsEnabled())
      zepLogBuffer(&errorLog) << zepText::Utf8(uriPrefix.m_str) << ": " << radProviderUtility::LogText(text) << "\n";
    return true;
  }
  return false;
}

bool radKymSerializer::RefuseRepeatedId(IDomElement* collection, CRadJixResultObject* result) {
  // Each key with the position of the record that named it first.
  std::map<std::string, uint32_t> first;
  uint32_t position = 0;
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(collection, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    if (zepDomUtility::GetNodeType(child) != DOM_ELEMENT_NODE) continue;
    ++position;
    weltUnicodeString id;
    if (!zepDataElement(child).GetAttribute(kId, id)) continue;
    const std::string key = ToItemKey(id.m_str);
    const bool nul = key.find('\0') != std::string::npos;
    const auto named = first.emplace(key, position);
    if (named.second && !nul) continue;
    weltUnicodeString name;
    zepDomUtility::GetNodeName(child, name);
    const std::string text = (nul ? radKymCollectionCopy::NulInIdText(position, zepText::Utf8(name.m_str), key)
                                  : radKymCollectionCopy::RepeatedIdText(position, zepText::Utf8(name.m_str),
                                                                         named.first->first, named.first->second)) +
                             ": nothing was stored or deleted";
    AddText(result, kRecordsRefused, text);
    LogError(radProviderUtility::LogText(text) + "\n");
    return true;
  }
  return false;
}

radKymSerializer::SelectorMap* radKymSerializer::SelectorOf(IDomElement* item) {
  if (selectorAttribute.empty()) return selectorMap.First();
  weltUnicodeString name;
  name = zepText::BstrFromUtf8(selectorAttribute.c_str());
  weltUnicodeString value;
  if (!zepDataElement(item).GetAttribute(name.m_str, value)) return nullptr;
  // A unit that no byte of the mapping's names stands for selects nothing.
  std::string selector;
  return zepText::ByteText(zepText::Units(value), selector) ? selectorMap.Find(selector) : nullptr;
}

bool radKymSerializer::StoredWhereWritten(IDomElement* item, const std::string& key) {
  const SelectorMap* selector = SelectorOf(item);
  if (selector == nullptr) return false;
  uint16_t exists = 0;
  return jixlib_kymExists(selector->kym_name.c_str(), key.c_str(), nullptr, nullptr, &exists) == JIXLIB_KYM_OK &&
         exists != 0;
}

radKymSerializer::MergeStep radKymSerializer::MergeRecord(IDomElement* item, BSTR id, CRadJixResultObject* result,
                                                          bool overwrite) {
  if (overwrite) {
    // The old id is the key itself, so the deletion and the write meet the
    // same item.
    weltUnicodeString key;
    key = zepText::BstrFromUtf8(ToItemKey(id).c_str());
    return ReplaceItem(key.m_str, id, item, result) ? MergeStep::written : MergeStep::refused;
  }
  if (result != nullptr) {
    result->AuditPutRequest((outerTag + "/").c_str(),
                            (outerTag + "/?mode=replace&child='" + innerTag + "[@id='" + zepText::Utf8Whole(id) + "']'").c_str());
  }
  // A record that is stored already is kept as it is. Its answer waits for
  // the end of the walk: a later record refused for a cause of its own is
  // the worse outcome, and the answer's status must be that one.
  if (StoredWhereWritten(item, ToItemKey(id))) {
    radProviderUtility::AuditItemChange(result, CRadJixResultObject::kItemWritten, outerTag.c_str(),
                                        innerTag.c_str(), id);
    return MergeStep::kept;
  }
  return WriteItem(id, item, result, false) ? MergeStep::written : MergeStep::refused;
}

bool radKymSerializer::MergeItems(IDomElement* collection, CRadJixResultObject* result, bool overwrite) {
  if (RefuseRecordWithoutId(collection, result)) return false;
  std::vector<std::string> refused;
  std::vector<std::string> stored;
  std::vector<std::string> kept;
  const bool walked = Guarded(result, [&] {
    ForEachItem(collection, [&](IDomNode* child, weltUnicodeString& id) {
      switch (MergeRecord(AsElement(child), id.m_str, result, overwrite)) {
        case MergeStep::written:
          stored.push_back(zepText::Utf8(id.m_str));
          break;
        case MergeStep::kept:
          kept.push_back(zepText::Utf8(id.m_str));
          break;
        case MergeStep::refused:
          refused.push_back(zepText::Utf8(id.m_str));
          break;
      }
    });
  });
  const std::string mode = overwrite ? "merge_all into " : "merge_nooverwrite into ";
  if (!refused.empty()) {
    const std::string text = mode + zepText::Utf8(uriPrefix.m_str) + ": " + MergeOutcomeText(refused, stored, kept);
    AddText(result, RefusedRecordsStatus(result), text);
    LogError(radProviderUtility::LogText(text) + "\n");
  }
  for (const std::string& id : kept) {
    LogError("don't overwrite existing item '" + radProviderUtility::LogText(id) +
             "' since we are using merge_nooverwrite\n");
    AddText(result, kRecordKept, kEntryExistsText);
  }
  return walked;
}

bool radKymSerializer::ReplaceAllItems(IDomElement* collection, CRadJixResultObject* result) {
  using radKymReplaceAllAnswer::Stage;
  if (RefuseRecordWithoutId(collection, result) || RefuseRepeatedId(collection, result) ||
      RefuseHeldNames(collection, result))
    return false;
  const std::string name = zepText::Utf8(uriPrefix.m_str);
  auto answer = [&](const radKymReplaceAllAnswer::Answer& given) {
    AddText(result, given.status, given.text);
    LogError(radProviderUtility::LogText(given.text) + "\n");
    return false;
  };
  // An item that no request can name can be neither deleted nor put back:
  // the collection would not become the body, so nothing is changed. The
  // copy below refuses the pieces of a name with a NUL, which it cannot
  // read; an empty name it never meets.
  for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
    const std::string unnamed = UnnamedItemCause(selector->kym_name.c_str(), nullptr);
    if (!unnamed.empty()) return answer(radKymReplaceAllAnswer::Refused(name, Stage::keepingCollection, unnamed, 500));
  }
  // The collection is kept as it is stored before anything is deleted, so
  // that a write refused late can be undone whole.
  radKymCollectionCopy copy(CollectionScope());
  try {
    std::string unkept;
    if (!copy.Keep(&unkept))
      return answer(radKymReplaceAllAnswer::Refused(name, Stage::keepingCollection, unkept, 500));
  } catch (zepException& exception) {
    return answer(radKymReplaceAllAnswer::Refused(name, Stage::keepingCollection, exception.GetMessage(0), 500));
  }
  auto putBack = [&](Stage stage, const std::string& cause, int32_t status) {
    std::string reason;
    const bool restored = copy.PutBack(&reason);
    return answer(radKymReplaceAllAnswer::Failed(name, stage, cause, status, restored, reason));
  };
  std::string cause;
  MovedKeys moved;
  if (!DeleteItemsNotInBody(collection, result, &cause, &moved)) return putBack(Stage::deletion, cause, 500);
  std::vector<std::string> refused;
  carryAcrossDatabases = true;
  const bool walked = Guarded(
      result,
      [&] {
        ForEachItem(collection, [&](IDomNode* child, weltUnicodeString& id) {
          const weltPtr<IDomElement> item = AsElement(child);
          if (result != nullptr) {
            result->AuditPutRequest((outerTag + "/").c_str(),
                                    (outerTag + "/?child='" + innerTag + "[@id='" + zepText::Utf8Whole(id.m_str) + "']'").c_str());
          }
          if (!WriteItem(id.m_str, item, result, true)) refused.push_back(zepText::Utf8(id.m_str));
        });
      },
      &cause);
  carryAcrossDatabases = false;
  if (!walked) return putBack(Stage::writes, cause, 500);
  // A refused record keeps its own status: the collection is as it was.
  if (!refused.empty()) return putBack(Stage::writes, RefusedRecordsText(refused), RefusedRecordsStatus(result));
  // The items that the body wrote into another database go from where they
  // were only now.
  uint32_t kept = 0;
  for (const auto& [selector, key] : moved) {
    currentSelector = selector;
    if (!DeleteStoredKey(selector->kym_name.c_str(), key)) ++kept;
  }
  currentSelector = nullptr;
  if (kept != 0) {
    AddRefusedDeletions(result, kept);
    return putBack(Stage::deletion, "the configuration database refused to delete " + std::to_string(kept) +
                                        " item(s) that the body moved to another database",
                   500);
  }
  return true;
}

// Ids are compared as the keys that WriteItem stores them under, so an item
// of the body meets its own stored item whatever escapes or characters its
// id holds.
void radKymSerializer::CollectItemIds(IDomElement* collection, KeySet& ids) {
  ForEachItem(collection, [&](IDomNode*, weltUnicodeString& id) { ids.AddKey(ToItemKey(id.m_str)); });
}

void radKymSerializer::CollectBodyKeys(IDomElement* collection, BodyKeys& keys) {
  ForEachItem(collection, [&](IDomNode* child, weltUnicodeString& id) {
    // A record whose database is unknown keeps nothing: its write is refused.
    const SelectorMap* selector = SelectorOf(AsElement(child));
    if (selector != nullptr) keys[selector].AddKey(ToItemKey(id.m_str));
  });
}

bool radKymSerializer::DeleteItemsNotInBody(IDomElement* collection, CRadJixResultObject* result, std::string* cause,
                                            MovedKeys* moved) {
  uint32_t refused = 0;
  bool listed = true;
  std::string failure;
  const bool done = Guarded(
      result,
      [&] {
        // A stored key stays only in the database that the body's record is
        // written to: kept in another one too, the collection would hold the
        // item twice. Where the body names it, it goes once the body is written
        // (when the caller takes it), so a write that fails leaves it as it was.
        KeySet named;
        CollectItemIds(collection, named);
        BodyKeys bodyKeys;
        CollectBodyKeys(collection, bodyKeys);
        for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
          currentSelector = selector;
          const auto written = bodyKeys.find(selector);
          const KeySet* keep = written != bodyKeys.end() ? &written->second : nullptr;
          // Every key is known before the first deletion changes the database.
          KeySet keys;
          if (!EnumerateKeys(selector->kym_name.c_str(), keys)) {
            listed = false;
            return;
          }
          for (zepSetNode<std::string>* key = keys.First(); key != nullptr; key = keys.Next(key)) {
            const std::string& name = zepSetNode<std::string>::GetKey(*key);
            if (keep != nullptr && keep->Find(name) != nullptr) continue;
            if (moved != nullptr && named.Find(name) != nullptr) {
              moved->emplace_back(selector, name);
              continue;
            }
            if (!DeleteStoredKey(selector->kym_name.c_str(), name)) ++refused;
          }
        }
      },
      &failure);
  currentSelector = nullptr;
  AddRefusedDeletions(result, refused);
  if (!listed) AddText(result, 500, kKeysNotListed);
  if (cause != nullptr) {
    if (!done)
      *cause = failure;
    else if (!listed)
      *cause = kKeysNotListed;
    else if (refused != 0)
      *cause = "the configuration database refused to delete " + std::to_string(refused) + " of them";
  }
  return done && listed && refused == 0;
}

void radKymSerializer::SettleEndedCertificateRequests() {
  const radKymCollectionScope scope = CollectionScope();
  const char* privateDir = jixlib_get_gszPrivateDir();
  if (!scope.privateFiles || privateDir == nullptr) return;
  std::vector<std::string> report;
  radKymFileJournal::SettleAbandoned(privateDir, report);
  for (const std::string& line : report) scope.log(line);
}

bool radKymSerializer::RefuseCertificateDeletions(KeySet& keys, CRadJixResultObject* result) {
  const char* privateDir = jixlib_get_gszPrivateDir();
  if (keys.First() == nullptr || !CollectionScope().privateFiles || privateDir == nullptr) return false;
  radKymFolderJournal* journal = radKymFolderJournal::Of(privateDir);
  if (journal == nullptr) ZEP_THROW(zepRunTimeException, radKymFolderJournal::kGoneText);
  // Checked before anything is deleted: a file whose removal cannot be
  // journaled would stop the deletions half-way. A folder that is gone
  // cannot show that a file is not there: nothing is deleted then.
  std::string why;
  const radKymCertificateFolder folder = radKymFileJournal::OpenCertificateFolder(privateDir, nullptr, why);
  // Items stored without a file name none: their deletions need no folder,
  // and make none, as a single one's does.
  if (folder == radKymCertificateFolder::gone && !AnyKeyNamesFile(keys)) return RefuseAwaitedKeys(keys, result);
  if (folder != radKymCertificateFolder::open || !journal->CanChange(why)) {
    // The answer names the folder, as a deletion of one item does.
    const std::string text =
        "no certificate file can be removed, so nothing was deleted: " +
        journal->FolderCause(why);
    AddText(result, 500, text);
    LogError(radProviderUtility::LogText(text) + "\n");
    return true;
  }
  return RefuseAwaitedKeys(keys, result);
}

bool radKymSerializer::AnyKeyNamesFile(KeySet& keys) {
  const std::vector<std::string> databases = CollectionScope().databases;
  radKymStoredState state;
  for (zepSetNode<std::string>* key = keys.First(); key != nullptr; key = keys.Next(key))
    if (radKymCollectionRegistry::KeyNamesFile(databases, zepSetNode<std::string>::GetKey(*key), state)) return true;
  return false;
}

bool radKymSerializer::RefuseAwaitedKeys(KeySet& keys, CRadJixResultObject* result) {
  const char* privateDir = jixlib_get_gszPrivateDir();
  if (!CollectionScope().privateFiles || privateDir == nullptr) return false;
  radKymFolderJournal* journal = radKymFolderJournal::Of(privateDir);
  if (journal == nullptr) return false;
  for (zepSetNode<std::string>* key = keys.First(); key != nullptr; key = keys.Next(key)) {
    const std::string& name = zepSetNode<std::string>::GetKey(*key);
    if (!journal->Awaits(name)) continue;
    const std::string text = radKymFolderJournal::AwaitsText(name);
    AddText(result, radKymFolderJournal::kAwaitsStatus, text);
    LogError(radProviderUtility::LogText(text) + "\n");
    return true;
  }
  return false;
}

bool radKymSerializer::RefuseHeldNames(IDomElement* collection, CRadJixResultObject* result) {
  if (!CollectionScope().privateFiles) return false;
  SettleEndedCertificateRequests();
  // Every stored key is deleted or written again, and every key of the
  // body written: a name that another request's undecided change holds is
  // refused before anything is kept or deleted, as a deletion of it is. A
  // database that cannot be listed is refused by the deletion that lists it.
  KeySet names;
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(collection, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    if (zepDomUtility::GetNodeType(child) != DOM_ELEMENT_NODE) continue;
    weltUnicodeString id;
    if (!zepDataElement(child).GetAttribute(kId, id)) continue;
    const std::string key = ToItemKey(id.m_str);
    // A stored item under a reserved name may go; none is written.
    if (radKymFileJournal::IsReservedName(key)) {
      const std::string text = "the " + radKymFileJournal::ReservedNameText(key) + ": nothing was changed";
      AddText(result, 403, text);
      LogError(radProviderUtility::LogText(text) + "\n");
      return true;
    }
    names.AddKey(key);
  }
  for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector))
    EnumerateKeys(selector->kym_name.c_str(), names);
  return RefuseAwaitedKeys(names, result);
}

bool radKymSerializer::DeleteAllItems(CRadJixResultObject* result) {
  SettleEndedCertificateRequests();
  uint32_t refused = 0;
  bool listed = true;
  bool awaited = false;
  std::string unnamed;
  const bool done = Guarded(result, [&] {
    // Every key is known before the first deletion changes the database.
    std::map<const SelectorMap*, KeySet> stored;
    for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
      currentSelector = selector;
      KeySet& keys = stored[selector];
      // A walk cut by a name that no request can name says so; any other
      // cut is a listing that failed.
      if (!EnumerateKeys(selector->kym_name.c_str(), keys, &unnamed)) {
        if (unnamed.empty()) listed = false;
        return;
      }
      if (RefuseCertificateDeletions(keys, result)) {
        awaited = true;
        return;
      }
      // An item that no request can name cannot be deleted: the collection
      // would be answered emptied while it still holds it.
      unnamed = UnnamedItemCause(selector->kym_name.c_str(), keys);
      if (!unnamed.empty()) return;
    }
    currentSelector = nullptr;
    // So is every certificate file's removal journaled: one that fails
    // half-way, on a full disk, is undone with the others, and the
    // database is left as it was.
    KeySet removed;
    uint64_t mark = 0;
    radKymFolderJournal* journal = RemoveCertificateFiles(stored, removed, mark);
    KeySet kept;
    for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
      currentSelector = selector;
      KeySet& keys = stored[selector];
      for (zepSetNode<std::string>* key = keys.First(); key != nullptr; key = keys.Next(key)) {
        const std::string& name = zepSetNode<std::string>::GetKey(*key);
        if (name == ScratchItemName) continue;
        const uint16_t status =
            ApplyKymChange(selector->kym_name.c_str(), name.c_str(), nullptr, nullptr, 0, kKymDeleteItem);
        if (status == JIXLIB_KYM_OK || status == JIXLIB_KYM_NOT_FOUND) continue;
        ++refused;
        kept.AddKey(name);
      }
    }
    currentSelector = nullptr;
    // An item that the host keeps keeps its certificate file too.
    std::string why;
    for (zepSetNode<std::string>* key = kept.First(); key != nullptr; key = kept.Next(key)) {
      const std::string& name = zepSetNode<std::string>::GetKey(*key);
      if (journal != nullptr && removed.Find(name) != nullptr && !journal->UndoSince(mark, why, &name))
        ZEP_THROW(zepRunTimeException, why.c_str());
    }
  });
  currentSelector = nullptr;
  AddRefusedDeletions(result, refused);
  if (!listed) AddText(result, 500, kKeysNotListed);
  if (!unnamed.empty()) {
    const std::string text = "delete_all of " + zepText::Utf8(uriPrefix.m_str) + " refused (" + unnamed +
                             "): nothing was deleted";
    AddText(result, 500, text);
    LogError(radProviderUtility::LogText(text) + "\n");
  }
  return done && listed && !awaited && unnamed.empty();
}

radKymFolderJournal* radKymSerializer::RemoveCertificateFiles(std::map<const SelectorMap*, KeySet>& stored,
                                                             KeySet& removed, uint64_t& mark) {
  radKymFolderJournal* journal = nullptr;
  if (!CollectionScope().privateFiles) return journal;
  std::string failure;
  try {
    for (auto& selected : stored) {
      KeySet& keys = selected.second;
      for (zepSetNode<std::string>* key = keys.First(); key != nullptr; key = keys.Next(key)) {
        const std::string& name = zepSetNode<std::string>::GetKey(*key);
        if (removed.Find(name) != nullptr) continue;
        uint64_t at = 0;
        // Every database of the collection is emptied: the file goes.
        radKymFolderJournal* changed = RemoveCertificateFile(nullptr, name, at);
        if (changed == nullptr) continue;
        if (journal == nullptr) mark = at;
        journal = changed;
        removed.AddKey(name);
      }
    }
    return journal;
  } catch (zepException& exception) {
    failure = exception.GetMessage(0);
  }
  std::string why;
  if (journal != nullptr && !journal->UndoSince(mark, why))
    ZEP_THROW(zepRunTimeException, ("a certificate file cannot be removed, so nothing was deleted: " + failure +
                                    "; a removed file cannot be put back yet: " + why)
                                       .c_str());
  ZEP_THROW(zepRunTimeException, ("a certificate file cannot be removed, so nothing was deleted: " + failure).c_str());
}
