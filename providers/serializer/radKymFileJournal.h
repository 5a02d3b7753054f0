// The journal of the certificate folder: every change of a certificate file
// is recorded, with the old file kept, before it is made, and the database
// decides later which file stays. Each certificate item carries a witness
// of its file's bytes; once the request that changed a file is over (at
// the next start, at this process's next request of any kind, or when it
// stops), the witness that the database holds says whether the new file or
// the old one goes with it.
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

#include "serializer/radKymFolderLock.h"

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
  // Whether the item names a file that its folder must be there to hold:
  // one stored without a file says that it has none by its witness; one
  // stored before witnesses were kept may have one. One whose witness is
  // the empty file's names its empty file, which lies in its folder: with
  // the folder away, nothing shows that it is gone.
  bool NamesFile() const;
};

// One change of a certificate file: the item's state before it, and the
// state that the database holds once the change is committed.
struct radKymFileChange {
  std::string name;
  std::vector<std::string> databases;
  radKymStoredState before;
  radKymStoredState after;
};

// One recorded change of a journal.
struct radKymJournalEntry {
  uint64_t index = 0;
  radKymFileChange change;
  bool kept = false;      // the old file is kept under "k<index>"
  std::string fileAfter;  // the witness of the file the change left; empty: none
};

// Whether a file found under an item's name is the one that its witness
// names.
enum class radKymWitnessed {
  agrees,
  // The witness names bytes and no file is there.
  fileMissing,
  // The file holds other bytes (or bytes where the witness names none).
  otherBytes,
};

// What the certificate folder "ROOT" of a private directory is, as a read
// or a removal of its files finds it.
enum class radKymCertificateFolder {
  open,
  // The private folder or ROOT/ is missing or not a folder, or ROOT/ is a
  // link, or, while items name files in it, ROOT/ holds neither one of
  // them nor the declaration of lost files: nothing under it is the folder
  // that the items name, as when it is moved aside or not mounted.
  gone,
  // It cannot be opened (no right to it, a read error).
  unusable,
};

// What the items that name files find in a certificate folder.
enum class radKymItemFiles {
  none,     // no item names a file
  held,     // an item's file is there, a regular file with its item's bytes
  missing,  // items name files, and none of them is there
  // Items name files; some are there, but none as a regular file holding
  // the bytes that its item's witness names.
  otherBytes,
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

// What a witness of the entry under a name is for anything but a regular
// file that can be read (a link is not followed).
extern const char kNoRegularFile[];

// The state of the item stored under `key` in the first of the databases
// that holds it; false when a database cannot say.
bool LookUp(const std::vector<std::string>& databases, const std::string& key, radKymStoredState& state);

// Whether the file found (`present`, holding `bytes`) is the one that the
// stored item's witness names. An item stored before witnesses were kept
// names none, and agrees with any file; the empty file and no file both
// read as no bytes.
radKymWitnessed Compare(const radKymStoredState& stored, bool present, const std::vector<uint8_t>& bytes);

// Opens ROOT/ of the private directory as a folder, without following a
// link, into `*fd` (the caller closes it; without `fd` it is only looked
// at), or says in `why` which folder kept it from being opened.
radKymCertificateFolder OpenCertificateFolder(const std::string& privateDir, int* fd, std::string& why);

// The folder of the journals: in "ROOT" itself, as a database's journal
// lies beside its file, so that wherever the folder goes its journal goes
// too, under a name that no item bears.
std::string JournalFolder(const std::string& privateDir);

// The file by which the operator declares the certificate files of ROOT/
// lost for good (a private folder restored without them, a replaced disk):
// ROOT/ holding it, an empty regular file under exactly this name, is the
// folder that the items name, though their files are not there. No request
// makes, changes or removes it: no item may take its name.
extern const char kLostFilesDeclaration[];
// Whether `name` is the declaration's: no write takes it.
bool IsDeclarationName(const std::string& name);
// Why a write under the declaration's name is refused: "id 'FILES-LOST'
// is the name of ...".
std::string DeclarationNameText();

// Whether no item may take `name`: the declaration's and that of the
// journals' folder of the version before. No write takes it; an item
// stored under it by an earlier version may go, and its file only while
// that holds the item's bytes.
bool IsReservedName(const std::string& name);
// Why a write under the reserved `name` is refused: "id '<name>' is the
// name of ...".
std::string ReservedNameText(const std::string& name);

// What a write names for a folder that is gone (`gone`, as
// OpenCertificateFolder gives it, is taken when it is no longer gone): what
// is wrong, what the operator checks, then what to do (where it can help,
// the declaration of lost files), then what the earlier version's journal
// `waiting` (empty: none) waits for, then `more`, then the folder's path.
// Within the room of an answer carried by an exception the way out stays
// whole: the path gives way first, then `more`, then the journal's
// sentence (shortened, then left out).
std::string WriteCause(const std::string& privateDir, const std::string& gone,
                       const std::string& more = std::string(), const std::string& waiting = std::string());
// What an earlier version's journal (its path) that waits for its folder
// adds to a cause: what it keeps and what puts it back.
std::string WaitingText(const std::string& privateDir, const std::string& journal);

// The entry `name` of the folder as it is now; `why` says what failed.
radKymFolderEntry Describe(const std::string& folder, const std::string& name, radKymKeptFile& file, std::string& why);

// Every name of the folder, sorted; false with the cause when the folder
// cannot be read (a missing folder holds nothing).
bool FolderNames(const std::string& folder, std::vector<std::string>& names, std::string& why);

// Settles every journal that no living process holds (a killed or ended
// request's): each file goes with the item that the database holds now.
// Anything in the journals' folder that is not a journal of this shape is
// left alone and reported. It runs under the folder's lock, so no change
// and no other settle interleaves with it; without `wait` (a start) only
// when the lock is free at once, else the next request settles. What was
// done goes to `report`; false when a journal could not be settled whole
// (it stays for the next time).
bool SettleAbandoned(const std::string& privateDir, std::vector<std::string>& report, bool wait = true);

}  // namespace radKymFileJournal

// How a request had the folder's lock (see radKymFolderLock).
enum class radKymFolderHold {
  held,
  // No private folder: no file, no journal and no change in progress to
  // lock out.
  absent,
  // Another process's request or settle held it past the request's
  // deadline.
  busy,
  // The private folder was moved or replaced each time its lock was had.
  replaced,
  // The private folder cannot be opened or locked.
  failed,
};

// Why a read cannot show the file under a name. Each is its own cause:
// the text of an item left out names the one that kept it out.
enum class radKymFileDoubt {
  none,
  // The folder's lock was not had in time: no file is vouched for.
  folderHeld,
  // The private folder cannot be opened or locked (no right to it, no
  // folder there): no file is vouched for.
  folderUnusable,
  // The private folder was moved or replaced while the read held its lock:
  // the lock no longer orders the files under its path.
  folderReplaced,
  // The private folder or ROOT/ was not there as a folder when the read
  // began (see radKymCertificateFolder::gone): no item is shown, with or
  // without a witness, and nothing that appears there later is read.
  folderGone,
  // The journals' folder cannot be read, or is another user's: no one can
  // tell which files a journal holds undecided.
  journalsUnreadable,
  // This process's journal holds the name and could not be settled.
  ownUnsettled,
  // Another living request's journal holds the name undecided.
  awaited,
  // An ended request's journal holds the name undecided. A read settles
  // none: its view of the database may be older than that request's end.
  // The next start or certificate write settles it.
  endedUnsettled,
};

// The journal of this process for one certificate folder: a folder of its
// own in ROOT/..journals holding, under names of its own, the kept old
// files, the new files before they take their names, and the record of
// every change.
// It is locked while the process lives; no other process settles it then.
//
// One lock orders the processes: an flock on the private directory itself
// (radKymFolderLock), which no request makes or removes, so that it stays
// one lock whatever happens to the folders below it. A settle holds it for
// its whole run, a write request from its beginning to its end, and a read
// shares it for its whole run, so that a settle and a change never
// interleave, a journal is never seen half made, and no read sees a file
// while it changes. A write settles the journals of ended processes and
// notes each name whose change a living process's journal holds undecided
// (its commit failed and it has not settled yet, or its host has not
// committed yet): such a name is not changed until that process settles,
// because the file there is not the one that the database names. A read
// settles no other process's journal, an ended one's neither: the database
// that it sees may be its host's read snapshot, older than that journal's
// end. It notes the names that any journal holds undecided and leaves them
// out.
//
// What a request waits for: the database's busy wait (5 s, the host's),
// once, as its transaction begins, and then the folder's lock. Every wait of one request
// for the lock (its settle of this process's journal, its hold of the
// folder, its first change) ends at one deadline, 20 s after the request
// began; a start does not wait at all and leaves the settle to the next
// request. A write refused at the deadline answers the busy status,
// nothing changed.
//
// What a read may show: a file only when the folder's lock was had,
// shared, for the whole read, ROOT/ was there as a folder (no link) when the
// read began and the file is read from that folder, the private folder is
// still the one locked when the file has been read, the journals' folder
// could be read, and the name is neither held undecided by another journal
// nor one of this process's own unsettled changes; otherwise the item is
// left out with the cause (Doubt), never shown with a file of unknown
// state. Without its folder no item is shown, with a witness or without:
// nothing can be vouched for, and a folder that appears during the read is
// not read. The certificate provider also leaves out an item whose witness
// names bytes that its file does not hold. A read makes no folder: a
// journals' folder or ROOT/ that a read made would look like one that no
// request needs.
//
// What a write refuses: a removal whose folder is gone or cannot be opened
// (its file may be there still: the item stays), a change when the lock is
// not had in time (busy),
// when another journal holds the name undecided, when the private folder,
// ROOT/ or the journals' folder is not the one this process's journal
// holds changes of (moved or replaced: its kept files would not be found by
// any other process), and when the journals' folder is another user's.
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
  // The busy status: every refusal for another request's undecided change
  // or for the folder's lock answers it. The request may be sent again once
  // the other process has settled or ended.
  static constexpr int32_t kBusyStatus = 503;
  static constexpr int32_t kAwaitsStatus = kBusyStatus;
  // Why the folder's lock was not had in time.
  static constexpr char kHeldText[] = "the certificate folder is held by another process's request";

  // Whether a change could be journaled: this request holds the folder's
  // lock, the journals' folders could be read and this process's journal
  // is made in ROOT/. False with the cause.
  bool CanChange(std::string& why);
  // At the beginning of a write request: takes the folder's lock until the
  // request ends, settles the journals that no process holds and notes the
  // names that a living process's journal holds undecided. Nothing is made
  // while the journals' folder is not there (the first change makes it and
  // takes the lock then). What a settle did goes to `report`; the cause of
  // a lock not had goes to `why`.
  radKymFolderHold Prepare(std::vector<std::string>& report, std::string& why);
  // Before a read: shares the folder's lock with other reads until the
  // request ends, and notes the names whose file another journal holds
  // undecided, a living one's and an ended one's apart; it settles none
  // (see the class comment). When the lock is not had in time, or the
  // private folder or the journals' folder cannot be used, every name is
  // in doubt for the rest of the request, with that cause. It makes
  // nothing.
  void PrepareRead(std::vector<std::string>& report);
  // Settles the journals that no process holds, under the folder's lock;
  // without `wait` only when the lock is free at once.
  bool SettleOthers(std::vector<std::string>& report, bool wait = true);
  // Whether another living process's journal holds an undecided change of
  // `name` (as Prepare found it): the name must not be changed now.
  bool Awaits(const std::string& name);
  // The certificate folder that this request's read opened under the
  // folder's lock, from which every file it shows is read; -1 when the read
  // can show no file (Doubt says why). Valid until the request ends.
  int ReadFolder();
  // Why a read of this request cannot show the file under `name`; none when
  // it can. Asked once the file is read, so that a folder moved or replaced
  // meanwhile is seen. The folder's own cause goes to `detail`.
  radKymFileDoubt Doubt(const std::string& name, std::string* detail = nullptr);
  // The cause of an item left out for a doubt, after "Item could not be
  // read whole: "; `detail` is what Doubt gave.
  static std::string DoubtText(radKymFileDoubt doubt, const std::string& detail = std::string());
  // What a write refused for its folder answers: the folder's cause as
  // WriteCause gives it (`gone`, as OpenCertificateFolder gave it), with
  // the sentence of a journal waiting for its folder (see WaitingText).
  std::string FolderCause(const std::string& gone);
  // The refusal of a change of `name` that another request's outcome holds.
  static std::string AwaitsText(const std::string& name);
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
  // A request that may change or show certificate files begins (a
  // provider's request, or an import that sends several) or ends. The
  // first to begin while none runs starts the deadline of the request's
  // waits and settles the journal first: the requests whose changes it
  // holds are over, and the host has kept or dropped each. When it cannot,
  // the journal's names stay in doubt for reads until the request ends.
  void BeginRequest(std::vector<std::string>& report);
  void EndRequest();
  // At the beginning of a request of any kind: each journal of this process
  // whose requests are all over is settled, when its lock is free at once,
  // so that a failed commit's names are not held back until the process's
  // next certificate request.
  static void SettleIdle(std::vector<std::string>& report);

  using Entry = radKymJournalEntry;

 private:
  radKymFolderJournal() = default;
  bool OpenFolders(std::string& why);
  // What FindFolder does with a ROOT/ that is missing.
  enum class Making { none, onFirstInstallation };
  // Whether ROOT/ is there as the folder that the items name; with
  // Making::onFirstInstallation it is made where it is missing and no item
  // names a file in it. False with the folder's cause.
  bool FindFolder(Making making, std::string& why);
  // A read's doubt of every name, with its cause.
  void DoubtFolder(radKymFileDoubt doubt, const std::string& why, std::vector<std::string>& report);
  // Under the folder's lock: opens ROOT/ for the request's reads, or doubts
  // every name with the cause.
  bool OpenReadFolder(std::vector<std::string>& report);
  // Where the settle of this request found an earlier version's journal
  // waiting for its own folder (see SettleOthers): what a refusal or a read
  // left out for the folder adds, naming the journal and the way out;
  // empty when none waits. Built here only.
  std::string WaitingText() const;
  // FolderCause under the mutex; `more` goes after the waiting sentence.
  std::string FolderCauseHeld(const std::string& gone, const std::string& more = std::string()) const;
  bool Begin(std::string& why);
  bool Append(const std::string& line, std::string& why);
  // Appends whole lines to the record, or cuts a part-way write back to the
  // last whole line.
  bool AppendLines(const std::string& lines);
  bool SettleHeld(std::vector<std::string>& report);
  // The folder's lock, taken once for this process's running requests,
  // shared by reads; `make` opens ROOT/ first (made on a first
  // installation); the journals' folder is made in it, under the lock, by
  // the first change. Within a request it is
  // waited for until the request's deadline; outside one, for as long with
  // `wait`, else not at all. The cause in `why` unless held or absent.
  radKymFolderHold HoldFolder(bool make, bool shared, std::string& why, bool wait = true);
  void ReleaseFolder();
  // Under the folder's lock: settles the other journals that no process
  // holds and notes the names that the living ones hold undecided.
  // `readOnly` settles nothing and notes the undecided names of every
  // other journal, an ended one's in `unsettled`.
  bool SettleOthersHeld(std::vector<std::string>& report, bool readOnly = false);
  // The newest change of `name` if it removed a regular file, which it keeps
  // (described in `removed`); null otherwise.
  const Entry* Removal(const std::string& name, struct stat& removed);
  // The steps of Change.
  struct FoundFile;
  enum class Found { change, nothingToDo, refused };
  bool HoldForChange(const std::string& name, std::string& why);
  Found Examine(const radKymFileChange& change, bool emptyFile, bool removal, FoundFile& found, std::string& why);
  bool StageFiles(const Entry& entry, const std::vector<uint8_t>& bytes, const FoundFile& found, std::string& why);
  bool Make(const Entry& entry, bool removal, std::string& why);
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
  int64_t deadline = 0;   // of the running request's waits, in monotonic ms
  radKymFolderLock folderLock;
  // ROOT/ as the running request's reads opened it (see ReadFolder).
  int readFd = -1;
  bool othersSeen = false;
  // Why the last look at the journals' folders could not read them; empty
  // when it could. No change is made then.
  std::string journalsCause;
  std::set<std::string> awaiting;
  // The names that an ended journal holds undecided, as a read noted them.
  std::set<std::string> unsettled;
  // The earlier version's journal that the last settle left waiting for
  // its own folder.
  std::string waitingJournal;
  // The running request's doubts (see Doubt).
  radKymFileDoubt folderDoubt = radKymFileDoubt::none;
  std::string folderCause;
  std::set<std::string> ownUnsettled;
};

// A request of this process on the journal of a private directory while it
// lives; `log` hears what a settle at its beginning did. A request with no
// private directory (none of the certificate collections') settles only
// what this process's earlier requests left (SettleIdle).
class radKymJournalRequest {
 public:
  radKymJournalRequest(const char* privateDir, const std::function<void(const std::string&)>& log);
  ~radKymJournalRequest();
  radKymJournalRequest(const radKymJournalRequest&) = delete;
  radKymJournalRequest& operator=(const radKymJournalRequest&) = delete;
  // For a write: holds the folder for the whole request (Prepare); false,
  // with the refusal in `why`, when another process's request held it past
  // the deadline.
  bool HoldForChanges(std::string& why);

 private:
  radKymFolderJournal* journal = nullptr;
  std::function<void(const std::string&)> log;
};

#endif
