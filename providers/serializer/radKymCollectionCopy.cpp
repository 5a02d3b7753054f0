// The stored copy of a collection and the registry of collections.
#include "serializer/radKymCollectionCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "common/radHexText.h"
#include "common/radKymChange.h"
#include "common/radLogText.h"
#include "host/jixlib.h"
#include "serializer/radKymFolderFiles.h"
#include "serializer/radKymSerializer.h"
#include "strings/zepText.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace {

using radProviderUtility::ErrorText;
using radProviderUtility::Quoted;

std::string Difference(const std::string& what) { return "after putting back, " + what; }

// One item as it is stored: its database's position in the scope, its key
// and every property with its bytes, in the order the host keeps them.
struct KeptItem {
  uint32_t database = 0;
  std::string key;
  std::vector<std::pair<std::string, std::string>> properties;

  bool operator==(const KeptItem& other) const {
    return database == other.database && key == other.key && properties == other.properties;
  }
  bool operator!=(const KeptItem& other) const { return !(*this == other); }

  // Little-endian 32-bit counts: the database, then the key, then each
  // property's name and bytes, each as its length and its bytes.
  std::string Encode() const {
    std::string out;
    PutUInt32(out, database);
    PutBytes(out, key);
    for (const auto& property : properties) {
      PutBytes(out, property.first);
      PutBytes(out, property.second);
    }
    return out;
  }
  // False when the record is cut or holds more than an item.
  bool Decode(const std::string& in) {
    size_t at = 0;
    properties.clear();
    if (!GetUInt32(in, at, database) || !GetBytes(in, at, key)) return false;
    while (at < in.size()) {
      std::pair<std::string, std::string> property;
      if (!GetBytes(in, at, property.first) || !GetBytes(in, at, property.second)) return false;
      properties.push_back(std::move(property));
    }
    return true;
  }

 private:
  static void PutUInt32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
  }
  static void PutBytes(std::string& out, const std::string& bytes) {
    PutUInt32(out, static_cast<uint32_t>(bytes.size()));
    out += bytes;
  }
  static bool GetUInt32(const std::string& in, size_t& at, uint32_t& value) {
    if (in.size() - at < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(in[at++])) << (8 * i);
    return true;
  }
  static bool GetBytes(const std::string& in, size_t& at, std::string& bytes) {
    uint32_t length = 0;
    if (!GetUInt32(in, at, length) || in.size() - at < length) return false;
    bytes.assign(in, at, length);
    at += length;
    return true;
  }
};

// The item as it is stored now; why it cannot be kept as it is, empty when
// it can.
std::string ReadStoredItem(uint32_t database, const std::string& name, const std::string& key, KeptItem& item) {
  item = KeptItem();
  item.database = database;
  item.key = key;
  void* blob = nullptr;
  uint16_t length = 0;
  const uint16_t status = jixlib_kymEnumerateBlob(name.c_str(), key.c_str(), &blob, &length);
  if (status != JIXLIB_KYM_OK) {
    jixlib_kymFreeBuffer(blob);
    if (status == JIXLIB_KYM_TOO_LARGE) return "the item " + Quoted(key) + " of " + name + " is too large to be read whole";
    return "the item " + Quoted(key) + " of " + name + " cannot be read (status " + std::to_string(status) + ")";
  }
  std::string why;
  uint16_t cursor = 0;
  for (;;) {
    const char* property = nullptr;
    uint8_t flags = 0;
    const uint8_t* data = nullptr;
    uint16_t dataLength = 0;
    const uint16_t got = jixlib_dbBlobGetData(&property, &flags, &data, &dataLength, blob, &cursor);
    if (got == JIXLIB_KYM_END) break;
    if (got != JIXLIB_KYM_OK) {
      why = "the item " + Quoted(key) + " of " + name + " cannot be walked (status " + std::to_string(got) + ")";
      break;
    }
    // Every property that a write sets is a plain one; a flagged entry
    // could not be stored again as it is.
    if (flags != 0) {
      why = "the property " + Quoted(property) + " of the item " + Quoted(key) + " of " + name + " carries flags " +
            std::to_string(flags) + ", which no write sets";
      break;
    }
    item.properties.emplace_back(property, std::string(reinterpret_cast<const char*>(data), dataLength));
  }
  jixlib_kymFreeBuffer(blob);
  return why;
}

// Whether the host's read of the property by its name gives these bytes.
bool ReadsAsWalked(const std::string& database, const std::string& key, const std::string& name,
                   const std::string& bytes, std::vector<char>& area) {
  if (area.size() < kKymMaxValueLength + 1) area.resize(kKymMaxValueLength + 1);
  uint16_t length = static_cast<uint16_t>(kKymMaxValueLength);
  if (jixlib_kymGetPropertyRaw(database.c_str(), key.c_str(), name.c_str(), area.data(), &length) != JIXLIB_KYM_OK)
    return false;
  return bytes.compare(0, std::string::npos, area.data(), length) == 0;
}

// Every key of the database; false with the cause when the host cannot
// list them whole.
bool ListKeys(const std::string& name, radKymSerializer::KeySet& keys, std::string& why) {
  std::string cause;
  if (radKymSerializer::EnumerateKeys(name.c_str(), keys, &cause)) return true;
  why = "the keys of the database " + name + " cannot be listed whole";
  if (!cause.empty()) why += " (" + cause + ")";
  return false;
}

bool DeleteStored(const std::string& name, const std::string& key, std::string* reason) {
  const uint16_t status = ApplyKymChange(name.c_str(), key.c_str(), nullptr, nullptr, 0, kKymDeleteItem);
  if (status == JIXLIB_KYM_OK || status == JIXLIB_KYM_NOT_FOUND) return true;
  *reason = "it cannot be deleted (status " + std::to_string(status) + ")";
  return false;
}

// Whether StoreKept sends its changes or only asks which of them the host's
// contract refuses.
enum class StoreRun { check, store };

// Stores the kept item again: the item, then each property with its bytes.
// The check before anything is deleted walks the very same changes, so an
// item that the put-back could not store again is found while the
// collection is still whole.
bool StoreKept(const std::string& name, const KeptItem& item, StoreRun run, std::string* reason) {
  const auto change = [&](const char* property, const std::string* bytes, int32_t kind) {
    const void* value = bytes != nullptr ? bytes->data() : nullptr;
    const uint32_t length = bytes != nullptr ? static_cast<uint32_t>(bytes->size()) : 0;
    if (run == StoreRun::check) return KymChangeRefusal(item.key.c_str(), property, length, kind);
    return ApplyKymChange(name.c_str(), item.key.c_str(), property, value, length, kind);
  };
  uint16_t status = change(nullptr, nullptr, kKymAddItem);
  if (status != JIXLIB_KYM_OK) {
    *reason = "it cannot be stored again (status " + std::to_string(status) + ")";
    return false;
  }
  for (const auto& property : item.properties) {
    status = change(property.first.c_str(), &property.second, kKymSetProperty);
    if (status == JIXLIB_KYM_OK) continue;
    *reason = "its property " + Quoted(property.first) + " cannot be stored again (status " +
              std::to_string(status) + ")";
    return false;
  }
  return true;
}

std::string ItemText(const std::string& name, const std::string& key) {
  return "the item " + Quoted(key) + " of " + name;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += (all.empty() ? "" : "; ") + text;
  return all;
}

bool IsScratch(const std::string& key) { return key == radKymSerializer::ScratchItemName; }

}  // namespace

// The kept items in a file of no name in the temporary folder ($TMPDIR,
// else /tmp), gone when it is closed, however the process ends: the copy
// costs about the collection's stored size, on disk rather than in memory.
// Each record is its length (32 bits, little-endian) and an encoded item.
class radKymCollectionCopy::ItemFile {
 public:
  ItemFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/radkym-copy-XXXXXX";
    const int fd = ::mkstemp(&path[0]);
    if (fd < 0)
      ZEP_THROW(zepRunTimeException, ("no temporary file for the collection's copy (" + ErrorText(errno) + ")").c_str());
    ::unlink(path.c_str());
    file = ::fdopen(fd, "w+b");
    if (file == nullptr) {
      const std::string error = ErrorText(errno);
      ::close(fd);
      ZEP_THROW(zepRunTimeException, ("no temporary file for the collection's copy (" + error + ")").c_str());
    }
  }
  ~ItemFile() { std::fclose(file); }
  ItemFile(const ItemFile&) = delete;
  ItemFile& operator=(const ItemFile&) = delete;

  void Append(const KeptItem& item) {
    const std::string record = item.Encode();
    unsigned char size[4];
    for (int i = 0; i < 4; ++i) size[i] = static_cast<unsigned char>(record.size() >> (8 * i) & 0xff);
    if (std::fwrite(size, 1, 4, file) != 4 || std::fwrite(record.data(), 1, record.size(), file) != record.size())
      ZEP_THROW(zepRunTimeException, "the collection's copy cannot be written to its temporary file");
  }
  void Finish() {
    if (std::fflush(file) != 0)
      ZEP_THROW(zepRunTimeException, "the collection's copy cannot be written to its temporary file");
  }
  // Reading starts again at the first item.
  void Rewind() {
    std::rewind(file);
    more = Read();
  }
  // The item at hand, while there is one.
  bool More() const { return more; }
  const KeptItem& Current() const { return current; }
  void Next() { more = Read(); }

 private:
  bool Read() {
    unsigned char size[4];
    if (std::fread(size, 1, 4, file) != 4) return false;
    const uint32_t length = size[0] | size[1] << 8 | size[2] << 16 | static_cast<uint32_t>(size[3]) << 24;
    std::string record(length, '\0');
    if (length > 0 && std::fread(&record[0], 1, length, file) != length) return false;
    return current.Decode(record);
  }

  FILE* file = nullptr;
  KeptItem current;
  bool more = false;
};

std::string radKymCollectionCopy::RecordWithoutIdText(uint32_t position, const std::string& tag) {
  return "the record " + std::to_string(position) + " of the body, <" + tag + ">, has no id";
}

std::string radKymCollectionCopy::EmptyIdText(uint32_t position, const std::string& tag) {
  return "the record " + std::to_string(position) + " of the body, <" + tag + ">, has an empty id";
}

std::string radKymCollectionCopy::RepeatedIdText(uint32_t position, const std::string& tag, const std::string& id,
                                                 uint32_t first) {
  return "the record " + std::to_string(position) + " of the body, <" + tag + ">, repeats the id " + Quoted(id) +
         " of the record " + std::to_string(first);
}

std::string radKymCollectionCopy::NulInIdText(uint32_t position, const std::string& tag, const std::string& id) {
  return "the record " + std::to_string(position) + " of the body, <" + tag + ">, has the id " + Quoted(id) +
         ", which holds a NUL character";
}

bool radKymReadStoredProperties(const std::string& database, const std::string& key,
                                std::vector<radKymStoredProperty>& properties, std::string& why) {
  properties.clear();
  why.clear();
  uint16_t exists = 0;
  if (jixlib_kymExists(database.c_str(), key.c_str(), nullptr, nullptr, &exists) != JIXLIB_KYM_OK) {
    why = "it cannot be found in " + database;
    return false;
  }
  if (exists == 0) return false;
  KeptItem item;
  why = ReadStoredItem(0, database, key, item);
  if (!why.empty()) return false;
  std::vector<char> area;
  for (size_t i = 0; i < item.properties.size(); ++i) {
    const radKymStoredProperty& property = item.properties[i];
    // The blob view ends a name at its first NUL: a name that holds one
    // reads as another, or as the same name twice.
    const bool repeated = i > 0 && item.properties[i - 1].first == property.first;
    if (repeated || !ReadsAsWalked(database, key, property.first, property.second, area)) {
      why = "the item " + Quoted(key) + " of " + database + " holds a property whose name the blob view cannot "
            "tell whole (read as " + Quoted(property.first) + ")";
      return false;
    }
  }
  properties = std::move(item.properties);
  return true;
}

radKymCollectionCopy::radKymCollectionCopy(radKymCollectionScope scope) : scope(std::move(scope)) {}

radKymCollectionCopy::~radKymCollectionCopy() = default;

bool radKymCollectionCopy::Keep(std::string* reason) {
  kept = false;
  items.reset();
  items.reset(new ItemFile);
  if (!KeepItems(reason)) return false;
  items->Finish();
  KeepFiles();
  kept = true;
  return true;
}

bool radKymCollectionCopy::KeepItems(std::string* reason) {
  // Every item that could not be put back is named, not only the first.
  std::vector<std::string> unkept;
  KeptItem item;
  for (uint32_t i = 0; i < scope.databases.size(); ++i) {
    const std::string& name = scope.databases[i];
    radKymSerializer::KeySet keys;
    std::string why;
    if (!ListKeys(name, keys, why)) {
      unkept.push_back(why);
      continue;
    }
    for (zepSetNode<std::string>* node = keys.First(); node != nullptr; node = keys.Next(node)) {
      const std::string& key = zepSetNode<std::string>::GetKey(*node);
      // A write assembles its item under that name; it is no item of the
      // collection and would be taken for one.
      if (IsScratch(key)) {
        unkept.push_back("the database " + name + " holds an item under the name of the scratch item, which "
                         "cannot be put back");
        continue;
      }
      why = ReadStoredItem(i, name, key, item);
      if (why.empty() && !StoreKept(name, item, StoreRun::check, &why))
        why = ItemText(name, key) + " cannot be put back: " + why;
      if (!why.empty()) {
        unkept.push_back(why);
        continue;
      }
      items->Append(item);
    }
  }
  if (unkept.empty()) return true;
  *reason = Joined(unkept);
  return false;
}

void radKymCollectionCopy::KeepFiles() {
  files.clear();
  fileFolder.clear();
  const char* privateDir = jixlib_get_gszPrivateDir();
  if (!scope.privateFiles || privateDir == nullptr) return;
  fileFolder = radKymSerializer::CertificateFolder();
  struct stat info {};
  // A folder that is not there holds nothing to compare, and nothing is
  // changed in it before a write makes it.
  const bool folderThere = ::stat(fileFolder.c_str(), &info) == 0 || errno != ENOENT;
  // What an ended request left is settled before this update changes
  // anything, so that the update's own changes are all that the mark
  // covers.
  std::vector<std::string> report;
  radKymFileJournal::SettleAbandoned(privateDir, report);
  if (scope.log)
    for (const std::string& line : report) scope.log(line);
  radKymFolderJournal* journal = radKymFolderJournal::Of(privateDir);
  if (journal == nullptr) ZEP_THROW(zepRunTimeException, radKymFolderJournal::kGoneText);
  std::string why;
  // A folder that is there but not as a folder (a file, a link) is named as
  // a read and a deletion name it.
  if (folderThere &&
      (radKymFileJournal::OpenCertificateFolder(privateDir, nullptr, why) != radKymCertificateFolder::open ||
       !journal->CanChange(why)))
    ZEP_THROW(zepRunTimeException, journal->FolderCause(why).c_str());
  journalMark = journal->Mark();
  // Every file, not only those of the collection's items: an id of the body
  // may name an operator's file, and the read-back compares them all.
  std::vector<std::string> names;
  if (!radKymFileJournal::FolderNames(fileFolder, names, why)) ZEP_THROW(zepRunTimeException, why.c_str());
  for (const std::string& name : names) {
    radKymKeptFile file;
    const radKymFolderEntry entry = radKymFileJournal::Describe(fileFolder, name, file, why);
    if (entry == radKymFolderEntry::unreadable) ZEP_THROW(zepRunTimeException, why.c_str());
    if (entry == radKymFolderEntry::kept) files.push_back(std::move(file));
  }
}

bool radKymCollectionCopy::PutBack(std::string* reason) {
  if (!kept) {
    *reason = "no copy of the collection was kept";
    return false;
  }
  // Every item and every file is put back, whatever failed before it; what
  // is stored then decides, and each difference is named.
  ItemCauses causes;
  RestoreItems(causes);
  std::string filesWhy;
  const bool filesRestored = RestoreFiles(&filesWhy);
  std::string itemsWhy;
  const bool itemsMatch = MatchItems(causes, &itemsWhy);
  // A file that could not be put back is named with its cause; the
  // read-back of the files would only name it again.
  const bool filesMatch = filesRestored && MatchFiles(&filesWhy);
  if (itemsMatch && filesMatch) return true;
  std::vector<std::string> whys;
  if (!itemsMatch) whys.push_back(itemsWhy);
  if (!filesMatch) whys.push_back(filesWhy);
  *reason = Joined(whys);
  return false;
}

bool radKymCollectionCopy::CarryUnwritten(std::string* reason, bool* carried) {
  *carried = false;
  if (!kept) {
    *reason = "no copy of the collection was kept";
    return false;
  }
  std::vector<std::string> failed;
  std::vector<radKymStoredProperty> now;
  for (items->Rewind(); items->More(); items->Next()) {
    const KeptItem& item = items->Current();
    const std::string& name = scope.databases[item.database];
    std::string why;
    if (!radKymReadStoredProperties(name, item.key, now, why)) {
      // An item that the update did not write again is not carried.
      if (!why.empty()) failed.push_back(ItemText(name, item.key) + ": " + why);
      continue;
    }
    bool changed = false;
    for (const radKymStoredProperty& property : item.properties) {
      if (scope.writes && scope.writes(property.first)) continue;
      const auto held = std::find_if(now.begin(), now.end(), [&](const radKymStoredProperty& stored) {
        return stored.first == property.first;
      });
      if (held != now.end()) continue;
      const uint16_t status = ApplyKymChange(name.c_str(), item.key.c_str(), property.first.c_str(),
                                             property.second.data(), static_cast<uint32_t>(property.second.size()),
                                             kKymSetProperty);
      if (status != JIXLIB_KYM_OK) {
        why = "its property " + Quoted(property.first) + " cannot be stored again (status " + std::to_string(status) +
              ")";
        break;
      }
      changed = true;
      *carried = true;
    }
    if (why.empty() && changed) {
      // What was added must still let the item be read whole.
      void* blob = nullptr;
      uint16_t length = 0;
      const uint16_t status = jixlib_kymEnumerateBlob(name.c_str(), item.key.c_str(), &blob, &length);
      jixlib_kymFreeBuffer(blob);
      if (status == JIXLIB_KYM_TOO_LARGE) why = "with its other properties it is too large to be read whole";
    }
    if (!why.empty()) failed.push_back(ItemText(name, item.key) + ": " + why);
  }
  if (failed.empty()) return true;
  *reason = Joined(failed);
  return false;
}

template <class Visit>
bool radKymCollectionCopy::PairWithStored(uint32_t database, Visit&& visit, std::string& why) {
  // The copy and the keys stored now are both in key order: one walk over
  // both meets each key once, stored, kept or both.
  const std::string& name = scope.databases[database];
  radKymSerializer::KeySet keys;
  const bool listed = ListKeys(name, keys, why);
  zepSetNode<std::string>* node = listed ? keys.First() : nullptr;
  for (;;) {
    // Another write may be assembling its item there right now.
    while (node != nullptr && IsScratch(zepSetNode<std::string>::GetKey(*node))) node = keys.Next(node);
    const bool keptHere = items->More() && items->Current().database == database;
    if (node == nullptr && !keptHere) return listed;
    const KeptItem* keptItem = keptHere ? &items->Current() : nullptr;
    const std::string* stored = node != nullptr ? &zepSetNode<std::string>::GetKey(*node) : nullptr;
    if (!listed) {
      // The kept items of a database that cannot be listed are passed over.
      items->Next();
      continue;
    }
    if (stored != nullptr && (keptItem == nullptr || *stored < keptItem->key)) {
      visit(stored, nullptr);
      node = keys.Next(node);
      continue;
    }
    if (stored != nullptr && *stored == keptItem->key) {
      visit(stored, keptItem);
      node = keys.Next(node);
    } else {
      visit(nullptr, keptItem);
    }
    items->Next();
  }
}

void radKymCollectionCopy::RestoreItems(ItemCauses& causes) {
  items->Rewind();
  for (uint32_t i = 0; i < scope.databases.size(); ++i) RestoreDatabase(i, causes);
}

void radKymCollectionCopy::RestoreDatabase(uint32_t database, ItemCauses& causes) {
  // An item that is as it was kept is not touched, so an item whose
  // deletion the host refuses is no failure when it was never changed. An
  // item that cannot be put back stops nothing: every other one still is.
  const std::string& name = scope.databases[database];
  KeptItem now;
  std::string why;
  PairWithStored(
      database,
      [&](const std::string* stored, const KeptItem* keptItem) {
        std::string cause;
        if (keptItem == nullptr) {
          if (!DeleteStored(name, *stored, &cause)) causes[{database, *stored}] = cause;
          return;
        }
        if (stored != nullptr) {
          if (ReadStoredItem(database, name, *stored, now).empty() && now == *keptItem) return;
          if (!DeleteStored(name, *stored, &cause)) {
            causes[{database, *stored}] = cause;
            return;
          }
        }
        if (!StoreKept(name, *keptItem, StoreRun::store, &cause)) causes[{database, keptItem->key}] = cause;
      },
      why);
}

bool radKymCollectionCopy::LeftNames(std::vector<std::string>& left, std::string& why) const {
  left.clear();
  std::vector<std::string> names;
  if (!radKymFileJournal::FolderNames(fileFolder, names, why)) return false;
  for (const std::string& name : names) {
    const auto at = std::lower_bound(files.begin(), files.end(), name,
                                     [](const radKymKeptFile& file, const std::string& n) { return file.name < n; });
    if (at != files.end() && at->name == name) continue;
    // Another collection's item may have had its file written meanwhile.
    if (!radKymCollectionRegistry::OtherFileOwner(scope, name).empty()) continue;
    radKymKeptFile now;
    std::string unused;
    if (radKymFileJournal::Describe(fileFolder, name, now, unused) == radKymFolderEntry::ignored) continue;
    left.push_back(name);
  }
  return true;
}

bool radKymCollectionCopy::RestoreFiles(std::string* reason) {
  if (fileFolder.empty()) return true;
  const char* privateDir = jixlib_get_gszPrivateDir();
  if (privateDir == nullptr) {
    *reason = "the server's private directory is unknown, so no file could be put back";
    return false;
  }
  radKymFolderJournal* journal = radKymFolderJournal::Of(privateDir);
  if (journal == nullptr) *reason = radKymFolderJournal::kGoneText;
  return journal != nullptr && journal->UndoSince(journalMark, *reason);
}

bool radKymCollectionCopy::MatchItems(const ItemCauses& causes, std::string* reason) {
  items->Rewind();
  std::vector<std::string> differences;
  KeptItem now;
  for (uint32_t i = 0; i < scope.databases.size(); ++i) {
    const std::string& name = scope.databases[i];
    // Each item that is not as it was kept is named, with what the put-back
    // met when it tried.
    const auto differs = [&](const std::string& key, const char* how) {
      std::string text = ItemText(name, key) + how;
      const auto cause = causes.find({i, key});
      if (cause != causes.end()) text += ": " + cause->second;
      differences.push_back(text);
    };
    std::string why;
    const bool listed = PairWithStored(
        i,
        [&](const std::string* stored, const KeptItem* keptItem) {
          if (keptItem == nullptr) return differs(*stored, " was not there when the collection was kept");
          if (stored == nullptr) return differs(keptItem->key, " is missing");
          const std::string unread = ReadStoredItem(i, name, *stored, now);
          if (!unread.empty()) return differences.push_back(unread);
          if (now != *keptItem) differs(*stored, " is not as it was kept");
        },
        why);
    if (!listed) differences.push_back(why);
  }
  if (differences.empty()) return true;
  *reason = Difference(Joined(differences));
  return false;
}

bool radKymCollectionCopy::MatchFiles(std::string* reason) {
  if (fileFolder.empty()) return true;
  std::string why;
  for (const radKymKeptFile& file : files) {
    radKymKeptFile now;
    const std::string path = fileFolder + "/" + file.name;
    switch (radKymFileJournal::Describe(fileFolder, file.name, now, why)) {
      case radKymFolderEntry::kept:
        why = file.DifferenceFrom(now);
        if (why.empty()) continue;
        *reason = Difference("the file " + Quoted(path) + " " + why);
        return false;
      case radKymFolderEntry::absent:
        *reason = Difference("the file " + Quoted(path) + " is missing");
        return false;
      case radKymFolderEntry::ignored:
        *reason = Difference("the file " + Quoted(path) + " is a folder now");
        return false;
      case radKymFolderEntry::unreadable:
        *reason = Difference(why);
        return false;
    }
  }
  std::vector<std::string> left;
  if (!LeftNames(left, why)) {
    *reason = Difference(why);
    return false;
  }
  if (left.empty()) return true;
  *reason = Difference("the folder holds the file " + Quoted(left.front()) + ", which it did not hold");
  return false;
}

namespace radKymCollectionRegistry {

namespace {

struct Registered {
  IUnknown* owner;
  radKymCollectionScope scope;
  os_mutex* mutex;
  std::function<void()> afterPutBack;
  std::function<radBodyShape::Element()> bodyShape;
};

// A provider held by a static object of the process may stop, and
// unregister, after the registry is gone; the flag and the mutex are plain
// data that outlive it.
bool registryGone = false;
std::mutex registryMutex;

struct Registry {
  ~Registry() { registryGone = true; }
  std::map<std::u16string, Registered> collections;
};

// Null once the registry is gone; call it holding registryMutex.
std::map<std::u16string, Registered>* Collections() {
  static Registry registry;
  return registryGone ? nullptr : &registry.collections;
}

}  // namespace

std::string OtherFileOwner(const radKymCollectionScope& own, const std::string& key) {
  const std::lock_guard<std::mutex> lock(registryMutex);
  const auto* collections = Collections();
  if (collections == nullptr) return std::string();
  for (const auto& entry : *collections) {
    const radKymCollectionScope& scope = entry.second.scope;
    if (!scope.privateFiles || scope.databases == own.databases) continue;
    for (const std::string& database : scope.databases) {
      uint16_t exists = 0;
      // A database that cannot answer counts as naming the file, so that
      // nothing is taken or removed on a doubt.
      if (jixlib_kymExists(database.c_str(), key.c_str(), nullptr, nullptr, &exists) == JIXLIB_KYM_OK && exists == 0)
        continue;
      return "/" + zepText::Utf8(entry.first) + "/";
    }
  }
  return std::string();
}

namespace {

// The databases of the started collections with files, each once.
std::vector<std::string> FileDatabases() {
  std::vector<std::string> databases;
  {
    const std::lock_guard<std::mutex> lock(registryMutex);
    const auto* collections = Collections();
    if (collections != nullptr)
      for (const auto& entry : *collections)
        if (entry.second.scope.privateFiles)
          databases.insert(databases.end(), entry.second.scope.databases.begin(), entry.second.scope.databases.end());
  }
  std::sort(databases.begin(), databases.end());
  databases.erase(std::unique(databases.begin(), databases.end()), databases.end());
  return databases;
}

}  // namespace

bool KeyNamesFile(const std::vector<std::string>& databases, const std::string& key, radKymStoredState& state) {
  state = radKymStoredState();
  if (key == radKymSerializer::ScratchItemName || !radKymFolderFiles::IsPlainFileName(key)) return false;
  // A database that cannot say anything of the item may name one: nothing
  // is taken or removed on a doubt.
  return !radKymFileJournal::LookUp(databases, key, state) || state.NamesFile();
}

namespace {

// Calls visit(database, key, state) for each item of the started
// collections with files that names a file, in database and key order,
// until visit returns false; `unlisted` hears each database that cannot be
// listed. False when visit ended the walk.
template <class Visit>
bool WalkNamingItems(Visit&& visit, const std::function<void(const std::string&)>& unlisted) {
  // Chunks of the size that every listing of a collection takes.
  std::vector<char> chunk(4096 + 1, 0);
  for (const std::string& database : FileDatabases()) {
    bool ended = false;
    const bool listed = radKymSerializer::WalkKeys(
        database.c_str(), chunk,
        [&](const std::string& key) {
          radKymStoredState state;
          if (!KeyNamesFile({database}, key, state)) return true;
          ended = !visit(database, key, state);
          return !ended;
        },
        nullptr);
    if (ended) return false;
    if (!listed) unlisted(database);
  }
  return true;
}

std::string ItemText(const std::string& database, const std::string& key) {
  return "the item " + radProviderUtility::Quoted(key) + " of " + database;
}

std::string UnlistedText(const std::string& database) {
  return "the items of " + database + ", which cannot be listed,";
}

}  // namespace

bool AnyItemNamesFile(std::string& which) {
  which.clear();
  WalkNamingItems(
      [&](const std::string& database, const std::string& key, const radKymStoredState&) {
        which = ItemText(database, key);
        return false;
      },
      [&](const std::string& database) {
        if (which.empty()) which = UnlistedText(database);
      });
  return !which.empty();
}

namespace {

// What an item's entry of the folder shows of the folder.
enum class EntryShows {
  nothing,         // no entry, or the empty file, which any folder can hold
  itsBytes,        // its own file, the non-empty bytes that its witness names
  // The empty file of an item whose witness is the empty file's: it shows
  // the folder only where no item names bytes.
  itsEmptyFile,
  aFileOfItsName,  // an item stored before witnesses: a non-empty regular file
  otherBytes,
  doubt,
};

EntryShows LookAt(int folder, const std::string& key, const radKymStoredState& state, FilesFound& found) {
  const auto doubt = [&](ItemEntryDoubt what, int error) {
    if (found.doubt == ItemEntryDoubt::none) {
      found.doubt = what;
      found.doubtName = key;
      found.doubtError = error;
    }
    return EntryShows::doubt;
  };
  struct stat info {};
  if (::fstatat(folder, key.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? EntryShows::nothing : doubt(ItemEntryDoubt::unreadable, errno);
  if (S_ISLNK(info.st_mode)) return doubt(ItemEntryDoubt::link, 0);
  if (S_ISDIR(info.st_mode)) return doubt(ItemEntryDoubt::folder, 0);
  if (!S_ISREG(info.st_mode)) return EntryShows::otherBytes;
  // Only the size is looked at where the bytes could prove nothing.
  if (state.witness.empty()) return info.st_size > 0 ? EntryShows::aFileOfItsName : EntryShows::nothing;
  if (state.witness == radKymFileJournal::EmptyFileWitness())
    return info.st_size > 0 ? EntryShows::otherBytes : EntryShows::itsEmptyFile;
  if (info.st_size == 0) return EntryShows::otherBytes;
  const radKymFolderFiles::Fd file(::openat(folder, key.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string digest;
  if (file.Get() < 0 || !radKymFolderFiles::DigestOf(file.Get(), digest))
    return doubt(ItemEntryDoubt::unreadable, errno);
  return radKymFolderFiles::kWitnessPrefix + radHexText::Encode(digest) == state.witness ? EntryShows::itsBytes
                                                                                          : EntryShows::otherBytes;
}

// Whether the witness of an item that names a file names bytes: only those
// tell one folder from another.
bool NamesBytes(const radKymStoredState& state) {
  return !state.stored || (!state.witness.empty() && state.witness != radKymFileJournal::EmptyFileWitness());
}

// The names of a folder, read one at a time.
class FolderNames {
 public:
  explicit FolderNames(int folder) {
    const int copy = ::dup(folder);
    dir_ = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (dir_ == nullptr && copy >= 0) ::close(copy);
    if (dir_ != nullptr) ::rewinddir(dir_);
  }
  ~FolderNames() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;
  bool Next(std::string& name) {
    while (dir_ != nullptr) {
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) break;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      name = entry->d_name;
      return true;
    }
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = nullptr;
    return false;
  }

 private:
  DIR* dir_ = nullptr;
};

}  // namespace

FilesFound ItemFilesIn(int folder, const std::string& hint) {
  FilesFound found;
  const std::vector<std::string> databases = FileDatabases();
  FilesFound unused;
  // The item that last proved the folder, by its own file's bytes as any
  // item proves it: items whose files hold other bytes stand ahead of it
  // in key order, each costing a look-up and a digest.
  const auto proves = [&](const std::string& key) {
    radKymStoredState state;
    if (!KeyNamesFile(databases, key, state) || !state.stored ||
        LookAt(folder, key, state, unused) != EntryShows::itsBytes)
      return false;
    found.files = radKymItemFiles::held;
    found.provedBy = key;
    return true;
  };
  if (!hint.empty() && proves(hint)) return found;
  // The folder's own names are looked at beside the items: in the real
  // folder its first names are items' files with their bytes, whatever
  // items without them stand ahead in key order, and the items are walked
  // beside, so that a folder full of files that no item names costs
  // nothing more. Only a proof is taken from the names: what the folder is
  // otherwise is told by the walk of the items, in key order.
  FolderNames names(folder);
  const auto nameProves = [&]() {
    std::string name;
    return names.Next(name) && proves(name);
  };
  static const int kFirstNames = 4;
  for (int at = 0; at < kFirstNames; ++at)
    if (nameProves()) return found;
  bool bytesNamed = false;
  // Where no item names bytes, an item's own file is all that can show the
  // folder: an earlier item's non-empty file, or the empty file of an item
  // whose witness is the empty file's. Without one (ROOT/ made again, a
  // volume not mounted) the folder is not the items'.
  bool fileOfItsName = false;
  const auto naming = [&]() {
    if (found.files == radKymItemFiles::none) found.files = radKymItemFiles::missing;
  };
  const bool walked = WalkNamingItems(
      [&](const std::string&, const std::string& key, const radKymStoredState& state) {
        naming();
        bytesNamed = bytesNamed || NamesBytes(state);
        // An item that its database cannot say anything about proves no
        // file there.
        if (!state.stored) return !nameProves();
        switch (LookAt(folder, key, state, found)) {
          case EntryShows::itsBytes:
            found.provedBy = key;
            return false;
          case EntryShows::aFileOfItsName:
          case EntryShows::itsEmptyFile:
            fileOfItsName = true;
            break;
          case EntryShows::otherBytes:
            found.files = radKymItemFiles::otherBytes;
            break;
          case EntryShows::nothing:
          case EntryShows::doubt:
            break;
        }
        return !nameProves();
      },
      [&](const std::string&) {
        naming();
        bytesNamed = true;
      });
  if (!walked || (fileOfItsName && !bytesNamed)) {
    found.files = radKymItemFiles::held;
    found.doubt = ItemEntryDoubt::none;
  }
  return found;
}

std::u16string Fold(const std::u16string& uri) {
  std::u16string folded;
  for (size_t at = 0; at < uri.size();) {
    if (uri[at] == u'/') {
      ++at;
      continue;
    }
    const size_t end = std::min(uri.find(u'/', at), uri.size());
    if (!folded.empty()) folded.push_back(u'/');
    folded.append(uri, at, end - at);
    at = end;
  }
  return folded;
}

void Register(BSTR prefix, IUnknown* owner, const radKymCollectionScope& scope, os_mutex* mutex,
              std::function<void()> afterPutBack, std::function<radBodyShape::Element()> bodyShape) {
  const std::lock_guard<std::mutex> lock(registryMutex);
  if (auto* collections = Collections())
    (*collections)[Fold(zepText::Units(prefix))] =
        Registered{owner, scope, mutex, std::move(afterPutBack), std::move(bodyShape)};
}

void Unregister(BSTR prefix, IUnknown* owner) {
  const std::lock_guard<std::mutex> lock(registryMutex);
  auto* collections = Collections();
  if (collections == nullptr) return;
  auto found = collections->find(Fold(zepText::Units(prefix)));
  if (found != collections->end() && found->second.owner == owner) collections->erase(found);
}

bool Find(BSTR uri, Entry* entry) {
  *entry = Entry();
  const std::lock_guard<std::mutex> lock(registryMutex);
  auto* collections = Collections();
  if (collections == nullptr) return false;
  auto found = collections->find(Fold(zepText::Units(uri)));
  if (found == collections->end()) return false;
  // Counted before the registry lets go, so the provider cannot stop and
  // go away while it is used.
  entry->owner = found->second.owner;
  entry->scope = found->second.scope;
  entry->mutex = found->second.mutex;
  entry->afterPutBack = found->second.afterPutBack;
  entry->bodyShape = found->second.bodyShape;
  return true;
}

}  // namespace radKymCollectionRegistry
