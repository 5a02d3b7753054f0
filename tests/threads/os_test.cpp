// Locks, events, gates, the shared counters and the wait deadlines.
#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "threads/os.h"
#include "zep/zepRuntimeTesting.h"

namespace {

// Each row gives a clock reading, a wait in milliseconds and the expected deadline; the wait is
// added as nanoseconds and anything past 999999999 carries into seconds. For {10, 600000000,
// 1500}: 1500 ms is 1 s and 500000000 ns, and 600000000 + 500000000 = 1100000000, so the deadline
// is 12 s and 100000000 ns. The last row needs 4294967294 ms to come out as 4294967 s and
// 294000000 ns, so scaling the count to nanoseconds must not wrap.
TEST(OsDeadlineTest, AddsMillisecondsAndCarriesIntoSeconds) {
  struct Row {
    time_t nowSeconds;
    long nowNanoseconds;
    uint32_t ms;
    time_t seconds;
    long nanoseconds;
  };
  const Row rows[] = {
      {10, 0, 0, 10, 0},
      {10, 0, 999, 10, 999000000},
      {10, 1, 999, 10, 999000001},
      {10, 999999999, 1, 11, 999999},
      {10, 500000000, 500, 11, 0},
      {10, 0, 1500, 11, 500000000},
      {10, 600000000, 1500, 12, 100000000},
      {10, 0, 2000, 12, 0},
      {10, 999999999, 2000, 12, 999999999},
      {0, 0, 0xFFFFFFFEu, 4294967, 294000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    timespec now;
    now.tv_sec = row.nowSeconds;
    now.tv_nsec = row.nowNanoseconds;
    const timespec deadline = os_deadline_after(now, row.ms);
    EXPECT_EQ(row.seconds, deadline.tv_sec);
    EXPECT_EQ(row.nanoseconds, deadline.tv_nsec);
  }
}

TEST(OsEventTest, SuccessfulWaitConsumesTheSignal) {
  os_event event;
  // A zero timeout only polls, so an event never signalled answers false without blocking.
  EXPECT_FALSE(event.Wait(0));
  event.Signal();
  EXPECT_TRUE(event.Wait(0));
  // The successful wait reset the event, so the next poll fails again.
  EXPECT_FALSE(event.Wait(0));
  // Two signals without a wait in between leave one.
  event.Signal();
  event.Signal();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
}

// Only one signal is sent, so the waiter that misses it times out after 1000 ms and the test lasts
// about a second; whatever order the threads reach Wait in, exactly one of them consumes the
// signal.
TEST(OsEventTest, SignalWakesExactlyOneOfTwoWaiters) {
  os_event event;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(1000)) ++woken;
    });
  }
  event.Signal();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(1, woken.load());
}

TEST(OsGateTest, StaysOpenForEveryWaiter) {
  os_gate gate;
  EXPECT_FALSE(gate.Wait(0));
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (gate.Wait(OS_WAIT_INFINITE)) ++passed;
    });
  }
  // Opening once must release both waiters, which wait with no time limit.
  gate.Open();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(2, passed.load());
  // Passing a gate does not close it: repeated polls and a wait with the largest 32-bit timeout
  // all return true at once.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(gate.Wait(0));
  EXPECT_TRUE(gate.Wait(static_cast<uint32_t>(-1)));
}

// Deadlines are measured on the monotonic clock, so that setting the wall
// clock does not end or stretch a wait.
class ClockProbe : public os_gate {
 public:
  // Reads back the clock recorded in the gate's condition-variable attributes; the CLOCK_REALTIME
  // default stays only if the call writes nothing.
  clockid_t Clock() const {
    clockid_t clock = CLOCK_REALTIME;
    pthread_condattr_getclock(&m_state.conditionAttributes, &clock);
    return clock;
  }
};

TEST(OsGateTest, WaitsOnTheMonotonicClock) {
  ClockProbe gate;
  EXPECT_EQ(CLOCK_MONOTONIC, gate.Clock());
}

// Clearing first keeps reports from earlier tests out; a one-millisecond timeout and a successful
// wait must both leave the handled-exception list empty.
TEST(OsGateTest, WaitsReportNothingWhenTheySucceedOrTimeOut) {
  zepRuntimeTest_ClearHandledExceptions();
  os_event event;
  EXPECT_FALSE(event.Wait(1));
  event.Signal();
  EXPECT_TRUE(event.Wait(1));
  EXPECT_TRUE(zepRuntimeTest_HandledExceptions().empty());
}

// The trylock runs on a new thread so that it tests whether a thread other than the probe holds
// the mutex; when it does get the mutex it gives it back at once, so probing leaves the mutex as
// it found it.
bool IsLockedElsewhere(os_mutex& mutex) {
  bool locked = false;
  std::thread probe([&] {
    int result = pthread_mutex_trylock(mutex.GetHandle());
    if (result == 0) pthread_mutex_unlock(mutex.GetHandle());
    locked = result == EBUSY;
  });
  probe.join();
  return locked;
}

TEST(OsScopedLockTest, UnlocksOnlyWhatItLocked) {
  os_mutex mutex;
  {
    // true makes the scoped lock take the mutex now and release it when the scope ends.
    os_scoped_lock lock(&mutex, true);
    EXPECT_TRUE(IsLockedElsewhere(mutex));
  }
  EXPECT_FALSE(IsLockedElsewhere(mutex));

  mutex.Lock();
  { os_scoped_lock lock(&mutex, false); }
  EXPECT_TRUE(IsLockedElsewhere(mutex));
  mutex.Unlock();

  {
    os_scoped_lock lock(&mutex, true);
    lock.Unlock();
    EXPECT_FALSE(IsLockedElsewhere(mutex));
    // A second Unlock must not release the mutex again; the lock taken by hand below must still be
    // held after the scope closes.
    lock.Unlock();
    mutex.Lock();
  }
  // The early Unlock left nothing for the scope's end to release.
  EXPECT_TRUE(IsLockedElsewhere(mutex));
  mutex.Unlock();
}

TEST(OsScopedLockTest, ReleasesWhenAnExceptionLeavesTheScope) {
  os_mutex mutex;
  try {
    os_scoped_lock lock(&mutex, true);
    // Unwinding runs the scoped lock's destructor, which releases the mutex.
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(IsLockedElsewhere(mutex));
}

TEST(OsAtomicTest, OperationsReturnTheStoredValue) {
  int32_t value = 0;
  // Each operation returns the value after the change.
  EXPECT_EQ(1, os_atomic_increment(&value));
  EXPECT_EQ(0, os_atomic_decrement(&value));
  EXPECT_EQ(-1, os_atomic_decrement(&value));
  os_atomic_set(&value, 60000);
  EXPECT_EQ(60000, os_atomic_get(&value));
  os_atomic_set(&value, INT32_MAX);
  // Increments wrap: INT32_MAX plus one gives INT32_MIN, and decrementing that gives INT32_MAX
  // back.
  EXPECT_EQ(INT32_MIN, os_atomic_increment(&value));
  EXPECT_EQ(INT32_MAX, os_atomic_decrement(&value));
}

TEST(OsAtomicTest, BalancedCountsFromManyThreadsEndWhereTheyStarted) {
  int32_t count = 5;
  std::atomic<int> zeroes{0};
  std::vector<std::thread> threads;
  // Four threads each do 5000 increment-decrement pairs; a lost update would leave the count off
  // 5.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        os_atomic_increment(&count);
        os_atomic_decrement(&count);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(5, os_atomic_get(&count));

  // Of many releases racing down from N, exactly one receives 0.
  os_atomic_set(&count, 400);
  threads.clear();
  // Four threads times 100 decrements take 400 down to 0, and only the decrement that lands on 0
  // may see it.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (os_atomic_decrement(&count) == 0) ++zeroes;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(1, zeroes.load());
}

// Nothing may be printed before the abort; under qemu the emulator adds a
// line of its own about the signal.
const char kSilentAbort[] = "^(qemu: uncaught target signal 6 \\(Aborted\\) - core dumped\n?)?$";

// Each EXPECT_EXIT runs the call in a child process, which must die by SIGABRT and print nothing
// beyond the emulator line kSilentAbort allows.
TEST(OsAtomicDeathTest, NullAddressAbortsSilently) {
  int32_t* pl = nullptr;
  EXPECT_EXIT(os_atomic_increment(pl), ::testing::KilledBySignal(SIGABRT), kSilentAbort);
  EXPECT_EXIT(os_atomic_decrement(pl), ::testing::KilledBySignal(SIGABRT), kSilentAbort);
  EXPECT_EXIT(os_atomic_set(pl, 1), ::testing::KilledBySignal(SIGABRT), kSilentAbort);
  EXPECT_EXIT(os_atomic_get(pl), ::testing::KilledBySignal(SIGABRT), kSilentAbort);
}

// Four threads ask for the attributes at the same time; all must get one non-null pointer, the one
// stored in _pSingleton.
TEST(OsMutexAttributesTest, OneObjectForTheWholeProcess) {
  std::set<pthread_mutexattr_t*> seen;
  std::mutex seenLock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      pthread_mutexattr_t* attributes = _zepMutexAttributes::Get();
      std::lock_guard<std::mutex> guard(seenLock);
      seen.insert(attributes);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(1u, seen.size());
  EXPECT_NE(nullptr, *seen.begin());
  EXPECT_EQ(_zepMutexAttributes::_pSingleton, *seen.begin());
}

// The process-wide lock is the runtime's mutex object itself, usable like any
// other os_mutex.
TEST(OsMutexTest, ProcessWideLockIsTheRuntimesMutexObject) {
  static_assert(std::is_same<decltype(_zepLocks::_oAtomicAccessToLong), os_mutex>::value,
                "the runtime exports the mutex object, not a reference to one");
  _zepLocks::_oAtomicAccessToLong.Lock();
  // While this thread holds the mutex, a trylock from the same thread must answer EBUSY.
  EXPECT_EQ(EBUSY, pthread_mutex_trylock(_zepLocks::_oAtomicAccessToLong.GetHandle()));
  _zepLocks::_oAtomicAccessToLong.Unlock();
  // After the unlock by hand, an atomic increment still completes and returns 1.
  int32_t value = 0;
  EXPECT_EQ(1, os_atomic_increment(&value));
}

// The mutex is set up from the shared attributes without throwing, then locked, unlocked and
// destroyed to show it works.
TEST(OsMutexTest, InitWithSharedAttributesSucceeds) {
  pthread_mutex_t mutex;
  EXPECT_NO_THROW(os_mutex_init(&mutex));
  EXPECT_EQ(0, pthread_mutex_lock(&mutex));
  EXPECT_EQ(0, pthread_mutex_unlock(&mutex));
  pthread_mutex_destroy(&mutex);
}

}  // namespace
