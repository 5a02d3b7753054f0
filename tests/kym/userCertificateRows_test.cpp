// The user and certificate providers as the host makes them: through the
// class factories of the loaded library's object map, with their dependency
// lists, started under a mapping and serving a write and a read; the library
// unloads with its certificate context after use.
#include <gtest/gtest.h>

#include <string>

#include "kymItemFixture.h"
#include "serializer/radKymSerializer.h"
#include "testSupport/loadedModule.h"
#include "welt/radKymClasses.h"
#include "welt/weltUnicodeString.h"
#include "zep/weltModule.h"

namespace {

// Each test starts with a private directory, a started host and the master dictionary loaded, and
// the library loaded after those are in place.
class UserCertificateRowsTest : public HostDatabaseTest {
 protected:
  void SetUp() override {
    HostDatabaseTest::SetUp();
    dir.Apply();
    std::string error;
    ASSERT_TRUE(jixhostLoadDictionary(sourcePath("platform/host/data/dictionary.txt").c_str(),
                                      jixhostMasterDictionaryName, &error))
        << error;
    library.Load();
  }
  void TearDown() override {
    // The library's objects go before the library does.
    host.StopAll();
    // Clearing the server drops the configuration tree that the last row set.
    object.Release();
    host.Server()->Clear();
    library.Unload();
    HostDatabaseTest::TearDown();
  }

  TestPrivateDir dir;
  StartedHost host;
  testSupport::LoadedModule library;
  // Holds the current row's instance. It is kept on the fixture, not in the loop, so TearDown
  // still releases it when an ASSERT ends the test early.
  weltPtr<IUnknown> object;
};

TEST_F(UserCertificateRowsTest, EachProviderStartsThroughItsClassFactory) {
  // One row per provider: its class id, the mapping it is started under, its URI prefix, the item
  // added, and text the list must then show. In the users row, a clear password with the hash
  // switch on comes back as hashedPassword. In the certificate row, issued_to is not in the body,
  // so the list takes it from the certificate data.
  struct Row {
    const char* name;
    const weltGuid* clsid;
    const char* mapping;
    const char* prefix;
    std::string body;
    const char* shown;  // in the list after the write
  } rows[] = {
      {"users", &CLSID_RadKymUserProvider,
       "<config><mapping xml_name_inner='user' xml_name_outer='users'><selectors><s kym_name='Users'/></selectors>"
       "<property_map kym_name='--Password' kym_type='' xml_name='cleartextPassword'/>"
       "<property_map kym_name='--Password' kym_type='' xml_name='hashedPassword'/>"
       "<property_map kym_name='--Password' kym_type='' xml_name='encryptedPassword'/>"
       "<property_map kym_name='--Store-Hash' kym_type='' xml_name='storeHashOfPassword'/>"
       "</mapping></config>",
       "/users/", "<user id='u' cleartextPassword='pw' storeHashOfPassword='true'/>",
       "hashedPassword=\"8fe4c114 51281c09 4a6578e6 ddbf5eed\""},
      {"root certificates", &CLSID_RadKymCertificateProvider,
       "<config><mapping xml_name_inner='rootCertificate' xml_name_outer='rootCertificates'>"
       "<selectors><s kym_name='Root-Certificates'/></selectors>"
       "<property_map kym_name='' kym_type='' xml_name='issued_to'/>"
       "<property_map kym_name='' kym_type='' xml_name='data'/></mapping></config>",
       "/roots/", "<rootCertificate id='ca' data='" + HexOf(TestData("root-ca.der")) + "'/>",
       "issued_to=\"RadKym Test Root CA\""},
  };
  weltModule* module = library.Module();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both providers must report the same dependency names from the loaded module for their class
    // id.
    EXPECT_EQ(testSupport::kProviderDependencies, testSupport::DependencyNames(module, *row.clsid));

    weltPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, module->GetClassObject(*row.clsid, weltSystemIDs::IClassFactory, reinterpret_cast<void**>(&factory)));
    // The mapping goes into the server before the instance is created and started, because Start's
    // init points database_path at /config/mapping.
    host.Server()->SetConfigurationTree(StartedHostParse(row.mapping));
    // Drops the previous row's instance, so that CreateInstance fills the out pointer afresh.
    object.Release();
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&object)));
    ASSERT_EQ(S_OK, host.Start(object, std::string("<component><init resource_provider_uri='") + row.prefix +
                                           "' database_path='/config/mapping'/></component>"));
    EXPECT_EQ(200, host.Put(std::string(row.prefix) + "?mode=add", row.body).status);
    const jixhostOutcome list2 = host.Get(row.prefix);
    EXPECT_NE(std::string::npos, list2.body.find(row.shown)) << list2.body;
    // Stopped at the end of each row, so the next provider starts on a host with nothing running.
    EXPECT_EQ(S_OK, host.StopAll());
  }
}

}  // namespace
