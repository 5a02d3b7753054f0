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
// left alone and reported. What was done goes to `report`; false when a
// journal could not be settled whole (it stays for the next time).
bool SettleAbandoned(const std::string& privateDir, std::vector<std::string>& report);

}  // namespace radKymFileJournal

// The journal of this process for one certificate folder: a folder of its
// own beside "ROOT" holding, under names of its own, the kept old files, the
// new files before they take their names, and the record of every change.
// It is locked while the process lives; no other process settles it then.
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
  // and lies on the certificate folder's file system. False with the cause.
  bool CanChange(std::string& why);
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
  // Undoes the changes since the mark, newest first: each file is put back
  // as it was (the same file), unless another writer changed it since.
  // False with the first cause when a file could not be put back.
  bool UndoSince(uint64_t mark, std::string& why);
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
  bool SettleHeld(std::vector<std::string>& report);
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
