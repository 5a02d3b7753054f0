// The journals that earlier versions kept beside the certificate folder,
// in "<private folder>.ROOT-journal/": settled as they always were, only
// into the folder that their record names, or into a ROOT/ that is the
// items' folder by what it holds.
#ifndef SERIALIZER_RADKYMEARLIERJOURNALS_H
#define SERIALIZER_RADKYMEARLIERJOURNALS_H

#include <string>

#include "serializer/radKymJournalSettle.h"

namespace radKymEarlierJournals {

// Visits the earlier versions' journals of the private folder, ROOT/ opened
// as `rootFd` (-1: it cannot be). Where nothing proves that ROOT/ is the
// folder that a journal's kept files were taken from, the journal stays and
// its path goes to `waits`. A settle removes their folder once it is
// empty. False, with the cause in `why`, when their folder cannot be read.
bool Visit(const std::string& privateDir, int rootFd, radKymJournalSettle::Visit visit,
           radKymJournalSettle::Visited& visited, std::string& waits, std::string& why);

}  // namespace radKymEarlierJournals

#endif
