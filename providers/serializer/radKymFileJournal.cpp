// The certificate folder's journal: the record of each change of a
// certificate file, the kept old file and the new one, settled by the witness
// that the database holds once the request that made the change is over.
#include "serializer/radKymFileJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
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
#include "serializer/radKymFolderFiles.h"
#include "serializer/radKymFolderJudge.h"

using namespace radKymFolderFiles;
using namespace radKymFolderJudge;

namespace {

// A journal is a folder "<pid>-<n>" of the journals' folder holding "lock"
// (locked while its process lives), "record" (its versioned record, each
// line with a checksum), "k<i>" (the file that change i replaced) and
// "t<i>" (the new file of change i until it takes its name).
const char kLockName[] = "lock";
const char kRecordName[] = "record";
const char kHeader[] = "radkym-certificate-journal 1";
// The line after the header names the certificate folder that the journal's
// changes were made in ("R <inode> <birth>", on the journals' file system,
// where <birth> is "b<seconds>.<nanoseconds>" of its birth time or
// "g<generation>" of its inode): a kept file goes back into that folder,
// also when the changes emptied it, and into no folder made in its place,
// though it bear the same inode number. Without a birth ("R <inode>", as
// an earlier version wrote it, or a file system that tells none) the line
// proves nothing.
const char kFolderTag[] = "R";
// How long a request waits, all its waits together, for the folder's lock
// that another process's change or settle holds.
constexpr int64_t kLockWaitMs = 20000;
// A certificate file is far smaller; the digest reads one file at a time.
constexpr off_t kLargestKeptFile = 64 << 20;

using radProviderUtility::ErrorText;
using radProviderUtility::Quoted;

// The tests' stand-in for a long request beside the lock holder:
// RADKYM_TEST_FOLDER_WAIT_MS shortens the wait, so that a test of a held
// folder ends soon; it never lengthens it.
int64_t LockWaitMs() {
  static const int64_t wait = [] {
    const char* given = std::getenv("RADKYM_TEST_FOLDER_WAIT_MS");
    char* end = nullptr;
    const long long value = given != nullptr ? std::strtoll(given, &end, 10) : -1;
    return given != nullptr && end != given && *end == '\0' && value >= 0 && value < kLockWaitMs ? value
                                                                                                : kLockWaitMs;
  }();
  return wait;
}

// The steps of a journal's life at which a test can hold a process.
enum class Step { journalMade, changeRecorded, changeMade, settleDecided, recordRemoved, readHeld, requestEnded };

// The tests' stand-in for a process stopped while it holds the folder:
// RADKYM_TEST_JOURNAL_HOLD="<step>:<marker path>" makes the process, when
// it reaches the step, make the marker and wait until the marker is gone
// (or until it is killed), holding whatever it holds there.
void HoldAt(Step step) {
  static const std::pair<int, std::string> hold = []() -> std::pair<int, std::string> {
    static const char* const kSteps[] = {"journal-made",   "change-recorded", "change-made",  "settle-decided",
                                         "record-removed", "read-held",       "request-ended"};
    const char* given = std::getenv("RADKYM_TEST_JOURNAL_HOLD");
    const std::string text = given != nullptr ? given : "";
    const size_t colon = text.find(':');
    for (int at = 0; colon != std::string::npos && at < 7; ++at)
      if (text.compare(0, colon, kSteps[at]) == 0) return {at, text.substr(colon + 1)};
    return {-1, std::string()};
  }();
  if (hold.first != static_cast<int>(step)) return;
  const int marker = ::open(hold.second.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (marker >= 0) ::close(marker);
  const struct timespec pause = {0, 10 * 1000000L};
  while (::access(hold.second.c_str(), F_OK) == 0) ::nanosleep(&pause, nullptr);
}


// A record line's checksum: the first 8 bytes of the SHA-256 of its text.
std::string Checksum(const std::string& text) {
  Sha256 sha;
  sha.Add(text.data(), text.size());
  std::string digest;
  if (!sha.Finish(digest)) return std::string();
  return radHexText::Encode(digest.substr(0, 8));
}

std::string Line(const std::string& text) { return text + " " + Checksum(text) + "\n"; }

bool IsPlain(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string EncodeState(const radKymStoredState& state) {
  return state.stored ? "i" + radHexText::Encode(state.witness) : "-";
}

bool DecodeState(const std::string& text, radKymStoredState& state) {
  state = radKymStoredState();
  if (text == "-") return true;
  if (text.empty() || text[0] != 'i') return false;
  state.stored = true;
  return radHexText::Decode(text.substr(1), state.witness);
}

std::string OrDash(const std::string& hex) { return hex.empty() ? "-" : hex; }
std::string FromDash(const std::string& text) { return text == "-" ? std::string() : text; }

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

std::string EncodeEntry(const radKymFolderJournal::Entry& entry) {
  std::string databases;
  for (const std::string& database : entry.change.databases)
    databases += (databases.empty() ? "" : ",") + radHexText::Encode(database);
  return "E " + std::to_string(entry.index) + " " + radHexText::Encode(entry.change.name) + " " +
         OrDash(databases) + " " + EncodeState(entry.change.before) + " " + EncodeState(entry.change.after) + " " +
         (entry.kept ? "1" : "0") + " " + OrDash(radHexText::Encode(entry.fileAfter));
}

// A change's index: decimal digits only, the whole field.
bool DecodeIndex(const std::string& text, uint64_t& index) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  errno = 0;
  char* end = nullptr;
  index = std::strtoull(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// The line that voids the changes from..to: the database holds what they
// replaced, and their files are back.
std::string EncodeVoid(uint64_t from, uint64_t to) {
  return "V " + std::to_string(from) + " " + std::to_string(to);
}

bool DecodeVoid(const std::vector<std::string>& fields, uint64_t& from, uint64_t& to) {
  return fields.size() == 3 && fields[0] == "V" && DecodeIndex(fields[1], from) && DecodeIndex(fields[2], to) &&
         from <= to;
}

bool DecodeEntry(const std::vector<std::string>& fields, radKymFolderJournal::Entry& entry) {
  if (fields.size() != 8 || fields[0] != "E" || !DecodeIndex(fields[1], entry.index)) return false;
  if (!radHexText::Decode(fields[2], entry.change.name) || !IsPlain(entry.change.name)) return false;
  entry.change.databases.clear();
  if (fields[3] != "-") {
    for (const std::string& hex : Split(fields[3], ',')) {
      std::string database;
      if (!radHexText::Decode(hex, database) || database.empty()) return false;
      entry.change.databases.push_back(database);
    }
  }
  if (!DecodeState(fields[4], entry.change.before) || !DecodeState(fields[5], entry.change.after)) return false;
  if (fields[6] != "0" && fields[6] != "1") return false;
  entry.kept = fields[6] == "1";
  return radHexText::Decode(FromDash(fields[7]), entry.fileAfter);
}

// A folder's birth as a record writes it: "b<digits>.<digits>" or
// "g<digits>".
bool IsBirth(const std::string& text) {
  const auto digits = [&](size_t from, size_t to) {
    return from < to && std::all_of(text.begin() + from, text.begin() + to, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (text.size() < 2) return false;
  if (text[0] == 'g') return digits(1, text.size());
  const size_t dot = text.find('.');
  return text[0] == 'b' && dot != std::string::npos && digits(1, dot) && digits(dot + 1, text.size());
}

// The live changes of a record: every complete line checked, a last line
// cut by a kill passed over (its change was never made), and voided changes
// dropped; `folder` gets the identity of the folder that they were made in
// (empty: a record of an earlier version, which names none). False for a
// text that is not a record of this shape.
bool ParseRecord(const std::string& text, std::vector<radKymFolderJournal::Entry>& entries, std::string& folder) {
  entries.clear();
  folder.clear();
  bool folderLine = false;
  bool header = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t blank = line.rfind(' ');
    if (blank == std::string::npos || Checksum(line.substr(0, blank)) != line.substr(blank + 1)) return false;
    const std::string body = line.substr(0, blank);
    if (!header) {
      if (body != kHeader) return false;
      header = true;
      continue;
    }
    const std::vector<std::string> fields = Split(body, ' ');
    if (fields[0] == kFolderTag) {
      uint64_t inode = 0;
      if (fields.size() < 2 || fields.size() > 3 || folderLine || !entries.empty() || !DecodeIndex(fields[1], inode) ||
          (fields.size() == 3 && !IsBirth(fields[2])))
        return false;
      folderLine = true;
      folder = body.substr(std::strlen(kFolderTag) + 1);
      continue;
    }
    if (fields[0] == "V") {
      uint64_t from = 0;
      uint64_t to = 0;
      if (!DecodeVoid(fields, from, to)) return false;
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [&](const radKymFolderJournal::Entry& e) { return e.index >= from && e.index <= to; }),
                    entries.end());
      continue;
    }
    radKymFolderJournal::Entry entry;
    if (!DecodeEntry(fields, entry)) return false;
    entries.push_back(std::move(entry));
  }
  return header;
}


std::string KeptName(uint64_t index) { return "k" + std::to_string(index); }
std::string TempName(uint64_t index) { return "t" + std::to_string(index); }

// A name that a journal gives its own files.
bool IsJournalFileName(const std::string& name) {
  if (name == kLockName || name == kRecordName) return true;
  if (name.size() < 2 || (name[0] != 'k' && name[0] != 't')) return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The witness of the file under `name` as it is now: empty for none, a
// text no witness has for anything but a regular file that can be read.
std::string CurrentWitness(int rootFd, const std::string& name) {
  struct stat info {};
  if (::fstatat(rootFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::string() : std::string(radKymFileJournal::kNoRegularFile);
  if (!S_ISREG(info.st_mode)) return radKymFileJournal::kNoRegularFile;
  Fd fd(::openat(rootFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string digest;
  if (fd.Get() < 0 || !DigestOf(fd.Get(), digest)) return radKymFileJournal::kNoRegularFile;
  return kWitnessPrefix + radHexText::Encode(digest);
}

// Whether the file under `name` is as the journal left it: as its last
// change made it or, when that change is the journal's last and a kill came
// between recording it and making it, as it was before it (what the change
// before it made, or the file the change kept). Any other file is another
// writer's.
bool IsJournalsFile(int rootFd, int journalFd, const std::string& name,
                    const std::vector<const radKymFolderJournal::Entry*>& chain, uint64_t lastIndex) {
  const std::string now = CurrentWitness(rootFd, name);
  const radKymFolderJournal::Entry& last = *chain.back();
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

// Puts back under `name` the file that the change `from` replaced (none:
// the file there goes), keeping a mode that its operator gave the file
// since. The settle and the undo both put a file back here. False, with
// errno, when it cannot be.
bool PutBack(int rootFd, int journalFd, const std::string& name, const radKymFolderJournal::Entry& from) {
  if (!from.kept) return ::unlinkat(rootFd, name.c_str(), 0) == 0 || errno == ENOENT;
  const std::string kept = KeptName(from.index);
  KeepLaterMode(rootFd, journalFd, name, kept);
  return ::renameat(journalFd, kept.c_str(), rootFd, name.c_str()) == 0;
}

// Removes a settled journal's folder. The record goes first: a record is
// made before a journal's first change and removed only once each of its
// changes is settled, so a journal without one holds nothing undecided, and
// whatever a kill leaves of it later is residue that the next settle
// removes. Then the kept and new files, the lock and the folder. What is
// not of a journal's shape stays, and so does the folder then.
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

// The change whose old file goes with the database's state `now`: the
// newest change that `now` was the state before (a state both before and
// after, the same bytes written again, keeps the old file: the same file as
// before). Null when the state is the one after the last change (the new
// file stays) or another writer's (the file there stays).
const radKymFolderJournal::Entry* RestoreFor(const std::vector<const radKymFolderJournal::Entry*>& chain,
                                             const radKymStoredState& now) {
  for (auto at = chain.rbegin(); at != chain.rend(); ++at)
    if ((*at)->change.before == now) return *at;
  return nullptr;
}

// The witness of the file that putting back `restore` leaves under its name.
std::string RestoredWitness(int journalFd, const radKymFolderJournal::Entry& restore) {
  return restore.kept ? CurrentWitness(journalFd, KeptName(restore.index)) : std::string();
}

using Chains = std::map<std::string, std::vector<const radKymFolderJournal::Entry*>>;

Chains ChainsOf(const std::vector<radKymFolderJournal::Entry>& entries) {
  Chains chains;
  for (const auto& entry : entries) chains[entry.change.name].push_back(&entry);
  return chains;
}

// Whether the journal holds, as the file that `from` replaced, the only
// copy of what the database names once it names the state before `from`:
// the folder holds other bytes than those that the item's witness names.
// Another writer's file under an item without a witness is that writer's.
bool HoldsOnlyCopy(int rootFd, int journalFd, const std::string& name, const radKymFolderJournal::Entry& from) {
  if (!from.kept) return false;
  const std::string kept = CurrentWitness(journalFd, KeptName(from.index));
  const std::string now = CurrentWitness(rootFd, name);
  if (kept.empty() || kept == now) return false;
  return from.change.before.witness == kept;
}

// Whether the folder holds no file under `name` while the journal keeps
// the file that `from` replaced: it is put back there.
bool KeptAndMissing(int rootFd, int journalFd, const std::string& name, const radKymFolderJournal::Entry& from) {
  return from.kept && !CurrentWitness(journalFd, KeptName(from.index)).empty() &&
         CurrentWitness(rootFd, name).empty();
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

// Whether the file that `from` replaced, which goes with the state `now`,
// is back already: a settle (or an undo) killed after it put the kept file
// back and before the record went leaves a record whose kept file is gone.
// With nothing left to put back, the name is settled once its file is the
// one that the database names, so that a settle run again ends where the
// first would have; the journal holds no copy that could be lost.
bool PutBackAlready(int rootFd, int journalFd, const std::string& name, const radKymFolderJournal::Entry& from,
                    const radKymStoredState& now) {
  struct stat info {};
  return from.kept && now.stored &&
         ::fstatat(journalFd, KeptName(from.index).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
         FileGoesWith(rootFd, name, now);
}

std::string OnlyCopyText(int rootFd, const std::string& name, const std::string& root, const std::string& journal) {
  const bool missing = CurrentWitness(rootFd, name).empty();
  return (missing ? "the certificate folder " + Quoted(root) + " does not hold the file " + Quoted(name) +
                        " that the journal " + Quoted(journal) + " changed"
                  : "the file " + Quoted(root + "/" + name) + " is not the one that the journal " + Quoted(journal) +
                        " left") +
         ": the journal stays, holding the only copy of the bytes that its item names, until its own folder is back";
}

// Each changed file goes with the item that the database holds now: a state
// before one of the changes puts back the file it replaced; the state after
// the last keeps the file it wrote; any other state is another writer's,
// whose file stays. A file whose bytes are not those the journal wrote last is
// never touched, and neither is a name in `held`, whose file another living
// request's journal holds undecided (see UndecidedElsewhere). Nothing
// changes unless the database answered for every name. False when a file
// could not be put back or the database could not say.
bool SettleEntries(int rootFd, int journalFd, const std::string& root, const std::string& journal,
                   const std::vector<radKymFolderJournal::Entry>& entries, const std::set<std::string>& held,
                   std::vector<std::string>& report) {
  const Chains chains = ChainsOf(entries);
  struct Decision {
    const std::vector<const radKymFolderJournal::Entry*>* chain;
    const radKymFolderJournal::Entry* restore;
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
    const radKymFolderJournal::Entry& from = *decision.restore;
    if (PutBackAlready(rootFd, journalFd, name, from, decision.now)) continue;
    const bool missing = KeptAndMissing(rootFd, journalFd, name, from);
    if (!missing && !IsJournalsFile(rootFd, journalFd, name, *decision.chain, entries.back().index)) {
      // The kept bytes are what the database names, and no other copy of
      // them may be left: the journal stays until its folder is back.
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


// The names of a living process's journal whose file is not the one that
// the database names: its settle would put another file there. A name the
// database cannot say anything about counts too.
void NoteUndecided(int rootFd, int journalFd, const std::vector<radKymFolderJournal::Entry>& entries,
                   std::set<std::string>& awaiting) {
  for (const auto& named : ChainsOf(entries)) {
    const auto& chain = named.second;
    radKymStoredState now;
    if (!radKymFileJournal::LookUp(chain.back()->change.databases, named.first, now)) {
      awaiting.insert(named.first);
      continue;
    }
    const radKymFolderJournal::Entry* restore = RestoreFor(chain, now);
    if (restore != nullptr && !PutBackAlready(rootFd, journalFd, named.first, *restore, now) &&
        IsJournalsFile(rootFd, journalFd, named.first, chain, entries.back().index) &&
        RestoredWitness(journalFd, *restore) != CurrentWitness(rootFd, named.first))
      awaiting.insert(named.first);
  }
}


// What names a certificate folder in a journal's record, after its inode:
// its birth time, or else its inode's generation, which no folder made
// later in its place shares as it may share the inode's number. Empty where
// the file system gives neither.
std::string BirthOf(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) == 0 &&
      (info.stx_mask & STATX_BTIME) != 0)
    return "b" + std::to_string(info.stx_btime.tv_sec) + "." + std::to_string(info.stx_btime.tv_nsec);
  // Room for a long, as the request's number says, though most file
  // systems write an int.
  long generation = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0)
    return "g" + std::to_string(static_cast<unsigned long>(generation));
  return std::string();
}

// The folder's identity as a record names it: "<inode> <birth>", or the
// inode alone where no birth can be told (which proves nothing).
std::string FolderIdentity(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::string();
  const std::string birth = BirthOf(fd);
  return std::to_string(static_cast<uint64_t>(info.st_ino)) + (birth.empty() ? "" : " " + birth);
}

// Whether a record's folder identity names the folder opened as fd: only
// one with a birth proves it, on the journal's file system.
bool IsRecordedFolder(const std::string& recorded, int fd, int journalFd) {
  struct stat rootInfo {}, journalInfo {};
  return recorded.find(' ') != std::string::npos && fd >= 0 && ::fstat(fd, &rootInfo) == 0 &&
         ::fstat(journalFd, &journalInfo) == 0 && rootInfo.st_dev == journalInfo.st_dev &&
         FolderIdentity(fd) == recorded;
}

// A journal's folder name: "<pid>-<n>", as Begin names it.
bool IsJournalName(const std::string& name) {
  const size_t dash = name.find('-');
  const auto digits = [&](size_t from, size_t to) {
    return from < to && std::all_of(name.begin() + from, name.begin() + to, [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash != std::string::npos && digits(0, dash) && digits(dash + 1, name.size());
}

// The live changes of a journal's record. A journal without a record holds
// none (see RemoveJournalFolder), and so does one whose making a kill cut
// before its header was whole: the header is written whole before the
// first change. False for a record of another shape.
bool ReadJournalRecord(int journalFd, std::vector<radKymFolderJournal::Entry>& entries, std::string& folder) {
  entries.clear();
  folder.clear();
  Fd record(::openat(journalFd, kRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (record.Get() < 0) return errno == ENOENT;
  struct stat info {};
  std::string text;
  if (::fstat(record.Get(), &info) != 0 || !S_ISREG(info.st_mode) || !ReadAll(record.Get(), text)) return false;
  return text.find('\n') == std::string::npos || ParseRecord(text, entries, folder);
}

// Under the folder's lock: the names whose file a living journal other
// than `self` holds undecided (its request is over and its host has not
// committed, or its commit failed and it has not settled). False when the
// journals' folder cannot be read: then no one can tell.
bool UndecidedElsewhere(int areaFd, int rootFd, const std::string& self, std::set<std::string>& held) {
  held.clear();
  std::vector<std::string> names;
  if (areaFd < 0 || !NamesIn(areaFd, names)) return false;
  for (const std::string& name : names) {
    if (name == self || !IsJournalName(name)) continue;
    Fd journal(::openat(areaFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd lock(journal.Get() >= 0 ? ::openat(journal.Get(), kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
    // An ended journal is settled by whoever visits it; only a living
    // process decides its own.
    if (lock.Get() < 0 || ::flock(lock.Get(), LOCK_SH | LOCK_NB) == 0) continue;
    std::vector<radKymFolderJournal::Entry> entries;
    std::string folder;
    if (ReadJournalRecord(journal.Get(), entries, folder) && !entries.empty())
      NoteUndecided(rootFd, journal.Get(), entries, held);
  }
  return true;
}

// How a journal of the journals' folder is visited under the folder's lock.
enum class Visit {
  // Settled when no process holds it; a living one's undecided names noted.
  settle,
  // Nothing changed: every journal's undecided names noted (a read's).
  note,
};

// One entry of the journals' folder, under the folder's lock. Only a folder
// of a journal's name holding only files of a journal's names is taken for
// one; anything else is left alone and reported. A journal whose lock a
// process holds is living; one without a lock is an ended one (a journal
// is made, and removed, under the folder's lock), whatever a kill left of
// it. `ended` tells whether the journal is an ended one.
void VisitJournal(int areaFd, int rootFd, const std::string& area, const std::string& root, const std::string& name,
                  Visit visit, std::vector<std::string>& report, bool& whole, std::set<std::string>& awaiting,
                  bool& ended, std::string& waits) {
  ended = false;
  const std::string path = area + "/" + name;
  Fd journal(IsJournalName(name) ? ::openat(areaFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                 : -1);
  std::vector<std::string> names;
  if (journal.Get() < 0 || !NamesIn(journal.Get(), names) ||
      !std::all_of(names.begin(), names.end(), IsJournalFileName)) {
    report.push_back(Quoted(path) + " is no journal: it is left alone");
    return;
  }
  Fd lock(::openat(journal.Get(), kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if ((lock.Get() < 0 && errno != ENOENT) || (lock.Get() >= 0 && (::fstat(lock.Get(), &info) != 0 || !S_ISREG(info.st_mode)))) {
    report.push_back(Quoted(path) + " is no journal: it is left alone");
    return;
  }
  // A read probes the lock shared, so that two reads never take each other
  // for living journals.
  const int probe = (visit == Visit::note ? LOCK_SH : LOCK_EX) | LOCK_NB;
  const bool living = lock.Get() >= 0 && ::flock(lock.Get(), probe) != 0;
  std::vector<radKymFolderJournal::Entry> entries;
  std::string folder;
  if (!ReadJournalRecord(journal.Get(), entries, folder)) {
    report.push_back(Quoted(path) + " is no journal of this version: it is left alone");
    return;
  }
  ended = !living;
  if (living || visit == Visit::note) {
    if (!entries.empty()) NoteUndecided(rootFd, journal.Get(), entries, awaiting);
    return;
  }
  if (!entries.empty() && rootFd < 0) {
    report.push_back("the journal " + Quoted(path) + " cannot be settled: the folder " + Quoted(root) +
                     " cannot be opened");
    whole = false;
    return;
  }
  // Its kept files go back only into the folder that its changes were made
  // in, also once they emptied it, or into the folder that the items name
  // now (one restored, or the operator's declaration); never into one made
  // in its place: the journal then stays until its own folder is back.
  if (!entries.empty() && !IsRecordedFolder(folder, rootFd, journal.Get())) {
    const FolderVerdict now =
        Judge(root.substr(0, root.size() - std::strlen(kRootFolder)), Proof::itemFileOrDeclaration);
    if (now.folder != radKymCertificateFolder::open) {
      report.push_back("the journal " + Quoted(path) + " stays until its own folder is back: " + now.why);
      waits = path;
      whole = false;
      return;
    }
  }
  std::set<std::string> held;
  if (!entries.empty() && !UndecidedElsewhere(areaFd, rootFd, name, held)) {
    report.push_back("the journal " + Quoted(path) + " cannot be settled: the journals' folder " + Quoted(area) +
                     " cannot be read (" + ErrorText(errno) + ")");
    whole = false;
    return;
  }
  if (!SettleEntries(rootFd, journal.Get(), root, path, entries, held, report)) {
    whole = false;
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
  Sha256 sha;
  std::string digest;
  sha.Finish(digest);
  return kWitnessPrefix + radHexText::Encode(digest);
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

std::string FileWitness(int folder, const std::string& name) { return CurrentWitness(folder, name); }

std::string JournalFolder(const std::string& privateDir) { return privateDir + kJournalFolder; }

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

// The journals' folder opened as a folder, without following a link: -1
// in `area` when there is none. False with the cause when it cannot be
// opened, or is another user's: a journal of someone else's could put any
// file in place.
bool OpenJournalsFolder(const std::string& path, Fd& area, std::string& why) {
  area.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (area.Get() < 0 && errno == ENOENT) return true;
  struct stat info {};
  if (area.Get() < 0 || ::fstat(area.Get(), &info) != 0) {
    why = "the journals' folder " + Quoted(path) + " cannot be opened as a folder (" + ErrorText(errno) + ")";
    area.Reset();
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    why = "the journals' folder " + Quoted(path) + " belongs to another user (" +
          std::to_string(static_cast<unsigned long>(info.st_uid)) + ")";
    area.Reset();
    return false;
  }
  return true;
}

}  // namespace

bool radKymFolderJournal::OpenFolders(std::string& why) {
  const std::string root = RootOf(privateDir);
  const std::string area = radKymFileJournal::JournalFolder(privateDir);
  // A private folder that cannot be opened is named as such: nothing below
  // it was to be made.
  if (Fd(::open(privateDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).Get() < 0) {
    const int error = errno;
    // Missing or no folder, it is named as a read and a deletion name it.
    std::string gone;
    why = radKymFileJournal::OpenCertificateFolder(privateDir, nullptr, gone) == radKymCertificateFolder::gone
              ? radKymFileJournal::WriteCause(privateDir, gone)
              : radKymFolderLock::OpenFailure(privateDir, error);
    return false;
  }
  if (!FindFolder(Making::onFirstInstallation, why)) return false;
  if (::mkdir(area.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "the journals' folder " + Quoted(area) + " cannot be made (" + ErrorText(errno) + ")";
    return false;
  }
  Fd rootDir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (rootDir.Get() < 0) {
    why = "the certificate folder " + Quoted(root) + " cannot be opened as a folder (" + ErrorText(errno) + ")";
    return false;
  }
  Fd areaDir;
  if (!OpenJournalsFolder(area, areaDir, why)) return false;
  if (areaDir.Get() < 0) {
    why = "the journals' folder " + Quoted(area) + " was removed as it was made";
    return false;
  }
  struct stat rootInfo {}, areaInfo {};
  if (::fstat(rootDir.Get(), &rootInfo) != 0 || ::fstat(areaDir.Get(), &areaInfo) != 0) {
    why = "the certificate folder cannot be examined (" + ErrorText(errno) + ")";
    return false;
  }
  // A file moves into place whole only by a rename within one file system.
  if (rootInfo.st_dev != areaInfo.st_dev) {
    why = "the journals' folder " + Quoted(area) + " lies on another file system than " + Quoted(root) +
          ", so no file could be moved into place whole";
    return false;
  }
  // This process's journal holds changes of the folders it was made
  // beside: once either was moved or replaced, a change made beside other
  // ones would be settled by no one.
  struct stat was {};
  if (journalFd >= 0 && (::fstat(rootFd, &was) != 0 || !SameFolder(was, rootInfo))) {
    why = "the certificate folder " + Quoted(root) + " was moved or replaced while this process's journal held changes of it";
    return false;
  }
  if (journalFd >= 0 && (::fstat(areaFd, &was) != 0 || !SameFolder(was, areaInfo))) {
    why = "the journals' folder " + Quoted(area) + " was moved or replaced while this process's journal was in it";
    return false;
  }
  if (rootFd >= 0) ::close(rootFd);
  if (areaFd >= 0) ::close(areaFd);
  rootFd = rootDir.Release();
  areaFd = areaDir.Release();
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
  std::string gone;
  switch (radKymFileJournal::OpenCertificateFolder(privateDir, nullptr, gone)) {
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
  why = radKymFileJournal::WriteCause(
      privateDir, gone,
      (rootMissing && !item.empty() ? " (ROOT is not made again while " + item + " names a file in it)" : "") +
          WaitingText());
  return false;
}

bool radKymFolderJournal::Begin(std::string& why) {
  static const char kCannotMake[] = "a journal cannot be made in ";
  const std::string area = radKymFileJournal::JournalFolder(privateDir);
  for (uint32_t attempt = 0; journalName.empty(); ++attempt) {
    static uint32_t counter = 0;
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(++counter);
    if (::mkdirat(areaFd, name.c_str(), 0700) == 0) {
      journalName = name;
      HoldAt(Step::journalMade);
    } else if (errno != EEXIST || attempt > 64) {
      why = kCannotMake + Quoted(area) + " (" + ErrorText(errno) + ")";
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
  // The header and the folder's line in one write: a record without them
  // holds no change.
  const std::string folder = FolderIdentity(rootFd);
  const bool known = !folder.empty();
  const std::string header = Line(kHeader) + Line(std::string(kFolderTag) + " " + folder);
  if (!known || recordFd < 0 || !WriteAll(recordFd, header.data(), header.size())) {
    why = kCannotMake + Quoted(area) + " (" + ErrorText(errno) + ")";
    if (journalFd >= 0) RemoveJournalFolder(areaFd, journalName, journalFd);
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
  why = "the journal " + Quoted(radKymFileJournal::JournalFolder(privateDir) + "/" + journalName) +
        " cannot be written (" + ErrorText(errno) + ")";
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
  for (int* fd : {&recordFd, &lockFd, &journalFd}) {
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
}

bool radKymFolderJournal::SettleOthersHeld(std::vector<std::string>& report, bool readOnly, bool* ended) {
  const std::string area = radKymFileJournal::JournalFolder(privateDir);
  const std::string root = RootOf(privateDir);
  awaiting.clear();
  if (!readOnly) waitingJournal.clear();
  Fd areaDir;
  std::string why;
  std::vector<std::string> names;
  if (!OpenJournalsFolder(area, areaDir, why) || (areaDir.Get() >= 0 && !NamesIn(areaDir.Get(), names))) {
    report.push_back(!why.empty() ? why
                                  : "the journals' folder " + Quoted(area) + " cannot be read (" + ErrorText(errno) + ")");
    return false;
  }
  Fd rootDir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  bool whole = true;
  std::vector<std::string> unused;
  for (const std::string& name : names) {
    if (name == journalName) continue;
    bool endedOne = false;
    VisitJournal(areaDir.Get(), rootDir.Get(), area, root, name, readOnly ? Visit::note : Visit::settle,
                 readOnly ? unused : report, whole, awaiting, endedOne, waitingJournal);
    if (endedOne && ended != nullptr) *ended = true;
  }
  othersSeen = !readOnly;
  return whole;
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
  const auto hold = [&](bool shared) {
    switch (HoldFolder(false, shared, why)) {
      case radKymFolderHold::held:
        return true;
      case radKymFolderHold::absent:
        // No private folder: nothing under it can be vouched for, and
        // nothing that appears there during the read may be shown.
        DoubtFolder(radKymFileDoubt::folderGone,
                    "the private folder " + Quoted(privateDir) + " that holds its certificate file is missing", report);
        return false;
      case radKymFolderHold::busy:
        DoubtFolder(radKymFileDoubt::folderHeld, why, report);
        return false;
      case radKymFolderHold::replaced:
        DoubtFolder(radKymFileDoubt::folderReplaced, why, report);
        return false;
      case radKymFolderHold::failed: {
        // A private folder that is no folder is gone as a missing one is.
        std::string gone;
        if (radKymFileJournal::OpenCertificateFolder(privateDir, nullptr, gone) == radKymCertificateFolder::gone)
          DoubtFolder(radKymFileDoubt::folderGone, gone, report);
        else
          DoubtFolder(radKymFileDoubt::folderUnusable, why, report);
        return false;
      }
    }
    return false;
  };
  // Only what is there is looked at: a journals' folder is made by the
  // first change, and one that a read made would look like a folder no
  // request needs.
  const auto note = [&](bool* ended) {
    std::vector<std::string> noted;
    if (SettleOthersHeld(noted, true, ended)) return true;
    DoubtFolder(radKymFileDoubt::journalsUnreadable, noted.empty() ? std::string() : noted.front(), report);
    return false;
  };
  if (!hold(true)) return;
  bool ended = false;
  if (!note(&ended)) return;
  if (ended) {
    // Left to the next write, an ended request's undecided files would keep
    // their items out of every read until then.
    ReleaseFolder();
    if (!hold(false)) return;
    SettleOthersHeld(report);
    ReleaseFolder();
    if (!hold(true) || !note(nullptr)) return;
  }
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
  if (waitingJournal.empty()) return std::string();
  return "; the journal " + Quoted(waitingJournal) +
         " keeps files taken from the real folder and puts them back once that is in ROOT's place again";
}

std::string radKymFolderJournal::Waiting() {
  const std::lock_guard<std::mutex> lock(mutex);
  return WaitingText();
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
  if (!IsPlain(name)) return false;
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
  if (!IsPlain(change.name)) {
    why = "the id " + Quoted(change.name) + " names no file";
    return false;
  }
  // No bytes keep an empty file when the witness says so; otherwise they
  // stand for no file.
  const bool emptyFile =
      bytes.empty() && change.after.stored && change.after.witness == radKymFileJournal::EmptyFileWitness();
  const bool removal = bytes.empty() && !emptyFile;
  // No write takes the declaration's name. An item stored under it by an
  // earlier version goes with its own file only: one holding the bytes
  // that its witness names, never the declaration (an empty file) or
  // anything that no witness vouches for.
  const bool declarationName = radKymFileJournal::IsDeclarationName(change.name);
  if (declarationName && !removal) {
    why = "the " + radKymFileJournal::DeclarationNameText();
    return false;
  }
  const bool ownBytes = change.before.stored && change.before.witness.compare(0, std::strlen(kWitnessPrefix), kWitnessPrefix) == 0 &&
                        change.before.witness != radKymFileJournal::EmptyFileWitness();
  if (declarationName && !ownBytes) return true;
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
  switch (Examine(change, emptyFile, removal, found, why)) {
    case Found::nothingToDo:
      return true;
    case Found::refused:
      return false;
    case Found::change:
      break;
  }
  if (declarationName && CurrentWitness(rootFd, change.name) != change.before.witness) return true;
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
  // The journal is settled through the folders it was made beside, also
  // when either was moved or replaced since: its changes were made there,
  // and a file under the path now is not the journal's to touch.
  const std::string area = radKymFileJournal::JournalFolder(privateDir);
  const std::string path = area + "/" + journalName;
  std::set<std::string> held;
  if (!entries.empty() && !UndecidedElsewhere(areaFd, rootFd, journalName, held)) {
    report.push_back("the journal " + Quoted(path) + " cannot be settled: the journals' folder " + Quoted(area) +
                     " cannot be read (" + ErrorText(errno) + ")");
    return false;
  }
  if (!SettleEntries(rootFd, journalFd, RootOf(privateDir), path, entries, held, report)) return false;
  RemoveJournalFolder(areaFd, journalName, journalFd);
  Close();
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
