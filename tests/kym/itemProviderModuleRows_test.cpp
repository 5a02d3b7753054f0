// The item providers with hooks of their own, as the host makes them: each
// through the class factory of the loaded library's object map, with its
// dependency list, started under a mapping and listing what it serves.
#include <gtest/gtest.h>

#include <string>

#include "kymProviderFixture.h"
#include "testSupport/loadedModule.h"
#include "welt/weltUnicodeString.h"
#include "zep/weltModule.h"
#include "zep/weltSystemIDs.h"

namespace {

// One row per provider class: name labels the trace, clsid picks the class in the module, prefix
// is the URI it serves, mapping is its configuration tree, database is the store that item "a" is
// added to, and list is the expected answer to a read of prefix, without the XML declaration.
struct ClassCase {
  const char* name;
  const weltGuid* clsid;
  const char* prefix;
  const char* mapping;
  const char* database;
  const char* list;
};

// Each mapping's selector names the same database as its row, so the one item "a" added there is
// the item the list shows. The tunnel and address-pool rows map an element property
// (is_attribute='false'), which their expected lists show as an empty child element.
const ClassCase kCases[] = {
    {"RADIUS clients", &CLSID_RadKymNasDeviceProvider, "/clients/",
     "<config><mapping xml_name_inner='client' xml_name_outer='clients'>"
     "<selectors><s kym_name='Clients'/></selectors></mapping></config>",
     "Clients", "<clients>\r\n<client id=\"a\">\r\n</client>\r\n</clients>\r\n"},
    {"proxy targets", &CLSID_RadKymProxyProvider, "/proxies/",
     "<config><mapping xml_name_inner='proxy' xml_name_outer='proxies'>"
     "<selectors><s kym_name='Proxies'/></selectors>"
     "<property_map kym_name='Auth-Method-List' kym_type='' xml_name='includeInAuthenticationMethodsList'/>"
     "</mapping></config>",
     "Proxies",
     "<proxies>\r\n<proxy id=\"a\" includeInAuthenticationMethodsList=\"false\">\r\n</proxy>\r\n</proxies>\r\n"},
    {"tunnels", &CLSID_RadKymTunnelProvider, "/tunnels/",
     "<config><mapping xml_name_inner='tunnel' xml_name_outer='tunnels'>"
     "<selectors><s kym_name='Tunnels'/></selectors>"
     "<property_map kym_name='Ids' kym_type='' xml_name='calledStationIDs' is_attribute='false'/>"
     "</mapping></config>",
     "Tunnels", "<tunnels>\r\n<tunnel id=\"a\">\r\n<calledStationIDs></calledStationIDs></tunnel>\r\n</tunnels>\r\n"},
    {"address pools", &CLSID_RadKymAddressPoolProvider, "/addressPools/",
     "<config><mapping xml_name_inner='addressPool' xml_name_outer='addressPools'>"
     "<selectors><s kym_name='IP-Addr-Pool'/></selectors>"
     "<property_map kym_name='Ranges' kym_type='' xml_name='addressRanges' is_attribute='false'/>"
     "</mapping></config>",
     "IP-Addr-Pool",
     "<addressPools>\r\n<addressPool id=\"a\">\r\n<addressRanges></addressRanges></addressPool>\r\n"
     "</addressPools>\r\n"},
    {"administrators", &CLSID_RadKymAdministratorProvider, "/administrators/",
     "<config><mapping xml_name_inner='administrator' xml_name_outer='administrators'>"
     "<selectors><s kym_name='Administrators'/></selectors></mapping></config>",
     "Administrators", "<administrators>\r\n<administrator id=\"a\">\r\n</administrator>\r\n</administrators>\r\n"},
};

class ItemProviderRowsTest : public KymProviderTest {
 protected:
  // The library is loaded after the base set-up, so module is set before any test body runs.
  void SetUp() override {
    KymProviderTest::SetUp();
    library.Load();
    module = library.Module();
  }
  void TearDown() override {
    // The library's objects go before the library does.
    host.StopAll();
    object.Release();
    host.Server()->Clear();
    library.Unload();
    KymProviderTest::TearDown();
  }

  testSupport::LoadedModule library;
  // Null until SetUp. It is used only while the library is loaded, since TearDown unloads the
  // library after stopping and releasing its objects.
  weltModule* module = nullptr;
};

TEST_F(ItemProviderRowsTest, EachStartsThroughItsClassFactory) {
  for (const ClassCase& row : kCases) {
    SCOPED_TRACE(row.name);
    // Every class must declare the same dependency list, testSupport::kProviderDependencies.
    EXPECT_EQ(testSupport::kProviderDependencies, testSupport::DependencyNames(module, *row.clsid));

    weltPtr<IClassFactory> factory;
    // ASSERT ends the test at the first class whose factory cannot be got, because factory is
    // dereferenced below.
    ASSERT_EQ(S_OK,
              module->GetClassObject(*row.clsid, weltSystemIDs::IClassFactory, reinterpret_cast<void**>(&factory)));
    // The item is stored before the provider starts, and it must then appear in the list read from
    // prefix.
    addItem(row.database, "a");
    host.Server()->SetConfigurationTree(StartedHostParse(row.mapping));
    // Drops the previous row's instance before CreateInstance writes a new one through object's
    // address.
    object.Release();
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&object)));
    // LastHandled adds the last exception the runtime handled, if there was one, to explain a
    // failed start.
    ASSERT_EQ(S_OK, host.Start(object, kymTest::Init(row.prefix))) << LastHandled();
    EXPECT_EQ(kymTest::kDecl + row.list, Get(row.prefix));
    // A read of prefix plus "ping" must answer <ok/>, for example "/clients/ping".
    EXPECT_EQ(kymTest::kDecl + "<ok/>", Get(std::string(row.prefix) + "ping"));
    // Stops the provider so the next row starts with nothing running; factory is released when the
    // iteration ends.
    EXPECT_EQ(S_OK, host.StopAll());
  }
}

}  // namespace
