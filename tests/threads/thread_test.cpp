// Threads, the active object and the maintenance thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "threads/os.h"
#include "threads/zepActiveObject.h"
#include "threads/zepMaintenanceThread.h"
#include "zep/zepException.h"
#include "zep/zepRuntimeTesting.h"

namespace {

const char kOverrun[] =
    "zepActiveObjectBase failed to stop its thread in the specified time, the thread will be disabled to "
    "keep the system from crashing.";

bool AnyReportContains(const std::string& text) {
  for (const std::string& report : zepRuntimeTest_HandledExceptions()) {
    if (report.find(text) != std::string::npos) return true;
  }
  return false;
}

void WaitForReport(const std::string& text) {
  while (!AnyReportContains(text)) std::this_thread::yield();
}

TEST(OsThreadTest, RunsTheFunctionAndGivesUpItsReference) {
  os_thread* thread = new os_thread;
  EXPECT_EQ(1, thread->GetCount());
  struct Call {
    os_gate ran;
    std::atomic<std::thread::id> id;
  } call;
  auto function = [](void* argument) {
    Call* c = static_cast<Call*>(argument);
    c->id = std::this_thread::get_id();
    c->ran.Open();
  };
  EXPECT_EQ(S_OK, os_thread::Create(thread, function, &call, 0));
  EXPECT_TRUE(call.ran.Wait(OS_WAIT_INFINITE));
  EXPECT_NE(std::this_thread::get_id(), call.id.load());
  // Joined, the thread has left the start routine, reference given up.
  thread->Join();
  EXPECT_EQ(1, thread->GetCount());
  thread->Join();
  thread->Release();
}

// Counts its passes; can block in a pass until released, or throw.
class CountingWork : public zepMaintenanceWork {
 public:
  void DoMaintenanceWork() override {
    int pass = ++passes;
    if (pass == stopAfter && stopGate != nullptr) stopGate->Open();
    if (block) release.Wait(OS_WAIT_INFINITE);
    if (fail) ZEP_THROW(zepRangeException, "maintenance failed");
    if (pass == 1) firstPass.Open();
  }

  std::atomic<int> passes{0};
  int stopAfter = 0;
  os_gate* stopGate = nullptr;
  bool block = false;
  bool fail = false;
  os_gate release;
  os_gate firstPass;
};

class MaintenanceThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { zepRuntimeTest_ClearHandledExceptions(); }
};

TEST_F(MaintenanceThreadTest, RunCallsTheWorkEachIntervalUntilTheGateOpens) {
  CountingWork work;
  zepMaintenanceThread maintenance(&work);
  EXPECT_EQ(60000, maintenance.GetInterval());
  maintenance.SetInterval(0);
  work.stopGate = &maintenance.StopGate();
  work.stopAfter = 2;
  // Run on this thread: a zero interval times out at once, and the second
  // pass opens the gate, so the third wait ends the loop.
  EXPECT_EQ(1, maintenance.Run());
  EXPECT_EQ(2, work.passes.load());
}

TEST_F(MaintenanceThreadTest, IntervalIsStoredAndRead) {
  CountingWork work;
  zepMaintenanceThread maintenance(&work);
  maintenance.SetInterval(1000);
  EXPECT_EQ(1000, maintenance.GetInterval());
}

TEST_F(MaintenanceThreadTest, GateOpenedBeforeStartMeansNoWork) {
  CountingWork work;
  zepMaintenanceThread maintenance(&work);
  maintenance.StopGate().Open();
  maintenance.Start(&maintenance, &zepMaintenanceThread::Run);
  EXPECT_TRUE(maintenance.Stop(-1));
  EXPECT_EQ(0, work.passes.load());
  EXPECT_FALSE(maintenance.IsStarted());
}

TEST_F(MaintenanceThreadTest, StartedThreadRunsAndStops) {
  CountingWork work;
  zepMaintenanceThread maintenance(&work);
  maintenance.SetInterval(0);
  maintenance.Start(&maintenance, &zepMaintenanceThread::Run);
  EXPECT_TRUE(work.firstPass.Wait(OS_WAIT_INFINITE));
  maintenance.StopGate().Open();
  EXPECT_TRUE(maintenance.Stop(-1));
  const int passes = work.passes.load();
  EXPECT_GE(passes, 1);
  EXPECT_EQ(passes, work.passes.load());
  EXPECT_TRUE(zepRuntimeTest_HandledExceptions().empty());
}

TEST_F(MaintenanceThreadTest, StopOfAnUnstartedObjectAnswersFalse) {
  CountingWork work;
  zepMaintenanceThread maintenance(&work);
  EXPECT_FALSE(maintenance.Stop(100));
  EXPECT_FALSE(maintenance.IsStarted());
}

TEST_F(MaintenanceThreadTest, SecondStartIsRefusedAndTheFirstThreadRuns) {
  CountingWork work;
  zepMaintenanceThread maintenance(&work);
  maintenance.SetInterval(0);
  maintenance.Start(&maintenance, &zepMaintenanceThread::Run);
  try {
    maintenance.Start(&maintenance, &zepMaintenanceThread::Run);
    FAIL() << "second start accepted";
  } catch (zepSequenceException& caught) {
    EXPECT_STREQ("must not start the same zepActiveObjectBase<T> twice", caught.GetMessage(0));
  }
  EXPECT_TRUE(work.firstPass.Wait(OS_WAIT_INFINITE));
  maintenance.StopGate().Open();
  EXPECT_TRUE(maintenance.Stop(-1));
}

TEST_F(MaintenanceThreadTest, ThrowingWorkIsReportedAndEndsTheThread) {
  CountingWork work;
  work.fail = true;
  zepMaintenanceThread maintenance(&work);
  maintenance.SetInterval(0);
  maintenance.Start(&maintenance, &zepMaintenanceThread::Run);
  // The stop gate stays closed: the thread ends because the work threw.
  EXPECT_TRUE(maintenance.Stop(-1));
  EXPECT_EQ(1, work.passes.load());
  const std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(0u, reports[0].find("Exception: zepRangeException  (HRESULT: 80070057)\n"));
  EXPECT_NE(std::string::npos, reports[0].find("  message: maintenance failed\n"));
  EXPECT_NE(std::string::npos, reports[0].find("zepActiveObject.h:"));
  EXPECT_NE(std::string::npos, reports[0].find("  message: Exception Handled\n"));
}

// A pass that outlasts the stop limit is never cut off: Stop reports the
// overrun and waits for the pass to end, so nothing the work uses is freed
// under it.
TEST_F(MaintenanceThreadTest, StopPastItsLimitReportsAndWaitsForTheWork) {
  CountingWork work;
  work.block = true;
  zepMaintenanceThread maintenance(&work);
  maintenance.SetInterval(0);
  work.stopGate = &maintenance.StopGate();
  work.stopAfter = 1;
  maintenance.Start(&maintenance, &zepMaintenanceThread::Run);
  while (work.passes.load() == 0) std::this_thread::yield();

  std::thread releaser([&] {
    WaitForReport(kOverrun);
    work.release.Open();
  });
  EXPECT_FALSE(maintenance.Stop(1));
  releaser.join();
  EXPECT_FALSE(maintenance.IsStarted());
  EXPECT_EQ(1, work.passes.load());
  const std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(0u, reports[0].find("Exception: zepRunTimeException  (HRESULT: 80004005)\n"));
}

TEST_F(MaintenanceThreadTest, DestructorStopsAStartedThread) {
  CountingWork work;
  auto maintenance = std::make_unique<zepMaintenanceThread>(&work);
  maintenance->SetInterval(0);
  maintenance->Start(maintenance.get(), &zepMaintenanceThread::Run);
  EXPECT_TRUE(work.firstPass.Wait(OS_WAIT_INFINITE));
  maintenance.reset();
  const int passes = work.passes.load();
  std::this_thread::yield();
  EXPECT_EQ(passes, work.passes.load());
}

// An owner other than the maintenance thread: the member function runs on the
// new thread with the owner it was given.
class Owner {
 public:
  int32_t Work() {
    ranOn = std::this_thread::get_id();
    return 7;
  }
  std::thread::id ranOn;
};

// Restarted: the stop gate was closed again by the first Stop, so the second
// thread runs passes too, and the second Stop waits for that thread.
TEST_F(MaintenanceThreadTest, StartsAgainAfterStop) {
  CountingWork work;
  zepMaintenanceThread maintenance(&work);
  maintenance.SetInterval(0);
  for (int round = 1; round <= 2; ++round) {
    const int before = work.passes.load();
    maintenance.Start(&maintenance, &zepMaintenanceThread::Run);
    EXPECT_TRUE(maintenance.IsStarted());
    while (work.passes.load() < before + 2) std::this_thread::yield();
    maintenance.StopGate().Open();
    EXPECT_TRUE(maintenance.Stop(-1)) << round;
    EXPECT_FALSE(maintenance.IsStarted());
    const int after = work.passes.load();
    std::this_thread::yield();
    EXPECT_EQ(after, work.passes.load()) << round;
  }
  EXPECT_TRUE(zepRuntimeTest_HandledExceptions().empty());
}

// An owner whose thread leaves something to do after its member function
// has returned: a thread-local object whose destructor runs while the
// thread ends, and waits for `release` there.
class SlowEnding {
 public:
  struct Lingering {
    SlowEnding* owner = nullptr;
    ~Lingering() {
      if (owner == nullptr) return;
      owner->ending.Open();
      owner->release.Wait(OS_WAIT_INFINITE);
      owner->ended = true;
    }
  };

  int32_t Work() {
    static thread_local Lingering lingering;
    lingering.owner = this;
    return 0;
  }

  os_gate ending;
  os_gate release;
  std::atomic<bool> ended{false};
};

// Stop and the destructor return only once the thread has ended for good,
// not merely when its member function has returned: the code that the
// thread still runs may be unloaded right after.
TEST(ActiveObjectTest, StopAndDestructorWaitUntilTheThreadHasEnded) {
  for (bool byDestructor : {false, true}) {
    SlowEnding owner;
    auto active = std::make_unique<zepActiveObjectBase<SlowEnding>>();
    active->Start(&owner, &SlowEnding::Work);
    std::thread releaser([&] {
      owner.ending.Wait(OS_WAIT_INFINITE);
      // Give a Stop that does not wait for the thread time to return first.
      for (int i = 0; i < 1000; ++i) std::this_thread::yield();
      owner.release.Open();
    });
    if (byDestructor) {
      active.reset();
    } else {
      EXPECT_TRUE(active->Stop(-1));
    }
    EXPECT_TRUE(owner.ended.load()) << byDestructor;
    releaser.join();
  }
}

// A thread that cannot be created leaves the object not started: Stop and
// the destructor return at once, and a later Start works.
TEST(ActiveObjectTest, FailedStartLeavesTheObjectNotStarted) {
  Owner owner;
  zepActiveObjectBase<Owner> active;
  // No stack of nearly the whole address space can be mapped.
  const size_t impossibleStack = ~static_cast<size_t>(0) - 0xFFFFF;
  try {
    active.Start(&owner, &Owner::Work, impossibleStack);
    FAIL() << "the thread started";
  } catch (zepUnavailableResourceException& caught) {
    EXPECT_STREQ("thread create failed", caught.GetMessage(0));
  }
  EXPECT_FALSE(active.IsStarted());
  EXPECT_FALSE(active.Stop(-1));
  EXPECT_EQ(std::thread::id(), owner.ranOn);

  active.Start(&owner, &Owner::Work);
  EXPECT_TRUE(active.Stop(-1));
  EXPECT_NE(std::thread::id(), owner.ranOn);
}

TEST(ActiveObjectTest, RunsTheOwnersMemberFunction) {
  Owner owner;
  zepActiveObjectBase<Owner> active;
  active.Start(&owner, &Owner::Work);
  EXPECT_TRUE(active.Stop(-1));
  EXPECT_NE(std::thread::id(), owner.ranOn);
  EXPECT_NE(std::this_thread::get_id(), owner.ranOn);
  EXPECT_FALSE(active.Stop(-1));
}

}  // namespace
