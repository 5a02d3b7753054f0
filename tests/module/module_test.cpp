// The module as the runtime loads it: DllMain, the object map handed to the
// module object, and the registration of the class names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <strings.h>

#include <iterator>
#include <string>

#include "welt/radKymClasses.h"
#include "welt/weltTypes.h"
#include "zep/weltModule.h"
#include "zep/weltSystem.h"
#include "zep/weltSystemIDs.h"

namespace {

class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol while loading, so an unresolved symbol fails here with
    // dlerror's message rather than later inside a test.
    handle = dlopen(RADKYM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    dllMain = reinterpret_cast<int (*)(void*, int)>(dlsym(handle, "DllMain"));
    registerClassNames = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "weltRegisterClassNames"));
    // _Module is a data symbol: dlsym gives the address of the module object itself.
    module = static_cast<weltModule*>(dlsym(handle, "_Module"));
    ASSERT_NE(nullptr, dllMain);
    ASSERT_NE(nullptr, registerClassNames);
    ASSERT_NE(nullptr, module);
  }
  void TearDown() override {
    // Each test ends with reason 0, so the object map is cleared before dlclose; the guard covers
    // a SetUp that stopped before DllMain was found.
    if (dllMain != nullptr) dllMain(handle, 0);
    if (handle != nullptr) dlclose(handle);
  }

  // Starts with no system object, as in a process where nothing made one.
  static void ForgetSystemObject() {
    // Deleting the singleton and clearing the pointer lets a test check that registration creates
    // a system object of its own.
    delete weltSystem::_pSingleton;
    weltSystem::_pSingleton = nullptr;
  }

  void* handle = nullptr;
  int (*dllMain)(void*, int) = nullptr;
  HRESULT (*registerClassNames)() = nullptr;
  weltModule* module = nullptr;
};

// The classes the host creates, in the order the object map lists them; the
// map holds those that exist, in this order.
const char* const kMapOrder[] = {
    "CRadKymNasDeviceProvider", "CRadKymProxyProvider", "CRadKymTunnelProvider",
    "CRadKymProfileProvider", "CRadKymUserProvider", "CRadJixServerStatusProvider",
    "CRadKymAddressPoolProvider", "CRadJixDictionaryProvider", "CRadKymAdministratorProvider",
    "CRadJixStatisticsProvider", "CRadJixCurrentSessionProvider", "CRadJixMakeModelProvider",
    "CRadJixAddressPoolSuffixProvider", "CRadJixVerification", "CRadJixGlobalVariablesProvider",
    "CRadJixSnmpProvider", "CRadImportExportHandler", "CRadJixAuthReportProvider",
    "CRadKymTunnelConfigurationProvider", "CRadKymLogSettingProvider", "CRadJixAuthRealmProvider",
    "CRadJixVersionInfoProvider", "CRadKymQXLServerProvider", "CRadKymQXLManagedProvider",
    "CRadKymNasGroupProvider", "CRadKymCertificateProvider", "CRadJixFileSystemProvider",
    "CRadKymCRLProxyConfigurationProvider",
};

// The registered class identifier of a class name ("C" + ProgID base).
const weltGuid* RegisteredClsid(const std::string& className) {
  for (const radKymClassName& name : radKymClassNames) {
    // The class name's leading "C" is skipped and the rest compared without regard to case, so
    // "CRadJixSnmpProvider" finds the row "radJixSnmpProvider"; nullptr when no row matches.
    if (strcasecmp(className.c_str() + 1, name.progIdBase) == 0) return name.clsid;
  }
  return nullptr;
}

TEST_F(LoadedModule, LoadHandsTheObjectMapToTheModuleObject) {
  // Until DllMain runs with reason 1, the module object holds no map.
  EXPECT_EQ(nullptr, module->GetObjectMap());
  EXPECT_EQ(1, dllMain(handle, 1));
  const weltObjectMapEntry* map = module->GetObjectMap();
  ASSERT_NE(nullptr, map);

  // order only moves forward, so each map class must be found at or after the previous one in
  // kMapOrder: classes may be missing from the map, but never out of order.
  size_t order = 0;
  size_t i = 0;
  for (; !weltIsObjectMapEnd(map[i]); ++i) {
    const weltObjectMapEntry& entry = map[i];
    ASSERT_NE(nullptr, entry.pszClassName);
    std::string className = entry.pszClassName;
    SCOPED_TRACE(className);
    while (order < std::size(kMapOrder) && className != kMapOrder[order]) ++order;
    ASSERT_LT(order, std::size(kMapOrder)) << "not a map class, or out of order";
    const weltGuid* clsid = RegisteredClsid(className);
    ASSERT_NE(nullptr, clsid);
    EXPECT_EQ(*clsid, entry.clsid);
    EXPECT_STREQ("radKym", entry.pszSourceFile);
    EXPECT_NE(nullptr, entry.pfnCreateInstance);
    EXPECT_NE(nullptr, entry.pfnCreateClassFactory);
    EXPECT_EQ(1, entry.nFlags);
  }
  // The end row carries the identifier of IUnknown and nothing else.
  const weltObjectMapEntry& end = map[i];
  EXPECT_EQ(weltSystemIDs::IUnknown, end.clsid);
  EXPECT_EQ(nullptr, end.pszClassName);
  EXPECT_EQ(nullptr, end.pszSourceFile);
  EXPECT_EQ(nullptr, end.pfnCreateInstance);
  EXPECT_EQ(nullptr, end.pfnCreateClassFactory);
  EXPECT_EQ(0, end.nFlags);
}

TEST_F(LoadedModule, OtherReasonsChangeNothing) {
  // Reasons 2 and 3 answer 1 yet leave the very same map pointer in place; only reason 0 clears
  // it.
  dllMain(handle, 1);
  const weltObjectMapEntry* map = module->GetObjectMap();
  EXPECT_EQ(1, dllMain(handle, 2));
  EXPECT_EQ(1, dllMain(handle, 3));
  EXPECT_EQ(map, module->GetObjectMap());
  EXPECT_EQ(1, dllMain(handle, 0));
  EXPECT_EQ(nullptr, module->GetObjectMap());
}

TEST_F(LoadedModule, UnloadWithoutLoadAndLoadTwice) {
  // Unloading before any load still answers 1, and a second load answers 1 and keeps a map in
  // place.
  EXPECT_EQ(1, dllMain(handle, 0));
  EXPECT_EQ(1, dllMain(handle, 1));
  EXPECT_EQ(1, dllMain(handle, 1));
  EXPECT_NE(nullptr, module->GetObjectMap());
}

TEST_F(LoadedModule, RegistersBothProgIdsOfEveryName) {
  // With no system object left, registration must create one, and it must hold exactly two names
  // per catalogue row.
  ForgetSystemObject();
  dllMain(handle, 1);
  ASSERT_EQ(S_OK, registerClassNames());
  weltSystem* system = weltSystem::_pSingleton;
  ASSERT_NE(nullptr, system);
  ASSERT_EQ(2 * radKymClassNameCount, system->GetGuidNameCount());

  for (size_t row = 0; row < radKymClassNameCount; ++row) {
    std::string base = std::string("RadKym.") + radKymClassNames[row].progIdBase;
    // Row r's versioned name ".1" sits at index 2r and the plain name at 2r+1; row 0 gives
    // "RadKym.RadExportPost.1" at 0 and "RadKym.RadExportPost" at 1, both mapped to the same
    // identifier.
    const std::string expected[2] = {base + ".1", base};
    for (int i = 0; i < 2; ++i) {
      const OLECHAR* name = nullptr;
      weltGuid id{};
      ASSERT_TRUE(system->GetGuidName(2 * row + i, &name, &id));
      EXPECT_EQ(std::u16string(expected[i].begin(), expected[i].end()), std::u16string(name));
      EXPECT_EQ(*radKymClassNames[row].clsid, id) << expected[i];
    }
  }
}

TEST_F(LoadedModule, NamesResolveToTheirClassIdentifiers) {
  ForgetSystemObject();
  // DllMain is never called here: registering the names does not need the object map.
  registerClassNames();
  struct Case {
    const char16_t* progId;
    const weltGuid* clsid;
  };
  const Case cases[] = {
      {u"RadKym.RadKymNasDeviceProvider.1", &CLSID_RadKymNasDeviceProvider},
      {u"RadKym.RadKymNasDeviceProvider", &CLSID_RadKymNasDeviceProvider},
      {u"RadKym.radJixSnmpProvider.1", &CLSID_RadJixSnmpProvider},
      {u"RadKym.radJixSnmpProvider", &CLSID_RadJixSnmpProvider},
      {u"RadKym.RadJixGlobalVariablesProvider", &CLSID_RadJixGlobalVariablesProvider},
      {u"RadKym.RadJixVersionInfoProvider", &CLSID_RadJixVersionInfoProvider},
      {u"RadKym.RadExportPost.1", &CLSID_RadExportPost},
      {u"RadKym.RadKymCollectionDocument", &CLSID_RadKymCollectionDocument},
      {u"RadKym.RadJixEALocationGroupProvider.1", &CLSID_RadJixEALocationGroupProvider},
      {u"RadKym.RadKymCollectionProvider", &CLSID_RadKymCollectionProvider},
      {u"RadKym.RadKymConfigurationProvider.1", &CLSID_RadKymConfigurationProvider},
  };
  for (const Case& c : cases) {
    weltGuid id{};
    EXPECT_EQ(S_OK, weltSystem::_pSingleton->FindGuidByName(c.progId, &id));
    EXPECT_EQ(*c.clsid, id);
  }
  weltGuid id{};
  // Lookup is case-sensitive: the name is registered with a lower-case "radJixSnmpProvider", so
  // the capitalised form answers S_FALSE.
  EXPECT_EQ(S_FALSE, weltSystem::_pSingleton->FindGuidByName(u"RadKym.RadJixSnmpProvider.1", &id));
}

TEST_F(LoadedModule, UsesTheSystemObjectThatExists) {
  ForgetSystemObject();
  // A system object that already exists is reused rather than replaced, and it receives all the
  // names; it starts empty, so the count is exactly the registered pairs.
  weltSystem* existing = new weltSystem;
  weltSystem::_pSingleton = existing;
  registerClassNames();
  EXPECT_EQ(existing, weltSystem::_pSingleton);
  EXPECT_EQ(2 * radKymClassNameCount, existing->GetGuidNameCount());
}

}  // namespace
