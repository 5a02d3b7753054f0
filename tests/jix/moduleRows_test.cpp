// The module's object map serves the server-state providers: the host gets
// each class factory by class identifier from the loaded library, and the
// objects it makes start and answer like the ones made in-process.
#include <gtest/gtest.h>

#include <string>

#include "jixFixture.h"
#include "testSupport/loadedModule.h"
#include "welt/radKymClasses.h"
#include "zep/weltModule.h"
#include "zep/weltSystemIDs.h"

namespace {

class ModuleRowsTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    library.Load();
    module = library.Module();
  }
  void TearDown() override {
    // The library's objects go before the library does.
    host.StopAll();
    host.Server()->Clear();
    library.Unload();
    JixProviderTest::TearDown();
  }

  testSupport::LoadedModule library;
  weltModule* module = nullptr;
};

TEST_F(ModuleRowsTest, EachProviderStartsThroughItsClassFactory) {
  struct Row {
    const weltGuid* clsid;
    const char* prefix;
    const char* answer;
  };
  const Row rows[] = {
      {&CLSID_RadJixServerStatusProvider, "/status/", "<serverStatus "},
      {&CLSID_RadJixVersionInfoProvider, "/version/", "<versionInfo "},
      {&CLSID_RadJixGlobalVariablesProvider, "/variables/", "<variables>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.prefix);
    weltPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, module->GetClassObject(*row.clsid, weltSystemIDs::IClassFactory, reinterpret_cast<void**>(&factory)));
    weltPtr<IZepDependencyList> list;
    ASSERT_EQ(S_OK, module->GetClassObject(*row.clsid, weltUuidOf<IZepDependencyList>(), reinterpret_cast<void**>(&list)));
    int32_t count = 0;
    EXPECT_EQ(S_OK, list->get_Count(&count));
    EXPECT_EQ(2, count);

    weltPtr<IUnknown> object;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&object)));
    ASSERT_EQ(S_OK, host.Start(object, JixComponent(std::string("resource_provider_uri='") + row.prefix + "'")))
        << LastHandled();
    EXPECT_EQ("<ok/>", Get(std::string(row.prefix) + "ping"));
    EXPECT_EQ(0u, Get(row.prefix).find(row.answer)) << Get(row.prefix);
  }
}

}  // namespace
