// The tests' holds on a certificate journal's life: a process held at a
// step, and the folder's lock waited for a shorter time.
#ifndef SERIALIZER_RADKYMJOURNALSTEPS_H
#define SERIALIZER_RADKYMJOURNALSTEPS_H

#include <cstdint>

namespace radKymJournalSteps {

// The steps of a journal's life at which a test can hold a process.
enum class Step {
  journalMade,
  changeRecorded,
  changeMade,
  settleDecided,
  recordRemoved,
  // A read has noted the journals under the shared lock; its view of the
  // database has begun.
  readNoted,
  readHeld,
  requestEnded,
};

// RADKYM_TEST_JOURNAL_HOLD="<step>:<marker path>" makes the process, when
// it reaches the step, make the marker and wait until the marker is gone
// (or until it is killed), holding whatever it holds there.
void HoldAt(Step step);

// How long a request waits, all its waits together, for the folder's lock:
// 20 s, or less as RADKYM_TEST_FOLDER_WAIT_MS says, so that a test of a
// held folder ends soon; it never lengthens it.
int64_t LockWaitMs();

}  // namespace radKymJournalSteps

#endif
