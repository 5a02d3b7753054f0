// The certificate folder's journal: each change of a certificate file, the
// kept old file and the new one, recorded before it is made, in a journal
// that lies in the certificate folder itself, so that wherever the folder
// goes its journal goes with it.
#include "serializer/radKymFileJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "common/radHexText.h"
#include "common/radLogText.h"
#include "host/jixlib.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymEarlierJournals.h"
#include "serializer/radKymFolderFiles.h"
#include "serializer/radKymFolderJudge.h"
#include "serializer/radKymJournalRecord.h"
#include "serializer/radKymJournalSettle.h"
#include "serializer/radKymJournalSteps.h"

using namespace radKymFolderFiles;
using namespace radKymJournalRecord;
using radKymFolderJudge::WithPath;
using radKymJournalSettle::CurrentWitness;
using radKymJournalSettle::HoldsOnlyCopy;
using radKymJournalSettle::KeptAndMissing;
using radKymJournalSettle::PutBack;
using radKymJournalSteps::HoldAt;
using radKymJournalSteps::LockWaitMs;
using radKymJournalSteps::Step;
using radProviderUtility::ErrorText;
using radProviderUtility::Quoted;

namespace {

// A certificate file is far smaller; the digest reads one file at a time.
constexpr off_t kLargestKeptFile = 64 << 20;

}  // namespace

bool radKymStoredState::NamesFile() const { return stored && witness != kNoFile; }

std::string radKymKeptFile::DifferenceFrom(const radKymKeptFile& now) const {
  if ((mode & S_IFMT) != (now.mode & S_IFMT)) return "is no longer the same kind of file";
  if (content != now.content) return "does not hold the bytes it held";
  if (mode != now.mode) return "does not have the mode it had";
  return std::string();
}

namespace radKymFileJournal {

const char kWitnessProperty[] = "CertificateFileWitness";

std::string WitnessOf(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return kNoFile;
  Sha256 sha;
  sha.Add(bytes.data(), bytes.size());
  std::string digest;
  sha.Finish(digest);
  return kWitnessPrefix + radHexText::Encode(digest);
}

std::string EmptyFileWitness() {
  // Asked of every item that the folder's judge walks.
  static const std::string witness = [] {
    Sha256 sha;
    std::string digest;
    sha.Finish(digest);
    return kWitnessPrefix + radHexText::Encode(digest);
  }();
  return witness;
}

bool LookUp(const std::vector<std::string>& databases, const std::string& key, radKymStoredState& state) {
  state = radKymStoredState();
  for (const std::string& database : databases) {
    uint16_t exists = 0;
    if (jixlib_kymExists(database.c_str(), key.c_str(), nullptr, nullptr, &exists) != JIXLIB_KYM_OK) return false;
    if (exists == 0) continue;
    char witness[128];
    uint16_t length = sizeof witness;
    const uint16_t status = jixlib_kymGetPropertyRaw(database.c_str(), key.c_str(), kWitnessProperty, witness, &length);
    if (status != JIXLIB_KYM_OK && status != JIXLIB_KYM_NOT_FOUND) return false;
    state.stored = true;
    if (status == JIXLIB_KYM_OK) state.witness.assign(witness, std::min<size_t>(length, sizeof witness));
    return true;
  }
  return true;
}

radKymWitnessed Compare(const radKymStoredState& stored, bool present, const std::vector<uint8_t>& bytes) {
  if (!stored.stored || stored.witness.empty()) return radKymWitnessed::agrees;
  if (stored.witness == kNoFile || stored.witness == EmptyFileWitness())
    return bytes.empty() ? radKymWitnessed::agrees : radKymWitnessed::otherBytes;
  if (!present) return radKymWitnessed::fileMissing;
  return WitnessOf(bytes) == stored.witness ? radKymWitnessed::agrees : radKymWitnessed::otherBytes;
}

const char kNoRegularFile[] = "?";

std::string JournalFolder(const std::string& privateDir) { return RootOf(privateDir) + "/" + kJournalsName; }

// The version before kept its journals under ".journals", and they may be
// there still: no write takes that name, though an earlier item may bear it.
bool IsReservedName(const std::string& name) { return IsDeclarationName(name) || name == kEarlierJournalsName; }

std::string ReservedNameText(const std::string& name) {
  if (IsDeclarationName(name)) return DeclarationNameText();
  return "id " + Quoted(kEarlierJournalsName) +
         " is the name of the certificate folder's journals, which no request makes, replaces or removes";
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
    why = "the file " + Quoted(path) + " is too large to be compared";
    return radKymFolderEntry::unreadable;
  }
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0 || !DigestOf(fd.Get(), file.content)) {
    why = "the file " + Quoted(path) + " cannot be read (" + ErrorText(errno) + ")";
    return radKymFolderEntry::unreadable;
  }
  return radKymFolderEntry::kept;
}

bool FolderNames(const std::string& folder, std::vector<std::string>& names, std::string& why) {
  names.clear();
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0 && errno == ENOENT) return true;
  if (fd.Get() < 0 || !NamesIn(fd.Get(), names)) {
    why = "the folder " + Quoted(folder) + " cannot be read (" + ErrorText(errno) + ")";
    return false;
  }
  return true;
}

bool SettleAbandoned(const std::string& privateDir, std::vector<std::string>& report, bool wait) {
  radKymFolderJournal* journal = radKymFolderJournal::Of(privateDir);
  if (journal == nullptr) {
    report.push_back(radKymFolderJournal::kGoneText);
    return false;
  }
  return journal->SettleOthers(report, wait);
}

}  // namespace radKymFileJournal

namespace {

// The journals of this process. A provider held by a static object may stop
// after they are gone; the flag and the mutex are plain data that outlive
// them.
bool journalsGone = false;
std::mutex journalsMutex;

struct Journals {
  ~Journals() { journalsGone = true; }
  std::map<std::string, std::unique_ptr<radKymFolderJournal>> byFolder;
};

// Under journalsMutex.
Journals& Known() {
  static Journals journals;
  return journals;
}

}  // namespace

radKymFolderJournal* radKymFolderJournal::Of(const std::string& privateDir) {
  const std::lock_guard<std::mutex> lock(journalsMutex);
  if (journalsGone) return nullptr;
  std::unique_ptr<radKymFolderJournal>& journal = Known().byFolder[privateDir];
  if (!journal) {
    journal.reset(new radKymFolderJournal);
    journal->privateDir = privateDir;
  }
  return journal.get();
}

void radKymFolderJournal::SettleIdle(std::vector<std::string>& report) {
  std::vector<radKymFolderJournal*> idle;
  {
    const std::lock_guard<std::mutex> lock(journalsMutex);
    if (journalsGone) return;
    for (const auto& known : Known().byFolder) idle.push_back(known.second.get());
  }
  for (radKymFolderJournal* journal : idle) {
    // A journal whose mutex is taken is busy with a certificate request of
    // another thread, which may wait up to its deadline for the folder's
    // lock: a request of another kind never waits behind it. That request
    // settles what came before it, and the next request what it leaves.
    const std::unique_lock<std::mutex> lock(journal->mutex, std::try_to_lock);
    if (!lock.owns_lock()) continue;
    if (journal->running != 0 || journal->journalFd < 0) continue;
    std::string why;
    // A request of another kind never waits for the certificate folder.
    if (journal->HoldFolder(false, false, why, false) != radKymFolderHold::held) continue;
    journal->SettleHeld(report);
    journal->ReleaseFolder();
  }
}

radKymFolderJournal::~radKymFolderJournal() {
  // Its lock goes with the process: the next start settles it.
  for (int fd : {rootFd, areaFd}) {
    if (fd >= 0) ::close(fd);
  }
  Close();
}

namespace {

bool SameFolder(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace

bool radKymFolderJournal::OpenFolders(std::string& why) {
  const std::string root = RootOf(privateDir);
  // A private folder that cannot be opened is named as such: nothing below
  // it was to be made.
  if (Fd(::open(privateDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).Get() < 0) {
    const int error = errno;
    // Missing or no folder, it is named as a read and a deletion name it.
    std::string gone;
    why = radKymFileJournal::OpenCertificateFolder(privateDir, nullptr, gone) == radKymCertificateFolder::gone
              ? FolderCauseHeld(gone)
              : radKymFolderLock::OpenFailure(privateDir, error);
    return false;
  }
  if (!FindFolder(Making::onFirstInstallation, why)) return false;
  Fd rootDir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat rootInfo {};
  if (rootDir.Get() < 0 || ::fstat(rootDir.Get(), &rootInfo) != 0) {
    const int error = errno;
    // Gone since it was judged: it is named as the judge names a folder
    // that is gone, with the way out.
    if (!FindFolder(Making::none, why)) return false;
    why = "the certificate folder " + Quoted(root) + " cannot be opened as a folder (" + ErrorText(error) + ")";
    return false;
  }
  // This process's journal holds changes of the folder it lies in: once
  // that, or the journals' folder in it, was moved or replaced, a change
  // made in another one would be settled by no one.
  struct stat was {}, areaInfo {};
  if (journalFd >= 0 && (::fstat(rootFd, &was) != 0 || !SameFolder(was, rootInfo))) {
    why = "the certificate folder " + Quoted(root) + " was moved or replaced while this process's journal held changes of it";
    return false;
  }
  if (journalFd >= 0 &&
      (::fstat(areaFd, &was) != 0 || ::fstatat(rootDir.Get(), kJournalsName, &areaInfo, AT_SYMLINK_NOFOLLOW) != 0 ||
       !SameFolder(was, areaInfo))) {
    const std::string area = radKymFileJournal::JournalFolder(privateDir);
    why = WithPath("the journals' folder " + JournalsWithin(area) +
                       " was moved or replaced while this process's journal was in it",
                   area);
    return false;
  }
  if (rootFd >= 0) ::close(rootFd);
  rootFd = rootDir.Release();
  return true;
}

bool radKymFolderJournal::FindFolder(Making making, std::string& why) {
  const std::string root = RootOf(privateDir);
  struct stat info {};
  // The folder whose changes this journal holds is the one that the items
  // name, also once its changes have emptied it.
  struct stat was {};
  if (journalFd >= 0 && rootFd >= 0 && ::fstat(rootFd, &was) == 0 && ::lstat(root.c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode) && SameFolder(was, info))
    return true;
  // Only a writer that holds the folder alone names the item that proved
  // it for the next judge: a read makes nothing.
  const radKymFolderJudge::FolderVerdict verdict = radKymFolderJudge::Judge(
      privateDir, radKymFolderJudge::Proof::itemFileOrNoItem, radKymFolderJudge::Keep::nothing,
      folderLock.Held() && !folderLock.Shared() ? radKymFolderJudge::Hint::keep : radKymFolderJudge::Hint::look);
  const std::string& gone = verdict.why;
  switch (verdict.folder) {
    case radKymCertificateFolder::open:
      return true;
    case radKymCertificateFolder::unusable:
      why = gone;
      return false;
    case radKymCertificateFolder::gone:
      break;
  }
  const bool rootMissing = ::lstat(root.c_str(), &info) != 0 && errno == ENOENT;
  // ROOT/ is made only where no item names a file in it (a first
  // installation): made again in place of one moved aside or not mounted,
  // it would let every item that names a file there lose it.
  std::string item;
  if (making == Making::onFirstInstallation && rootMissing && ::lstat(privateDir.c_str(), &info) == 0 &&
      S_ISDIR(info.st_mode) && !radKymCollectionRegistry::AnyItemNamesFile(item)) {
    if (::mkdir(root.c_str(), 0700) == 0 || errno == EEXIST) return true;
    why = "the certificate folder " + Quoted(root) + " cannot be made (" + ErrorText(errno) + ")";
    return false;
  }
  why = FolderCauseHeld(
      gone, rootMissing && !item.empty() ? " (ROOT is not made again while " + item + " names a file in it)" : "");
  return false;
}

bool radKymFolderJournal::Begin(std::string& why) {
  const std::string area = radKymFileJournal::JournalFolder(privateDir);
  const std::string cannotMake = "a journal cannot be made in the journals' folder " + JournalsWithin(area) + " (";
  // Made under the folder's lock, as a settle that empties it removes it.
  if (::mkdirat(rootFd, kJournalsName, 0700) != 0 && errno != EEXIST) {
    why = WithPath("the journals' folder " + JournalsWithin(area) + " cannot be made (" + ErrorText(errno) + ")", area);
    return false;
  }
  Fd areaDir;
  if (!radKymJournalSettle::OpenJournals(rootFd, kJournalsName, area, radKymJournalSettle::NoFolder::misplaced,
                                         areaDir, why))
    return false;
  if (areaDir.Get() < 0) {
    why = WithPath("the journals' folder " + JournalsWithin(area) + " was removed as it was made", area);
    return false;
  }
  if (areaFd >= 0) ::close(areaFd);
  areaFd = areaDir.Release();
  for (uint32_t attempt = 0; journalName.empty(); ++attempt) {
    static uint32_t counter = 0;
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(++counter);
    if (::mkdirat(areaFd, name.c_str(), 0700) == 0) {
      journalName = name;
      HoldAt(Step::journalMade);
    } else if (errno != EEXIST || attempt > 64) {
      why = WithPath(cannotMake + ErrorText(errno) + ")", area);
      return false;
    }
  }
  journalFd = ::openat(areaFd, journalName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (journalFd >= 0)
    lockFd = ::openat(journalFd, kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    lockFd = -1;
  }
  if (lockFd >= 0)
    recordFd =
        ::openat(journalFd, kRecordName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The header in one write: a record without it holds no change. It names
  // no folder: the journal lies in the one its changes are made in.
  const std::string header = Line(kHeader);
  if (recordFd < 0 || !WriteAll(recordFd, header.data(), header.size())) {
    why = WithPath(cannotMake + ErrorText(errno) + ")", area);
    if (journalFd >= 0) radKymJournalSettle::RemoveJournalFolder(areaFd, journalName, journalFd);
    Close();
    return false;
  }
  next = 1;
  return true;
}

bool radKymFolderJournal::Append(const std::string& text, std::string& why) {
  // One write of the whole line: a kill cuts at most the last line, which
  // then stands for a change that was never made.
  if (AppendLines(Line(text))) return true;
  const std::string area = radKymFileJournal::JournalFolder(privateDir);
  why = WithPath("the journal " + JournalsWithin(area) + "/" + journalName + " cannot be written (" +
                     ErrorText(errno) + ")",
                 area + "/" + journalName);
  return false;
}

bool radKymFolderJournal::AppendLines(const std::string& lines) {
  struct stat info {};
  if (::fstat(recordFd, &info) != 0) return false;
  if (WriteAll(recordFd, lines.data(), lines.size())) return true;
  // A write that a full disk cut part-way would make every line after it
  // unreadable: the record goes back to its last whole line.
  const int error = errno;
  while (::ftruncate(recordFd, info.st_size) != 0 && errno == EINTR) {
  }
  errno = error;
  return false;
}

void radKymFolderJournal::Close() {
  for (int* fd : {&recordFd, &lockFd, &journalFd, &areaFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  journalName.clear();
  entries.clear();
}

bool radKymFolderJournal::CanChange(std::string& why) {
  const std::lock_guard<std::mutex> lock(mutex);
  if (HoldFolder(true, false, why) != radKymFolderHold::held || !folderLock.Intact(why) ||
      !FindFolder(Making::none, why))
    return false;
  std::vector<std::string> report;
  if (!othersSeen) SettleOthersHeld(report);
  if (!journalsCause.empty()) {
    why = journalsCause;
    return false;
  }
  return journalFd >= 0 || Begin(why);
}

radKymFolderHold radKymFolderJournal::HoldFolder(bool make, bool shared, std::string& why, bool wait) {
  if (make && !OpenFolders(why)) return radKymFolderHold::failed;
  // One deadline for every wait of a request, however many it makes.
  const int64_t until = running > 0 ? deadline : radKymFolderLock::NowMs() + (wait ? LockWaitMs() : 0);
  const bool wasHeld = folderLock.Held();
  const radKymLockOutcome outcome = folderLock.Take(privateDir, shared, until, why);
  if (outcome == radKymLockOutcome::held) return radKymFolderHold::held;
  ReleaseFolder();
  switch (outcome) {
    case radKymLockOutcome::busy:
      why = kHeldText;
      return radKymFolderHold::busy;
    case radKymLockOutcome::missing:
      // A folder that went while this process held its lock is no absence.
      return make || wasHeld ? radKymFolderHold::failed : radKymFolderHold::absent;
    case radKymLockOutcome::replaced:
      return radKymFolderHold::replaced;
    case radKymLockOutcome::held:
    case radKymLockOutcome::failed:
      break;
  }
  return radKymFolderHold::failed;
}

void radKymFolderJournal::ReleaseFolder() {
  // Its files are vouched for only under the lock.
  if (readFd >= 0) ::close(readFd);
  readFd = -1;
  folderLock.Release();
  othersSeen = false;
  awaiting.clear();
  unsettled.clear();
}

bool radKymFolderJournal::SettleOthersHeld(std::vector<std::string>& report, bool readOnly) {
  const std::string root = RootOf(privateDir);
  awaiting.clear();
  unsettled.clear();
  if (!readOnly) waitingJournal.clear();
  // The journals of the certificate folder settle into it, whatever it is
  // and wherever it was: a folder made in its place holds none. This runs
  // before any judge of the folder, which a change that emptied it would
  // fail.
  Fd rootDir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> unused;
  radKymJournalSettle::Visited visited;
  visited.report = readOnly ? &unused : &report;
  visited.awaiting = &awaiting;
  visited.unsettled = &unsettled;
  const auto visit = readOnly ? radKymJournalSettle::Visit::note : radKymJournalSettle::Visit::settle;
  // The journals that the version before kept in ROOT/ have this version's
  // shape, and settle with its own.
  const std::string area = radKymFileJournal::JournalFolder(privateDir);
  std::string why;
  Fd areaDir;
  Fd earlierDir;
  std::vector<radKymJournalSettle::Area> areas;
  bool readable = rootDir.Get() < 0 ||
                  (radKymJournalSettle::OpenJournals(rootDir.Get(), kJournalsName, area,
                                                     radKymJournalSettle::NoFolder::misplaced, areaDir, why) &&
                   radKymEarlierJournals::AddInRoot(rootDir.Get(), privateDir, earlierDir, areas, why));
  if (areaDir.Get() >= 0) areas.insert(areas.begin(), {areaDir.Get(), area});
  if (readable && !areas.empty()) {
    readable = radKymJournalSettle::VisitJournals(areas, rootDir.Get(), root, journalFd, kHeader, visit, nullptr,
                                                  visited, why);
    // Emptied, they go, so that the folder holds nothing of a journal's
    // between changes; no version makes journals in the earlier one.
    if (readable && !readOnly && areaDir.Get() >= 0 && journalFd < 0)
      ::unlinkat(rootDir.Get(), kJournalsName, AT_REMOVEDIR);
    if (readable && !readOnly && earlierDir.Get() >= 0) ::unlinkat(rootDir.Get(), kEarlierJournalsName, AT_REMOVEDIR);
  }
  if (readable)
    readable = radKymEarlierJournals::Visit(privateDir, rootDir.Get(), visit, visited, waitingJournal, why);
  journalsCause = readable ? std::string() : why;
  if (!readable) {
    report.push_back(why);
    return false;
  }
  othersSeen = !readOnly;
  return visited.whole;
}

radKymFolderHold radKymFolderJournal::Prepare(std::vector<std::string>& report, std::string& why) {
  const std::lock_guard<std::mutex> lock(mutex);
  const radKymFolderHold hold = HoldFolder(false, false, why);
  if (hold == radKymFolderHold::held && !othersSeen) SettleOthersHeld(report);
  return hold;
}

void radKymFolderJournal::DoubtFolder(radKymFileDoubt doubt, const std::string& why,
                                      std::vector<std::string>& report) {
  folderDoubt = doubt;
  folderCause = why;
  report.push_back(why + ": the certificate files are not shown");
}

void radKymFolderJournal::PrepareRead(std::vector<std::string>& report) {
  const std::lock_guard<std::mutex> lock(mutex);
  // A write of this process already holds the folder: it saw the others.
  if (folderLock.Held() && !folderLock.Shared()) return;
  std::string why;
  switch (HoldFolder(false, true, why)) {
    case radKymFolderHold::held:
      break;
    case radKymFolderHold::absent:
      // No private folder: nothing under it can be vouched for, and
      // nothing that appears there during the read may be shown.
      DoubtFolder(radKymFileDoubt::folderGone,
                  "the private folder " + Quoted(privateDir) + " that holds its certificate file is missing", report);
      return;
    case radKymFolderHold::busy:
      DoubtFolder(radKymFileDoubt::folderHeld, why, report);
      return;
    case radKymFolderHold::replaced:
      DoubtFolder(radKymFileDoubt::folderReplaced, why, report);
      return;
    case radKymFolderHold::failed: {
      // A private folder that is no folder is gone as a missing one is.
      std::string gone;
      if (radKymFileJournal::OpenCertificateFolder(privateDir, nullptr, gone) == radKymCertificateFolder::gone)
        DoubtFolder(radKymFileDoubt::folderGone, gone, report);
      else
        DoubtFolder(radKymFileDoubt::folderUnusable, why, report);
      return;
    }
  }
  // Only what is there is looked at: a journals' folder is made by the
  // first change, and one that a read made would look like a folder no
  // request needs.
  std::vector<std::string> noted;
  if (!SettleOthersHeld(noted, true)) {
    DoubtFolder(radKymFileDoubt::journalsUnreadable, noted.empty() ? std::string() : noted.front(), report);
    return;
  }
  // Not even an ended request's journal is settled here. The database that
  // a read sees may be its host's read snapshot, begun before a change
  // that was committed after it; a settle by that view would remove a
  // committed add's file, or put back the file that a committed deletion
  // removed. The names that such a journal holds undecided are left out
  // until a start or a write, which sees the database as it stands,
  // settles it.
  HoldAt(Step::readNoted);
  if (!OpenReadFolder(report)) return;
  HoldAt(Step::readHeld);
}

bool radKymFolderJournal::OpenReadFolder(std::vector<std::string>& report) {
  if (readFd >= 0) return true;
  std::string why;
  switch (radKymFileJournal::OpenCertificateFolder(privateDir, &readFd, why)) {
    case radKymCertificateFolder::open:
      return true;
    case radKymCertificateFolder::gone:
      DoubtFolder(radKymFileDoubt::folderGone, why + WaitingText(), report);
      return false;
    case radKymCertificateFolder::unusable:
      DoubtFolder(radKymFileDoubt::folderUnusable, why, report);
      return false;
  }
  return false;
}

std::string radKymFolderJournal::WaitingText() const {
  return radKymFileJournal::WaitingText(privateDir, waitingJournal);
}

std::string radKymFolderJournal::FolderCauseHeld(const std::string& gone, const std::string& more) const {
  return radKymFileJournal::WriteCause(privateDir, gone, more, waitingJournal);
}

std::string radKymFolderJournal::FolderCause(const std::string& gone) {
  const std::lock_guard<std::mutex> lock(mutex);
  return FolderCauseHeld(gone);
}

int radKymFolderJournal::ReadFolder() {
  const std::lock_guard<std::mutex> lock(mutex);
  if (folderDoubt != radKymFileDoubt::none) return -1;
  if (readFd >= 0) return readFd;
  // A write of this process holds the folder alone, and its read was not
  // prepared apart: the folder is opened now, under that lock.
  std::vector<std::string> unused;
  if (!folderLock.Held())
    DoubtFolder(radKymFileDoubt::folderUnusable, "the private folder " + Quoted(privateDir) + " is not locked", unused);
  else
    OpenReadFolder(unused);
  return folderDoubt == radKymFileDoubt::none ? readFd : -1;
}

bool radKymFolderJournal::SettleOthers(std::vector<std::string>& report, bool wait) {
  const std::lock_guard<std::mutex> lock(mutex);
  std::string why;
  const radKymFolderHold hold = HoldFolder(false, false, why, wait);
  if (hold == radKymFolderHold::absent) return true;
  if (hold != radKymFolderHold::held) {
    report.push_back(why + ": no journal was settled");
    return false;
  }
  const bool whole = othersSeen || SettleOthersHeld(report);
  if (running == 0) ReleaseFolder();
  return whole;
}

bool radKymFolderJournal::Awaits(const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex);
  return awaiting.count(name) != 0;
}

radKymFileDoubt radKymFolderJournal::Doubt(const std::string& name, std::string* detail) {
  const std::lock_guard<std::mutex> lock(mutex);
  std::string moved;
  if (folderDoubt == radKymFileDoubt::none && folderLock.Held() && !folderLock.Intact(moved)) {
    // Whatever was read since under the path is not ordered by the lock.
    folderDoubt = radKymFileDoubt::folderReplaced;
    folderCause = moved;
  }
  if (detail != nullptr) *detail = folderCause;
  if (folderDoubt != radKymFileDoubt::none) return folderDoubt;
  if (ownUnsettled.count(name) != 0) return radKymFileDoubt::ownUnsettled;
  if (awaiting.count(name) != 0) return radKymFileDoubt::awaited;
  if (unsettled.count(name) != 0) return radKymFileDoubt::endedUnsettled;
  return radKymFileDoubt::none;
}

std::string radKymFolderJournal::DoubtText(radKymFileDoubt doubt, const std::string& detail) {
  switch (doubt) {
    case radKymFileDoubt::folderHeld:
      return "its certificate file cannot be vouched for: " + std::string(kHeldText);
    case radKymFileDoubt::folderUnusable:
    case radKymFileDoubt::folderReplaced:
    case radKymFileDoubt::journalsUnreadable:
      return "its certificate file cannot be vouched for: " + detail;
    case radKymFileDoubt::folderGone:
      return detail;
    case radKymFileDoubt::ownUnsettled:
      return "its certificate file awaits the settling of an earlier request of this process";
    case radKymFileDoubt::awaited:
      return "its certificate file awaits the outcome of another request";
    case radKymFileDoubt::endedUnsettled:
      return "its certificate file awaits the settling of an ended request, which the next start or certificate "
             "write does";
    case radKymFileDoubt::none:
      break;
  }
  return std::string();
}

std::string radKymFolderJournal::AwaitsText(const std::string& name) {
  return "the certificate " + Quoted(name) +
         " awaits the outcome of another request, which has not been settled yet: nothing was changed";
}

namespace {

bool IsEmptyFile(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_size == 0; }

}  // namespace

const radKymFolderJournal::Entry* radKymFolderJournal::Removal(const std::string& name, struct stat& removed) {
  if (journalFd < 0) return nullptr;
  const auto newest = std::find_if(entries.rbegin(), entries.rend(), [&](const Entry& e) { return e.change.name == name; });
  if (newest == entries.rend() || !newest->kept || !newest->fileAfter.empty() ||
      ::fstatat(journalFd, KeptName(newest->index).c_str(), &removed, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(removed.st_mode))
    return nullptr;
  return &*newest;
}

bool radKymFolderJournal::KeepsEmptyFile(const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex);
  if (!IsPlainFileName(name)) return false;
  struct stat info {};
  const std::string path = RootOf(privateDir) + "/" + name;
  if (::lstat(path.c_str(), &info) == 0) return IsEmptyFile(info);
  return errno == ENOENT && Removal(name, info) != nullptr && IsEmptyFile(info);
}

uint64_t radKymFolderJournal::Mark() {
  const std::lock_guard<std::mutex> lock(mutex);
  return journalFd >= 0 ? next : 1;
}

// What Change found under the name before it changes it.
struct radKymFolderJournal::FoundFile {
  std::string path;
  bool hasOld = false;
  struct stat old {};
  // The regular file that this journal's newest change of the name removed
  // (the deletion that a replace_all on the import road makes before it
  // writes the item again): the file that a write under its name replaces.
  const Entry* earlierRemoval = nullptr;
  struct stat removed {};
  // That removed file, when it was empty and the change keeps an empty file.
  const Entry* emptied = nullptr;
  // The regular file whose owner and mode the new file takes.
  const struct stat* Replaced() const {
    return hasOld && S_ISREG(old.st_mode) ? &old : earlierRemoval != nullptr ? &removed : nullptr;
  }
};

bool radKymFolderJournal::HoldForChange(const std::string& name, std::string& why) {
  if (HoldFolder(true, false, why) != radKymFolderHold::held) return false;
  // A lock whose folder was moved away since orders nothing any more, and
  // a folder that went before the lock was had is not made again.
  if (!folderLock.Intact(why) || !FindFolder(Making::none, why)) return false;
  if (!othersSeen) {
    std::vector<std::string> unused;
    SettleOthersHeld(unused);
  }
  // A journals' folder that cannot be read may hold a change of any name.
  if (!journalsCause.empty()) {
    why = journalsCause;
    return false;
  }
  if (awaiting.count(name) == 0) return true;
  why = AwaitsText(name);
  return false;
}

radKymFolderJournal::Found radKymFolderJournal::Examine(const radKymFileChange& change, bool emptyFile, bool removal,
                                                        FoundFile& found, std::string& why) {
  found.hasOld = ::fstatat(rootFd, change.name.c_str(), &found.old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!found.hasOld && errno != ENOENT) {
    why = "the file " + Quoted(found.path) + " cannot be examined (" + ErrorText(errno) + ")";
    return Found::refused;
  }
  // Nothing there and nothing to put there.
  if (!found.hasOld && removal) return Found::nothingToDo;
  if (found.hasOld && S_ISDIR(found.old.st_mode)) {
    why = "the file " + Quoted(found.path) + " is a folder";
    return Found::refused;
  }
  // The empty file stays as it is.
  if (emptyFile && found.hasOld && IsEmptyFile(found.old)) return Found::nothingToDo;
  if (!found.hasOld) found.earlierRemoval = Removal(change.name, found.removed);
  if (emptyFile && found.earlierRemoval != nullptr && IsEmptyFile(found.removed)) found.emptied = found.earlierRemoval;
  if (emptyFile && found.emptied == nullptr) {
    why = "the empty file " + Quoted(found.path) + " was changed meanwhile";
    return Found::refused;
  }
  return Found::change;
}

bool radKymFolderJournal::StageFiles(const Entry& entry, const std::vector<uint8_t>& bytes, const FoundFile& found,
                                     std::string& why) {
  const std::string kept = KeptName(entry.index);
  const std::string temp = TempName(entry.index);
  const auto fail = [&](const std::string& what) {
    why = what + " (" + ErrorText(errno) + ")";
    ::unlinkat(journalFd, temp.c_str(), 0);
    return false;
  };
  if (!bytes.empty()) {
    Fd fd(::openat(journalFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = fd.Get() >= 0 && WriteAll(fd.Get(), bytes.data(), bytes.size());
    // The file it replaces keeps its owner (where the process may give it)
    // and its mode: the rewrite is the same file to whoever reads it.
    const struct stat* replaced = found.Replaced();
    if (ok && replaced != nullptr) {
      if (::fchown(fd.Get(), replaced->st_uid, replaced->st_gid) != 0 && errno != EPERM) ok = false;
      if (ok) ok = ::fchmod(fd.Get(), replaced->st_mode & 07777) == 0;
    }
    if (fd.Get() >= 0 && ::close(fd.Release()) != 0) ok = false;
    if (!ok) return fail("the certificate file " + Quoted(found.path) + " cannot be written");
  } else if (found.emptied != nullptr &&
             ::linkat(journalFd, KeptName(found.emptied->index).c_str(), journalFd, temp.c_str(), 0) != 0) {
    // The same empty file the deletion removed, with its mode and owner.
    return fail("the empty file " + Quoted(found.path) + " cannot be put back");
  }
  if (entry.kept && ::linkat(rootFd, entry.change.name.c_str(), journalFd, kept.c_str(), 0) != 0)
    return fail("the file " + Quoted(found.path) + " cannot be kept");
  return true;
}

bool radKymFolderJournal::Make(const Entry& entry, bool removal, std::string& why) {
  const std::string path = RootOf(privateDir) + "/" + entry.change.name;
  const auto fail = [&](const std::string& what) {
    why = what + " (" + ErrorText(errno) + ")";
    ::unlinkat(journalFd, TempName(entry.index).c_str(), 0);
    ::unlinkat(journalFd, KeptName(entry.index).c_str(), 0);
    return false;
  };
  // Recorded before it is made: a kill from here on leaves a change that
  // the next start settles.
  if (!Append(EncodeEntry(entry), why)) return fail(why);
  entries.push_back(entry);
  HoldAt(Step::changeRecorded);
  const bool made = !removal ? ::renameat(journalFd, TempName(entry.index).c_str(), rootFd, entry.change.name.c_str()) == 0
                             : ::unlinkat(rootFd, entry.change.name.c_str(), 0) == 0;
  if (made) {
    HoldAt(Step::changeMade);
    return true;
  }
  const int error = errno;
  std::string unused;
  Append(EncodeVoid(entry.index, entry.index), unused);
  entries.pop_back();
  errno = error;
  return fail(removal ? "the certificate file " + Quoted(path) + " cannot be removed"
                      : "the certificate file " + Quoted(path) + " cannot be put in place");
}

bool radKymFolderJournal::Change(const radKymFileChange& change, const std::vector<uint8_t>& bytes,
                                 std::string& why) {
  const std::lock_guard<std::mutex> lock(mutex);
  FoundFile found;
  found.path = RootOf(privateDir) + "/" + change.name;
  if (!IsPlainFileName(change.name)) {
    why = "the id " + Quoted(change.name) + " names no file";
    return false;
  }
  // No bytes keep an empty file when the witness says so; otherwise they
  // stand for no file.
  const bool emptyFile =
      bytes.empty() && change.after.stored && change.after.witness == radKymFileJournal::EmptyFileWitness();
  const bool removal = bytes.empty() && !emptyFile;
  // No write takes a reserved name. An item stored under one by an earlier
  // version goes with its own file only: one holding the bytes that its
  // witness names, never the declaration (an empty file), the journals'
  // folder or anything that no witness vouches for.
  const bool reservedName = radKymFileJournal::IsReservedName(change.name);
  if (reservedName && !removal) {
    why = "the " + radKymFileJournal::ReservedNameText(change.name);
    return false;
  }
  const bool ownBytes = change.before.stored && change.before.witness.compare(0, std::strlen(kWitnessPrefix), kWitnessPrefix) == 0 &&
                        change.before.witness != radKymFileJournal::EmptyFileWitness();
  if (reservedName && !ownBytes) return true;
  // A file that is not there needs no journal to stay away; but only a
  // folder that is there can show that it is not. Without it (moved aside,
  // not mounted, a link) the file may be there still, and its item stays.
  // An item stored without a file names none, but an empty file reads as
  // no bytes, as no file does: that one goes with it.
  const bool withoutFile = change.before.stored && change.before.witness == radKymFileJournal::WitnessOf({});
  struct stat there {};
  const bool emptyThere = ::lstat(found.path.c_str(), &there) == 0 && IsEmptyFile(there);
  // An item that had no file leaves any other file there: not its own.
  if (removal && withoutFile && !emptyThere) return true;
  if (removal) {
    // An item written without a file makes ROOT/ on a first installation,
    // as one written with its file does; a deletion never makes it.
    if (!FindFolder(change.after.stored ? Making::onFirstInstallation : Making::none, why)) return false;
    const Fd root(::open(found.path.substr(0, found.path.size() - change.name.size() - 1).c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.Get() >= 0 && ::fstatat(root.Get(), change.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT)
      return true;
  }
  if (!HoldForChange(change.name, why)) return false;
  if (reservedName && CurrentWitness(rootFd, change.name) != change.before.witness) return true;
  switch (Examine(change, emptyFile, removal, found, why)) {
    case Found::nothingToDo:
      return true;
    case Found::refused:
      return false;
    case Found::change:
      break;
  }
  // A file that no item names is an operator's (notes, a key left there):
  // a write never replaces it.
  if (!removal && found.hasOld && (!change.before.stored || (withoutFile && !IsEmptyFile(found.old)))) {
    why = "the file " + Quoted(found.path) + " is named by no certificate item, so it is not replaced";
    return false;
  }
  if (journalFd < 0 && !Begin(why)) return false;
  Entry entry;
  entry.index = next++;
  entry.change = change;
  entry.kept = found.hasOld;
  if (!removal) entry.fileAfter = emptyFile ? change.after.witness : radKymFileJournal::WitnessOf(bytes);
  return StageFiles(entry, bytes, found, why) && Make(entry, removal, why);
}

bool radKymFolderJournal::UndoSince(uint64_t mark, std::string& why, const std::string* only) {
  const std::lock_guard<std::mutex> lock(mutex);
  if (journalFd < 0) return true;
  const auto first = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.index >= mark; });
  if (first == entries.end()) return true;
  // Per name, the oldest change since the mark holds the file as it was.
  std::map<std::string, std::pair<const Entry*, const Entry*>> changed;
  for (auto at = first; at != entries.end(); ++at) {
    if (only != nullptr && at->change.name != *only) continue;
    auto& range = changed[at->change.name];
    if (range.first == nullptr) range.first = &*at;
    range.second = &*at;
  }
  bool whole = true;
  std::vector<std::string> settled;
  for (const auto& named : changed) {
    const std::string path = RootOf(privateDir) + "/" + named.first;
    std::string failure;
    if (CurrentWitness(rootFd, named.first) != named.second.second->fileAfter &&
        !KeptAndMissing(rootFd, journalFd, named.first, *named.second.first)) {
      // Another writer's file is no longer the journal's to change; the
      // bytes it replaced stay recorded while they are the only copy.
      failure = "the file " + Quoted(path) + " was changed by another writer, so it was left as it is";
      if (!HoldsOnlyCopy(rootFd, journalFd, named.first, *named.second.first)) settled.push_back(named.first);
    } else {
      if (PutBack(rootFd, journalFd, named.first, *named.second.first)) settled.push_back(named.first);
      // Otherwise its changes stay recorded, with the old file, for the
      // settling once the request is over.
      else failure = "the file " + Quoted(path) + " cannot be put back (" + ErrorText(errno) + ")";
    }
    if (!failure.empty() && whole) why = failure;
    if (!failure.empty()) whole = false;
  }
  // The changes of the names put back are void: the database holds what
  // they replaced.
  std::string voids;
  std::vector<uint64_t> voided;
  for (auto at = first; at != entries.end(); ++at) {
    if (!std::binary_search(settled.begin(), settled.end(), at->change.name)) continue;
    voids += Line(EncodeVoid(at->index, at->index));
    voided.push_back(at->index);
  }
  if (voids.empty() || !AppendLines(voids)) return whole;
  for (const uint64_t index : voided) {
    ::unlinkat(journalFd, KeptName(index).c_str(), 0);
    ::unlinkat(journalFd, TempName(index).c_str(), 0);
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return std::binary_search(voided.begin(), voided.end(), e.index); }),
                entries.end());
  return whole;
}

bool radKymFolderJournal::Settle(std::vector<std::string>& report) {
  const std::lock_guard<std::mutex> lock(mutex);
  if (journalFd < 0) return true;
  std::string why;
  if (HoldFolder(false, false, why) != radKymFolderHold::held) {
    report.push_back(why + ": the journal stays for the next start");
    return false;
  }
  const bool whole = SettleHeld(report);
  if (running == 0) ReleaseFolder();
  return whole;
}

bool radKymFolderJournal::SettleHeld(std::vector<std::string>& report) {
  if (journalFd < 0) return true;
  // The journal is settled through the folder it lies in, also when that
  // was moved or replaced since: its changes were made there, and a file
  // under the path now is not the journal's to touch.
  const std::string path = radKymFileJournal::JournalFolder(privateDir) + "/" + journalName;
  std::set<std::string> held;
  std::vector<radKymJournalSettle::Area> areas = {{areaFd, radKymFileJournal::JournalFolder(privateDir)}};
  Fd earlierDir;
  std::string why;
  if (!radKymEarlierJournals::AddInRoot(rootFd, privateDir, earlierDir, areas, why)) {
    report.push_back("the journal " + Quoted(path) + " cannot be settled: " + why);
    return false;
  }
  if (!radKymJournalSettle::UndecidedElsewhere(areas, rootFd, journalFd, kHeader, held)) {
    report.push_back("the journal " + Quoted(path) + " cannot be settled: the journals' folder " +
                     Quoted(radKymFileJournal::JournalFolder(privateDir)) + " cannot be read (" + ErrorText(errno) + ")");
    return false;
  }
  if (!radKymJournalSettle::SettleEntries(rootFd, journalFd, RootOf(privateDir), path, entries, held, report))
    return false;
  radKymJournalSettle::RemoveJournalFolder(areaFd, journalName, journalFd);
  Close();
  // Emptied, the journals' folder goes, so that the certificate folder
  // holds nothing of the journal's between changes; another process's
  // journal keeps it.
  ::unlinkat(rootFd, kJournalsName, AT_REMOVEDIR);
  return true;
}

void radKymFolderJournal::BeginRequest(std::vector<std::string>& report) {
  const std::lock_guard<std::mutex> lock(mutex);
  if (running++ != 0) return;
  deadline = radKymFolderLock::NowMs() + LockWaitMs();
  folderDoubt = radKymFileDoubt::none;
  folderCause.clear();
  ownUnsettled.clear();
  if (journalFd < 0) return;
  std::string why;
  if (HoldFolder(false, false, why) != radKymFolderHold::held) {
    report.push_back(why + ": this process's journal stays until its next request");
  } else if (SettleHeld(report)) {
    // A read needs the lock only shared, and a write takes it again for
    // its changes.
    ReleaseFolder();
    return;
  }
  ReleaseFolder();
  // Its names are not shown until it is settled: their files may be ones
  // that the database does not name.
  for (const Entry& entry : entries) ownUnsettled.insert(entry.change.name);
}

void radKymFolderJournal::EndRequest() {
  const std::lock_guard<std::mutex> lock(mutex);
  if (running == 0 || --running != 0) return;
  ReleaseFolder();
  folderDoubt = radKymFileDoubt::none;
  folderCause.clear();
  ownUnsettled.clear();
  // Its host commits or drops what it changed only after this.
  HoldAt(Step::requestEnded);
}

radKymJournalRequest::radKymJournalRequest(const char* privateDir,
                                           const std::function<void(const std::string&)>& log)
    : log(log) {
  std::vector<std::string> report;
  if (privateDir == nullptr) {
    radKymFolderJournal::SettleIdle(report);
  } else {
    journal = radKymFolderJournal::Of(privateDir);
    if (journal != nullptr) journal->BeginRequest(report);
  }
  if (log)
    for (const std::string& line : report) log(line);
}

radKymJournalRequest::~radKymJournalRequest() {
  if (journal != nullptr) journal->EndRequest();
}

bool radKymJournalRequest::HoldForChanges(std::string& why) {
  if (journal == nullptr) return true;
  std::vector<std::string> report;
  std::string cause;
  const radKymFolderHold hold = journal->Prepare(report, cause);
  if (log)
    for (const std::string& line : report) log(line);
  // Any other failure is the first change's to report, with its cause.
  if (hold != radKymFolderHold::busy) return true;
  why = cause + ": nothing was changed";
  if (log) log(why);
  return false;
}
