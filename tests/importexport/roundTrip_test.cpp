// An export of a collection imported again with replace_all leaves the
// configuration database as it was, byte for byte, for every collection that
// the library has a provider of. A row per collection: its provider, its
// mapping and its items; add a row with each new provider.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/hostFixture.h"
#include "host/hostSetup.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostRequest.h"
#include "host/jixlib.h"
#include "host/startedHost.h"
#include "importexport/CRadImportExportHandler.h"
#include "kym/CRadKymNasGroupProvider.h"
#include "kym/CRadKymProfileProvider.h"
#include "kym/CRadKymQXLManagedProvider.h"
#include "kym/CRadKymQXLServerProvider.h"
#include "welt/weltObject.h"
#include "zep/zepRuntimeTesting.h"

namespace {

struct Property {
  const char* item;
  const char* property;
  std::string value;
};

struct CollectionCase {
  const char* name;
  weltPtr<IUnknown> (*create)();
  const char* prefix;
  const char* mapping;  // the element that /config/mapping names
  const char* database;
  std::vector<const char*> properties;  // every property the mapping stores
  std::vector<Property> items;
};

template <class T>
weltPtr<IUnknown> Create() {
  weltPtr<weltObject<T>> object;
  zepCreateInstance(&object);
  return weltPtr<IUnknown>(static_cast<IZepInit*>(object));
}

// Ids and values with every character that XML escapes, and non-ASCII ones.
// (An empty stored text reads as an empty attribute, as a missing property
// does, so it is outside the round trip.) The import wraps its records in
// the last segment of its URI, so each collection is served under its outer
// element's name, as deployments serve them.
const char kSpecial[] = "a&b<c>d\"e'f n\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x98\x80";

const CollectionCase kCases[] = {
    {"profiles", &Create<CRadKymProfileProvider>, "/profiles/",
     "<mapping xml_name_inner='profile' xml_name_outer='profiles'>"
     "<selectors><s kym_name='Profiles'/></selectors>"
     "<property_map kym_name='Description' kym_type='string' xml_name='description'/></mapping>",
     "Profiles",
     {"Description"},
     {{"dial-in", "Description", "Dial-in users"}, {kSpecial, "Description", kSpecial}, {"guests", "Description", "G"}}},
    {"client groups", &Create<CRadKymNasGroupProvider>, "/clientGroups/",
     "<mapping xml_name_inner='clientGroup' xml_name_outer='clientGroups'>"
     "<selectors><s kym_name='Client-Groups'/></selectors>"
     "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
     "<property_map kym_name='Max-Sessions' kym_type='uint32' xml_name='maxSessions'/></mapping>",
     "Client-Groups",
     {"Description", "Max-Sessions"},
     {{"east", "Description", "east & west"},
      {"east", "Max-Sessions", std::string("\x10\x00\x00\x00", 4)},
      {"gr\xC3\xBCn <1>", "Max-Sessions", std::string("\xff\xff\xff\xff", 4)}}},
    {"managing server", &Create<CRadKymQXLServerProvider>, "/servers/",
     "<mapping xml_name_inner='server' xml_name_outer='servers'>"
     "<selectors><s kym_name='QXL-Server'/></selectors>"
     "<property_map kym_name='Address' kym_type='ipaddr' xml_name='address'/></mapping>",
     "QXL-Server",
     {"Address"},
     {{"main", "Address", std::string("\xc0\x00\x02\x01", 4)}}},
    {"managed servers", &Create<CRadKymQXLManagedProvider>, "/managedServers/",
     "<mapping xml_name_inner='managed' xml_name_outer='managedServers'>"
     "<selectors xml_name='site'><s kym_name='QXL-Managed' xml_value='main'/></selectors>"
     "<property_map kym_name='Address' kym_type='ipaddr' xml_name='address'/>"
     "<property_map kym_name='Location' kym_type='string' xml_name='location'/></mapping>",
     "QXL-Managed",
     {"Address", "Location"},
     {{"a", "Address", std::string("\x0a\x00\x00\x01", 4)}, {"a", "Location", "rack \"1\""}, {kSpecial, "Location", kSpecial}}},
};

// Every item of the database with every property the mapping stores.
std::map<std::string, std::map<std::string, std::string>> Snapshot(const CollectionCase& row) {
  std::map<std::string, std::map<std::string, std::string>> items;
  std::string after;
  bool first = true;
  for (;;) {
    std::vector<char> chunk(65535);
    uint16_t length = static_cast<uint16_t>(chunk.size());
    uint16_t more = 0;
    EXPECT_EQ(JIXLIB_KYM_OK, jixlib_kymEnumerate(row.database, nullptr, nullptr, first ? nullptr : after.c_str(),
                                                  chunk.data(), &length, &more));
    first = false;
    for (size_t at = 0; at < length && chunk[at] != 0; at += after.size() + 1) {
      after = std::string(&chunk[at]);
      auto& properties = items[after];
      for (const char* property : row.properties) {
        std::vector<char> value(65535);
        uint16_t size = 65535;
        if (jixlib_kymGetPropertyRaw(row.database, after.c_str(), property, value.data(), &size) == JIXLIB_KYM_OK) {
          properties[property] = std::string(value.data(), size);
        }
      }
    }
    if (more == 0) break;
  }
  return items;
}

class RoundTripTest : public HostDatabaseTest {
 protected:
  void SetUp() override {
    HostDatabaseTest::SetUp();
    zepRuntimeTest_ClearHandledExceptions();
    std::string error;
    ASSERT_TRUE(jixhostLoadDictionary(sourcePath("platform/host/data/dictionary.txt").c_str(),
                                      jixhostMasterDictionaryName, &error))
        << error;
  }
  void TearDown() override {
    host.StopAll();
    HostDatabaseTest::TearDown();
  }

  static std::string LastHandled() {
    const std::vector<std::string> handled = zepRuntimeTest_HandledExceptions();
    return handled.empty() ? std::string() : handled.back();
  }

  // Starts the handler and the row's provider on the seeded database.
  void Start(const CollectionCase& row) {
    host.Server()->SetConfigurationTree(StartedHostParse(std::string("<config>") + row.mapping + "</config>"));
    weltPtr<weltObject<CRadImportExportHandler>> handler;
    zepCreateInstance(&handler);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(handler),
                               "<component><init resource_provider_uri='/ie/'/></component>"))
        << LastHandled();
    ASSERT_EQ(S_OK, host.Start(row.create(), std::string("<component><init resource_provider_uri='") + row.prefix +
                                                 "' database_path='/config/mapping'/></component>"))
        << LastHandled();
  }

  std::string Export(const std::string& query, const std::string& request) {
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    const jixhostOutcome outcome = jixhostPost(host.Server(), jixhostFromUtf8("/ie/?" + query), request, response,
                                               jixhostPostDelivery::pieces);
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    return outcome.body;
  }

  void ImportAndCompare(const CollectionCase& row, const std::string& exported) {
    const auto before = Snapshot(row);
    // Something to be replaced: an item that the export does not hold.
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(row.database, "stray", nullptr, nullptr));
    const jixhostOutcome outcome =
        host.Put(std::string("/ie/?import_uri=") + row.prefix + "&import_mode=replace_all", exported);
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    EXPECT_EQ(200, outcome.status) << outcome.message << outcome.audit;
    EXPECT_EQ(before, Snapshot(row));
  }

  StartedHost host;
};

void Seed(const CollectionCase& row, size_t copies = 1) {
  for (size_t copy = 0; copy < copies; ++copy) {
    for (const Property& item : row.items) {
      const std::string name = copies > 1 ? std::string(item.item) + " #" + std::to_string(copy) : item.item;
      const uint16_t added = jixlib_kymAdd(row.database, name.c_str(), nullptr, nullptr);
      ASSERT_TRUE(added == JIXLIB_KYM_OK || added == JIXLIB_KYM_EXISTS);
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(row.database, name.c_str(), item.property, item.value.data(),
                                                        static_cast<uint16_t>(item.value.size())));
    }
  }
}

}  // namespace

TEST_F(RoundTripTest, ExportAllThenReplaceAllChangesNothing) {
  for (const CollectionCase& row : kCases) {
    SCOPED_TRACE(row.name);
    Seed(row);
    Start(row);
    const std::string exported = Export(std::string("export_uri=") + row.prefix + "&export_mode=all", "");
    ImportAndCompare(row, exported);
    host.StopAll();
  }
}

// The answer of a per-child export is the declaration and the wrapper
// around the children, which imports the same way.
TEST_F(RoundTripTest, PerChildExportThenReplaceAllChangesNothing) {
  const CollectionCase& row = kCases[0];
  Seed(row);
  Start(row);
  const std::string exported =
      Export("export_uri=/profiles/", "<r><profile id='dial-in'/><profile id='a&amp;b&lt;c&gt;d&quot;e&apos;f "
                                      "n\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x98\x80'/><profile id='guests'/></r>");
  EXPECT_EQ(0u, exported.find("<?xml version = \"1.0\"?><profiles><profile id=\"dial-in\""));
  ImportAndCompare(row, exported);
}

// A collection larger than one chunk goes in chunks and still comes back
// whole.
TEST_F(RoundTripTest, ALargeCollectionComesBackWhole) {
  const CollectionCase& row = kCases[1];
  Seed(row, 3000);
  Start(row);
  const std::string exported = Export("export_uri=/clientGroups/&export_mode=all", "");
  ASSERT_GT(exported.size(), 524288u);
  ImportAndCompare(row, exported);
}
