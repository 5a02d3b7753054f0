// Class factories, dependency lists and the four ways objects come to be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "welt/weltClassFactory.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "welt_fakes.h"
#include "zep/zepRuntimeTesting.h"

namespace {

// Each test starts from zeroed CTwoFaces counters and an empty report list; TearDown clears
// throwInConstructor so a test that stops early does not make later constructions throw.
class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CTwoFaces::Reset();
    zepRuntimeTest_ClearHandledExceptions();
  }
  void TearDown() override { CTwoFaces::throwInConstructor = false; }

  // Attach adopts the creator's reference without adding one, so the returned factory holds
  // exactly one reference.
  template <class T>
  static weltPtr<IClassFactory> Factory() {
    weltPtr<IClassFactory> factory;
    factory.Attach(CreateClassFactory<T>());
    return factory;
  }
};

// A null name shows as "(null)", so it never equals a real name, not even an empty one.
std::u16string Text(BSTR text) { return text == nullptr ? u"(null)" : std::u16string(text); }

TEST_F(FactoryTest, FactoryAnswersItsTwoInterfaces) {
  weltPtr<IClassFactory> factory = Factory<CTwoFaces>();
  ASSERT_TRUE(factory != nullptr);
  EXPECT_EQ(CountOf(factory), 1);  // the creator's one reference, now ours

  weltPtr<IZepDependencyList> list;
  ASSERT_EQ(factory.QueryInterface(&list), S_OK);
  // The dependency list is a separate part of the same object, at a different address from the
  // IClassFactory part.
  EXPECT_NE(static_cast<void*>(list.p), static_cast<void*>(factory.p));

  // IUnknown, through either part, is the IClassFactory part.
  for (IUnknown* through : {static_cast<IUnknown*>(factory.p), static_cast<IUnknown*>(list.p)}) {
    for (const weltGuid* id : {&weltSystemIDs::IUnknown, &weltSystemIDs::IClassFactory}) {
      void* out = nullptr;
      ASSERT_EQ(through->QueryInterface(*id, &out), S_OK);
      EXPECT_EQ(out, static_cast<void*>(factory.p));
      // Three references while out is held: the factory pointer's, the list's and the one this
      // query added, which the Release below gives back.
      EXPECT_EQ(CountOf(factory), 3);
      static_cast<IUnknown*>(out)->Release();
    }
  }

  // A failed query must leave out untouched, so it starts at a sentinel that no query would
  // return.
  int sentinel = 0;
  void* out = &sentinel;
  EXPECT_EQ(factory->QueryInterface(kUnknownId, &out), E_NOINTERFACE);
  EXPECT_EQ(out, &sentinel);
  EXPECT_EQ(list->QueryInterface(weltUuidOf<IAlpha>(), &out), E_NOINTERFACE);
  EXPECT_EQ(factory->QueryInterface(weltSystemIDs::IUnknown, nullptr), E_POINTER);
  // Only the factory and list references remain after the refused queries.
  EXPECT_EQ(CountOf(factory), 2);
}

std::vector<std::u16string> Dependencies(IZepDependencyList* list) {
  // The count starts at -5 so that a get_Count that writes nothing yields no names and the
  // comparison fails.
  int32_t count = -5;
  EXPECT_EQ(list->get_Count(&count), S_OK);
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < count; ++i) {
    weltUnicodeString name;
    EXPECT_EQ(list->get_Item(i, &name), S_OK);
    names.push_back(Text(name.m_str));
    // The stored length must match the text read up to its first 0 unit, so no name carries
    // embedded zeros.
    EXPECT_EQ(name.Length(), names.back().size());
  }
  return names;
}

TEST_F(FactoryTest, DependencyListsReadTheClassMap) {
  weltPtr<IZepDependencyList> one, two, three;
  // Each temporary factory is released at the end of its statement, while the list keeps its
  // object alive.
  ASSERT_EQ(Factory<CAggregating>().QueryInterface(&one), S_OK);
  ASSERT_EQ(Factory<CTwoFaces>().QueryInterface(&two), S_OK);
  ASSERT_EQ(Factory<CNoStorage>().QueryInterface(&three), S_OK);

  EXPECT_EQ(Dependencies(one), std::vector<std::u16string>({u"ResourceServer"}));
  EXPECT_EQ(Dependencies(two), std::vector<std::u16string>({u"ResourceServer", u"LoggingMgr"}));
  EXPECT_EQ(Dependencies(three),
            std::vector<std::u16string>({u"ResourceServer", u"LoggingMgr", u"ConfigId"}));
  // The second count comes from the cache and is the same.
  int32_t count = 0;
  EXPECT_EQ(three->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);
}

TEST_F(FactoryTest, DependencyItemOutsideTheMap) {
  weltPtr<IZepDependencyList> list;
  ASSERT_EQ(Factory<CTwoFaces>().QueryInterface(&list), S_OK);
  const struct {
    int32_t index;
    HRESULT expected;
  } rows[] = {{2, E_POINTER}, {3, E_INVALIDARG}, {-1, E_INVALIDARG}, {INT32_MIN, E_INVALIDARG}, {INT32_MAX, E_INVALIDARG}};
  for (const auto& row : rows) {
    // The sentinel is the list variable's address, only compared and never read, so an untouched
    // out keeps it.
    BSTR sentinel = reinterpret_cast<BSTR>(&list);
    BSTR name = sentinel;
    EXPECT_EQ(list->get_Item(row.index, &name), row.expected) << row.index;
    EXPECT_EQ(name, sentinel);
  }
  EXPECT_EQ(list->get_Item(0, nullptr), E_POINTER);
  EXPECT_EQ(list->get_Count(nullptr), E_POINTER);
}

TEST_F(FactoryTest, CreateInstanceRecordsTheOuterObjectWithoutAReference) {
  weltPtr<IClassFactory> factory = Factory<CTwoFaces>();
  CCountingUnknown outer;
  for (IUnknown* outerUnknown : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(&outer)}) {
    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(outerUnknown, weltUuidOf<IBeta>(), &out), S_OK);
    IBeta* beta = static_cast<IBeta*>(out);
    auto* object = static_cast<weltObject<CTwoFaces>*>(beta);
    // With no outer object the recorded outer is null; with one, it is that object exactly.
    EXPECT_EQ(object->GetOuter(), outerUnknown);
    // Creation neither adds a reference to the outer object nor queries it: its count stays 1 and
    // its queries 0.
    EXPECT_EQ(outer.count, 1);
    EXPECT_EQ(outer.queries, 0);  // answered from the class's own map
    EXPECT_EQ(beta->Release(), 0u);
  }
  // Each of the two rounds destroys its object on its one Release.
  EXPECT_EQ(CTwoFaces::log.destroyed, 2);
}

TEST_F(FactoryTest, CreatedObjectsAreDistinctAndOutliveTheFactory) {
  weltPtr<IClassFactory> factory = Factory<CTwoFaces>();
  weltPtr<IUnknown> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_NE(first.p, second.p);
  // IUnknown is the part that the class's map gives first.
  weltPtr<IAlpha> alpha;
  ASSERT_EQ(first.QueryInterface(&alpha), S_OK);
  // A query for IAlpha gives back the same address as the IUnknown from creation.
  EXPECT_EQ(first.p, static_cast<IUnknown*>(alpha.p));
  alpha.Release();
  EXPECT_EQ(CountOf(first), 1);
  EXPECT_EQ(CountOf(second), 1);
  EXPECT_EQ(CountOf(factory), 1);
  // Releasing the factory destroys neither object, since each holds its own single reference.
  factory.Release();
  EXPECT_EQ(CTwoFaces::log.destroyed, 0);
  first.Release();
  second.Release();
  EXPECT_EQ(CTwoFaces::log.destroyed, 2);
}

// Every creator, every way it can fail: the object is destroyed once, no
// output is written, and the failure is reported in the creator's own way.
TEST_F(FactoryTest, FailedCreationLeavesNothingBehind) {
  weltPtr<IClassFactory> factory = Factory<CTwoFaces>();
  // A failure code for FinishConstruction to answer; it differs from every other result the rows
  // expect.
  const HRESULT kRefused = static_cast<HRESULT>(0x80041234u);

  struct Row {
    const char* what;
    HRESULT finish;
    const weltGuid* riid;
    bool nullOut;
    HRESULT expected;
    int destroyed;
  };
  // A success code other than S_OK from FinishConstruction still counts as success: the object is
  // handed out and the call answers S_OK. In every row the object is built once and destroyed
  // once, whether by the failure or by the Release below.
  const Row rows[] = {
      {"FinishConstruction fails", kRefused, &weltUuidOf<IAlpha>(), false, kRefused, 1},
      {"FinishConstruction gives a success code", S_FALSE, &weltUuidOf<IAlpha>(), false, S_OK, 1},
      {"no such interface", S_OK, &kUnknownId, false, E_NOINTERFACE, 1},
      {"null out pointer", S_OK, &weltUuidOf<IAlpha>(), true, E_POINTER, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CTwoFaces::log = weltLifeLog();
    CTwoFaces::finishResult = row.finish;
    int sentinel = 0;
    void* out = &sentinel;
    EXPECT_EQ(factory->CreateInstance(nullptr, *row.riid, row.nullOut ? nullptr : &out), row.expected);
    if (SUCCEEDED(row.expected)) {
      EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
    } else {
      // On failure out keeps its sentinel.
      EXPECT_EQ(out, &sentinel);
    }
    EXPECT_EQ(CTwoFaces::log.constructed, 1);
    EXPECT_EQ(CTwoFaces::log.destroyed, row.destroyed);
  }

  // Path 1: the object map's creator.
  CTwoFaces::log = weltLifeLog();
  CTwoFaces::finishResult = kRefused;
  int sentinel = 0;
  void* out = &sentinel;
  // The object map's creator answers FinishConstruction's failure even when out is null, so
  // construction runs before the null check; with S_OK a null out gives E_POINTER. Each of the
  // three calls destroys its object, hence 3.
  EXPECT_EQ(CreateObjectInstance<CTwoFaces>(&out), kRefused);
  EXPECT_EQ(out, &sentinel);
  EXPECT_EQ(CreateObjectInstance<CTwoFaces>(nullptr), kRefused);
  CTwoFaces::finishResult = S_OK;
  EXPECT_EQ(CreateObjectInstance<CTwoFaces>(nullptr), E_POINTER);
  EXPECT_EQ(CTwoFaces::log.destroyed, 3);

  // Path 3: the library's own creator throws the result.
  CTwoFaces::log = weltLifeLog();
  CTwoFaces::finishResult = kRefused;
  weltPtr<weltObject<CTwoFaces>> holder;
  try {
    // zepCreateInstance throws a zepRunTimeException carrying kRefused and leaves the holder
    // empty; the object is destroyed once.
    zepCreateInstance(&holder);
    ADD_FAILURE() << "no exception";
  } catch (zepRunTimeException& e) {
    EXPECT_EQ(e.GetResult(), kRefused);
    EXPECT_STREQ(e.GetMessage(0), "zepCreateInstance: Error on CreateInstance()");
    EXPECT_NE(e.GetLine(0), 0);
  }
  EXPECT_TRUE(!holder);
  EXPECT_EQ(CTwoFaces::log.destroyed, 1);
}

TEST_F(FactoryTest, NoStorageForTheObject) {
  weltPtr<IClassFactory> factory = Factory<CNoStorage>();
  int sentinel = 0;
  void* out = &sentinel;
  // Storage for CNoStorage cannot be had: both interface creators answer E_OUTOFMEMORY, and
  // zepCreateInstance throws with that result and leaves the holder null.
  EXPECT_EQ(factory->CreateInstance(nullptr, weltUuidOf<IAlpha>(), &out), E_OUTOFMEMORY);
  EXPECT_EQ(CreateObjectInstance<CNoStorage>(&out), E_OUTOFMEMORY);
  EXPECT_EQ(out, &sentinel);
  weltObject<CNoStorage>* holder = nullptr;
  try {
    zepCreateInstance(&holder);
    ADD_FAILURE() << "no exception";
  } catch (zepRunTimeException& e) {
    EXPECT_EQ(e.GetResult(), E_OUTOFMEMORY);
  }
  EXPECT_EQ(holder, nullptr);
}

// A constructor that throws: the interface creators answer its result and
// report it; the library's creator lets it pass. No storage is left behind
// (the sanitizer build checks).
TEST_F(FactoryTest, ThrowingConstructor) {
  weltPtr<IClassFactory> factory = Factory<CTwoFaces>();
  CTwoFaces::throwInConstructor = true;
  int sentinel = 0;
  void* out = &sentinel;
  // Both interface creators answer E_INVALIDARG and add one report each, so two reports are
  // expected, the first naming the exception type and its message.
  EXPECT_EQ(factory->CreateInstance(nullptr, weltUuidOf<IAlpha>(), &out), E_INVALIDARG);
  EXPECT_EQ(CreateObjectInstance<CTwoFaces>(&out), E_INVALIDARG);
  EXPECT_EQ(out, &sentinel);
  std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("zepRangeException"), std::string::npos);
  EXPECT_NE(reports[0].find("constructor refuses"), std::string::npos);

  weltObject<CTwoFaces>* holder = nullptr;
  // zepCreateInstance lets the zepRangeException through; constructed and destroyed stay 0 because
  // no constructor finished.
  EXPECT_THROW(zepCreateInstance(&holder), zepRangeException);
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(CTwoFaces::log.constructed, 0);
  EXPECT_EQ(CTwoFaces::log.destroyed, 0);
}

TEST_F(FactoryTest, EveryCreatorHandsOutExactlyOneReference) {
  void* out = nullptr;
  ASSERT_EQ(CreateObjectInstance<CTwoFaces>(&out), S_OK);
  // A Release that answers 0 shows the creator handed out the only reference.
  EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);

  // The holder's old pointer is overwritten, not released.
  CCountingUnknown stale;
  // The stale pointer is a counting object posing as a holder; zepCreateInstance overwrites it,
  // and its count staying 1 shows it was not released.
  weltObject<CTwoFaces>* holder = reinterpret_cast<weltObject<CTwoFaces>*>(&stale);
  zepCreateInstance(&holder);
  EXPECT_EQ(stale.count, 1);
  EXPECT_EQ(holder->Release(), 0u);

  IClassFactory* factory = CreateClassFactory<CTwoFaces>();
  ASSERT_NE(factory, nullptr);
  // The factory also hands out a single reference; it builds no object, so the two constructed and
  // destroyed are the objects from the two creators above.
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(CTwoFaces::log.destroyed, 2);
  EXPECT_EQ(CTwoFaces::log.constructed, 2);
}

}  // namespace
