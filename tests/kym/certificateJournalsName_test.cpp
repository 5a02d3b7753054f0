// The journals' folder's name and the one it had before: the journals lie
// under a name that no id bears (none holds ".."), so an item that an
// earlier version stored under ".journals" reads, exports and goes on every
// deletion road as any item does; no request takes ".journals"; and no id
// holding "..", whatever stored it, names a path on any road.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "certificateFilesFixture.h"
#include "host/jixlibTesting.h"
#include "serializer/radKymFileJournal.h"

namespace {

class CertificateJournalsNameTest : public CertificateFilesTest {
 protected:
  // A certificate collection, as the requests name it.
  struct Collection {
    const char* name;
    const char* database;
    std::string uri;  // "/rootCertificates/"
    std::function<std::string(const std::string&)> record;
    std::function<std::string(const std::string&)> records;  // the collection's body around records
    std::string bytes;                                       // what a record's file holds
  };
  std::vector<Collection> Collections() const {
    return {
        {"the root certificates", kRoots, "/rootCertificates/", [this](const std::string& id) { return Root(id); },
         [](const std::string& inner) { return Roots(inner); }, root},
        {"the server certificates", kServers, "/serverCertificates/",
         [this](const std::string& id) { return Server(id); },
         [](const std::string& inner) { return "<serverCertificates>" + inner + "</serverCertificates>"; }, modern},
    };
  }
  jixhostOutcome Send(const std::string& url, const std::string& body) {
    return body.empty() ? host.PutWithoutBody(url) : host.Put(url, body);
  }
  jixhostOutcome Export(const std::string& uri) {
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    return jixhostPost(host.Server(), zepTextFromUtf8("/importExport/?export_uri=" + uri + "&export_mode=all"), "",
                       response, jixhostPostDelivery::pieces);
  }
  // An item as an earlier version stored it under `id` through the
  // collection's add: the item with its witness (and a server
  // certificate's password), its file with its bytes and mode.
  void LayEarlierItem(const Collection& collection, const std::string& id) {
    ASSERT_EQ(200, host.Put(collection.uri + "?mode=add", collection.record("laid")).status);
    host.StopAll();
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymRename(collection.database, "laid", nullptr, id.c_str()));
    ASSERT_EQ(0, ::rename(dir.Path("ROOT/laid").c_str(), dir.Path("ROOT/" + id).c_str()));
    StartBoth();
  }
  // The element of the item `id` in an answer, up to its end; empty when
  // the answer holds none.
  static std::string ElementOf(const std::string& body, const std::string& id) {
    const size_t at = body.find(" id=\"" + id + "\"");
    if (at == std::string::npos) return std::string();
    return body.substr(at, body.find('>', at) - at);
  }
};

const std::string kEarlier = ".journals";

// An item that an earlier version stored under ".journals", a root or a
// server certificate, with its file: every read shows it with its bytes,
// while it stands every other item reads and a root added beside it is
// stored and read back, and every deletion road takes it (200) and its
// file; no journal is left.
TEST_F(CertificateJournalsNameTest, AnEarlierItemUnderTheOldJournalsNameReadsAndGoesOnEveryDeletionRoad) {
  const struct {
    const char* name;
    std::string url;   // after the collection's URI; "import" the import's replace_all
    bool body;         // a body holding "fresh" (a record, or the collection around it)
    bool records;
  } roads[] = {
      {"a deletion", "[@id='" + kEarlier + "']", false, false},
      {"delete_all", "?mode=delete_all", false, false},
      {"replace_all", "?mode=replace_all", true, true},
      {"the import's replace_all", "import", true, true},
      {"a rename from it", "mode=replace&child=[@id='" + kEarlier + "']", true, false},
  };
  for (const Collection& collection : Collections()) {
    for (const auto& road : roads) {
      SCOPED_TRACE(std::string(collection.name) + ", " + road.name);
      StartAfresh();
      LayEarlierItem(collection, kEarlier);
      const std::string data = " data=\"" + HexOf(collection.bytes) + "\"";
      const jixhostOutcome listing = host.Get(collection.uri);
      EXPECT_EQ("", listing.readFailures);
      EXPECT_NE(std::string::npos, ElementOf(listing.body, kEarlier).find(data)) << listing.body;
      const std::string other = std::string(collection.database) == kRoots ? "ca" : "srv";
      EXPECT_NE(std::string::npos, ElementOf(listing.body, other).find(" data=")) << listing.body;
      const jixhostOutcome one = host.Get(collection.uri + "[@id='" + kEarlier + "']");
      EXPECT_EQ("", one.readFailures);
      EXPECT_NE(std::string::npos, ElementOf(one.body, kEarlier).find(data)) << one.body;
      const jixhostOutcome exported = Export(collection.uri);
      EXPECT_EQ(std::string::npos, exported.body.find("<error")) << exported.body;
      EXPECT_NE(std::string::npos, ElementOf(exported.body, kEarlier).find(data)) << exported.body;
      // Every other item is written and read as on a plain folder.
      const jixhostOutcome added = host.Put("/rootCertificates/?mode=add", Root("beside"));
      EXPECT_EQ(200, added.status) << added.message;
      EXPECT_EQ(root, File("beside").bytes);
      const jixhostOutcome besideRead = host.Get("/rootCertificates/[@id='beside']");
      EXPECT_EQ("", besideRead.readFailures);
      EXPECT_NE(std::string::npos, ElementOf(besideRead.body, "beside").find(" data=\"" + HexOf(root) + "\""))
          << besideRead.body;

      const std::string url = road.url == "import"
                                  ? "/importExport/?import_uri=" + collection.uri + "&import_mode=replace_all"
                                  : collection.uri + road.url;
      const std::string fresh = collection.record("fresh");
      const std::string body = !road.body ? std::string() : road.records ? collection.records(fresh) : fresh;
      const jixhostOutcome outcome = Send(url, body);
      EXPECT_EQ(200, outcome.status) << outcome.message;
      EXPECT_FALSE(exists(collection.database, kEarlier.c_str()));
      EXPECT_FALSE(File(kEarlier).present) << "its file stayed";
      EXPECT_EQ(road.body, exists(collection.database, "fresh"));
      EXPECT_EQ(road.body, File("fresh").present);
      EXPECT_EQ("", host.Get(collection.uri).readFailures);
      host.StopAll();
      EXPECT_FALSE(JournalsLeft());
    }
  }
}

// No request takes ".journals", where an earlier version's journals may
// lie: the add, both merges, replace_all and the import refuse it with
// 403 and store nothing under it, whatever stands under the name (nothing,
// the earlier journals' folder, an earlier item's file).
TEST_F(CertificateJournalsNameTest, NoRequestTakesTheOldJournalsName) {
  const std::vector<WriteRoad> roads = EveryRoadStoringUnder(kEarlier);
  enum Standing { kNothing, kEarlierJournals, kEarlierItem };
  const char* const standingNames[] = {"nothing under the name", "an earlier journals' folder",
                                       "an earlier item with its file"};
  for (const Standing standing : {kNothing, kEarlierJournals, kEarlierItem}) {
    for (const auto& road : roads) {
      SCOPED_TRACE(road.name + ", " + standingNames[standing]);
      StartAfresh();
      if (standing == kEarlierJournals) {
        ASSERT_EQ(0, ::mkdir(dir.Path("ROOT/" + kEarlier).c_str(), 0700));
        std::ofstream(dir.Path("ROOT/" + kEarlier + "/stray"), std::ios::binary) << "not a journal";
      }
      if (standing == kEarlierItem) LayEarlierItem(Collections()[0], kEarlier);
      // With this process's journal settled, as after the request.
      host.StopAll();
      const std::string before = ShellOutput("cd '" + dir.Path("ROOT") + "' && find . -printf '%p %i %m %s\\n' | sort");
      StartBoth();
      const jixhostOutcome outcome = SendRoad(road);
      // A merge that keeps what is stored finds the item there first.
      const bool kept = standing == kEarlierItem && road.name == "merge_nooverwrite";
      EXPECT_EQ(kept ? 402 : 403, outcome.status) << outcome.message;
      // The words that the README quotes.
      const std::string refused =
          road.name == "replace_all"
              ? "the id '.journals' is the name of the certificate folder's journals, which no request makes, "
                "replaces or removes: nothing was changed"
              : "Certificate id '.journals' is the name of the certificate folder's journals, which no request "
                "makes, replaces or removes!";
      EXPECT_EQ(kept, outcome.message.find(refused) == std::string::npos) << outcome.message;
      EXPECT_EQ(standing == kEarlierItem, exists(kRoots, kEarlier.c_str()));
      EXPECT_FALSE(exists(kServers, kEarlier.c_str()));
      EXPECT_TRUE(exists(kRoots, "ca"));
      host.StopAll();
      EXPECT_EQ(before, ShellOutput("cd '" + dir.Path("ROOT") + "' && find . -printf '%p %i %m %s\\n' | sort"));
    }
  }
}

// An id holding "..", which no request stores, names no file on any
// road: an item that another tool stored under the journals' folder's
// name goes on every deletion road (200) and no deletion touches the
// journals' folder.
TEST_F(CertificateJournalsNameTest, AnIdHoldingTwoDotsNamesNoPathOnAnyDeletionRoad) {
  const std::string id = "..journals";
  const struct {
    const char* name;
    std::string url;
    std::string body;
  } roads[] = {
      {"a deletion", "/rootCertificates/[@id='" + id + "']", ""},
      {"delete_all", "/rootCertificates/?mode=delete_all", ""},
      {"replace_all", "/rootCertificates/?mode=replace_all", Roots(Root("fresh"))},
      {"the import's replace_all", kImportReplaceAll, Roots(Root("fresh"))},
      {"a rename from it", "/rootCertificates/mode=replace&child=[@id='" + id + "']", Root("fresh")},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    StartAfresh();
    host.StopAll();
    // The journals' folder, holding what no settle removes.
    ASSERT_EQ(0, ::mkdir(dir.Path("ROOT/" + id).c_str(), 0700));
    std::ofstream(dir.Path("ROOT/" + id + "/stray"), std::ios::binary) << "not a journal";
    const std::string witness = radKymFileJournal::WitnessOf(std::vector<uint8_t>(root.begin(), root.end()));
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, id.c_str(), nullptr, nullptr));
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(kRoots, id.c_str(), radKymFileJournal::kWitnessProperty,
                                                      witness.data(), static_cast<uint16_t>(witness.size())));
    StartBoth();
    const FileState stray = File(id + "/stray");
    const jixhostOutcome outcome = Send(road.url, road.body);
    EXPECT_EQ(200, outcome.status) << outcome.message;
    EXPECT_FALSE(exists(kRoots, id.c_str()));
    EXPECT_EQ(stray, File(id + "/stray"));
  }
}

}  // namespace
