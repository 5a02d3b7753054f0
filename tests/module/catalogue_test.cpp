// The class catalogue: identifiers, registered names and dependency lists,
// and the runtime's module object serving a class through its map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "welt/radKymClasses.h"
#include "welt/weltClassFactory.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/testProvider.h"
#include "zep/weltModule.h"
#include "zep/weltSystemIDs.h"

namespace {

TEST(Catalogue, IdentifiersAreStoredInComByteOrder) {
  const uint8_t expected[16] = {0x8A, 0xDF, 0xCE, 0x7F, 0xE9, 0x03, 0x9C, 0x4E,
                                0xBE, 0x22, 0xD8, 0x8D, 0x43, 0x22, 0x01, 0x52};
  EXPECT_EQ(0, std::memcmp(expected, &LIBID_RadKym, 16));
}

TEST(Catalogue, NearlyEqualIdentifiersStayApart) {
  // Global variables and version information differ only in the last byte.
  EXPECT_EQ(0, std::memcmp(&CLSID_RadJixGlobalVariablesProvider, &CLSID_RadJixVersionInfoProvider, 15));
  EXPECT_NE(CLSID_RadJixGlobalVariablesProvider, CLSID_RadJixVersionInfoProvider);
}

TEST(Catalogue, RegistrationTableHoldsEveryNameOnce) {
  ASSERT_EQ(33u, radKymClassNameCount);
  EXPECT_STREQ("RadExportPost", radKymClassNames[0].progIdBase);
  EXPECT_STREQ("radJixSnmpProvider", radKymClassNames[12].progIdBase);
  EXPECT_EQ(&CLSID_RadJixSnmpProvider, radKymClassNames[12].clsid);
  EXPECT_STREQ("RadKymCollectionDocument", radKymClassNames[21].progIdBase);
  EXPECT_STREQ("RadKymUserProvider", radKymClassNames[32].progIdBase);
  // Thirty-three rows are expected; the spot checks pin the row order, and row 12 keeps its
  // lower-case first letter, which module_test relies on when it looks names up without regard to
  // case.
  for (size_t i = 0; i < radKymClassNameCount; ++i) {
    for (size_t j = i + 1; j < radKymClassNameCount; ++j) {
      EXPECT_STRNE(radKymClassNames[i].progIdBase, radKymClassNames[j].progIdBase);
      // Every pair of rows is compared once (j starts after i), so both the names, compared
      // case-sensitively, and the identifiers must be unique; the name of row i labels a failing
      // identifier pair.
      EXPECT_NE(*radKymClassNames[i].clsid, *radKymClassNames[j].clsid) << radKymClassNames[i].progIdBase;
    }
  }
}

// These two subclasses keep CTestProvider's behaviour and only swap in a different dependency map
// macro, so the lists they report show what each macro yields.
struct FileSystemShaped : CTestProvider {
  RADKYM_DEPENDENCY_MAP_RESOURCE_SERVER_ONLY()
};
struct StatisticsShaped : CTestProvider {
  RADKYM_DEPENDENCY_MAP_WITH_CONFIG_ID()
};

// Builds a class factory for T and reads its dependency list through the factory itself, so the
// list is served by the class object and needs no instance; the names are joined with commas, and
// a count of 0 gives an empty string.
template <class T>
std::string DependencyList() {
  weltPtr<IClassFactory> factory;
  factory.Attach(CreateClassFactory<T>());
  weltPtr<IZepDependencyList> list;
  EXPECT_EQ(S_OK, factory.QueryInterface(&list));
  int32_t count = 0;
  EXPECT_EQ(S_OK, list->get_Count(&count));
  std::string names;
  for (int32_t i = 0; i < count; ++i) {
    weltUnicodeString name;
    EXPECT_EQ(S_OK, list->get_Item(i, &name));
    // Each UTF-16 code unit becomes one char, which gives the right text for the plain ASCII names
    // these lists hold.
    names += (i == 0 ? "" : ",") + std::string(name.m_str, name.m_str + name.Length());
  }
  return names;
}

TEST(Catalogue, DependencyLists) {
  // The base class's default map gives two names; the file-system shape drops LoggingMgr, and the
  // statistics shape appends ConfigId after the default pair.
  EXPECT_EQ("ResourceServer,LoggingMgr", DependencyList<CTestProvider>());
  EXPECT_EQ("ResourceServer", DependencyList<FileSystemShaped>());
  EXPECT_EQ("ResourceServer,LoggingMgr,ConfigId", DependencyList<StatisticsShaped>());
}

// A map as the module unit writes one, with one class and its end row.
class ModuleObject : public ::testing::Test {
 protected:
  // An ASSERT inside SetUp ends the test before its body, so no test runs against a module that
  // failed to start.
  void SetUp() override { ASSERT_EQ(S_OK, module.Init(map, nullptr, &LIBID_RadKym)); }

  // Each row gives the class identifier, class name, source file, the two creation functions and
  // the flags; the final row, with the IUnknown identifier and all else empty, marks where the map
  // ends.
  weltObjectMapEntry map[2] = {
      {CLSID_TestProvider, "CTestProvider", "radKym", &CreateObjectInstance<CTestProvider>,
       &CreateClassFactory<CTestProvider>, 1},
      {weltSystemIDs::IUnknown, nullptr, nullptr, nullptr, nullptr, 0},
  };
  weltModule module;
};

TEST_F(ModuleObject, ServesTheClassFactoryOfAMapRow) {
  weltPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, module.GetClassObject(CLSID_TestProvider, weltSystemIDs::IClassFactory,
                                        reinterpret_cast<void**>(&factory)));
  // Expects CountOf to give 1 for the factory just handed out.
  EXPECT_EQ(1u, CountOf(factory));
  weltPtr<IZepInit> init;
  EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, weltUuidOf<IZepInit>(), reinterpret_cast<void**>(&init)));

  weltPtr<IZepDependencyList> list;
  // The same class object also answers IZepDependencyList directly, and its count of 2 matches the
  // ResourceServer,LoggingMgr list that DependencyLists expects for CTestProvider.
  ASSERT_EQ(S_OK, module.GetClassObject(CLSID_TestProvider, weltUuidOf<IZepDependencyList>(),
                                        reinterpret_cast<void**>(&list)));
  int32_t count = 0;
  list->get_Count(&count);
  EXPECT_EQ(2, count);
}

TEST_F(ModuleObject, AnswersNoClassOutsideItsMapOrAfterTerm) {
  void* out = nullptr;
  // RadExportPost is in the catalogue but not in this map, so the module serves only the classes
  // its own map lists.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, module.GetClassObject(CLSID_RadExportPost, weltSystemIDs::IClassFactory, &out));
  // The end row's IUnknown identifier is not served as a class, so the end row acts only as a
  // marker.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
            module.GetClassObject(weltSystemIDs::IUnknown, weltSystemIDs::IClassFactory, &out));
  // After Term the mapped class is refused too, and none of the refused calls leaves a pointer in
  // out.
  EXPECT_EQ(S_OK, module.Term());
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, module.GetClassObject(CLSID_TestProvider, weltSystemIDs::IClassFactory, &out));
  EXPECT_EQ(nullptr, out);
}

}  // namespace
