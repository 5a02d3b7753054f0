// The certificate folder's journal: a second link to every file, kept while
// an update of a whole collection runs and settled at the next start when
// the process died in the middle of it.
#include "serializer/radKymFileJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/radLogText.h"
#include "host/jixlib.h"

namespace {

// A journal is a folder "<prefix><pid>-<n>" holding "lock" (locked by its
// owner), "files/" (the links) and, once every file is linked, "complete".
const char kJournalPrefix[] = ".journal-";
const char kLockName[] = "lock";
const char kCompleteName[] = "complete";
const char kFilesName[] = "files";
const char kSpareName[] = "spare";
const char kNamesName[] = "names";
// The temporary names under which files are written and set aside.
const char* const kOwnPrefixes[] = {kJournalPrefix, ".new-", ".old-", ".back-"};

std::atomic<uint32_t> journalCounter{0};

std::string Quoted(const std::string& text) { return "'" + radProviderUtility::LogText(text) + "'"; }

std::string ErrorText(int error) { return std::strerror(error); }

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// A certificate file is far smaller; the digest reads one file at a time.
constexpr off_t kLargestKeptFile = 64 << 20;

// SHA-256 of the file's bytes, read without following a link.
bool Digest(const std::string& path, std::string& digest, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = "the file " + Quoted(path) + " cannot be read (" + ErrorText(errno) + ")";
    return false;
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  char buffer[65536];
  while (ok) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = EVP_DigestUpdate(context, buffer, static_cast<size_t>(got)) == 1;
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (ok) ok = EVP_DigestFinal_ex(context, value, &length) == 1;
  EVP_MD_CTX_free(context);
  ::close(fd);
  if (!ok) {
    why = "the file " + Quoted(path) + " cannot be read";
    return false;
  }
  digest.assign(reinterpret_cast<const char*>(value), length);
  return true;
}

// Every name of the folder but "." and "..", sorted.
bool AllNames(const std::string& folder, std::vector<std::string>& names, std::string& why) {
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return true;
    why = "the folder " + Quoted(folder) + " cannot be read (" + ErrorText(errno) + ")";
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

// Removes the journal folder and whatever links it still holds.
void RemoveJournal(const std::string& path) {
  std::vector<std::string> names;
  std::string why;
  const std::string files = path + "/" + kFilesName;
  if (AllNames(files, names, why))
    for (const std::string& name : names) ::unlink((files + "/" + name).c_str());
  ::rmdir(files.c_str());
  ::unlink((path + "/" + kSpareName).c_str());
  ::unlink((path + "/" + kNamesName).c_str());
  ::unlink((path + "/" + kCompleteName).c_str());
  ::unlink((path + "/" + kLockName).c_str());
  ::rmdir(path.c_str());
}

// Opens and locks the journal's lock file; -1 when another process holds
// it (its owner lives) or it cannot be opened.
int LockJournal(const std::string& path, bool create) {
  const std::string lock = path + "/" + kLockName;
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0), 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The lines of one of the journal's lists; false when there is none.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

// Whether an item of the databases is stored under the key; a database
// that cannot answer counts as naming it, so that nothing is removed on a
// doubt.
bool StoredUnder(const std::vector<std::string>& databases, const std::string& key) {
  for (const std::string& database : databases) {
    uint16_t exists = 0;
    if (jixlib_kymExists(database.c_str(), key.c_str(), nullptr, nullptr, &exists) != JIXLIB_KYM_OK || exists != 0)
      return true;
  }
  return false;
}

// The files that the journal's process wrote or set aside under names of
// their own: they never took a name of the folder, or the journal holds
// what they held.
void RemoveTemporaries(const std::string& folder, const std::string& journal) {
  const std::string name = journal.substr(journal.rfind('/') + 1);
  const size_t dash = name.find('-', std::strlen(kJournalPrefix));
  if (dash == std::string::npos) return;
  // "<pid>-" as every temporary name of that process continues.
  const std::string process = name.substr(std::strlen(kJournalPrefix), dash + 1 - std::strlen(kJournalPrefix));
  std::vector<std::string> names;
  std::string why;
  if (!AllNames(folder, names, why)) return;
  for (const std::string& entry : names)
    for (const char* prefix : kOwnPrefixes)
      if (prefix != kJournalPrefix && entry.compare(0, std::strlen(prefix) + process.size(), prefix + process) == 0)
        ::unlink((folder + "/" + entry).c_str());
}

// One dead journal put back; false with the causes in report.
bool SettleJournal(const std::string& folder, const std::string& journal, std::vector<std::string>& report) {
  // A keeping that never completed happened before anything was changed.
  std::vector<std::string> databases;
  if (!ReadLines(journal + "/" + kCompleteName, databases)) {
    RemoveJournal(journal);
    return true;
  }
  const std::string files = journal + "/" + kFilesName;
  std::vector<std::string> kept;
  std::string why;
  if (!AllNames(files, kept, why)) {
    report.push_back(why);
    return false;
  }
  bool whole = true;
  for (const std::string& name : kept) {
    const std::string from = files + "/" + name;
    const std::string to = folder + "/" + name;
    // A second link to the file that is there already leaves it there:
    // rename does nothing then, so the link is removed.
    if (::rename(from.c_str(), to.c_str()) != 0) {
      report.push_back("the file " + Quoted(to) + " cannot be put back from " + Quoted(from) + " (" +
                       ErrorText(errno) + ")");
      whole = false;
      continue;
    }
    ::unlink(from.c_str());
  }
  // What the dead update wrote beside them that no stored item names: any
  // new name, or the names that a journal of some names lists.
  std::vector<std::string> now;
  if (!ReadLines(journal + "/" + kNamesName, now) && !radKymFileJournal::FolderNames(folder, now, why)) {
    report.push_back(why);
    return false;
  }
  for (const std::string& name : now) {
    if (std::binary_search(kept.begin(), kept.end(), name) || StoredUnder(databases, name)) continue;
    radKymKeptFile entry;
    if (radKymFileJournal::Describe(folder, name, entry, why) != radKymFolderEntry::kept) continue;
    if (::unlink((folder + "/" + name).c_str()) != 0) {
      report.push_back("the file " + Quoted(folder + "/" + name) + " that a killed update left cannot be removed (" +
                       ErrorText(errno) + ")");
      whole = false;
    }
  }
  if (whole) RemoveTemporaries(folder, journal);
  if (whole) RemoveJournal(journal);
  return whole;
}

}  // namespace

std::string radKymKeptFile::DifferenceFrom(const radKymKeptFile& now) const {
  if ((mode & S_IFMT) != (now.mode & S_IFMT)) return "is no longer the same kind of file";
  if (content != now.content) return "does not hold the bytes it held";
  if (mode != now.mode) return "does not have the mode it had";
  return std::string();
}

namespace radKymFileJournal {

bool IsOwnName(const std::string& name) {
  for (const char* prefix : kOwnPrefixes)
    if (StartsWith(name, prefix)) return true;
  return false;
}

radKymFolderEntry Describe(const std::string& folder, const std::string& name, radKymKeptFile& file,
                           std::string& why) {
  file = radKymKeptFile();
  file.name = name;
  const std::string path = folder + "/" + name;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return radKymFolderEntry::absent;
    why = "the file " + Quoted(path) + " cannot be examined (" + ErrorText(errno) + ")";
    return radKymFolderEntry::unreadable;
  }
  file.mode = info.st_mode;
  file.device = info.st_dev;
  file.inode = info.st_ino;
  if (S_ISDIR(info.st_mode)) return radKymFolderEntry::ignored;
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) {
      why = "the link " + Quoted(path) + " cannot be read (" + ErrorText(errno) + ")";
      return radKymFolderEntry::unreadable;
    }
    file.content.assign(target, static_cast<size_t>(length));
    return radKymFolderEntry::kept;
  }
  if (!S_ISREG(info.st_mode)) {
    why = "the file " + Quoted(path) + " is no regular file";
    return radKymFolderEntry::unreadable;
  }
  if (info.st_size > kLargestKeptFile) {
    why = "the file " + Quoted(path) + " is too large to be kept";
    return radKymFolderEntry::unreadable;
  }
  return Digest(path, file.content, why) ? radKymFolderEntry::kept : radKymFolderEntry::unreadable;
}

bool FolderNames(const std::string& folder, std::vector<std::string>& names, std::string& why) {
  if (!AllNames(folder, names, why)) return false;
  names.erase(std::remove_if(names.begin(), names.end(), IsOwnName), names.end());
  return true;
}

bool SettleDeadJournals(const std::string& folder, std::vector<std::string>& report) {
  std::vector<std::string> names;
  std::string why;
  if (!AllNames(folder, names, why)) {
    report.push_back(why);
    return false;
  }
  // The newest first, so that what an older journal of the same update
  // kept (the files before the whole update) is what stays.
  std::vector<std::pair<unsigned long, std::string>> journals;
  for (const std::string& name : names) {
    if (!StartsWith(name, kJournalPrefix)) continue;
    const size_t dash = name.rfind('-');
    journals.emplace_back(std::strtoul(name.c_str() + dash + 1, nullptr, 10), name);
  }
  std::sort(journals.rbegin(), journals.rend());
  bool whole = true;
  for (const auto& entry : journals) {
    const std::string& name = entry.second;
    const std::string journal = folder + "/" + name;
    // Its process died between making it and locking it: it holds nothing.
    struct stat info {};
    if (::lstat((journal + "/" + kLockName).c_str(), &info) != 0 && errno == ENOENT) {
      RemoveJournal(journal);
      continue;
    }
    const int lock = LockJournal(journal, false);
    // Its owner lives, or it is no journal of ours.
    if (lock < 0) continue;
    const bool settled = SettleJournal(folder, journal, report);
    if (settled) report.push_back("the files that a killed update left in " + Quoted(journal) + " were put back");
    whole = whole && settled;
    ::close(lock);
  }
  return whole;
}

}  // namespace radKymFileJournal

radKymFolderJournal::~radKymFolderJournal() { Close(true); }

radKymJournalOpening radKymFolderJournal::Open(const std::string& folderPath, const std::vector<std::string>& databases,
                                              std::vector<radKymKeptFile>& files, std::string& why) {
  files.clear();
  const radKymJournalOpening begun = Begin(folderPath, files, why);
  if (begun != radKymJournalOpening::opened) return begun;
  std::vector<std::string> names;
  if (!radKymFileJournal::FolderNames(folder, names, why) || !Link(names, files, why) || !Complete(databases, nullptr, why)) {
    Close(true);
    files.clear();
    return radKymJournalOpening::failed;
  }
  return radKymJournalOpening::opened;
}

radKymJournalOpening radKymFolderJournal::OpenFor(const std::string& folderPath,
                                                 const std::vector<std::string>& databases, const std::string& name,
                                                 std::vector<radKymKeptFile>& files, std::string& why) {
  files.clear();
  const radKymJournalOpening begun = Begin(folderPath, files, why);
  if (begun != radKymJournalOpening::opened) return begun;
  const std::vector<std::string> names{name};
  if (!Link(names, files, why) || !Complete(databases, &names, why)) {
    Close(true);
    files.clear();
    return radKymJournalOpening::failed;
  }
  return radKymJournalOpening::opened;
}

radKymJournalOpening radKymFolderJournal::Begin(const std::string& folderPath, std::vector<radKymKeptFile>& files,
                                               std::string& why) {
  Close(true);
  folder = folderPath;
  for (int attempt = 0; attempt < 16 && path.empty(); ++attempt) {
    const std::string candidate =
        folder + "/" + kJournalPrefix + std::to_string(::getpid()) + "-" + std::to_string(++journalCounter);
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path = candidate;
    } else if (errno == EACCES || errno == EPERM || errno == EROFS) {
      // No update can change a folder that cannot be written; what it
      // holds is only compared.
      return DescribeOnly(files, why) ? radKymJournalOpening::readOnly : radKymJournalOpening::failed;
    } else if (errno != EEXIST) {
      why = "the journal " + Quoted(candidate) + " cannot be made (" + ErrorText(errno) + ")";
      return radKymJournalOpening::failed;
    }
  }
  if (path.empty()) {
    why = "no free name for a journal in " + Quoted(folder);
    return radKymJournalOpening::failed;
  }
  lockFd = LockJournal(path, true);
  if (lockFd < 0 || ::mkdir((path + "/" + kFilesName).c_str(), 0700) != 0) {
    why = "the journal " + Quoted(path) + " cannot be made (" + ErrorText(errno) + ")";
    Close(true);
    return radKymJournalOpening::failed;
  }
  return radKymJournalOpening::opened;
}

bool radKymFolderJournal::Link(const std::vector<std::string>& names, std::vector<radKymKeptFile>& files,
                               std::string& why) {
  const std::string links = path + "/" + kFilesName;
  for (const std::string& name : names) {
    radKymKeptFile file;
    const radKymFolderEntry entry = radKymFileJournal::Describe(folder, name, file, why);
    if (entry == radKymFolderEntry::absent || entry == radKymFolderEntry::ignored) continue;
    if (entry == radKymFolderEntry::unreadable) return false;
    if (::link((folder + "/" + name).c_str(), (links + "/" + name).c_str()) != 0) {
      why = "the file " + Quoted(folder + "/" + name) + " cannot be kept (" + ErrorText(errno) + ")";
      return false;
    }
    files.push_back(std::move(file));
  }
  return true;
}

bool radKymFolderJournal::Complete(const std::vector<std::string>& databases, const std::vector<std::string>* names,
                                   std::string& why) {
  // A journal of some names lists them: only they are the update's to
  // remove when it is settled.
  if (names != nullptr && !WriteWhole(kNamesName, *names)) {
    why = "the journal " + Quoted(path) + " cannot be completed (" + ErrorText(errno) + ")";
    return false;
  }
  // From here on the journal holds the files as they were: a start after a
  // kill puts them back.
  if (!WriteWhole(kCompleteName, databases)) {
    why = "the journal " + Quoted(path) + " cannot be completed (" + ErrorText(errno) + ")";
    return false;
  }
  return true;
}

bool radKymFolderJournal::WriteWhole(const char* name, const std::vector<std::string>& lines) {
  // Written under a name of its own and moved in whole, so that a kill
  // while it is written leaves no part of it.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const std::string spare = path + "/" + kSpareName;
  const int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(spare.c_str(), (path + "/" + name).c_str()) == 0;
  if (!ok) ::unlink(spare.c_str());
  return ok;
}

bool radKymFolderJournal::DescribeOnly(std::vector<radKymKeptFile>& files, std::string& why) {
  std::vector<std::string> names;
  if (!radKymFileJournal::FolderNames(folder, names, why)) return false;
  for (const std::string& name : names) {
    radKymKeptFile file;
    const radKymFolderEntry entry = radKymFileJournal::Describe(folder, name, file, why);
    if (entry == radKymFolderEntry::unreadable) return false;
    if (entry == radKymFolderEntry::kept) files.push_back(std::move(file));
  }
  return true;
}

bool radKymFolderJournal::Restore(const radKymKeptFile& file, std::string& why) {
  const std::string kept = path + "/" + kFilesName + "/" + file.name;
  const std::string spare = path + "/" + kSpareName;
  const std::string to = folder + "/" + file.name;
  if (path.empty()) {
    why = "the file " + Quoted(to) + " cannot be put back (its folder could not be written, so it was not kept)";
    return false;
  }
  ::unlink(spare.c_str());
  // A second link moves into place, so that the journal keeps its own until
  // the update ends and a kill after this can still be settled from it.
  if (::link(kept.c_str(), spare.c_str()) != 0 || ::rename(spare.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(spare.c_str());
    why = "the file " + Quoted(to) + " cannot be put back (" + ErrorText(error) + ")";
    return false;
  }
  // The same file was there already: rename left the second link.
  ::unlink(spare.c_str());
  return true;
}

void radKymFolderJournal::Close(bool drop) {
  if (!path.empty() && drop) RemoveJournal(path);
  if (lockFd >= 0) ::close(lockFd);
  lockFd = -1;
  path.clear();
}
