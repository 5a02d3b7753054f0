// The journal that keeps the certificate folder's files, as they are, for
// as long as an update of a whole collection runs, so that the files can be
// put back whole even after the process was killed in the middle of it.
#ifndef SERIALIZER_RADKYMFILEJOURNAL_H
#define SERIALIZER_RADKYMFILEJOURNAL_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// One file of the folder as it was kept: what the read-back compares.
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
  kept,       // a regular file or a link: kept, put back, compared
  ignored,    // a folder of the operator's: no certificate file can be one
  unreadable,
};

// How keeping the folder's files went.
enum class radKymJournalOpening {
  opened,
  readOnly,  // the folder cannot be written: its files are described, not linked
  failed,
};

namespace radKymFileJournal {

// The names that this library gives its own temporary files and journals in
// the folder; they are no file of an item or of the operator.
bool IsOwnName(const std::string& name);

// The entry `name` of the folder as it is now; `why` says what failed.
radKymFolderEntry Describe(const std::string& folder, const std::string& name, radKymKeptFile& file, std::string& why);

// The names of the folder that are not the library's own, sorted; false
// with the cause when the folder cannot be read (a missing folder holds
// nothing).
bool FolderNames(const std::string& folder, std::vector<std::string>& names, std::string& why);

// Settles what a killed update left: in every journal of the folder whose
// process is gone, each kept file goes back under its name (the same file,
// with its bytes and mode), and each file that came after the journal and
// that no item of the journal's databases names is removed (of a journal of
// some names, only those names). Newer journals are settled first. A journal whose
// keeping never completed changed nothing and is dropped. Each settled
// journal and each failure is added to `report`; false when a journal
// could not be settled whole (it stays for the next start).
bool SettleDeadJournals(const std::string& folder, std::vector<std::string>& report);

}  // namespace radKymFileJournal

// The journal of one update: a hidden folder beside the files holding a
// second link to every file the folder held when the update began, locked
// while its owner lives. The old files thus outlive every write and
// deletion of the update, and of the process.
class radKymFolderJournal {
 public:
  radKymFolderJournal() = default;
  ~radKymFolderJournal();
  radKymFolderJournal(const radKymFolderJournal&) = delete;
  radKymFolderJournal& operator=(const radKymFolderJournal&) = delete;

  // Links every file of the folder into a new journal and describes it in
  // `files` (sorted by name); `databases` are those of the collection whose
  // items the update writes. Failed with the cause, and no journal left,
  // when any file cannot be kept.
  radKymJournalOpening Open(const std::string& folder, const std::vector<std::string>& databases,
                            std::vector<radKymKeptFile>& files, std::string& why);
  // The same for one name of the folder only (kept when it is there): the
  // journal of a write of one file.
  radKymJournalOpening OpenFor(const std::string& folder, const std::vector<std::string>& databases,
                               const std::string& name, std::vector<radKymKeptFile>& files, std::string& why);
  // Puts the kept file back under its name: the same file, so its bytes
  // and mode are as they were. False with the cause.
  bool Restore(const radKymKeptFile& file, std::string& why);
  // Ends the journal. Dropped, its links go with it; otherwise it stays,
  // unlocked, for the next start to settle.
  void Close(bool drop);
  bool IsOpen() const { return lockFd >= 0; }

 private:
  radKymJournalOpening Begin(const std::string& folder, std::vector<radKymKeptFile>& files, std::string& why);
  bool Link(const std::vector<std::string>& names, std::vector<radKymKeptFile>& files, std::string& why);
  bool Complete(const std::vector<std::string>& databases, const std::vector<std::string>* names, std::string& why);
  bool WriteWhole(const char* name, const std::vector<std::string>& lines);
  bool DescribeOnly(std::vector<radKymKeptFile>& files, std::string& why);

  std::string folder;
  std::string path;
  int lockFd = -1;
};

#endif
