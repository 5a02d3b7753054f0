// The runtime's directory searches: a pattern's matches are listed at once
// and handed out one by one through a handle.

#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zep/zepRuntime.h"
#include "zep/zepRuntimeTesting.h"

namespace {

struct Entry {
  std::string name;
  bool directory;
};

struct Search {
  std::vector<Entry> entries;
  size_t next;
  // Reported once the entries are handed out: the listing broke off there.
  int error;
};

// The tests' stand-in for a directory read that breaks off: every listing
// of the folder hands out its first entries, then fails with the error.
struct ListingFault {
  std::string folder;
  size_t entries = 0;
  int error = 0;
};

std::mutex& SearchesLock() {
  static std::mutex lock;
  return lock;
}

std::map<int32_t, Search>& Searches() {
  static std::map<int32_t, Search> searches;
  return searches;
}

int32_t g_lastHandle = 0;

std::mutex& FaultLock() {
  static std::mutex lock;
  return lock;
}

ListingFault& Fault() {
  static ListingFault fault;
  return fault;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// RADKYM_ZEP_TEST_FAIL_LISTING=N:folder sets the fault for a whole run of a
// program, for the tests that drive the host from outside.
void ReadFaultFromEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* value = std::getenv("RADKYM_ZEP_TEST_FAIL_LISTING");
    if (value == nullptr) return;
    char* end = nullptr;
    const unsigned long entries = std::strtoul(value, &end, 10);
    if (end == value || *end != ':' || end[1] == '\0') return;
    zepRuntimeTest_FailListing(end + 1, entries, EIO);
  });
}

// The fault's error when it applies to a listing of the folder, else 0.
int FaultFor(const std::string& folder, size_t* entries) {
  ReadFaultFromEnvironment();
  std::lock_guard<std::mutex> guard(FaultLock());
  const ListingFault& fault = Fault();
  if (fault.error == 0 || fault.folder != WithoutTrailingSlashes(folder)) return 0;
  *entries = fault.entries;
  return fault.error;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void Fill(const Entry& entry, weltFindResultStruct* result) {
  std::memset(result, 0, sizeof(*result));
  result->attributes = entry.directory ? weltFindResultStruct::kDirectory : 0;
  std::strncpy(result->name, entry.name.c_str(), sizeof(result->name) - 1);
}

// "." and ".." first, so a listing that skips its first entry loses nothing
// real; then the names in byte order, so a listing reads the same each time.
bool ListedBefore(const Entry& a, const Entry& b) {
  auto rank = [](const std::string& name) { return name == "." ? 0 : name == ".." ? 1 : 2; };
  if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
  return a.name < b.name;
}

// The entries that a pattern names; errno tells why when there are none.
// *error receives the failure that broke the listing off behind them.
std::vector<Entry> Match(const std::string& pattern, int* error) {
  *error = 0;
  std::vector<Entry> entries;
  std::string path = pattern;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  if (name.find_first_of("*?") == std::string::npos) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) entries.push_back({name, S_ISDIR(status.st_mode)});
    return entries;
  }

  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return entries;
  // "*.*" names every entry, with or without a dot in its name.
  const bool everything = name == "*.*";
  for (;;) {
    // readdir tells its end from its failure only by errno.
    errno = 0;
    const dirent* found = readdir(listing);
    if (found == nullptr) {
      *error = errno;
      break;
    }
    if (everything || fnmatch(name.c_str(), found->d_name, 0) == 0) {
      entries.push_back({found->d_name, IsDirectory(directory + "/" + found->d_name)});
    }
  }
  closedir(listing);
  std::sort(entries.begin(), entries.end(), ListedBefore);
  size_t kept = 0;
  if (const int fault = FaultFor(directory, &kept)) {
    if (kept < entries.size()) entries.resize(kept);
    *error = fault;
  }
  if (entries.empty()) errno = *error != 0 ? *error : ENOENT;
  return entries;
}

}  // namespace

int32_t weltDirectory::FindFirst(const char* pattern, weltFindResultStruct* result) {
  if (pattern == nullptr || result == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::vector<Entry> entries;
  int error = 0;
  try {
    entries = Match(pattern, &error);
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
  if (entries.empty()) return -1;
  Fill(entries.front(), result);

  std::lock_guard<std::mutex> guard(SearchesLock());
  do {
    g_lastHandle = g_lastHandle == INT32_MAX ? 1 : g_lastHandle + 1;
  } while (Searches().count(g_lastHandle) != 0);
  try {
    Searches()[g_lastHandle] = Search{std::move(entries), 1, error};
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
  return g_lastHandle;
}

int32_t weltDirectory::FindNext(int32_t handle, weltFindResultStruct* result) {
  std::lock_guard<std::mutex> guard(SearchesLock());
  auto search = Searches().find(handle);
  if (search == Searches().end() || result == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (search->second.next >= search->second.entries.size()) {
    errno = search->second.error != 0 ? search->second.error : ENOENT;
    return 1;
  }
  Fill(search->second.entries[search->second.next++], result);
  return 0;
}

int32_t weltDirectory::FindClose(int32_t handle) {
  std::lock_guard<std::mutex> guard(SearchesLock());
  if (Searches().erase(handle) == 0) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

int32_t weltDirectory::MakeDir(const char* path, uint32_t mode) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return mkdir(path, static_cast<mode_t>(mode)) == 0 ? 0 : -1;
}

int zepRuntimeTest_OpenSearchCount() {
  std::lock_guard<std::mutex> guard(SearchesLock());
  return static_cast<int>(Searches().size());
}

void zepRuntimeTest_FailListing(const std::string& folder, size_t entries, int error) {
  std::lock_guard<std::mutex> guard(FaultLock());
  Fault() = ListingFault{WithoutTrailingSlashes(folder), entries, error};
}
