// Holds a provider's request lock so that the thread holding it may take it
// again: a replacement of a whole collection keeps every other write to the
// collection out from the copy it keeps to its last put-back, while its own
// updates reach the same provider through the resource server.
#ifndef SERIALIZER_RADKYMCOLLECTIONHOLD_H
#define SERIALIZER_RADKYMCOLLECTIONHOLD_H

#include "threads/os.h"

class radKymCollectionHold {
 public:
  // Locks the mutex unless this thread holds it through another hold
  // already; a null mutex holds nothing.
  explicit radKymCollectionHold(os_mutex* mutex);
  // Unlocks it when this hold locked it.
  ~radKymCollectionHold();
  radKymCollectionHold(const radKymCollectionHold&) = delete;
  radKymCollectionHold& operator=(const radKymCollectionHold&) = delete;

  // Whether this thread holds the mutex through a hold.
  static bool HeldHere(const os_mutex* mutex);

 private:
  os_mutex* mutex;
  bool locked = false;
};

#endif
