// The hold of a collection's request lock that its own thread may take again.
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "serializer/radKymCollectionHold.h"

namespace {

// The same thread takes a hold again without waiting for itself; another
// thread waits until the outermost hold ends.
TEST(CollectionHold, IsTakenAgainOnlyByItsOwnThread) {
  os_mutex mutex;
  const auto takenElsewhere = [&] {
    bool taken = false;
    std::thread([&] {
      taken = pthread_mutex_trylock(mutex.GetHandle()) == 0;
      if (taken) pthread_mutex_unlock(mutex.GetHandle());
    }).join();
    return taken;
  };
  EXPECT_FALSE(radKymCollectionHold::HeldHere(&mutex));
  {
    radKymCollectionHold outer(&mutex);
    EXPECT_TRUE(radKymCollectionHold::HeldHere(&mutex));
    {
      radKymCollectionHold inner(&mutex);
      EXPECT_FALSE(takenElsewhere());
    }
    // The inner hold ending leaves the outer one.
    EXPECT_TRUE(radKymCollectionHold::HeldHere(&mutex));
    EXPECT_FALSE(takenElsewhere());
  }
  EXPECT_FALSE(radKymCollectionHold::HeldHere(&mutex));
  EXPECT_TRUE(takenElsewhere());
  radKymCollectionHold none(nullptr);
}

}  // namespace
