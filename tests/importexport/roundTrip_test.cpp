// An export of a collection imported again with replace_all leaves the
// configuration database as it was, byte for byte, for every collection that
// the library has a provider of. A row per collection: its provider, its
// mapping and its items; add a row with each new provider.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/hostFixture.h"
#include "host/hostSetup.h"
#include "host/hostState.h"
#include "host/policyTesting.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostRequest.h"
#include "host/jixlib.h"
#include "host/startedHost.h"
#include "importexport/CRadImportExportHandler.h"
#include "jix/CRadJixAuthRealmProvider.h"
#include "kym/CRadKymAddressPoolProvider.h"
#include "kym/CRadKymAdministratorProvider.h"
#include "kym/CRadKymCertificateProvider.h"
#include "kym/CRadKymNasDeviceProvider.h"
#include "kym/CRadKymNasGroupProvider.h"
#include "kym/CRadKymProfileProvider.h"
#include "kym/CRadKymQXLManagedProvider.h"
#include "kym/CRadKymProxyProvider.h"
#include "kym/CRadKymQXLServerProvider.h"
#include "kym/CRadKymCRLProxyConfigurationProvider.h"
#include "kym/CRadKymTunnelConfigurationProvider.h"
#include "kym/CRadKymTunnelProvider.h"
#include "kym/CRadKymUserProvider.h"
#include "serializer/radKymFileJournal.h"
#include "welt/weltObject.h"
#include "testSupport/testText.h"
#include "testSupport/testXml.h"
#include "testSupport/testShell.h"
#include "zep/zepRuntimeTesting.h"
#include "zep/zepPlatformText.h"
#include "testSupport/scratchFolder.h"

namespace {

struct Property {
  const char* item;
  const char* property;
  std::string value;
  const char* database = nullptr;  // the row's first one when null
};

struct CollectionCase {
  const char* name;
  weltPtr<IUnknown> (*create)();
  const char* prefix;
  const char* mapping;  // the element that /config/mapping names, or the
                        // name of one under host.xml's mappings
  std::vector<const char*> databases;
  std::vector<Property> items;
  bool certificates = false;  // keeps files in the private directory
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

// A stored check or reply item (and the authentication profile): a count
// of one, a text kind, the value's length, the list tag, the value.
std::string Attribute(uint16_t tag, const std::string& value) {
  const uint16_t length = static_cast<uint16_t>(value.size());
  const char head[] = {1, 0, 0, 0, 0, 0, static_cast<char>(length & 0xff), static_cast<char>(length >> 8),
                       static_cast<char>(tag & 0xff), static_cast<char>(tag >> 8)};
  return std::string(head, sizeof head) + value;
}

const CollectionCase kCases[] = {
    {"profiles", &Create<CRadKymProfileProvider>, "/profiles/",
     "<mapping xml_name_inner='profile' xml_name_outer='profiles'>"
     "<selectors><s kym_name='Profiles'/></selectors>"
     "<property_map kym_name='Description' kym_type='string' xml_name='description'/></mapping>",
     {"Profiles"},
     {{"dial-in", "Description", "Dial-in users"}, {kSpecial, "Description", kSpecial}, {"guests", "Description", "G"}}},
    {"client groups", &Create<CRadKymNasGroupProvider>, "/clientGroups/",
     "<mapping xml_name_inner='clientGroup' xml_name_outer='clientGroups'>"
     "<selectors><s kym_name='Client-Groups'/></selectors>"
     "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
     "<property_map kym_name='Max-Sessions' kym_type='uint32' xml_name='maxSessions'/></mapping>",
     {"Client-Groups"},
     {{"east", "Description", "east & west"},
      {"east", "Max-Sessions", std::string("\x10\x00\x00\x00", 4)},
      {"gr\xC3\xBCn <1>", "Max-Sessions", std::string("\xff\xff\xff\xff", 4)}}},
    {"managing server", &Create<CRadKymQXLServerProvider>, "/servers/",
     "<mapping xml_name_inner='server' xml_name_outer='servers'>"
     "<selectors><s kym_name='QXL-Server'/></selectors>"
     "<property_map kym_name='Address' kym_type='ipaddr' xml_name='address'/></mapping>",
     {"QXL-Server"},
     {{"main", "Address", std::string("\xc0\x00\x02\x01", 4)}}},
    {"managed servers", &Create<CRadKymQXLManagedProvider>, "/managedServers/",
     "<mapping xml_name_inner='managed' xml_name_outer='managedServers'>"
     "<selectors xml_name='site'><s kym_name='QXL-Managed' xml_value='main'/></selectors>"
     "<property_map kym_name='Address' kym_type='ipaddr' xml_name='address'/>"
     "<property_map kym_name='Location' kym_type='string' xml_name='location'/></mapping>",
     {"QXL-Managed"},
     {{"a", "Address", std::string("\x0a\x00\x00\x01", 4)}, {"a", "Location", "rack \"1\""}, {kSpecial, "Location", kSpecial}}},
    {"users", &Create<CRadKymUserProvider>, "/users/", "users", {"Users"},
     {{kSpecial, "Description", kSpecial},
      {kSpecial, "--Profile", Attribute(0x0001, std::string("dial-in") + '\0')},
      {kSpecial, "Reply-Message", Attribute(0x0021, std::string(kSpecial) + '\0')},
      // A user without a password is written back with the empty password
      // record, so this one has a scrambled one (kind 6, 128 bytes).
      {kSpecial, "--Password", std::string("\x01\x00\x00\x00\x06\x00\x80\x00\x11\x00", 10) + std::string(132, '\x5a')}}},
    {"clients", &Create<CRadKymNasDeviceProvider>, "/clients/", "clients", {"Clients"},
     {{kSpecial, "Description", kSpecial},
      {kSpecial, "IP-Address", std::string("\xc0\x00\x02\x63", 4)},
      {kSpecial, "Make-Model", "Vendor \xC3\xA9 & <Model>"},
      {kSpecial, "Client-Group", "building-a"}}},
    {"proxies", &Create<CRadKymProxyProvider>, "/proxies/", "proxies", {"Proxies"},
     {{kSpecial, "Description", kSpecial},
      {kSpecial, "IP-Address", std::string("\xc6\x33\x64\x63", 4)},
      {kSpecial, "Auth-Port", std::string("\x14\x07", 2)},
      // A missing inclusion reads as "false" and is written back as a 0.
      {kSpecial, "Auth-Method-List", std::string("\x01\x00\x00\x00", 4)}}},
    {"tunnels", &Create<CRadKymTunnelProvider>, "/tunnels/", "tunnels", {"Tunnels"},
     {{kSpecial, "Server-Endpoint", kSpecial},
      {kSpecial, "Called-Station-Ids", std::string(kSpecial) + '\0' + "+1555" + '\0' + '\0'}}},
    {"address pools", &Create<CRadKymAddressPoolProvider>, "/addressPools/", "addressPools",
     {"IP-Addr-Pool", "IPX-Addr-Pool"},
     // A pool without ranges is written back with an empty list, so each has
     // one.
     {{kSpecial, "Description", kSpecial},
      {kSpecial, "Ranges", std::string("\x01\x00\x00\x0a\x10\x00\x00\x00", 8)},
      {"ipx \xC3\xA9&<>", "Description", kSpecial, "IPX-Addr-Pool"},
      {"ipx \xC3\xA9&<>", "Ranges", std::string("\x00\xb2\xa1\x00\x08\x00\x00\x00", 8), "IPX-Addr-Pool"}}},
    {"administrators", &Create<CRadKymAdministratorProvider>, "/administrators/", "administrators",
     {"Administrators"},
     {{kSpecial, "Access-Level", "read-only"},
      {kSpecial, "Description", kSpecial}}},
    {"root certificates", &Create<CRadKymCertificateProvider>, "/rootCertificates/", "rootCertificates",
     {"Root-Certificates"},
     {{kSpecial, "Description", kSpecial}},
     true},
    {"server certificates", &Create<CRadKymCertificateProvider>, "/serverCertificates/", "serverCertificates",
     {"++Server-Certificates"},
     {},
     true},
};

// Every item of the row's databases with every stored entry (its name, flag
// byte and bytes), and with certificates every file of the private
// directory's certificate folder: the configuration byte for byte.
using Image = std::map<std::string, std::string>;

Image Snapshot(const CollectionCase& row, const std::string& privateDir) {
  Image image;
  for (const char* database : row.databases) {
    std::string after;
    bool first = true;
    for (;;) {
      std::vector<char> chunk(65535);
      uint16_t length = static_cast<uint16_t>(chunk.size());
      uint16_t more = 0;
      EXPECT_EQ(JIXLIB_KYM_OK, jixlib_kymEnumerate(database, nullptr, nullptr, first ? nullptr : after.c_str(),
                                                    chunk.data(), &length, &more));
      first = false;
      for (size_t at = 0; at < length && chunk[at] != 0; at += after.size() + 1) {
        after = std::string(&chunk[at]);
        const std::string key = std::string(database) + "/" + after;
        image[key];
        void* blob = nullptr;
        uint16_t size = 0;
        EXPECT_EQ(JIXLIB_KYM_OK, jixlib_kymEnumerateBlob(database, after.c_str(), &blob, &size)) << key;
        const char* name = nullptr;
        uint8_t flags = 0;
        const uint8_t* data = nullptr;
        uint16_t dataLength = 0;
        uint16_t cursor = 0;
        while (blob != nullptr &&
               jixlib_dbBlobGetData(&name, &flags, &data, &dataLength, blob, &cursor) == JIXLIB_KYM_OK) {
          image[key + "/" + name] =
              std::to_string(flags) + ":" + std::string(reinterpret_cast<const char*>(data), dataLength);
        }
        jixlib_kymFreeBuffer(blob);
      }
      if (more == 0) break;
    }
  }
  if (row.certificates) {
    std::vector<std::string> items;
    for (const auto& entry : image) {
      const std::string item = entry.first.substr(entry.first.find('/') + 1);
      if (item.find('/') == std::string::npos) items.push_back(item);
    }
    for (const std::string& item : items) {
      std::ifstream in(privateDir + "ROOT/" + item, std::ios::binary);
      image["file " + item] =
          in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "<missing>";
    }
  }
  return image;
}

// The entries that differ, one line each: what a failing row reports.
std::string Differences(const Image& before, const Image& after) {
  std::string lines;
  auto show = [](const Image& image, const std::string& key) {
    auto found = image.find(key);
    return found == image.end() ? std::string("<none>") : ::testing::PrintToString(found->second);
  };
  Image keys = before;
  keys.insert(after.begin(), after.end());
  for (const auto& entry : keys) {
    const std::string was = show(before, entry.first), is = show(after, entry.first);
    if (was != is) lines += entry.first + ": " + was + " -> " + is + "\n";
  }
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The image without the witnesses that a rewrite gave certificate items
// written before witnesses were kept: each is the witness of the item's
// file as it is, the one change that a rewrite of the same bytes makes.
Image WithoutNewWitnesses(const Image& before, Image after, const std::string& privateDir) {
  const std::string suffix = std::string("/") + radKymFileJournal::kWitnessProperty;
  for (auto at = after.begin(); at != after.end();) {
    const std::string& key = at->first;
    const bool witness = key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
    std::string bytes;
    if (witness) {
      const size_t first = key.find('/');
      bytes = ReadFile(privateDir + "ROOT/" + key.substr(first + 1, key.size() - suffix.size() - first - 1));
    }
    if (witness && before.count(key) == 0 &&
        at->second == "0:" + radKymFileJournal::WitnessOf(std::vector<uint8_t>(bytes.begin(), bytes.end())))
      at = after.erase(at);
    else
      ++at;
  }
  return after;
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
    if (!privateDir.empty()) {
      EXPECT_TRUE(testSupport::Shell("rm -rf '" + privateDir + "'"));
    }
    HostDatabaseTest::TearDown();
  }

  // The example configuration seeded with its "stringz" values in the form
  // a write stores them (a "string" column is written as its text without
  // a NUL, and reads as the same text), and a new private directory under
  // the temporary folder holding the example's certificate files.
  void SeedExampleWithFiles(const char* directoryPrefix) {
    std::string error;
    std::string seed = ReadFile(sourcePath("platform/host/data/example-kym.txt"));
    for (size_t at = seed.find(" stringz "); at != std::string::npos; at = seed.find(" stringz ", at)) {
      seed.replace(at, 9, " string  ");
    }
    ASSERT_TRUE(jixhostLoadSeed(tempFile(seed).c_str(), &error)) << error;
    std::string dir = testSupport::TemporaryFolder() + "/" + directoryPrefix + "-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(&dir[0]));
    privateDir = dir + "/";
    ASSERT_EQ(0, ::mkdir((privateDir + "ROOT").c_str(), 0700));
    for (const char* file : {"radius-server", "test-root-ca"}) {
      std::ofstream(privateDir + "ROOT/" + file, std::ios::binary) << ReadFile(ExampleFile(file));
    }
  }
  static std::string ExampleFile(const char* name) {
    return sourcePath("platform/host/example-private/ROOT/") + name;
  }

  static std::string LastHandled() {
    const std::vector<std::string> handled = zepRuntimeTest_HandledExceptions();
    return handled.empty() ? std::string() : handled.back();
  }

  // Starts the handler and the row's provider on the seeded database.
  void Start(const CollectionCase& row) {
    const bool inlineMapping = row.mapping[0] == '<';
    const std::string tree = inlineMapping ? std::string("<config>") + row.mapping + "</config>"
                                           : ReadFile(sourcePath("platform/host/data/host.xml"));
    const std::string path =
        inlineMapping ? std::string("/config/mapping") : std::string("/radkymHost/mappings/") + row.mapping;
    host.Server()->SetConfigurationTree(StartedHostParse(tree));
    weltPtr<weltObject<CRadImportExportHandler>> handler;
    zepCreateInstance(&handler);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(handler),
                               "<component><init resource_provider_uri='/ie/'/></component>"))
        << LastHandled();
    ASSERT_EQ(S_OK, host.Start(row.create(), std::string("<component><init resource_provider_uri='") + row.prefix +
                                                 "' database_path='" + path + "'/></component>"))
        << LastHandled();
  }

  std::string Export(const std::string& query, const std::string& request) {
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    const jixhostOutcome outcome = jixhostPost(host.Server(), zepTextFromUtf8("/ie/?" + query), request, response,
                                               jixhostPostDelivery::pieces);
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    return outcome.body;
  }

  void ImportAndCompare(const CollectionCase& row, const std::string& exported) {
    const Image before = Snapshot(row, privateDir);
    // Something to be replaced: an item that the export does not hold. A
    // certificate one is whole (the stored entries and the file of one the
    // export holds), since a collection shown without a certificate's bytes
    // is not replaced at all.
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(row.databases[0], "stray", nullptr, nullptr));
    if (row.certificates) CopyItem(row.databases[0], before, "stray");
    const jixhostOutcome outcome =
        host.Put(std::string("/ie/?import_uri=") + row.prefix + "&import_mode=replace_all", exported);
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    EXPECT_EQ(200, outcome.status) << outcome.message << outcome.audit;
    EXPECT_EQ("", Differences(before, WithoutNewWitnesses(before, Snapshot(row, privateDir), privateDir)));
  }

  // Gives the item `to` the stored entries and the certificate file of the
  // first item of the database in the image.
  void CopyItem(const char* database, const Image& image, const std::string& to) {
    const std::string prefix = std::string(database) + "/";
    std::string from;
    for (const auto& entry : image) {
      if (entry.first.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string rest = entry.first.substr(prefix.size());
      if (from.empty() && rest.find('/') == std::string::npos) {
        from = rest;
      } else if (!from.empty() && rest.compare(0, from.size() + 1, from + "/") == 0) {
        const std::string property = rest.substr(from.size() + 1);
        const std::string value = entry.second.substr(entry.second.find(':') + 1);
        ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(database, to.c_str(), property.c_str(), value.data(),
                                                          static_cast<uint16_t>(value.size())));
      }
    }
    ASSERT_FALSE(from.empty());
    std::ofstream(privateDir + "ROOT/" + to, std::ios::binary) << ReadFile(privateDir + "ROOT/" + from);
  }

  StartedHost host;
  std::string privateDir;
};

void Seed(const CollectionCase& row, size_t copies = 1) {
  for (size_t copy = 0; copy < copies; ++copy) {
    for (const Property& item : row.items) {
      const std::string name = copies > 1 ? std::string(item.item) + " #" + std::to_string(copy) : item.item;
      const char* database = item.database != nullptr ? item.database : row.databases[0];
      const uint16_t added = jixlib_kymAdd(database, name.c_str(), nullptr, nullptr);
      ASSERT_TRUE(added == JIXLIB_KYM_OK || added == JIXLIB_KYM_EXISTS);
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(database, name.c_str(), item.property, item.value.data(),
                                                        static_cast<uint16_t>(item.value.size())));
    }
  }
}

}  // namespace

// Every row on the example configuration with the row's own items added,
// certificates with the example's files and one more under a special id.
TEST_F(RoundTripTest, ExportAllThenReplaceAllChangesNothing) {
  std::string error;
  ASSERT_NO_FATAL_FAILURE(SeedExampleWithFiles("radkym-roundtrip"));
  std::ofstream(privateDir + "ROOT/" + kSpecial, std::ios::binary) << ReadFile(ExampleFile("test-root-ca"));
  ASSERT_TRUE(jixhostSetState("privateDir", privateDir, &error)) << error;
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

// A collection whose export could not be imported again as it is (a server
// certificate without its file, a certificate file that is none) is kept as
// it is stored, files and all: a replace_all that fails puts exactly that
// back (the database and the files stay as they were, the damage included),
// and one that succeeds stores what its body says.
TEST_F(RoundTripTest, ReplaceAllOfACollectionWithDamagedFilesIsAllOrNothing) {
  enum class Damage { privateDirMissing, fileMissing, fileNoCertificate };
  struct Row {
    const char* name;
    const char* collection;  // a row of kCases
    const char* file;        // the file damaged
    Damage damage;
    const char* refused;     // a record the provider refuses, added to the body; null for none
  };
  const Row rows[] = {
      {"server certificates, the private directory missing", "server certificates", "radius-server",
       Damage::privateDirMissing, nullptr},
      {"server certificates, the certificate's file missing", "server certificates", "radius-server",
       Damage::fileMissing, nullptr},
      {"server certificates, the certificate's file missing, a record refused", "server certificates",
       "radius-server", Damage::fileMissing, "<serverCertificate id=\"zz\" data=\"zz\" encryptedPassword=\"00\"/>"},
      {"root certificates, a file that is no certificate", "root certificates", "test-root-ca",
       Damage::fileNoCertificate, nullptr},
      {"root certificates, a file that is no certificate, a record refused", "root certificates", "test-root-ca",
       Damage::fileNoCertificate, "<rootCertificate id=\"zz\" data=\"zz\"/>"},
  };
  std::string error;
  ASSERT_TRUE(jixhostLoadSeed(sourcePath("platform/host/data/example-kym.txt").c_str(), &error)) << error;
  std::string dir = testSupport::TemporaryFolder() + "/radkym-putback-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(&dir[0]));
  privateDir = dir + "/";
  const std::string example = sourcePath("platform/host/example-private/ROOT/");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from the example as an earlier version stored it,
    // without witnesses: an earlier row's import gave its items theirs, and
    // an item whose witness names bytes is then told by them alone.
    for (const char* database : {"++Server-Certificates", "Root-Certificates"})
      for (const char* item : {"radius-server", "test-root-ca"}) jixlib_kymDelete(database, item, nullptr, nullptr);
    ASSERT_TRUE(jixhostLoadSeed(sourcePath("platform/host/data/example-kym.txt").c_str(), &error)) << error;
    const CollectionCase* found = nullptr;
    for (const CollectionCase& one : kCases) {
      if (std::string(one.name) == row.collection) found = &one;
    }
    ASSERT_NE(nullptr, found);
    const CollectionCase& collection = *found;
    // The example's files, and the export that they give: a body that
    // would import.
    const std::string whole = privateDir + "whole/";
    ASSERT_TRUE(testSupport::Shell("rm -rf '" + privateDir + "'* && mkdir -p '" + whole + "ROOT'"));
    for (const char* file : {"radius-server", "test-root-ca"}) {
      std::ofstream(whole + "ROOT/" + file, std::ios::binary) << ReadFile(example + file);
    }
    ASSERT_TRUE(jixhostSetState("privateDir", whole, &error)) << error;
    Start(collection);
    // As a server does, both certificate collections are started: a file
    // of the other's items is one that an item names.
    for (const CollectionCase& other : kCases) {
      if (other.certificates && &other != &collection) {
        ASSERT_EQ(S_OK, host.Start(other.create(), std::string("<component><init resource_provider_uri='") +
                                                        other.prefix + "' database_path='/radkymHost/mappings/" +
                                                        other.mapping + "'/></component>"))
            << LastHandled();
      }
    }
    std::string body = Export(std::string("export_uri=") + collection.prefix + "&export_mode=all", "");
    ASSERT_NE(std::string::npos, body.find("data=\"3082")) << body;
    if (row.refused != nullptr) body.insert(body.rfind("</"), row.refused);

    std::string damaged = whole;
    switch (row.damage) {
      case Damage::privateDirMissing:
        damaged = privateDir + "missing/";
        break;
      case Damage::fileMissing:
        ASSERT_EQ(0, ::unlink((whole + "ROOT/" + row.file).c_str()));
        break;
      case Damage::fileNoCertificate:
        std::ofstream(whole + "ROOT/" + row.file, std::ios::binary) << "no certificate";
        break;
    }
    ASSERT_TRUE(jixhostSetState("privateDir", damaged, &error)) << error;
    const Image before = Snapshot(collection, damaged);
    const Image filesBefore = Snapshot(collection, whole);
    const jixhostOutcome outcome =
        host.Put(std::string("/ie/?import_uri=") + collection.prefix + "&import_mode=replace_all", body);
    const bool fails = row.damage == Damage::privateDirMissing || row.refused != nullptr;
    if (fails) {
      EXPECT_EQ(E_FAIL, outcome.hr) << LastHandled();
      // A refused record keeps its own status; a folder that is missing
      // fails the server.
      EXPECT_EQ(row.refused != nullptr ? 403 : 500, outcome.status) << outcome.message << outcome.audit;
      // Without its folder no file can be removed: the deletion is refused
      // before the import begins.
      const char* step = row.damage == Damage::privateDirMissing ? "the deletion" : "the import";
      EXPECT_NE(std::string::npos,
                outcome.message.find(std::string("replace_all into ") + collection.prefix + " failed at " + step +
                                     " (the target refused a step of the import): the "
                                     "collection was put back as it was, nothing was changed"))
          << outcome.message;
      EXPECT_EQ("", Differences(before, Snapshot(collection, damaged)));
      EXPECT_EQ("", Differences(filesBefore, Snapshot(collection, whole)));
    } else {
      EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
      EXPECT_EQ(200, outcome.status) << outcome.message;
      EXPECT_EQ(ReadFile(example + row.file), ReadFile(whole + "ROOT/" + row.file));
    }
    EXPECT_FALSE(::access((privateDir + "missing").c_str(), F_OK) == 0);
    host.StopAll();
  }
}

// A deletion that the host refuses is no success, whichever road asks for
// it: the item and its certificate file stay, the answer says so, and an
// import that needed the deletion leaves the collection as it was. An
// import without a body deletes nothing and says so.
TEST_F(RoundTripTest, ARefusedDeletionIsNoSuccess) {
  struct Row {
    const char* name;
    const char* collection;  // a row of kCases
    const char* url;
    bool body;            // the collection's own export as the body
    int32_t failedCall;   // the kymDelete call that fails (from 0), -1 none
    HRESULT hr;
    int32_t status;
    const char* said;
    bool unchanged;       // else only `kept` is checked
    const char* kept;     // an item (and file) that must still be there
  };
  const Row rows[] = {
      {"delete_one", "profiles", "/profiles/profile[@id='guests']", false, 0, S_OK, 500,
       "The configuration database refused to delete the item; it is kept.", true, "Profiles/guests"},
      {"delete_one of a certificate", "root certificates", "/rootCertificates/rootCertificate[@id='test-root-ca']",
       false, 0, S_OK, 500, "The configuration database refused to delete the item; it is kept.", true,
       "file test-root-ca"},
      {"delete_all", "profiles", "/profiles/mode=delete_all", false, 1, S_OK, 500,
       "The configuration database refused to delete 1 item; it is kept.", false, "Profiles/guests"},
      {"replace_all through the handler", "profiles", "/ie/?import_uri=/profiles/&import_mode=replace_all", true, 0,
       E_FAIL, 500, "replace_all into /profiles/ failed at the deletion", true, "Profiles/guests"},
      {"replace_all of certificates through the handler", "root certificates",
       "/ie/?import_uri=/rootCertificates/&import_mode=replace_all", true, 0, E_FAIL, 500,
       "replace_all into /rootCertificates/ failed at the deletion", true, "file test-root-ca"},
      {"an import without a body", "profiles", "/ie/?import_uri=/profiles/&import_mode=merge_all", false, -1, E_FAIL,
       400, "an import needs a body", true, "Profiles/guests"},
  };
  std::string error;
  ASSERT_NO_FATAL_FAILURE(SeedExampleWithFiles("radkym-refused"));
  ASSERT_TRUE(jixhostSetState("privateDir", privateDir, &error)) << error;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.url);
    const CollectionCase* collection = nullptr;
    for (const CollectionCase& one : kCases) {
      if (std::string(one.name) == row.collection) collection = &one;
    }
    ASSERT_NE(nullptr, collection);
    Start(*collection);
    const std::string body =
        row.body ? Export(std::string("export_uri=") + collection->prefix + "&export_mode=all", "") : "";
    const Image before = Snapshot(*collection, privateDir);
    ASSERT_EQ(1u, before.count(row.kept));
    if (row.failedCall >= 0) jixhostFailCall(jixhostCall::kymDelete, static_cast<uint32_t>(row.failedCall), 1);
    const jixhostOutcome outcome = row.body ? host.Put(row.url, body) : host.PutWithoutBody(row.url);
    jixhostFailCall(jixhostCall::kymDelete, 0, 0);
    EXPECT_EQ(row.hr, outcome.hr) << LastHandled();
    EXPECT_EQ(row.status, outcome.status) << outcome.message << outcome.audit;
    EXPECT_NE(std::string::npos, outcome.message.find(row.said)) << outcome.message;
    const Image after = Snapshot(*collection, privateDir);
    if (row.unchanged) {
      EXPECT_EQ("", Differences(before, after));
      if (row.hr != S_OK) {
        EXPECT_NE(std::string::npos, outcome.message.find("nothing was changed")) << outcome.message;
      }
    }
    ASSERT_EQ(1u, after.count(row.kept));
    EXPECT_EQ(before.at(row.kept), after.at(row.kept));
    host.StopAll();
  }
}

namespace {

// Stored texts that XML cannot carry as they are, or that the write road's
// second unescape would change: controls, tab, line feed and carriage
// return, "%", markup, references and entities as literal text, non-ASCII
// UTF-8, bytes that are no UTF-8, and U+FFFE.
const std::vector<std::string> kStoredTexts = {
    "a\x01" "b\x1F" "c", "tab\there",     "line\nfeed",       "carriage\rreturn", "100% %25 %01",
    "a&b<c>d\"e'f",      "&#x41;",        "&amp;#x41; &lt;", "caf\xC3\xA9 \xE2\x98\xBA",
    "lone \xFF",          "cut \xC3",      "non \xEF\xBF\xBE",
};

// An empty text when expat reads the whole answer as one XML document, else
// expat's complaint.
std::string ParseError(const std::string& xml) {
  const std::string error = testSupport::XmlParseError(xml);
  return error.empty() ? error : error + ":\n" + xml;
}

std::string StoredProperty(const char* database, const char* item, const char* property) {
  std::vector<char> buffer(65535);
  uint16_t length = static_cast<uint16_t>(buffer.size());
  if (jixlib_kymGetPropertyRaw(database, item, property, buffer.data(), &length) != JIXLIB_KYM_OK) return "<missing>";
  return std::string(buffer.data(), length);
}

}  // namespace

// Every answer of the configuration database, whatever bytes it carries,
// parses as XML, and written back as it came it stores exactly the bytes it
// was read from: the list of each item provider written back to the
// provider and exported and imported again (item keys, values, attribute
// lists, the tunnels' called-station ids), the realm's reject messages and
// method names, and the tunnel name-parsing delimiter.
TEST_F(RoundTripTest, EveryStoredTextReadsAsXmlAndWritesBackAsItsBytes) {
  std::string dir = testSupport::TemporaryFolder() + "/radkym-storedtext-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(&dir[0]));
  privateDir = dir + "/";
  std::string error;
  ASSERT_TRUE(jixhostSetState("privateDir", privateDir, &error)) << error;

  for (const std::string& text : kStoredTexts) {
    const std::string shown = testSupport::ShowBytes(text.data(), text.size(), true);
    jixhostCloseDatabase();
    ASSERT_TRUE(jixhostOpenDatabase(nullptr, &error)) << error;

    // The item providers: each list written back to its provider, then
    // exported and imported with replace_all.
    const std::string key = "k " + text;
    const CollectionCase items[] = {
        {"profiles", &Create<CRadKymProfileProvider>, "/profiles/", "profiles", {"Profiles"},
         {{key.c_str(), "Description", text}}},
        {"users", &Create<CRadKymUserProvider>, "/users/", "users", {"Users"},
         {{key.c_str(), "Description", text},
          {key.c_str(), "Reply-Message", Attribute(0x0021, text + '\0')},
          {key.c_str(), "--Password",
           std::string("\x01\x00\x00\x00\x06\x00\x80\x00\x11\x00", 10) + std::string(132, '\x5a')}}},
        {"tunnels", &Create<CRadKymTunnelProvider>, "/tunnels/", "tunnels", {"Tunnels"},
         {{key.c_str(), "Server-Endpoint", text},
          {key.c_str(), "Called-Station-Ids", text + '\0' + "+1555" + '\0' + '\0'}}},
    };
    for (const CollectionCase& row : items) {
      SCOPED_TRACE(std::string(row.name) + " " + shown);
      Seed(row);
      Start(row);
      const Image before = Snapshot(row, privateDir);
      const jixhostOutcome listing = host.Get(row.prefix);
      ASSERT_EQ("", ParseError(listing.body));
      const jixhostOutcome written = host.Put(std::string(row.prefix) + "?mode=replace_all", listing.body);
      EXPECT_EQ(S_OK, written.hr) << LastHandled();
      EXPECT_EQ(200, written.status) << written.message;
      EXPECT_EQ("", Differences(before, Snapshot(row, privateDir))) << listing.body;

      const std::string exported = Export(std::string("export_uri=") + row.prefix + "&export_mode=all", "");
      EXPECT_EQ("", ParseError(exported));
      ImportAndCompare(row, exported);
      host.StopAll();
    }

    // The realm and the name-parsing settings: one read, written back. An
    // update stores each reject-message line with its line end, and refuses
    // a method name with a line break (it names a section of the EAP options
    // file), so those rows take texts of one line.
    const bool oneLine = text.find_first_of("\r\n") == std::string::npos;
    const std::string message = text + "\r\n";
    const std::string method = "m " + text;
    const std::string delimiter = text + '\0';
    struct SettingsRow {
      const char* what;
      const char* url;
      std::function<std::string()> stored;
      std::string expected;
    };
    std::vector<SettingsRow> settings = {
        {"name-parsing delimiter", "/nameParsing/",
         [] { return StoredProperty("Policy", "Tunnel-Info", "Tunnel-Delimiter"); }, delimiter},
        {"CRL proxy host", "/crlWebProxy/",
         [] { return StoredProperty("Policy", "CRL-Web-Proxy-Settings", "CRL-HTTP-Proxy"); }, delimiter},
    };
    if (oneLine) {
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw("Messages", "Unknown-User-Msg", "Message-Text", message.data(),
                                                        static_cast<uint16_t>(message.size())));
      jixhostSetAuthMethods({method}, {});
      settings.push_back({"reject message", "/realm/",
                          [] { return StoredProperty("Messages", "Unknown-User-Msg", "Message-Text"); }, message});
      settings.push_back({"method name", "/realm/",
                          [] { return StoredProperty("Policy", "Auth-Info-New", "Auth-Order-List"); },
                          method + '\0' + '\0'});
    }
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw("Policy", "Tunnel-Info", "Tunnel-Delimiter", delimiter.data(),
                                                      static_cast<uint16_t>(delimiter.size())));
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw("Policy", "CRL-Web-Proxy-Settings", "CRL-HTTP-Proxy",
                                                      delimiter.data(), static_cast<uint16_t>(delimiter.size())));
    host.Server()->SetConfigurationTree(StartedHostParse("<config/>"));
    ASSERT_EQ(S_OK, host.Start(Create<CRadJixAuthRealmProvider>(),
                               "<component><init resource_provider_uri='/realm/' xml_name_outer='realms' "
                               "xml_name_inner='realm'/></component>"))
        << LastHandled();
    ASSERT_EQ(S_OK, host.Start(Create<CRadKymTunnelConfigurationProvider>(),
                               "<component><init resource_provider_uri='/nameParsing/'/></component>"))
        << LastHandled();
    ASSERT_EQ(S_OK, host.Start(Create<CRadKymCRLProxyConfigurationProvider>(),
                               "<component><init resource_provider_uri='/crlWebProxy/'/></component>"))
        << LastHandled();
    for (const auto& row : settings) {
      SCOPED_TRACE(std::string(row.what) + " " + shown);
      const jixhostOutcome answer = host.Get(row.url);
      ASSERT_EQ(S_OK, answer.hr) << LastHandled();
      ASSERT_EQ("", ParseError(answer.body));
      const jixhostOutcome written = host.Put(row.url, answer.body);
      EXPECT_EQ(S_OK, written.hr) << LastHandled();
      EXPECT_EQ(200, written.status) << written.message;
      EXPECT_EQ(::testing::PrintToString(row.expected), ::testing::PrintToString(row.stored())) << answer.body;
    }
    host.StopAll();
  }
}

// An export URI that names a collection in any spelling of its slashes is
// read, and its rights checked, in the one spelling the resource server
// routes.
TEST_F(RoundTripTest, EverySpellingOfACollectionExportsAndIsCheckedAsOne) {
  const CollectionCase& row = kCases[0];
  Seed(row);
  Start(row);
  const std::string request = "<r><profile id='dial-in'/><profile id='guests'/></r>";
  const std::string all = Export("export_uri=/profiles/&export_mode=all", "");
  const std::string perChild = Export("export_uri=/profiles/", request);
  ASSERT_EQ(0u, all.find("<?xml version = \"1.0\"?><profiles>"));
  ASSERT_EQ(0u, perChild.find("<?xml version = \"1.0\"?><profiles><profile id=\"dial-in\""));
  const std::string unauthorized =
      "<?xml version = \"1.0\"?><exportResponse><error errMsg = \"Unauthorized\" errSource = \"/profiles/\"/>"
      "</exportResponse>";
  for (const char* spelling : {"/profiles/", "profiles", "profiles/", "//profiles/", "///profiles", "/profiles",
                               "/profiles//"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(all, Export(std::string("export_uri=") + spelling + "&export_mode=all", ""));
    EXPECT_EQ(perChild, Export(std::string("export_uri=") + spelling, request));
    for (const bool exportAll : {true, false}) {
      weltPtr<jixhostAccessCheck> check;
      check.Attach(jixhostAccessCheck::Create());
      check->Deny("read", "/profiles/");
      weltPtr<jixhostPostResponse> response;
      response.Attach(jixhostPostResponse::Create());
      response->SetAccessCheck(check);
      const std::string url = std::string("/ie/?export_uri=") + spelling + (exportAll ? "&export_mode=all" : "");
      const jixhostOutcome outcome =
          jixhostPost(host.Server(), zepTextFromUtf8(url), request, response, jixhostPostDelivery::pieces);
      EXPECT_EQ(unauthorized, outcome.body);
      const std::vector<std::string> checks = check->Checks();
      EXPECT_NE(checks.end(), std::find(checks.begin(), checks.end(), "read /profiles/")) << ::testing::PrintToString(checks);
    }
  }
  // A URI that names no collection is read as it was spelt.
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  const jixhostOutcome outcome = jixhostPost(host.Server(), u"/ie/?export_uri=//nowhere/&export_mode=all", "",
                                             response, jixhostPostDelivery::pieces);
  EXPECT_EQ("<?xml version = \"1.0\"?><exportResponse><error errMsg = \"error in IZepResourceProvider::GetResource\" "
            "errSource = \"//nowhere/\"/></exportResponse>",
            outcome.body);
}
