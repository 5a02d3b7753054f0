// Shared fixture of the serializer tests: a started stand-in host with an
// empty configuration database, the master dictionary and a mapping node,
// and a test-only provider of the item-provider shape built on the
// serializer.
#ifndef RADKYM_TESTS_SERIALIZER_SERIALIZERFIXTURE_H
#define RADKYM_TESTS_SERIALIZER_SERIALIZERFIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "host/hostFixture.h"
#include "host/jixhostRequest.h"
#include "host/loggingTesting.h"
#include "host/startedHost.h"
#include "serializer/radKymSerializer.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "zep/zepAggregant.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepRuntimeTesting.h"

// A provider that adds nothing to the serializer, as the mapping-only
// providers do.
class TestKymProvider : public zepAggregant, public zepInitImplementation, public radKymSerializer {
 public:
  WELT_INTERFACE_MAP_BEGIN(TestKymProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  TestKymProvider() : zepInitImplementation(this) {}

  void SetInitializationXml(IDomNode* xml) override { KeepInitializationXml(xml); }
  void OnStart(IZepSubsystem* host, IZepInitResponse* response) override {
    StartProvider(zepDependencyMap, host, response);
  }
  void OnStop(IZepSubsystem* /*host*/, IZepInitResponse* response) override { StopProvider(response); }
};

// The mapping of the tests: a property database "Users" (selector value
// "local") and a blob database "++Profiles" (selector value "profile").
inline const char kTestMapping[] =
    "<config><users xml_name_inner='user' xml_name_outer='users'>"
    "<selectors xml_name='kind'><a kym_name='Users' xml_value='local'/><b kym_name='++Profiles' xml_value='profile'/>"
    "</selectors>"
    "<property_map kym_name='Name' kym_type='string' xml_name='name'/>"
    "<property_map kym_name='Count' kym_type='uint32' xml_name='count'/>"
    "<property_map kym_name='Hash' kym_type='hashed' xml_name='hash'/>"
    "<property_map kym_name='Secret' kym_type='encrypted' xml_name='secret'/>"
    "<property_map kym_name='Addr' kym_type='ipaddr' xml_name='addr'/>"
    "<property_map kym_name='check_list' kym_type='check_list' xml_name='checkItems' is_attribute='false'/>"
    "<property_map kym_name='Note' kym_type='' xml_name='note'/>"
    "</users></config>";

inline const char kTestInit[] =
    "<component><init resource_provider_uri='/users/' database_path='/config/users'/></component>";

// What a provider test starts from besides a fresh database: no log
// messages, no handled exceptions, and the master dictionary loaded.
inline void ResetProviderHost() {
  jixhostLoggingTest::Reset();
  zepRuntimeTest_ClearHandledExceptions();
  std::string error;
  const std::string dictionary = std::string(RADKYM_SOURCE_DIR) + "/platform/host/data/dictionary.txt";
  ASSERT_TRUE(jixhostLoadDictionary(dictionary.c_str(), jixhostMasterDictionaryName, &error))
      << error;
}

class SerializerTest : public HostDatabaseTest {
 protected:
  void SetUp() override {
    HostDatabaseTest::SetUp();
    ResetProviderHost();
  }
  void TearDown() override {
    host.StopAll();
    provider.Release();
    HostDatabaseTest::TearDown();
  }

  // Starts a new provider with the mapping and the init XML; its HRESULT.
  HRESULT StartProvider(const std::string& mapping = kTestMapping, const std::string& init = kTestInit) {
    host.Server()->SetConfigurationTree(StartedHostParse(mapping));
    provider.Release();
    zepCreateInstance(&provider);
    return host.Start(static_cast<IZepInit*>(provider), init);
  }

  std::string Get(const std::string& url) {
    const jixhostOutcome outcome = host.Get(url);
    if (!outcome.hasBody) return "(no answer)";
    return outcome.body;
  }

  // Stores the property, creating the item when it is missing.
  static void put(const char* database, const char* item, const char* property, const std::string& value) {
    const uint16_t added = jixlib_kymAdd(database, item, nullptr, nullptr);
    ASSERT_TRUE(added == JIXLIB_KYM_OK || added == JIXLIB_KYM_EXISTS) << item;
    setProperty(database, item, property, value);
  }

  // A raw list item: the text's length, big-endian, then its bytes.
  static std::string Raw(const std::string& text) {
    std::string item;
    item.push_back(static_cast<char>(text.size() >> 8));
    item.push_back(static_cast<char>(text.size() & 0xff));
    return item + text;
  }

  static std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int byte : bytes) text.push_back(static_cast<char>(byte));
    return text;
  }

  StartedHost host;
  weltPtr<weltObject<TestKymProvider>> provider;
};

#endif
