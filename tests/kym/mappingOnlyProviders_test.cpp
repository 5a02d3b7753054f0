// The provider shape and the providers that consist of nothing else: each
// started on the stand-in host with a deployment's mapping, listing and
// reading its seeded items and storing a written one; the lifecycle
// answers of Start, Stop, Suspend and Resume; the class factories of the
// module's object map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kym/CRadKymNasGroupProvider.h"
#include "kym/CRadKymProfileProvider.h"
#include "kym/CRadKymQXLManagedProvider.h"
#include "kym/CRadKymQXLServerProvider.h"
#include "serializer/serializerFixture.h"
#include "testSupport/loadedModule.h"
#include "welt/weltUnicodeString.h"
#include "zep/weltModule.h"
#include "zep/weltSystemIDs.h"

namespace {

// Every answer body begins with this declaration, so each expected answer is written without it
// and the tests prepend it.
const std::string kDecl = "<?xml version = \"1.0\"?>";

// One deployment of a mapping-only provider: its mapping, the items seeded
// before it starts and what it answers.
struct ProviderCase {
  // Shown in SCOPED_TRACE so a failing assertion names the deployment.
  const char* name;
  // Returns the IUnknown of a new provider that has not been started.
  weltPtr<IUnknown> (*create)();
  // The resource URI the provider is served under; Init passes it as resource_provider_uri, and
  // requests append paths and filters to it.
  const char* prefix;
  const char* mapping;
  // Writes the row's items before the provider starts; Put accepts items that already exist, so a
  // row may put several properties on one item.
  void (*seed)();
  const char* list;
  // The answer to prefix + "[@id='a']": the same element the list shows for item "a", without the
  // outer element.
  const char* one;  // the read of the item with id "a"
  const char* putBody;
  const char* database;  // where the written item "n" lands
  const char* property;
  // A std::string rather than a const char*, because the expected raw bytes can hold NULs that a C
  // string would end at.
  std::string stored;
};

// Creates the object and hands back its IUnknown through the IZepInit base, the same address the
// interface map answers for IUnknown.
template <class T>
weltPtr<IUnknown> Create() {
  weltPtr<weltObject<T>> object;
  zepCreateInstance(&object);
  return weltPtr<IUnknown>(static_cast<IZepInit*>(object));
}

// database_path points into the tree set from row.mapping, whose root is always <config><mapping>.
std::string Init(const char* prefix) {
  return std::string("<component><init resource_provider_uri='") + prefix +
         "' database_path='/config/mapping'/></component>";
}

// Stores the property, creating the item when it is missing.
void Put(const char* database, const char* item, const char* property, const std::string& value) {
  // JIXLIB_KYM_EXISTS is taken as success, so a second property on the same item only adds the
  // property.
  const uint16_t added = jixlib_kymAdd(database, item, nullptr, nullptr);
  // An ASSERT in a void helper returns from Put only, not from the test; the item name tells which
  // put failed.
  ASSERT_TRUE(added == JIXLIB_KYM_OK || added == JIXLIB_KYM_EXISTS) << item;
  // The length is narrowed to 16 bits; every seeded value here is a few bytes long.
  ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(database, item, property, value.data(),
                                                    static_cast<uint16_t>(value.size())));
}

// Expected answers list items in seeded order, each with its id first, then the mapped attributes
// in mapping order, with text values XML-escaped.
const ProviderCase kCases[] = {
    {"profiles", &Create<CRadKymProfileProvider>, "/profiles/",
     "<config><mapping xml_name_inner='profile' xml_name_outer='profiles'>"
     "<selectors><s kym_name='Profiles'/></selectors>"
     "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
     "</mapping></config>",
     [] {
       // The raw '&' is stored; the read shows it as &amp;.
       Put("Profiles", "a", "Description", "dial-in & VPN");
       Put("Profiles", "b", "Description", "guests");
     },
     "<profiles>\r\n<profile id=\"a\" description=\"dial-in &amp; VPN\">\r\n</profile>\r\n"
     "<profile id=\"b\" description=\"guests\">\r\n</profile>\r\n</profiles>\r\n",
     "<profile id=\"a\" description=\"dial-in &amp; VPN\">\r\n</profile>\r\n",
     "<profile id='n' description='new'/>", "Profiles", "Description", "new"},
    {"client groups", &Create<CRadKymNasGroupProvider>, "/clientGroups/",
     "<config><mapping xml_name_inner='clientGroup' xml_name_outer='clientGroups'>"
     "<selectors><s kym_name='Client-Groups'/></selectors>"
     "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
     "<property_map kym_name='Max-Sessions' kym_type='uint32' xml_name='maxSessions'/>"
     "</mapping></config>",
     [] {
       Put("Client-Groups", "a", "Description", "east");
       // Four raw bytes of a uint32 property, which the read shows as maxSessions="16".
       Put("Client-Groups", "a", "Max-Sessions", std::string("\x10\x00\x00\x00", 4));
     },
     "<clientGroups>\r\n<clientGroup id=\"a\" description=\"east\" maxSessions=\"16\">\r\n</clientGroup>\r\n"
     "</clientGroups>\r\n",
     "<clientGroup id=\"a\" description=\"east\" maxSessions=\"16\">\r\n</clientGroup>\r\n",
     "<clientGroup id='n' maxSessions='300'/>", "Client-Groups", "Max-Sessions", std::string("\x2c\x01\x00\x00", 4)},
    {"managing server", &Create<CRadKymQXLServerProvider>, "/qxlServer/",
     "<config><mapping xml_name_inner='server' xml_name_outer='servers'>"
     "<selectors><s kym_name='QXL-Server'/></selectors>"
     "<property_map kym_name='Address' kym_type='ipaddr' xml_name='address'/>"
     "</mapping></config>",
     [] { Put("QXL-Server", "a", "Address", std::string("\xc0\x00\x02\x01", 4)); },
     "<servers>\r\n<server id=\"a\" address=\"192.0.2.1\">\r\n</server>\r\n</servers>\r\n",
     "<server id=\"a\" address=\"192.0.2.1\">\r\n</server>\r\n",
     "<server id='n' address='198.51.100.7'/>", "QXL-Server", "Address", "\xc6\x33\x64\x07"},
    {"managed servers", &Create<CRadKymQXLManagedProvider>, "/qxlManaged/",
     "<config><mapping xml_name_inner='managed' xml_name_outer='managedServers'>"
     "<selectors xml_name='site'><s kym_name='QXL-Managed' xml_value='main'/></selectors>"
     "<property_map kym_name='Address' kym_type='ipaddr' xml_name='address'/>"
     "<property_map kym_name='Location' kym_type='string' xml_name='location'/>"
     "</mapping></config>",
     [] {
       // Item "b" gets no Address, so its read shows address="" while "a" shows both properties.
       Put("QXL-Managed", "a", "Address", std::string("\x0a\x00\x00\x01", 4));
       Put("QXL-Managed", "a", "Location", "rack 1");
       Put("QXL-Managed", "b", "Location", "rack 2");
     },
     "<managedServers>\r\n<managed id=\"a\" site=\"main\" address=\"10.0.0.1\" location=\"rack 1\">\r\n</managed>\r\n"
     "<managed id=\"b\" site=\"main\" address=\"\" location=\"rack 2\">\r\n</managed>\r\n</managedServers>\r\n",
     "<managed id=\"a\" site=\"main\" address=\"10.0.0.1\" location=\"rack 1\">\r\n</managed>\r\n",
     "<managed id='n' site='main' location='rack 9'/>", "QXL-Managed", "Location", "rack 9"},
};

class MappingOnlyProviderTest : public SerializerTest {
 protected:
  // The text of the newest handled exception, or empty when none was handled; used as the failure
  // message after a start.
  static std::string LastHandled() {
    const std::vector<std::string> handled = zepRuntimeTest_HandledExceptions();
    return handled.empty() ? std::string() : handled.back();
  }

  // Every started provider is stopped before the fixture drops its reference, and both happen
  // before the base fixture tears down.
  void TearDown() override {
    host.StopAll();
    object.Release();
    SerializerTest::TearDown();
  }

  // The configuration tree must be in place before host.Start, because the provider takes its
  // mapping while starting; object is replaced by the new provider.
  HRESULT Start(const ProviderCase& row, const std::string& init) {
    host.Server()->SetConfigurationTree(StartedHostParse(row.mapping));
    object = row.create();
    return host.Start(object, init);
  }

  // The provider started last; TearDown releases it.
  weltPtr<IUnknown> object;
};

TEST_F(MappingOnlyProviderTest, ServesItsMappedItems) {
  for (const ProviderCase& row : kCases) {
    SCOPED_TRACE(row.name);
    // Seeding comes before Start so the started provider finds the items.
    row.seed();
    ASSERT_EQ(S_OK, Start(row, Init(row.prefix))) << LastHandled();
    const std::string prefix = row.prefix;
    EXPECT_EQ(kDecl + row.list, Get(prefix));
    EXPECT_EQ(kDecl + row.one, Get(prefix + "[@id='a']"));
    // "ping" answers <ok/> instead of an item.
    EXPECT_EQ(kDecl + "<ok/>", Get(prefix + "ping"));

    // mode=add creates item "n" from putBody; the managed row's body carries site='main', the
    // selector's xml_value.
    const jixhostOutcome outcome = host.Put(prefix + "?mode=add", row.putBody);
    ASSERT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(200, outcome.status) << outcome.audit;
    // Compares the raw stored bytes of the written item with the row's expectation.
    EXPECT_EQ(row.stored, property(row.database, "n", row.property));
    // Stopping before the next row frees the host before Start replaces object.
    EXPECT_EQ(S_OK, host.StopAll());
  }
}

TEST_F(MappingOnlyProviderTest, InterfaceMapAnswersThePartsOfTheShape) {
  const weltPtr<IUnknown> provider = Create<CRadKymProfileProvider>();
  // The reference QueryInterface adds is released at once; only the returned address is compared,
  // and provider keeps the object alive.
  auto query = [&](const weltGuid& id) {
    void* part = nullptr;
    const HRESULT hr = provider->QueryInterface(id, &part);
    if (SUCCEEDED(hr)) static_cast<IUnknown*>(part)->Release();
    return SUCCEEDED(hr) ? part : nullptr;
  };
  // Undoes Create's conversion along the same IZepInit path to reach the object and its base
  // subobjects.
  auto* object = static_cast<weltObject<CRadKymProfileProvider>*>(static_cast<IZepInit*>(static_cast<IUnknown*>(provider)));
  EXPECT_EQ(static_cast<void*>(static_cast<IZepInit*>(object)), query(weltSystemIDs::IUnknown));
  EXPECT_EQ(static_cast<void*>(static_cast<IZepInit*>(object)), query(weltUuidOf<IZepInit>()));
  EXPECT_EQ(static_cast<void*>(static_cast<IZepAggregant*>(object)), query(weltUuidOf<IZepAggregant>()));
  EXPECT_EQ(static_cast<void*>(static_cast<IZepResourceProvider*>(object)), query(weltUuidOf<IZepResourceProvider>()));
  EXPECT_EQ(static_cast<void*>(static_cast<IZepResourceProviderUpdate*>(object)),
            query(weltUuidOf<IZepResourceProviderUpdate>()));
  // none points at itself, so the check below shows that a refused query leaves the out pointer
  // unchanged.
  void* none = &none;
  EXPECT_EQ(E_NOINTERFACE, provider->QueryInterface(weltUuidOf<IZepDependencyList>(), &none));
  EXPECT_EQ(&none, none);
}

// Drives IZepInit by hand instead of through host.Start, so each lifecycle answer can be seen on
// its own.
TEST_F(MappingOnlyProviderTest, StartAndStopReportFailuresWithThePrefixGone) {
  const ProviderCase& row = kCases[0];
  const std::string init = Init(row.prefix);
  row.seed();
  host.Server()->SetConfigurationTree(StartedHostParse(row.mapping));
  weltPtr<IUnknown> provider = row.create();
  weltPtr<IZepInit> start;
  ASSERT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepInit>(), reinterpret_cast<void**>(&start)));
  weltPtr<jixhostInitResponse> response;
  // Attach takes over the reference Create returns without adding another.
  response.Attach(jixhostInitResponse::Create());

  // No initialisation XML yet.
  EXPECT_EQ(E_POINTER, start->Start(host.Subsystem(), response));
  // The failed start reports the missing initialisation XML through a handled exception, and
  // registers no prefix.
  EXPECT_NE(std::string::npos, LastHandled().find("zepInitUtility cannot be constructed with NULL initialization XML, "
                                                   "omit parameter if intentional"))
      << LastHandled();
  EXPECT_TRUE(host.Server()->Prefixes().empty());

  weltPtr<IZepAggregant> aggregant;
  ASSERT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepAggregant>(), reinterpret_cast<void**>(&aggregant)));
  const weltPtr<IDomElement> xml = StartedHostParse(init);
  // The initialisation XML the following Start calls read.
  ASSERT_EQ(S_OK, aggregant->put_InitializationXml(xml));

  // A provider whose start is not completed serves nothing.
  EXPECT_EQ(E_POINTER, start->Start(host.Subsystem(), nullptr));
  EXPECT_TRUE(host.Server()->Prefixes().empty());
  // The first value is what the start response reports; a failing value becomes Start's result,
  // and no prefix is registered.
  response->SetResults(static_cast<HRESULT>(0x80070057), S_OK);
  EXPECT_EQ(static_cast<HRESULT>(0x80070057), start->Start(host.Subsystem(), response));
  EXPECT_TRUE(host.Server()->Prefixes().empty());
  // The two E_POINTER starts never reached the response, so only the start at the previous step
  // counts.
  EXPECT_EQ(1, response->StartResponses());

  response->SetResults(S_OK, S_OK);
  ASSERT_EQ(S_OK, start->Start(host.Subsystem(), response));
  EXPECT_EQ(std::vector<std::u16string>{u"/profiles/"}, host.Server()->Prefixes());
  // Suspend and Resume leave the registered prefix in place.
  EXPECT_EQ(S_OK, start->Suspend(0));
  EXPECT_EQ(S_OK, start->Resume(0));
  EXPECT_EQ(std::vector<std::u16string>{u"/profiles/"}, host.Server()->Prefixes());
  // Without a response, Stop still removes the prefix but answers E_POINTER.
  EXPECT_EQ(E_POINTER, start->Stop(host.Subsystem(), nullptr));
  EXPECT_TRUE(host.Server()->Prefixes().empty());

  // Started again, it answers as the first time; a failed stop response is
  // reported after the prefix is gone.
  ASSERT_EQ(S_OK, start->Start(host.Subsystem(), response));
  EXPECT_EQ(kDecl + row.list, Get(row.prefix));
  // The second value is what the stop response reports.
  response->SetResults(S_OK, static_cast<HRESULT>(0x80070057));
  EXPECT_EQ(static_cast<HRESULT>(0x80070057), start->Stop(host.Subsystem(), response));
  EXPECT_TRUE(host.Server()->Prefixes().empty());
}

TEST_F(MappingOnlyProviderTest, KeepsOneReferenceOnItsInitializationXml) {
  const weltPtr<IUnknown> provider = Create<CRadKymProfileProvider>();
  weltPtr<IZepAggregant> aggregant;
  ASSERT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepAggregant>(), reinterpret_cast<void**>(&aggregant)));
  const weltPtr<IDomElement> xml = StartedHostParse(Init("/profiles/"));
  xml->AddRef();
  // The AddRef and Release pair reads the current reference count without changing it.
  const uint32_t alone = xml->Release();
  ASSERT_EQ(S_OK, aggregant->put_InitializationXml(xml));
  // A second put of the same element must not add a second reference.
  ASSERT_EQ(S_OK, aggregant->put_InitializationXml(xml));
  xml->AddRef();
  EXPECT_EQ(alone + 1, xml->Release());
  // Putting null drops the provider's reference, bringing the count back to the first reading.
  ASSERT_EQ(S_OK, aggregant->put_InitializationXml(nullptr));
  xml->AddRef();
  EXPECT_EQ(alone, xml->Release());
}

// The host makes the providers through the class factories of the loaded
// library's object map.
class ModuleRowsTest : public MappingOnlyProviderTest {
 protected:
  // module is valid only while the library stays loaded.
  void SetUp() override {
    MappingOnlyProviderTest::SetUp();
    library.Load();
    module = library.Module();
  }
  void TearDown() override {
    // The library's objects go before the library does.
    host.StopAll();
    object.Release();
    // The server drops what it still holds of the library's objects before the library is
    // unloaded.
    host.Server()->Clear();
    library.Unload();
    MappingOnlyProviderTest::TearDown();
  }

  testSupport::LoadedModule library;
  weltModule* module = nullptr;
};

TEST_F(ModuleRowsTest, EachProviderStartsThroughItsClassFactory) {
  const weltGuid* clsids[] = {&CLSID_RadKymProfileProvider, &CLSID_RadKymNasGroupProvider,
                              &CLSID_RadKymQXLServerProvider, &CLSID_RadKymQXLManagedProvider};
  // clsids and kCases are paired by index, so their orders must match.
  static_assert(sizeof(clsids) / sizeof(clsids[0]) == sizeof(kCases) / sizeof(kCases[0]), "one class per case");
  for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i) {
    const ProviderCase& row = kCases[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(testSupport::kProviderDependencies, testSupport::DependencyNames(module, *clsids[i]));

    weltPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, module->GetClassObject(*clsids[i], weltSystemIDs::IClassFactory, reinterpret_cast<void**>(&factory)));
    row.seed();
    host.Server()->SetConfigurationTree(StartedHostParse(row.mapping));
    // The previous provider is released first, because CreateInstance writes the new pointer over
    // object without releasing what it held.
    object.Release();
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&object)));
    ASSERT_EQ(S_OK, host.Start(object, Init(row.prefix))) << LastHandled();
    EXPECT_EQ(kDecl + row.list, Get(row.prefix));
    // Each row is stopped before the next row's configuration tree and provider replace it.
    EXPECT_EQ(S_OK, host.StopAll());
  }
}

}  // namespace
