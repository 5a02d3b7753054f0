// The journal of the certificate folder: every change of a certificate file
// is recorded, with the old file kept, before it is made, and the database
// decides later which file stays. Each certificate item carries a witness
// of its file's bytes; once the request that changed a file is over (at
// the next start, at the next update of this process, or when it stops),
// the witness that the database holds says whether the new file or the old
// one goes with it.
#ifndef SERIALIZER_RADKYMFILEJOURNAL_H
#define SERIALIZER_RADKYMFILEJOURNAL_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// One file of the certificate folder as it was found: what the read-back of
// a put-back compares.
struct radKymKeptFile {
  std::string name;
  mode_t mode = 0;  // type and permission bits, as lstat gives them
  dev_t device = 0;
  ino_t inode = 0;
  // A regular file's SHA-256, or a link's target text.
  std::string content;

  // The difference from `now` in words (bytes, mode), empty when none.
  std::string DifferenceFrom(const radKymKeptFile& now) const;
};

// What a name of the folder is.
enum class radKymFolderEntry {
  absent,
  kept,       // a regular file or a link: described and compared
  ignored,    // a folder of the operator's: no certificate file can be one
  unreadable,
};

// An item of the certificate collection as a journal compares it: stored
// or not, and the witness of its file that it carries (empty for an item
// written before witnesses were kept).
struct radKymStoredState {
  bool stored = false;
  std::string witness;
  bool operator==(const radKymStoredState& other) const {
    return stored == other.stored && (!stored || witness == other.witness);
  }
  bool operator!=(const radKymStoredState& other) const { return !(*this == other); }
};

// One change of a certificate file: the item's state before it, and the
// state that the database holds once the change is committed.
struct radKymFileChange {
  std::string name;
  std::vector<std::string> databases;
  radKymStoredState before;
  radKymStoredState after;
};

namespace radKymFileJournal {

// The property that carries the witness of an item's file; no mapping
// names it.
extern const char kWitnessProperty[];
// The witness of a file holding `bytes`; the empty bytes stand for an item
// without a file.
std::string WitnessOf(const std::vector<uint8_t>& bytes);

// The witness of an empty file: it reads as no bytes, as no file does, but
// a write of no bytes keeps it (see radKymFolderJournal::KeepsEmptyFile).
std::string EmptyFileWitness();

// The state of the item stored under `key` in the first of the databases
// that holds it; false when a database cannot say.
bool LookUp(const std::vector<std::string>& databases, const std::string& key, radKymStoredState& state);

// The folder of the journals: beside "ROOT" in the private directory, where
// no id can name anything.
std::string JournalFolder(const std::string& privateDir);

// The entry `name` of the folder as it is now; `why` says what failed.
radKymFolderEntry Describe(const std::string& folder, const std::string& name, radKymKeptFile& file, std::string& why);

// Every name of the folder, sorted; false with the cause when the folder
// cannot be read (a missing folder holds nothing).
bool FolderNames(const std::string& folder, std::vector<std::string>& names, std::string& why);

// Settles every journal that no living process holds (a killed or ended
// request's): each file goes with the item that the database holds now.
// Anything in the journals' folder that is not a journal of this shape is
// left alone and reported. It runs under the folder's lock, so no change
// and no other settle interleaves with it. What was done goes to `report`;
// false when a journal could not be settled whole (it stays for the next
// time).
bool SettleAbandoned(const std::string& privateDir, std::vector<std::string>& report);

}  // namespace radKymFileJournal

// The journal of this process for one certificate folder: a folder of its
// own beside "ROOT" holding, under names of its own, the kept old files, the
// new files before they take their names, and the record of every change.
// It is locked while the process lives; no other process settles it then.
//
// One lock on the journals' folder orders the processes: a settle holds it
// for its whole run, and a request from before its first change to its end,
// so that a settle and a change never interleave and a journal is never
// seen half made. Before its first change a request settles the journals of
// ended processes and notes each name whose change a living process's
// journal holds undecided (its commit failed and it has not settled yet):
// such a name is not changed until that process settles, because the file
// there is not the one that the database names.
class radKymFolderJournal {
 public:
  // The journal of the private directory's certificate folder; it is made
  // on the first change. Null once the process's static objects are gone.
  static radKymFolderJournal* Of(const std::string& privateDir);
  ~radKymFolderJournal();
  radKymFolderJournal(const radKymFolderJournal&) = delete;
  radKymFolderJournal& operator=(const radKymFolderJournal&) = delete;
  // What a change answers once the journals are gone.
  static constexpr char kGoneText[] = "the certificate folder's journal is gone, as the process ends";

  // Whether a change could be journaled: the journals' folder can be made
  // and lies on the certificate folder's file system, this request holds
  // the folder's lock and this process's journal is made. False with the
  // cause.
  bool CanChange(std::string& why);
  // Before a request's first change: takes the folder's lock until the
  // request ends, settles the journals that no process holds and notes the
  // names that a living process's journal holds undecided. Nothing is made
  // while the journals' folder is not there. What a settle did goes to
  // `report`; false with the cause when the folder cannot be locked.
  bool Prepare(std::vector<std::string>& report, std::string& why);
  // Before a read: settles the journals of ended processes first, when
  // there are any (under the folder's lock, as a write would; what it did
  // goes to `report`), then shares the folder's lock with other reads
  // until the request ends, and notes the names whose file another
  // journal holds undecided.
  bool PrepareRead(std::vector<std::string>& report, std::string& why);
  // Settles the journals that no process holds, under the folder's lock.
  bool SettleOthers(std::vector<std::string>& report);
  // Whether another living process's journal holds an undecided change of
  // `name` (as Prepare found it): the name must not be changed now.
  bool Awaits(const std::string& name);
  // The refusal of a change of `name` that another request's outcome holds.
  static std::string AwaitsText(const std::string& name);
  // The status that such a refusal answers: the request may be sent again
  // once the other process has settled.
  static constexpr int32_t kAwaitsStatus = 503;
  // Whether a write of no bytes under `name` keeps an empty file: the
  // folder holds one, or this journal's newest change of the name removed
  // one (the deletion that a replace_all on the import road makes before it
  // writes the item again). The item's witness is then EmptyFileWitness().
  bool KeepsEmptyFile(const std::string& name);
  // The position of the next change; UndoSince takes it.
  uint64_t Mark();
  // Puts `bytes` in place as the file `change.name` (none removes the file,
  // unless the change's witness is EmptyFileWitness(): then the empty file
  // stays, or the one this journal removed comes back), keeping the old
  // file. A replaced regular file's mode (and owner, where the process
  // may) stays, also when this journal's newest change of the name removed
  // it; a new file has mode 0600. False with the cause, and nothing
  // changed, when the change cannot be journaled or made.
  bool Change(const radKymFileChange& change, const std::vector<uint8_t>& bytes, std::string& why);
  // Undoes the changes since the mark (of the name `only`, when given),
  // newest first: each file is put back as it was (the same file), unless
  // another writer changed it since. False with the first cause when a file
  // could not be put back.
  bool UndoSince(uint64_t mark, std::string& why, const std::string* only = nullptr);
  // Once no request of this process is running: each changed file goes with
  // the item that the database holds, and the journal is removed. False
  // when the database could not say or a file could not be put back; the
  // journal then stays for the next start.
  bool Settle(std::vector<std::string>& report);
  // A request that may change certificate files begins (a provider's
  // update, or an import that sends several) or ends. The first to begin
  // while none runs settles the journal first: the requests whose changes
  // it holds are over, and the host has kept or dropped each.
  void BeginRequest(std::vector<std::string>& report);
  void EndRequest();

  // One recorded change.
  struct Entry {
    uint64_t index = 0;
    radKymFileChange change;
    bool kept = false;      // the old file is kept under "k<index>"
    std::string fileAfter;  // the witness of the file the change left; empty: none
  };

 private:
  radKymFolderJournal() = default;
  bool OpenFolders(std::string& why);
  bool Begin(std::string& why);
  bool Append(const std::string& line, std::string& why);
  // Appends whole lines to the record, or cuts a part-way write back to the
  // last whole line.
  bool AppendLines(const std::string& lines);
  bool SettleHeld(std::vector<std::string>& report);
  // The folder's lock, taken once for this process's running requests,
  // shared by reads; `make` makes the folders first. A lock held longer than
  // a change or a settle takes is not waited for. False with the cause
  // (empty when the journals' folder is not there and `make` is false).
  bool HoldFolder(bool make, bool shared, std::string& why);
  void ReleaseFolder();
  // Under the folder's lock: settles the other journals that no process
  // holds and notes the names that the living ones hold undecided.
  // `readOnly` settles nothing and notes the undecided names of every
  // other journal; `ended` then tells whether one of them is a journal of
  // this shape that no living process holds.
  bool SettleOthersHeld(std::vector<std::string>& report, bool readOnly = false, bool* ended = nullptr);
  // The newest change of `name` if it removed a regular file, which it keeps
  // (described in `removed`); null otherwise.
  const Entry* Removal(const std::string& name, struct stat& removed);
  void Close();

  std::mutex mutex;
  std::string privateDir;
  int rootFd = -1;
  int areaFd = -1;
  int journalFd = -1;
  int lockFd = -1;
  int recordFd = -1;
  std::string journalName;
  uint64_t next = 1;
  std::vector<Entry> entries;
  uint32_t running = 0;
  int folderLockFd = -1;  // the journals' folder while its lock is held
  bool folderShared = false;
  bool othersSeen = false;
  std::set<std::string> awaiting;
};

// A request of this process on the journal of a private directory (none
// for null) while it lives; `log` hears what a settle at its beginning did.
class radKymJournalRequest {
 public:
  radKymJournalRequest(const char* privateDir, const std::function<void(const std::string&)>& log);
  ~radKymJournalRequest();
  radKymJournalRequest(const radKymJournalRequest&) = delete;
  radKymJournalRequest& operator=(const radKymJournalRequest&) = delete;

 private:
  radKymFolderJournal* journal = nullptr;
};

#endif
