// The settle of a certificate journal.
#include "serializer/radKymJournalSettle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "common/radHexText.h"
#include "common/radLogText.h"
#include "serializer/radKymFolderJudge.h"
#include "serializer/radKymJournalRecord.h"
#include "serializer/radKymJournalSteps.h"

using namespace radKymFolderFiles;
using namespace radKymJournalRecord;
using radKymFolderJudge::WithPath;
using radKymJournalSteps::HoldAt;
using radKymJournalSteps::Step;
using radProviderUtility::ErrorText;
using radProviderUtility::Quoted;

namespace radKymJournalSettle {

namespace {

using Chain = std::vector<const radKymJournalEntry*>;
using Chains = std::map<std::string, Chain>;

Chains ChainsOf(const std::vector<radKymJournalEntry>& entries) {
  Chains chains;
  for (const auto& entry : entries) chains[entry.change.name].push_back(&entry);
  return chains;
}

// Whether the file under `name` is as the journal left it: as its last
// change made it or, when that change is the journal's last and a kill came
// between recording it and making it, as it was before it (what the change
// before it made, or the file the change kept). Any other file is another
// writer's.
bool IsJournalsFile(int rootFd, int journalFd, const std::string& name, const Chain& chain, uint64_t lastIndex) {
  const std::string now = CurrentWitness(rootFd, name);
  const radKymJournalEntry& last = *chain.back();
  if (now == last.fileAfter) return true;
  if (last.index != lastIndex) return false;
  // Killed before a write took its name, the new file is still the
  // journal's; without it the folder is not the one the change was made in.
  struct stat info {};
  if (!last.fileAfter.empty() &&
      ::fstatat(journalFd, TempName(last.index).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (chain.size() > 1) return now == chain[chain.size() - 2]->fileAfter;
  return now == (last.kept ? CurrentWitness(journalFd, KeptName(last.index)) : std::string());
}

// A file the journal puts back takes the mode that the file it replaces was
// given since (the journal's own changes keep modes, so any other mode is
// its operator's).
void KeepLaterMode(int rootFd, int journalFd, const std::string& name, const std::string& kept) {
  struct stat now {}, back {};
  if (::fstatat(rootFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
      ::fstatat(journalFd, kept.c_str(), &back, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(back.st_mode) ||
      (now.st_mode & 07777) == (back.st_mode & 07777))
    return;
  ::fchmodat(journalFd, kept.c_str(), now.st_mode & 07777, 0);
}

// The change whose old file goes with the database's state `now`: the
// newest change that `now` was the state before (a state both before and
// after, the same bytes written again, keeps the old file: the same file as
// before). Null when the state is the one after the last change (the new
// file stays) or another writer's (the file there stays).
const radKymJournalEntry* RestoreFor(const Chain& chain, const radKymStoredState& now) {
  for (auto at = chain.rbegin(); at != chain.rend(); ++at)
    if ((*at)->change.before == now) return *at;
  return nullptr;
}

// The witness of the file that putting back `restore` leaves under its name.
std::string RestoredWitness(int journalFd, const radKymJournalEntry& restore) {
  return restore.kept ? CurrentWitness(journalFd, KeptName(restore.index)) : std::string();
}

// Whether the file under `name` is one that a read shows for the item in
// the state `now`: the bytes that its witness names (no file or an empty
// one for a witness of no bytes), or, for an item stored before witnesses,
// a file.
bool FileGoesWith(int rootFd, const std::string& name, const radKymStoredState& now) {
  const std::string there = CurrentWitness(rootFd, name);
  if (now.witness.empty()) return !there.empty() && there != radKymFileJournal::kNoRegularFile;
  if (now.witness == kNoFile || now.witness == radKymFileJournal::EmptyFileWitness())
    return there.empty() || there == radKymFileJournal::EmptyFileWitness();
  return there == now.witness;
}

std::string OnlyCopyText(int rootFd, const std::string& name, const std::string& root, const std::string& journal) {
  const bool missing = CurrentWitness(rootFd, name).empty();
  return (missing ? "the certificate folder " + Quoted(root) + " does not hold the file " + Quoted(name) +
                        " that the journal " + Quoted(journal) + " changed"
                  : "the file " + Quoted(root + "/" + name) + " is not the one that the journal " + Quoted(journal) +
                        " left") +
         ": the journal stays, holding the only copy of the bytes that its item names";
}

// The names of a living process's journal whose file is not the one that
// the database names: its settle would put another file there. A name the
// database cannot say anything about counts too.
void NoteUndecided(int rootFd, int journalFd, const std::vector<radKymJournalEntry>& entries,
                   std::set<std::string>& awaiting) {
  for (const auto& named : ChainsOf(entries)) {
    const auto& chain = named.second;
    radKymStoredState now;
    if (!radKymFileJournal::LookUp(chain.back()->change.databases, named.first, now)) {
      awaiting.insert(named.first);
      continue;
    }
    const radKymJournalEntry* restore = RestoreFor(chain, now);
    if (restore != nullptr && !PutBackAlready(rootFd, journalFd, named.first, *restore, now) &&
        IsJournalsFile(rootFd, journalFd, named.first, chain, entries.back().index) &&
        RestoredWitness(journalFd, *restore) != CurrentWitness(rootFd, named.first))
      awaiting.insert(named.first);
  }
}

// Whether the folders opened as `fd` and `other` are one.
bool SameFolder(int fd, int other) {
  struct stat one {}, two {};
  return fd >= 0 && other >= 0 && ::fstat(fd, &one) == 0 && ::fstat(other, &two) == 0 && one.st_dev == two.st_dev &&
         one.st_ino == two.st_ino;
}

// One journal of the journals' folder `areaFd` (of `areas`), under the
// folder's lock.
void VisitJournal(const std::vector<Area>& areas, int areaFd, const std::string& area, int rootFd,
                  const std::string& root, const std::string& name, const char* header, int ownFd, Visit visit,
                  const Prove& prove, Visited& visited) {
  std::vector<std::string>& report = *visited.report;
  const std::string path = area + "/" + name;
  Fd journal(IsJournalName(name) ? ::openat(areaFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                 : -1);
  if (SameFolder(journal.Get(), ownFd)) return;
  std::vector<std::string> names;
  if (journal.Get() < 0 || !NamesIn(journal.Get(), names) ||
      !std::all_of(names.begin(), names.end(), IsJournalFileName)) {
    report.push_back(Quoted(path) + " is no journal: it is left alone");
    return;
  }
  Fd lock(::openat(journal.Get(), kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if ((lock.Get() < 0 && errno != ENOENT) ||
      (lock.Get() >= 0 && (::fstat(lock.Get(), &info) != 0 || !S_ISREG(info.st_mode)))) {
    report.push_back(Quoted(path) + " is no journal: it is left alone");
    return;
  }
  // A read probes the lock shared, so that two reads never take each other
  // for living journals.
  const int probe = (visit == Visit::note ? LOCK_SH : LOCK_EX) | LOCK_NB;
  const bool living = lock.Get() >= 0 && ::flock(lock.Get(), probe) != 0;
  std::vector<radKymJournalEntry> entries;
  std::string folder;
  if (!Read(journal.Get(), header, entries, folder)) {
    report.push_back(Quoted(path) + " is no journal of this version: it is left alone");
    return;
  }
  if (living || visit == Visit::note) {
    std::set<std::string>* undecided = living ? visited.awaiting : visited.unsettled;
    if (!entries.empty() && rootFd >= 0) NoteUndecided(rootFd, journal.Get(), entries, *undecided);
    return;
  }
  if (!entries.empty() && prove && !prove(journal.Get(), folder, path)) {
    visited.whole = false;
    return;
  }
  std::set<std::string> held;
  if (!entries.empty() && !UndecidedElsewhere(areas, rootFd, journal.Get(), header, held)) {
    report.push_back("the journal " + Quoted(path) + " cannot be settled: the journals' folder " + Quoted(area) +
                     " cannot be read (" + ErrorText(errno) + ")");
    visited.whole = false;
    return;
  }
  if (!SettleEntries(rootFd, journal.Get(), root, path, entries, held, report)) {
    visited.whole = false;
    return;
  }
  if (!RemoveJournalFolder(areaFd, name, journal.Get())) {
    report.push_back("the journal " + Quoted(path) + " cannot be removed whole (" + ErrorText(errno) +
                     "): it is left there");
    return;
  }
  if (!entries.empty()) report.push_back("the journal " + Quoted(path) + " of an ended request was settled");
}

}  // namespace

std::string CurrentWitness(int folderFd, const std::string& name) {
  struct stat info {};
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::string() : std::string(radKymFileJournal::kNoRegularFile);
  if (!S_ISREG(info.st_mode)) return radKymFileJournal::kNoRegularFile;
  Fd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string digest;
  if (fd.Get() < 0 || !DigestOf(fd.Get(), digest)) return radKymFileJournal::kNoRegularFile;
  return kWitnessPrefix + radHexText::Encode(digest);
}

bool PutBack(int rootFd, int journalFd, const std::string& name, const radKymJournalEntry& from) {
  if (!from.kept) return ::unlinkat(rootFd, name.c_str(), 0) == 0 || errno == ENOENT;
  const std::string kept = KeptName(from.index);
  KeepLaterMode(rootFd, journalFd, name, kept);
  return ::renameat(journalFd, kept.c_str(), rootFd, name.c_str()) == 0;
}

bool KeptAndMissing(int rootFd, int journalFd, const std::string& name, const radKymJournalEntry& from) {
  return from.kept && !CurrentWitness(journalFd, KeptName(from.index)).empty() &&
         CurrentWitness(rootFd, name).empty();
}

// Another writer's file under an item without a witness is that writer's.
bool HoldsOnlyCopy(int rootFd, int journalFd, const std::string& name, const radKymJournalEntry& from) {
  if (!from.kept) return false;
  const std::string kept = CurrentWitness(journalFd, KeptName(from.index));
  const std::string now = CurrentWitness(rootFd, name);
  if (kept.empty() || kept == now) return false;
  return from.change.before.witness == kept;
}

// A settle (or an undo) killed after it put the kept file back and before
// the record went leaves a record whose kept file is gone. With nothing
// left to put back, the name is settled once its file is the one that the
// database names, so that a settle run again ends where the first would
// have; the journal holds no copy that could be lost.
bool PutBackAlready(int rootFd, int journalFd, const std::string& name, const radKymJournalEntry& from,
                    const radKymStoredState& now) {
  struct stat info {};
  return from.kept && now.stored &&
         ::fstatat(journalFd, KeptName(from.index).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
         FileGoesWith(rootFd, name, now);
}

// Each changed file goes with the item that the database holds now: a state
// before one of the changes puts back the file it replaced; the state after
// the last keeps the file it wrote; any other state is another writer's,
// whose file stays. A file whose bytes are not those the journal wrote last is
// never touched. Nothing changes unless the database answered for every
// name.
bool SettleEntries(int rootFd, int journalFd, const std::string& root, const std::string& journal,
                   const std::vector<radKymJournalEntry>& entries, const std::set<std::string>& held,
                   std::vector<std::string>& report) {
  const Chains chains = ChainsOf(entries);
  struct Decision {
    const Chain* chain;
    const radKymJournalEntry* restore;
    bool keep;
    radKymStoredState now;
  };
  std::vector<Decision> decisions;
  for (const auto& named : chains) {
    const auto& chain = named.second;
    radKymStoredState now;
    if (!radKymFileJournal::LookUp(chain.back()->change.databases, named.first, now)) {
      report.push_back("the database cannot say which file goes with the item " + Quoted(named.first) +
                       ": the journal " + Quoted(journal) + " stays as it is");
      return false;
    }
    Decision decision{&chain, RestoreFor(chain, now), false, now};
    decision.keep = decision.restore == nullptr && now == chain.back()->change.after;
    decisions.push_back(decision);
  }
  bool whole = true;
  for (const Decision& decision : decisions) {
    if (decision.keep) continue;
    const std::string& name = decision.chain->back()->change.name;
    const std::string path = root + "/" + name;
    // A later request changed the file, and its host has not committed
    // yet: the database still names the state before that change, which
    // may be this journal's. That request's journal keeps what it replaced
    // and settles the name once the database shows which way it went.
    if (held.count(name) != 0) {
      report.push_back("the item " + Quoted(name) + " awaits the outcome of a later request than the journal " +
                       Quoted(journal) + ": its file is left as that request left it");
      continue;
    }
    if (decision.restore == nullptr) {
      report.push_back("the item " + Quoted(name) + " was changed by another writer after the journal " +
                       Quoted(journal) + ": its file is left as it is");
      continue;
    }
    const radKymJournalEntry& from = *decision.restore;
    if (PutBackAlready(rootFd, journalFd, name, from, decision.now)) continue;
    const bool missing = KeptAndMissing(rootFd, journalFd, name, from);
    if (!missing && !IsJournalsFile(rootFd, journalFd, name, *decision.chain, entries.back().index)) {
      // The kept bytes are what the database names, and no other copy of
      // them may be left: the journal stays.
      if (HoldsOnlyCopy(rootFd, journalFd, name, from)) {
        report.push_back(OnlyCopyText(rootFd, name, root, journal));
        whole = false;
        continue;
      }
      report.push_back("the file " + Quoted(path) + " was changed by another writer: it is left as it is");
      continue;
    }
    // The same bytes written again and kept: the old file comes back as the
    // same file, and nothing was undone that is worth telling.
    const bool sameBytes = RestoredWitness(journalFd, from) == CurrentWitness(rootFd, name);
    HoldAt(Step::settleDecided);
    if (!PutBack(rootFd, journalFd, name, from)) {
      report.push_back("the file " + Quoted(path) + " cannot be put back (" + ErrorText(errno) + ")");
      whole = false;
      continue;
    }
    if (!sameBytes) report.push_back("the file " + Quoted(path) + " was put back as the database names it");
  }
  return whole;
}

// The record goes first: a record is made before a journal's first change
// and removed only once each of its changes is settled, so a journal
// without one holds nothing undecided, and whatever a kill leaves of it
// later is residue that the next settle removes. Then the kept and new
// files, the lock and the folder. What is not of a journal's shape stays,
// and so does the folder then.
bool RemoveJournalFolder(int areaFd, const std::string& name, int journalFd) {
  if (::unlinkat(journalFd, kRecordName, 0) != 0 && errno != ENOENT) return false;
  HoldAt(Step::recordRemoved);
  std::vector<std::string> names;
  if (NamesIn(journalFd, names))
    for (const std::string& file : names)
      if (IsJournalFileName(file) && file != kLockName) ::unlinkat(journalFd, file.c_str(), 0);
  ::unlinkat(journalFd, kLockName, 0);
  return ::unlinkat(areaFd, name.c_str(), AT_REMOVEDIR) == 0;
}

bool OpenJournals(int dirFd, const char* name, const std::string& path, NoFolder noFolder, Fd& area,
                  std::string& why) {
  area.Reset(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (area.Get() < 0 && errno == ENOENT) return true;
  // A link is not followed, and gives ELOOP or ENOTDIR as the kernel has it.
  const bool noFolderThere = area.Get() < 0 && (errno == ENOTDIR || errno == ELOOP);
  if (noFolderThere && noFolder == NoFolder::none) return true;
  if (noFolderThere && noFolder == NoFolder::misplaced) {
    // No item bears the name, so whatever stands there is no one's file:
    // moved aside, it loses nothing, and the first change makes the folder.
    why = WithPath(std::string(kRootFolder) + " holds " + Quoted(name) + ", which is no folder of journals; move it aside",
                   path);
    return false;
  }
  struct stat info {};
  if (area.Get() < 0 || ::fstat(area.Get(), &info) != 0) {
    why = WithPath("the journals' folder " + JournalsWithin(path) + " cannot be opened as a folder (" +
                       ErrorText(errno) + ")",
                   path);
    area.Reset();
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    why = WithPath("the journals' folder " + JournalsWithin(path) + " belongs to another user (" +
                       std::to_string(static_cast<unsigned long>(info.st_uid)) + ")",
                   path);
    area.Reset();
    return false;
  }
  return true;
}

bool UndecidedElsewhere(const std::vector<Area>& areas, int rootFd, int ownFd, const char* header,
                        std::set<std::string>& held) {
  held.clear();
  for (const Area& area : areas) {
    std::vector<std::string> names;
    if (area.fd < 0 || !NamesIn(area.fd, names)) return false;
    for (const std::string& name : names) {
      if (!IsJournalName(name)) continue;
      Fd journal(::openat(area.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (SameFolder(journal.Get(), ownFd)) continue;
      Fd lock(journal.Get() >= 0 ? ::openat(journal.Get(), kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
      // An ended journal is settled by whoever visits it; only a living
      // process decides its own.
      if (lock.Get() < 0 || ::flock(lock.Get(), LOCK_SH | LOCK_NB) == 0) continue;
      std::vector<radKymJournalEntry> entries;
      std::string folder;
      if (Read(journal.Get(), header, entries, folder) && !entries.empty())
        NoteUndecided(rootFd, journal.Get(), entries, held);
    }
  }
  return true;
}

bool VisitJournals(const std::vector<Area>& areas, int rootFd, const std::string& root, int ownFd,
                   const char* header, Visit visit, const Prove& prove, Visited& visited, std::string& why) {
  for (const Area& area : areas) {
    std::vector<std::string> names;
    if (!NamesIn(area.fd, names)) {
      why = WithPath("the journals' folder " + JournalsWithin(area.path) + " cannot be read (" + ErrorText(errno) + ")",
                     area.path);
      return false;
    }
    for (const std::string& name : names)
      VisitJournal(areas, area.fd, area.path, rootFd, root, name, header, ownFd, visit, prove, visited);
  }
  return true;
}

}  // namespace radKymJournalSettle
