// One item per id in a collection whose items are stored in several
// databases (the address pools' ip and ipx pools): ids and kinds drawn on
// every write road (mode=add, mode=replace with and without a new id, the
// provider's merge_all, merge_nooverwrite and replace_all, the import's three
// modes and the update context's commit), each either refused with nothing
// changed or leaving exactly one item under every id, and the collection's
// export imported again whole. Seeded; RADKYM_PROPERTY_ROUNDS sets the
// rounds (100 by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/CRadKymCollectionDocument.h"
#include "host/hostFixture.h"
#include "host/hostSetup.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostRequest.h"
#include "host/jixlib.h"
#include "host/startedHost.h"
#include "importexport/CRadImportExportHandler.h"
#include "kym/CRadKymAddressPoolProvider.h"
#include "serializer/serializerFixture.h"
#include "welt/weltObject.h"
#include "zep/zepPlatformText.h"
#include "zep/zepRuntimeTesting.h"
#include "testSupport/propertyRounds.h"

namespace {

const char* const kIds[] = {"p", "q", "r"};
struct Kind {
  const char* type;
  const char* database;
};
const Kind kKinds[] = {{"ip", "IP-Addr-Pool"}, {"ipx", "IPX-Addr-Pool"}};

enum class Road {
  add,
  rename,
  replaceInPlace,
  mergeAll,
  mergeNoOverwrite,
  replaceAll,
  importMergeAll,
  importMergeNoOverwrite,
  importReplaceAll,
  updateContext,
  count
};

const char* RoadName(Road road) {
  static const char* const kNames[] = {"mode=add",         "mode=replace to another id", "mode=replace",
                                       "merge_all",        "merge_nooverwrite",          "replace_all",
                                       "import merge_all", "import merge_nooverwrite",   "import replace_all",
                                       "update context"};
  return kNames[static_cast<int>(road)];
}

// What one record of a body says: its id, its kind and its description.
struct Record {
  std::string id;
  int kind;
  std::string description;
};

std::string RecordXml(const Record& record) {
  return "<addressPool id=\"" + record.id + "\" type=\"" + kKinds[record.kind].type + "\" description=\"" +
         record.description + "\"/>";
}

std::string CollectionXml(const std::vector<Record>& records) {
  std::string xml = "<addressPools>";
  for (const Record& record : records) xml += RecordXml(record);
  return xml + "</addressPools>";
}

// Per id, the kinds that hold it with each one's description.
using Holders = std::map<int, std::string>;
using Collection = std::map<std::string, Holders>;

Collection Stored() {
  Collection stored;
  for (const char* id : kIds) {
    for (int kind = 0; kind < 2; ++kind) {
      uint16_t exists = 0;
      EXPECT_EQ(JIXLIB_KYM_OK, jixlib_kymExists(kKinds[kind].database, id, nullptr, nullptr, &exists));
      if (exists == 0) continue;
      char text[256] = {0};
      uint16_t length = sizeof text;
      jixlib_kymGetPropertyRaw(kKinds[kind].database, id, "Description", text, &length);
      stored[id][kind] = std::string(text, length);
    }
  }
  return stored;
}

std::string Shown(const Collection& collection) {
  std::string text;
  for (const auto& [id, holders] : collection)
    for (const auto& [kind, description] : holders)
      text += id + ":" + kKinds[kind].type + ":" + description + " ";
  return text.empty() ? "(empty)" : text;
}

class OneItemPerIdPropertyTest : public HostDatabaseTest {
 protected:
  void SetUp() override {
    HostDatabaseTest::SetUp();
    ResetProviderHost();
    host.Server()->SetConfigurationTree(StartedHostParse(ReadSource("platform/host/data/host.xml")));
    weltPtr<weltObject<CRadImportExportHandler>> handler;
    zepCreateInstance(&handler);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(handler),
                               "<component><init resource_provider_uri='/ie/'/></component>"));
    zepCreateInstance(&pools);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(pools),
                               "<component><init resource_provider_uri='/addressPools/' "
                               "database_path='/radkymHost/mappings/addressPools'/></component>"));
  }
  void TearDown() override {
    host.StopAll();
    pools.Release();
    HostDatabaseTest::TearDown();
  }

  static std::string ReadSource(const char* path) {
    std::ifstream in(sourcePath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Each id in no database or in one, drawn.
  static void Seed(std::mt19937& random) {
    for (const char* id : kIds) {
      const int where = static_cast<int>(random() % 3);
      if (where == 2) continue;
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kKinds[where].database, id, nullptr, nullptr));
      const std::string seed = std::string("seed-") + id;
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(kKinds[where].database, id, "Description", seed.data(),
                                                        static_cast<uint16_t>(seed.size())));
    }
  }

  static void Empty() {
    for (const Kind& kind : kKinds)
      for (const char* id : kIds) jixlib_kymDelete(kind.database, id, nullptr, nullptr);
  }

  // The update of the road with the body; its status (200 for a commit of
  // the update context, whose result is not handed out, when it was
  // accepted).
  int32_t Update(Road road, const std::vector<Record>& records, const std::string& child) {
    const std::string collection = CollectionXml(records);
    const auto put = [&](const std::string& url, const std::string& body) {
      // An import that a record refused fails its HRESULT too; the status
      // tells.
      const jixhostOutcome outcome = host.Put(url, body);
      EXPECT_TRUE(outcome.hasStatus) << url;
      return outcome.status;
    };
    const std::string import = "/ie/?import_uri=/addressPools/&import_mode=";
    switch (road) {
      case Road::add:
        return put("/addressPools/?mode=add", RecordXml(records[0]));
      case Road::rename:
      case Road::replaceInPlace:
        return put("/addressPools/?mode=replace&child=[@id='" + child + "']", RecordXml(records[0]));
      case Road::mergeAll:
        return put("/addressPools/?mode=merge_all", collection);
      case Road::mergeNoOverwrite:
        return put("/addressPools/?mode=merge_nooverwrite", collection);
      case Road::replaceAll:
        return put("/addressPools/?mode=replace_all", collection);
      case Road::importMergeAll:
        return put(import + "merge_all", collection);
      case Road::importMergeNoOverwrite:
        return put(import + "merge_nooverwrite", collection);
      case Road::importReplaceAll:
        return put(import + "replace_all", collection);
      default:
        break;
    }
    weltPtr<IZepResourceProviderUpdateContext> context;
    EXPECT_EQ(S_OK, static_cast<IZepResourceProviderUpdate*>(pools)->CreateUpdateContext(&context));
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    document->contentType = "text/xml";
    document->AppendBody(collection.data(), static_cast<uint32_t>(collection.size()));
    EXPECT_EQ(S_OK, context->GetProvider(nullptr, static_cast<IZepMediaContent*>(document), nullptr));
    return context->CommitUpdates() == S_OK ? 200 : 500;
  }

  std::string Export() {
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    const jixhostOutcome outcome = jixhostPost(host.Server(), zepTextFromUtf8("/ie/?export_uri=/addressPools/&export_mode=all"),
                                               "", response, jixhostPostDelivery::pieces);
    EXPECT_EQ(S_OK, outcome.hr);
    return outcome.body;
  }

  StartedHost host;
  weltPtr<weltObject<CRadKymAddressPoolProvider>> pools;
};

// What the collection must be after the road: the ids that the body names
// as the road leaves them, every other id as it was. Empty when the road
// changes nothing (a replacement of the whole collection by a body that
// names an id twice).
Collection Expected(Road road, const Collection& before, const std::vector<Record>& records, const std::string& child,
                    int32_t status) {
  Collection after = before;
  const auto hold = [&](const Record& record) { after[record.id] = Holders{{record.kind, record.description}}; };
  switch (road) {
    case Road::add:
    case Road::rename:
    case Road::replaceInPlace: {
      // Refused, nothing changed; done, the body's record alone under its id.
      if (status != 200) return before;
      if (road == Road::rename) after.erase(child);
      hold(records[0]);
      return after;
    }
    case Road::mergeAll:
    case Road::importMergeAll:
      // Each record moves its id to its kind: the last one naming it wins.
      for (const Record& record : records) hold(record);
      return after;
    case Road::mergeNoOverwrite:
    case Road::importMergeNoOverwrite:
      // A stored id, or one that an earlier record stored, stays as it is.
      for (const Record& record : records)
        if (after.count(record.id) == 0) hold(record);
      return after;
    default: {
      std::set<std::string> named;
      for (const Record& record : records)
        if (!named.insert(record.id).second) return before;
      after.clear();
      for (const Record& record : records) hold(record);
      return after;
    }
  }
}

TEST_F(OneItemPerIdPropertyTest, EveryWriteLeavesOneItemPerIdOrIsRefusedAndTheExportImportsAgain) {
  const int count = testSupport::PropertyRounds(100);
  std::mt19937 random(20261216);
  for (int round = 0; round < count; ++round) {
    Empty();
    Seed(random);
    const Road road = static_cast<Road>(random() % static_cast<int>(Road::count));
    const bool single = road == Road::add || road == Road::rename || road == Road::replaceInPlace;
    const size_t size = single ? 1 : 1 + random() % 3;
    std::vector<Record> records;
    for (size_t i = 0; i < size; ++i)
      records.push_back(Record{kIds[random() % 3], static_cast<int>(random() % 2), "d" + std::to_string(i)});
    std::string child = records[0].id;
    if (road == Road::rename) {
      // Another id, stored or not.
      do child = kIds[random() % 3];
      while (child == records[0].id);
    }
    const Collection before = Stored();
    std::string drawn;
    for (const Record& record : records) drawn += RecordXml(record);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + RoadName(road) + (single ? " of " + child : "") + ": " +
                 drawn + " on " + Shown(before));

    const int32_t status = Update(road, records, child);
    const Collection after = Stored();
    EXPECT_EQ(Shown(Expected(road, before, records, child, status)), Shown(after)) << "status " << status;
    for (const auto& [id, holders] : after) EXPECT_EQ(1u, holders.size()) << id << " is held " << holders.size() << " times";

    // Whatever the road left, its export is a backup that restores it.
    const std::string exported = Export();
    const jixhostOutcome restored = host.Put("/ie/?import_uri=/addressPools/&import_mode=replace_all", exported);
    EXPECT_EQ(200, restored.status) << restored.message << "\n" << exported;
    EXPECT_EQ(Shown(after), Shown(Stored()));
  }
}

}  // namespace
