// The settle of a certificate journal: each file it changed goes with the
// item that the database holds now, and the journal is removed; and the
// visit of the journals of a journals' folder under the folder's lock.
#ifndef SERIALIZER_RADKYMJOURNALSETTLE_H
#define SERIALIZER_RADKYMJOURNALSETTLE_H

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "serializer/radKymFileJournal.h"
#include "serializer/radKymFolderFiles.h"

namespace radKymJournalSettle {

// The witness of the file under `name` as it is now: empty for none, a
// text no witness has for anything but a regular file that can be read.
std::string CurrentWitness(int folderFd, const std::string& name);

// Puts back under `name` the file that the change `from` replaced (none:
// the file there goes). The settle and the undo both put a file back here.
// False, with errno, when it cannot be.
bool PutBack(int rootFd, int journalFd, const std::string& name, const radKymJournalEntry& from);
// Whether the folder holds no file under `name` while the journal keeps
// the file that `from` replaced: it is put back there.
bool KeptAndMissing(int rootFd, int journalFd, const std::string& name, const radKymJournalEntry& from);
// Whether the journal holds, as the file that `from` replaced, the only
// copy of what the database names once it names the state before `from`.
bool HoldsOnlyCopy(int rootFd, int journalFd, const std::string& name, const radKymJournalEntry& from);
// Whether the file that `from` replaced, which goes with the state `now`,
// is back already (see the settle's comment).
bool PutBackAlready(int rootFd, int journalFd, const std::string& name, const radKymJournalEntry& from,
                    const radKymStoredState& now);

// Settles the changes `entries` of the journal opened as `journalFd`, made
// in the folder `rootFd` (`root` and `journal` are their paths, for the
// report). False when a file could not be put back or the database could
// not say; nothing is then removed.
// A name in `held` is left as a later request left it (see
// UndecidedElsewhere).
bool SettleEntries(int rootFd, int journalFd, const std::string& root, const std::string& journal,
                   const std::vector<radKymJournalEntry>& entries, const std::set<std::string>& held,
                   std::vector<std::string>& report);
// A journals' folder opened as `fd`, and its path for the report.
struct Area {
  int fd;
  std::string path;
};

// Under the folder's lock: the names whose file a living journal of the
// journals' folders `areas`, other than the journal opened as `ownFd` (-1:
// none), holds undecided (its request is over and its host has not
// committed, or its commit failed and it has not settled). A settle must
// leave them: the database does not show that request's outcome yet.
// False when a journals' folder cannot be read.
bool UndecidedElsewhere(const std::vector<Area>& areas, int rootFd, int ownFd, const char* header,
                        std::set<std::string>& held);
// Removes a settled journal's folder `name` of the journals' folder
// `areaFd`, record first.
bool RemoveJournalFolder(int areaFd, const std::string& name, int journalFd);

// What an entry under a journals' folder's name that is no folder (a file,
// a link) is taken for.
enum class NoFolder {
  // The journals cannot be read: "... cannot be opened as a folder".
  unreadable,
  // It stands where this version makes its journals, and no item may bear
  // the name: its own cause, which tells to move it aside.
  misplaced,
  // No journals' folder is there: the name is an earlier item's to bear.
  none,
};

// The journals' folder `name` of the folder `dirFd` (its path `path`),
// opened as a folder without following a link: -1 in `area` when there is
// none. False with the cause when it cannot be opened, or is another
// user's (a journal of someone else's could put any file in place), and
// for an entry that is no folder as `noFolder` says. A write carries the
// cause in its answer, so the path comes last and gives way first, as
// radKymFolderJudge::WithPath fits it.
bool OpenJournals(int dirFd, const char* name, const std::string& path, NoFolder noFolder,
                  radKymFolderFiles::Fd& area, std::string& why);

// How the journals of a journals' folder are visited under the folder's
// lock.
enum class Visit {
  // Settled when no process holds them; a living one's undecided names
  // noted.
  settle,
  // Nothing changed: every journal's undecided names noted (a read's), an
  // ended one's apart.
  note,
};

// What a visit of the journals' folder found and did.
struct Visited {
  std::vector<std::string>* report = nullptr;
  // The names that a living journal holds undecided.
  std::set<std::string>* awaiting = nullptr;
  // On a note: the names that an ended journal holds undecided.
  std::set<std::string>* unsettled = nullptr;
  bool whole = true;  // every ended journal settled
};

// Before the kept files of an ended journal go back: whether their folder
// is the one that `rootFd` opens (`folder` is what its record names it by,
// `path` the journal's). A journal in the certificate folder needs no such
// proof; an earlier version's does, and says in `report` why it waits.
using Prove = std::function<bool(int journalFd, const std::string& folder, const std::string& path)>;

// Visits every journal of the journals' folders `areas` but the one opened
// as `ownFd` (-1: none), whose records begin with `header`; a settle of
// one leaves the names that a living journal of any of them holds
// undecided. Only a folder of a journal's name holding only files of a
// journal's names is taken for one; anything else is left alone and
// reported. A journal whose lock a process holds is living; one without a
// lock is an ended one (a journal is made, and removed, under the folder's
// lock), whatever a kill left of it. False, with the cause in `why`, when
// a journals' folder cannot be read.
bool VisitJournals(const std::vector<Area>& areas, int rootFd, const std::string& root, int ownFd,
                   const char* header, Visit visit, const Prove& prove, Visited& visited, std::string& why);

}  // namespace radKymJournalSettle

#endif
