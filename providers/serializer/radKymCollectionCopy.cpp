// The stored copy of a collection and the registry of collections.
#include "serializer/radKymCollectionCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "common/radKymChange.h"
#include "common/radLogText.h"
#include "host/jixlib.h"
#include "serializer/radKymSerializer.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace {

// The kinds of record in the temporary file.
enum RecordKind : uint8_t {
  kItemRecord = 1,
  kFileRecord = 2,
};

std::atomic<uint32_t> fileCounter{0};

void PutUInt32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
}

void PutBytes(std::string& out, const void* data, size_t length) {
  PutUInt32(out, static_cast<uint32_t>(length));
  if (length > 0) out.append(static_cast<const char*>(data), length);
}

uint32_t GetUInt32(const std::string& in, size_t& at) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && at < in.size(); ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(in[at++])) << (8 * i);
  return value;
}

std::string GetBytes(const std::string& in, size_t& at) {
  const size_t length = GetUInt32(in, at);
  const size_t take = std::min(length, in.size() - std::min(at, in.size()));
  std::string bytes = in.substr(at, take);
  at += take;
  return bytes;
}

std::string Quoted(const std::string& text) { return "'" + radProviderUtility::LogText(text) + "'"; }

// The last call's error, taken before anything else can change errno.
std::string ErrorText() { return std::strerror(errno); }

// A certificate file is far smaller; a record counts its bytes in 32 bits
// and the copy holds one file in memory at a time.
constexpr off_t kLargestKeptFile = 64 << 20;

// Why an item cannot be kept as it is stored; empty when it can. The record
// holds its database's position, its key and every property with its bytes.
std::string ItemRecord(uint32_t database, const std::string& name, const std::string& key, std::string& record) {
  record.clear();
  record.push_back(static_cast<char>(kItemRecord));
  PutUInt32(record, database);
  PutBytes(record, key.data(), key.size());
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
    PutBytes(record, property, std::strlen(property));
    PutBytes(record, data, dataLength);
  }
  jixlib_kymFreeBuffer(blob);
  return why;
}

// The whole file, not following a link. False with the cause when it is
// there but cannot be read or is no regular file; present false when there
// is none.
bool ReadWholeFile(const std::string& path, bool& present, std::string& bytes, std::string& why) {
  present = false;
  bytes.clear();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    const std::string error = ErrorText();
    why = "the file " + Quoted(path) + " cannot be examined (" + error + ")";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why = "the file " + Quoted(path) + " is no regular file";
    return false;
  }
  if (info.st_size > kLargestKeptFile) {
    why = "the file " + Quoted(path) + " is too large to be kept";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const std::string error = ErrorText();
    why = "the file " + Quoted(path) + " cannot be read (" + error + ")";
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  if (!ok) {
    why = "the file " + Quoted(path) + " cannot be read";
    return false;
  }
  present = true;
  return true;
}

// Writes the bytes beside the final name and moves them there whole.
bool WriteWholeFile(const std::string& folder, const std::string& path, const std::string& bytes, std::string& why) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder + "/.back-" + std::to_string(::getpid()) + "-" + std::to_string(++fileCounter);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const std::string error = ErrorText();
    why = "the file " + Quoted(path) + " cannot be written back (" + error + ")";
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) ok = false;
    else done += static_cast<size_t>(wrote);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    const int error = errno;
    ::unlink(temporary.c_str());
    why = "the file " + Quoted(path) + " cannot be written back (" + std::strerror(error) + ")";
  }
  return ok;
}

// The names of the folder, sorted; false with the cause when it cannot be
// read (a folder that is not there holds nothing).
bool FolderNames(const std::string& folder, std::vector<std::string>& names, std::string& why) {
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return true;
    const std::string error = ErrorText();
    why = "the folder " + Quoted(folder) + " cannot be read (" + error + ")";
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

std::string Difference(const std::string& what) { return "after putting back, " + what; }

// A file of no name in the temporary folder ($TMPDIR, else /tmp), gone when
// it is closed, however the process ends.
FILE* TemporaryFile(std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/radkym-copy-XXXXXX";
  const int fd = ::mkstemp(&path[0]);
  if (fd < 0) {
    error = ErrorText();
    return nullptr;
  }
  ::unlink(path.c_str());
  FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    error = ErrorText();
    ::close(fd);
  }
  return file;
}

}  // namespace

std::string radKymCollectionCopy::RecordWithoutIdText(uint32_t position, const std::string& tag) {
  return "the record " + std::to_string(position) + " of the body, <" + tag + ">, has no id";
}

radKymCollectionCopy::radKymCollectionCopy(radKymCollectionScope scope) : scope(std::move(scope)) {}

radKymCollectionCopy::~radKymCollectionCopy() {
  if (file != nullptr) std::fclose(file);
}

void radKymCollectionCopy::Write(const std::string& record) {
  std::string framed;
  PutBytes(framed, record.data(), record.size());
  if (std::fwrite(framed.data(), 1, framed.size(), file) != framed.size())
    ZEP_THROW(zepRunTimeException, "the collection's copy cannot be written to its temporary file");
}

bool radKymCollectionCopy::ReadRecord(std::string& record) {
  unsigned char size[4];
  if (std::fread(size, 1, 4, file) != 4) return false;
  const uint32_t length = size[0] | size[1] << 8 | size[2] << 16 | static_cast<uint32_t>(size[3]) << 24;
  record.resize(length);
  return length == 0 || std::fread(&record[0], 1, length, file) == length;
}

void radKymCollectionCopy::Keep() {
  kept = false;
  if (file != nullptr) std::fclose(file);
  // The copy costs about the collection's stored size, on disk rather than
  // in memory.
  std::string error;
  file = TemporaryFile(error);
  if (file == nullptr)
    ZEP_THROW(zepRunTimeException, ("no temporary file for the collection's copy (" + error + ")").c_str());
  // The item keys that name a certificate file, gathered by the one walk.
  std::vector<std::string> fileKeys;
  KeepItems(fileKeys);
  KeepFiles(fileKeys);
  if (std::fflush(file) != 0) ZEP_THROW(zepRunTimeException, "the collection's copy cannot be written to its temporary file");
  kept = true;
}

void radKymCollectionCopy::KeepItems(std::vector<std::string>& fileKeys) {
  std::string record;
  for (uint32_t i = 0; i < scope.databases.size(); ++i) {
    const std::string& name = scope.databases[i];
    radKymSerializer::KeySet keys;
    if (!radKymSerializer::EnumerateKeys(name.c_str(), keys))
      ZEP_THROW(zepRunTimeException, ("the keys of the database " + name + " cannot be listed whole").c_str());
    for (zepSetNode<std::string>* node = keys.First(); node != nullptr; node = keys.Next(node)) {
      const std::string& key = zepSetNode<std::string>::GetKey(*node);
      // A write assembles its item under that name; it is no item of the
      // collection and would be taken for one.
      if (key == radKymSerializer::ScratchItemName)
        ZEP_THROW(zepRunTimeException, ("the database " + name + " holds an item under the name of the scratch item, "
                                        "which cannot be put back").c_str());
      const std::string why = ItemRecord(i, name, key, record);
      if (!why.empty()) ZEP_THROW(zepRunTimeException, why.c_str());
      Write(record);
      if (scope.privateFiles && radKymSerializer::IsPlainFileName(key)) fileKeys.push_back(key);
    }
  }
}

void radKymCollectionCopy::KeepFiles(const std::vector<std::string>& fileKeys) {
  folderNames.clear();
  fileFolder.clear();
  if (scope.privateFiles) fileFolder = radKymSerializer::CertificateFolder();
  if (fileFolder.empty()) return;
  std::string why;
  if (!FolderNames(fileFolder, folderNames, why)) ZEP_THROW(zepRunTimeException, why.c_str());
  // The file of every item, or that it has none.
  std::string record;
  for (const std::string& key : fileKeys) {
    bool present = false;
    std::string bytes;
    if (!ReadWholeFile(fileFolder + "/" + key, present, bytes, why)) ZEP_THROW(zepRunTimeException, why.c_str());
    record.clear();
    record.push_back(static_cast<char>(kFileRecord));
    PutBytes(record, key.data(), key.size());
    record.push_back(present ? 1 : 0);
    PutBytes(record, bytes.data(), bytes.size());
    Write(record);
  }
}

bool radKymCollectionCopy::PutBack(std::string* reason) {
  if (!kept) {
    *reason = "no copy of the collection was kept";
    return false;
  }
  if (!RestoreItems(reason)) return false;
  if (!RestoreFiles(reason)) return false;
  return Matches(reason);
}

bool radKymCollectionCopy::RestoreItems(std::string* reason) {
  // The copy and the keys stored now are both in key order, database by
  // database: one walk over both finds each item to delete, to store again
  // or to leave alone. An item that is as it was kept is not touched, so an
  // item whose deletion the host refuses is no failure when it was never
  // changed.
  std::rewind(file);
  std::string keptRecord;
  bool more = ReadRecord(keptRecord);
  std::string record;
  auto keptIndex = [&]() -> uint32_t {
    size_t at = 1;
    return more && !keptRecord.empty() && keptRecord[0] == static_cast<char>(kItemRecord) ? GetUInt32(keptRecord, at)
                                                                                           : UINT32_MAX;
  };
  auto keptKey = [&]() {
    size_t at = 5;
    return GetBytes(keptRecord, at);
  };
  auto remove = [&](const std::string& name, const std::string& key) {
    const uint16_t status = ApplyKymChange(name.c_str(), key.c_str(), nullptr, nullptr, 0, kKymDeleteItem);
    if (status == JIXLIB_KYM_OK || status == JIXLIB_KYM_NOT_FOUND) return true;
    *reason = "the item " + Quoted(key) + " of " + name + " cannot be deleted (status " + std::to_string(status) + ")";
    return false;
  };
  auto store = [&](const std::string& name, const std::string& key) {
    size_t at = 5;
    GetBytes(keptRecord, at);
    uint16_t status = ApplyKymChange(name.c_str(), key.c_str(), nullptr, nullptr, 0, kKymAddItem);
    while (status == JIXLIB_KYM_OK && at < keptRecord.size()) {
      const std::string property = GetBytes(keptRecord, at);
      const std::string value = GetBytes(keptRecord, at);
      status = ApplyKymChange(name.c_str(), key.c_str(), property.c_str(), value.data(),
                              static_cast<uint32_t>(value.size()), kKymSetProperty);
    }
    if (status == JIXLIB_KYM_OK) return true;
    *reason = "the item " + Quoted(key) + " of " + name + " cannot be stored again (status " +
              std::to_string(status) + ")";
    return false;
  };
  for (uint32_t i = 0; i < scope.databases.size(); ++i) {
    const std::string& name = scope.databases[i];
    radKymSerializer::KeySet keys;
    if (!radKymSerializer::EnumerateKeys(name.c_str(), keys)) {
      *reason = "the keys of the database " + name + " cannot be listed whole";
      return false;
    }
    zepSetNode<std::string>* node = keys.First();
    for (;;) {
      const bool keptHere = keptIndex() == i;
      if (node == nullptr && !keptHere) break;
      const std::string* stored = node != nullptr ? &zepSetNode<std::string>::GetKey(*node) : nullptr;
      // Another write may be assembling its item there right now.
      if (stored != nullptr && *stored == radKymSerializer::ScratchItemName) {
        node = keys.Next(node);
        continue;
      }
      const std::string kept = keptHere ? keptKey() : std::string();
      if (stored != nullptr && (!keptHere || *stored < kept)) {
        if (!remove(name, *stored)) return false;
        node = keys.Next(node);
        continue;
      }
      if (stored != nullptr && *stored == kept) {
        const std::string why = ItemRecord(i, name, kept, record);
        if (!why.empty() || record != keptRecord) {
          if (!remove(name, kept) || !store(name, kept)) return false;
        }
        node = keys.Next(node);
      } else if (!store(name, kept)) {
        return false;
      }
      more = ReadRecord(keptRecord);
    }
  }
  return true;
}

bool radKymCollectionCopy::RestoreFiles(std::string* reason) {
  if (fileFolder.empty()) return true;
  std::vector<std::string> keptNames;
  std::rewind(file);
  std::string record;
  while (ReadRecord(record)) {
    size_t at = 1;
    if (record.empty() || record[0] != static_cast<char>(kFileRecord)) continue;
    const std::string key = GetBytes(record, at);
    const bool present = at < record.size() && record[at] != 0;
    ++at;
    const std::string bytes = GetBytes(record, at);
    keptNames.push_back(key);
    const std::string path = fileFolder + "/" + key;
    bool now = false;
    std::string current;
    std::string why;
    if (!ReadWholeFile(path, now, current, why)) {
      *reason = why;
      return false;
    }
    // A file as it was is left alone, so that an unchanged folder that
    // cannot be written is no failure.
    if (now == present && current == bytes) continue;
    if (present ? !WriteWholeFile(fileFolder, path, bytes, why) : ::unlink(path.c_str()) != 0) {
      const std::string error = ErrorText();
      *reason = why.empty() ? "the file " + Quoted(path) + " cannot be removed (" + error + ")" : why;
      return false;
    }
  }
  // What the failed update left beside them.
  std::vector<std::string> names;
  std::string why;
  if (!FolderNames(fileFolder, names, why)) {
    *reason = why;
    return false;
  }
  for (const std::string& name : names) {
    if (std::binary_search(folderNames.begin(), folderNames.end(), name)) continue;
    if (std::find(keptNames.begin(), keptNames.end(), name) != keptNames.end()) continue;
    const std::string path = fileFolder + "/" + name;
    if (::unlink(path.c_str()) != 0) {
      const std::string error = ErrorText();
      *reason = "the file " + Quoted(path) + " that the update left cannot be removed (" + error + ")";
      return false;
    }
  }
  return true;
}

bool radKymCollectionCopy::Matches(std::string* reason) {
  std::rewind(file);
  std::string keptRecord;
  bool more = ReadRecord(keptRecord);
  std::string record;
  for (uint32_t i = 0; i < scope.databases.size(); ++i) {
    const std::string& name = scope.databases[i];
    radKymSerializer::KeySet keys;
    if (!radKymSerializer::EnumerateKeys(name.c_str(), keys)) {
      *reason = Difference("the keys of the database " + name + " cannot be listed whole");
      return false;
    }
    for (zepSetNode<std::string>* node = keys.First(); node != nullptr; node = keys.Next(node)) {
      const std::string& key = zepSetNode<std::string>::GetKey(*node);
      // Another write may be assembling its item there right now.
      if (key == radKymSerializer::ScratchItemName) continue;
      const std::string why = ItemRecord(i, name, key, record);
      if (!why.empty()) {
        *reason = Difference(why);
        return false;
      }
      if (!more || keptRecord != record) {
        *reason = Difference("the item " + Quoted(key) + " of " + name + " is not as it was kept");
        return false;
      }
      more = ReadRecord(keptRecord);
    }
  }
  if (more && !keptRecord.empty() && keptRecord[0] == static_cast<char>(kItemRecord)) {
    size_t at = 5;
    *reason = Difference("the kept item " + Quoted(GetBytes(keptRecord, at)) + " is missing");
    return false;
  }
  std::vector<std::string> keptNames;
  while (more) {
    size_t at = 1;
    const std::string key = GetBytes(keptRecord, at);
    const bool present = at < keptRecord.size() && keptRecord[at] != 0;
    ++at;
    const std::string bytes = GetBytes(keptRecord, at);
    keptNames.push_back(key);
    bool now = false;
    std::string current;
    std::string why;
    const std::string path = fileFolder + "/" + key;
    if (!ReadWholeFile(path, now, current, why)) {
      *reason = Difference(why);
      return false;
    }
    if (now != present || current != bytes) {
      *reason = Difference("the file " + Quoted(path) + " is not as it was kept");
      return false;
    }
    more = ReadRecord(keptRecord);
  }
  if (fileFolder.empty()) return true;
  std::vector<std::string> names;
  std::string why;
  if (!FolderNames(fileFolder, names, why)) {
    *reason = Difference(why);
    return false;
  }
  for (const std::string& name : names) {
    if (!std::binary_search(folderNames.begin(), folderNames.end(), name) &&
        std::find(keptNames.begin(), keptNames.end(), name) == keptNames.end()) {
      *reason = Difference("the folder holds the file " + Quoted(name) + ", which it did not hold");
      return false;
    }
  }
  return true;
}

namespace radKymCollectionRegistry {

namespace {

struct Registered {
  IUnknown* owner;
  radKymCollectionScope scope;
  os_mutex* mutex;
  std::function<void()> afterPutBack;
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

std::u16string Units(BSTR text) {
  return text != nullptr ? std::u16string(text, weltUnicodeString::LengthOf(text)) : std::u16string();
}

}  // namespace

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
              std::function<void()> afterPutBack) {
  const std::lock_guard<std::mutex> lock(registryMutex);
  if (auto* collections = Collections())
    (*collections)[Fold(Units(prefix))] = Registered{owner, scope, mutex, std::move(afterPutBack)};
}

void Unregister(BSTR prefix, IUnknown* owner) {
  const std::lock_guard<std::mutex> lock(registryMutex);
  auto* collections = Collections();
  if (collections == nullptr) return;
  auto found = collections->find(Fold(Units(prefix)));
  if (found != collections->end() && found->second.owner == owner) collections->erase(found);
}

bool Find(BSTR uri, Entry* entry) {
  *entry = Entry();
  const std::lock_guard<std::mutex> lock(registryMutex);
  auto* collections = Collections();
  if (collections == nullptr) return false;
  auto found = collections->find(Fold(Units(uri)));
  if (found == collections->end()) return false;
  // Counted before the registry lets go, so the provider cannot stop and
  // go away while it is used.
  entry->owner = found->second.owner;
  entry->scope = found->second.scope;
  entry->mutex = found->second.mutex;
  entry->afterPutBack = found->second.afterPutBack;
  return true;
}

}  // namespace radKymCollectionRegistry
