// Reference counts, interface maps and the destruction sequence.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt_fakes.h"

namespace {

// The fakes' static logs and fault switches outlive each test, so every test starts from zeroed
// logs and no planted faults.
class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CTwoFaces::Reset();
    // CAggregating has no Reset, so its log is replaced directly.
    CAggregating::log = weltLifeLog();
  }
};

// The counting root on its own: neither operation destroys anything.
struct CountRoot : weltReferenceCountImplementation {};

// The root starts at 0 and each call returns the new value: 1 after one AddRef, 0 and then -1
// after two Releases, and 0 again after the next AddRef.
TEST_F(ObjectTest, CountOperationsReturnTheStoredValueAndNeverDestroy) {
  CountRoot root;
  EXPECT_EQ(root.AddReference(), 1);
  EXPECT_EQ(root.ReleaseReference(), 0);
  EXPECT_EQ(root.ReleaseReference(), -1);  // no lower bound
  EXPECT_EQ(root.AddReference(), 0);
}

TEST_F(ObjectTest, DefaultHooksAndOuterForwarding) {
  // Probe only gives the test a way to set the protected outer pointer.
  struct Probe : weltNontrivialObjectBase<CComMultiThreadModel> {
    void SetOuter(IUnknown* unknown) { outer = unknown; }
  } probe;
  EXPECT_EQ(probe.FinishConstruction(), S_OK);
  probe.BeginDestruction();

  CCountingUnknown outer;
  outer.answer = E_NOINTERFACE;
  probe.SetOuter(&outer);
  // out starts non-null and the outer refuses, so the checks below see only what was forwarded:
  // the same identifier address and the same out-pointer address.
  void* out = &outer;
  EXPECT_EQ(probe.OuterQueryInterface(kUnknownId, &out), E_NOINTERFACE);
  EXPECT_EQ(outer.lastRiid, &kUnknownId);  // passed on unchanged
  EXPECT_EQ(outer.lastPpv, &out);
  // The outer starts at 1, so its own counts come back: 2 after AddRef and 1 after Release.
  EXPECT_EQ(probe.OuterAddRef(), 2u);
  EXPECT_EQ(probe.OuterRelease(), 1u);
}

TEST_F(ObjectTest, IUnknownIsTheFirstEntryThroughEveryPart) {
  weltPtr<weltObject<CTwoFaces>> object;
  zepCreateInstance(&object);
  IAlpha* alpha = object;
  IBeta* beta = object;

  for (IUnknown* through : {static_cast<IUnknown*>(alpha), static_cast<IUnknown*>(beta)}) {
    void* unknown = nullptr;
    ASSERT_EQ(through->QueryInterface(weltSystemIDs::IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<void*>(static_cast<IUnknown*>(alpha)));
    // One reference comes from the owning pointer and one from the query just granted.
    EXPECT_EQ(CountOf(alpha), 2);
    static_cast<IUnknown*>(unknown)->Release();
  }
  void* part = nullptr;
  ASSERT_EQ(alpha->QueryInterface(weltUuidOf<IBeta>(), &part), S_OK);
  EXPECT_EQ(part, static_cast<void*>(static_cast<IUnknown*>(beta)));
  // AddRef through one part and Release through another count one object.
  EXPECT_EQ(beta->AddRef(), 3u);
  EXPECT_EQ(alpha->Release(), 2u);
  EXPECT_EQ(beta->Release(), 1u);
}

TEST_F(ObjectTest, RefusedLookupsLeaveOutPointerAndCount) {
  weltPtr<weltObject<CTwoFaces>> object;
  zepCreateInstance(&object);
  int sentinel = 0;
  void* out = &sentinel;
  // A refused lookup must neither write the out-pointer nor take a reference; the final count of 1
  // is the owning pointer's alone.
  EXPECT_EQ(object->QueryInterface(kUnknownId, &out), E_NOINTERFACE);
  EXPECT_EQ(out, &sentinel);
  EXPECT_EQ(object->QueryInterface(weltUuidOf<IGamma>(), &out), E_NOINTERFACE);
  EXPECT_EQ(object->QueryInterface(weltUuidOf<IAlpha>(), nullptr), E_POINTER);
  EXPECT_EQ(CountOf(static_cast<IAlpha*>(object)), 1);
}

TEST_F(ObjectTest, NamedPartAnswersAnInterfaceHeldTwice) {
  weltPtr<weltObject<CAggregating>> object;
  zepCreateInstance(&object);
  void* alpha = nullptr;
  void* gamma = nullptr;
  ASSERT_EQ(object->QueryInterface(weltUuidOf<IAlpha>(), &alpha), S_OK);
  ASSERT_EQ(object->QueryInterface(weltUuidOf<IGamma>(), &gamma), S_OK);
  // CAggregating holds two IAlpha parts, one from CAlphaPart and one inside IGamma; the map entry
  // selects the first, so the two answers differ.
  IAlpha* plain = static_cast<CAlphaPart*>(object.p);
  EXPECT_EQ(alpha, static_cast<void*>(plain));
  EXPECT_EQ(gamma, static_cast<void*>(static_cast<IGamma*>(object)));
  EXPECT_NE(alpha, gamma);
  EXPECT_EQ(static_cast<IGamma*>(gamma)->Gamma(), 30);
  // The count is 1 for the owning pointer plus one for each granted query.
  EXPECT_EQ(CountOf(plain), 3);
  static_cast<IUnknown*>(alpha)->Release();
  static_cast<IUnknown*>(gamma)->Release();
}

TEST_F(ObjectTest, UnmappedIdentifierFallsBackToTheInnerObject) {
  CCountingUnknown inner;
  inner.count = 1;
  weltPtr<weltObject<CAggregating>> object;
  zepCreateInstance(&object);
  object->inner = &inner;  // adopts the inner object's one reference

  const struct {
    HRESULT innerAnswer;
    bool written;
  } rows[] = {{S_OK, true}, {E_NOINTERFACE, false}, {E_FAIL, false}};
  for (const auto& row : rows) {
    inner.answer = row.innerAnswer;
    int sentinel = 0;
    void* out = &sentinel;
    // kUnknownId is not in the map, so the inner object's answer, written pointer and reference
    // are returned as they are.
    EXPECT_EQ(object->QueryInterface(kUnknownId, &out), row.innerAnswer);
    EXPECT_EQ(out, row.written ? static_cast<void*>(&inner.token) : static_cast<void*>(&sentinel));
    EXPECT_EQ(inner.lastRiid, &kUnknownId);
    EXPECT_EQ(CountOf(static_cast<IBeta*>(object)), 1);  // this object's count stays
  }
  // The count is the 1 adopted plus the reference taken by the S_OK row; it is reset to 1 so that
  // destruction should leave 0.
  EXPECT_EQ(inner.count, 2);  // the one granted lookup
  inner.count = 1;

  // Mapped identifiers never reach the inner object.
  int queries = inner.queries;
  void* beta = nullptr;
  // The IUnknown identifier is answered from the map, so the inner object's query count stays
  // unchanged.
  ASSERT_EQ(object->QueryInterface(weltSystemIDs::IUnknown, &beta), S_OK);
  static_cast<IUnknown*>(beta)->Release();
  EXPECT_EQ(inner.queries, queries);

  // The destruction gives the inner object back once, before the class's
  // destructor runs.
  object.Release();
  EXPECT_EQ(inner.count, 0);
  EXPECT_EQ(CAggregating::log.beginDestructionCalls, 1);
  EXPECT_EQ(CAggregating::log.destroyedBeforeBegin, 0);
  EXPECT_EQ(CAggregating::log.destroyed, 1);
}

// BeginDestruction takes and drops a reference; the results 2 and 1 show the count is held at 1
// while it runs, so the pair never reaches 0 again and destroyed stays 1.
TEST_F(ObjectTest, DestructionHoldsTheCountAtOne) {
  CTwoFaces::touchCountInDestruction = true;
  weltObject<CTwoFaces>* raw = nullptr;
  zepCreateInstance(&raw);
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(CTwoFaces::log.destroyed, 1);
  EXPECT_EQ(CTwoFaces::log.addRefInDestruction, 2u);
  EXPECT_EQ(CTwoFaces::log.releaseInDestruction, 1u);
}

TEST_F(ObjectTest, DestructionLeavesTheOuterObjectAlone) {
  CCountingUnknown outer;
  weltObject<CTwoFaces>* raw = nullptr;
  zepCreateInstance(&raw);
  raw->SetOuterUnknown(&outer);
  raw->Release();
  // Destruction neither releases nor queries the outer object, so it keeps its starting count of 1
  // and no queries.
  EXPECT_EQ(outer.count, 1);
  EXPECT_EQ(outer.queries, 0);
}

TEST_F(ObjectTest, BalancedPairsOnManyThreadsKeepTheCount) {
  weltObject<CTwoFaces>* raw = nullptr;
  zepCreateInstance(&raw);
  IAlpha* alpha = raw;
  IBeta* beta = raw;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        // Each thread adds before it releases, so the count never falls below its starting 1 and
        // no destruction can happen before the final Release.
        if (t % 2 == 0) {
          alpha->AddRef();
          beta->Release();
        } else {
          beta->AddRef();
          alpha->Release();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(CTwoFaces::log.destroyed, 0);
  EXPECT_EQ(alpha->Release(), 0u);
  EXPECT_EQ(CTwoFaces::log.destroyed, 1);
}

TEST_F(ObjectTest, RacingLastReleasesDestroyOnce) {
  for (int round = 0; round < 50; ++round) {
    weltObject<CTwoFaces>* raw = nullptr;
    zepCreateInstance(&raw);
    constexpr int kThreads = 8;
    // Creation gave one reference and 7 more make 8, one per thread, so exactly one Release must
    // see 0.
    for (int i = 1; i < kThreads; ++i) raw->AddRef();
    std::vector<uint32_t> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { results[t] = raw->Release(); });
    for (std::thread& thread : threads) thread.join();
    int zeros = 0;
    for (uint32_t result : results) zeros += result == 0;
    EXPECT_EQ(zeros, 1);
  }
  // One destruction per round across the 50 rounds.
  EXPECT_EQ(CTwoFaces::log.destroyed, 50);
}

}  // namespace
