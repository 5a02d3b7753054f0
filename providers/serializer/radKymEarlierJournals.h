// The journals that earlier versions kept: beside the certificate folder,
// in "<private folder>.ROOT-journal/", settled as they always were, only
// into the folder that their record names, or into a ROOT/ that is the
// items' folder by what it holds; and in "ROOT/.journals/", of this
// version's shape, settled as this version's are.
#ifndef SERIALIZER_RADKYMEARLIERJOURNALS_H
#define SERIALIZER_RADKYMEARLIERJOURNALS_H

#include <string>
#include <vector>

#include "serializer/radKymFolderFiles.h"
#include "serializer/radKymJournalSettle.h"

namespace radKymEarlierJournals {

// The journals' folder that the version before kept in ROOT/ (opened as
// `rootFd`), opened into `area` and added to `areas` when a folder stands
// under its name: its journals lie in ROOT/ as this version's do. Anything
// else under the name (an earlier item's file, a link) is no journals'
// folder, and is the items' to tell. False, with the cause in `why`, when
// the folder cannot be opened or is another user's.
bool AddInRoot(int rootFd, const std::string& privateDir, radKymFolderFiles::Fd& area,
               std::vector<radKymJournalSettle::Area>& areas, std::string& why);

// Visits the journals that earlier versions kept beside ROOT/, ROOT/ opened
// as `rootFd` (-1: it cannot be). Where nothing proves that ROOT/ is the
// folder that a journal's kept files were taken from, the journal stays and
// its path goes to `waits`. A settle removes their folder once it is
// empty. False, with the cause in `why`, when their folder cannot be read.
bool Visit(const std::string& privateDir, int rootFd, radKymJournalSettle::Visit visit,
           radKymJournalSettle::Visited& visited, std::string& waits, std::string& why);

}  // namespace radKymEarlierJournals

#endif
