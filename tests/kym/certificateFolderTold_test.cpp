// The certificate folder told apart from one made in its place: by what it
// holds, by the folder that a killed change's journal was made in, by the
// operator's declaration read exactly; the declaration's name kept from
// every request; and what a refusal tells the operator to do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "certificateFilesFixture.h"
#include "common/radLogText.h"
#include "host/jixlibTesting.h"
#include "serializer/radKymFileJournal.h"
#include "serializer/radKymFolderFiles.h"
#include "serializer/radKymFolderHint.h"
#include "serializer/radKymFolderJudge.h"

namespace {

class CertificateFolderToldTest : public CertificateFilesTest {
 protected:
  // The shell's names: the private folder $P, a place beside it $A.
  std::string Names() const { return "P='" + PrivateFolder() + "' A='" + PrivateFolder() + "-aside' && "; }
  bool Run(const std::string& command) const { return testSupport::Shell(Names() + command); }
  // Everything under the private folder and beside it, to tell that
  // nothing was made or changed.
  std::string Listing() const {
    return ShellOutput("find '" + PrivateFolder() + "' '" + PrivateFolder() +
                       "-aside' -printf '%p %y %s %i\\n' 2>/dev/null | sort");
  }
  // What the examples' private folder holds (ROOT/ and the judge's hint)
  // moved into the private folder `deep`, which the host then takes for
  // its own.
  bool MoveRootInto(const std::string& deep) {
    const std::string hint = radKymFolderHint::kHintName;
    if (!testSupport::Shell("mkdir -p '" + deep + "' && cd '" + PrivateFolder() + "' && mv ROOT '" + deep +
                            "/' && { ! [ -e '" + hint + "' ] || mv '" + hint + "' '" + deep + "/'; }"))
      return false;
    jixhostSetState("privateDir", deep + "/");
    return true;
  }
  jixhostOutcome Send(const std::string& url, const std::string& body) {
    return body.empty() ? host.PutWithoutBody(url) : host.Put(url, body);
  }
  void TearDown() override {
    Run("rm -rf \"$A\"");
    CertificateFilesTest::TearDown();
  }
};

const std::string kDeclaration = radKymFileJournal::kLostFilesDeclaration;

// The writes that a folder made in the real one's place must refuse.
struct Road {
  const char* name;
  const char* url;
  bool backup;  // the body is the export taken before, else an add's
  bool deletion;
};
const Road kRoads[] = {
    {"an add", "/rootCertificates/?mode=add", false, false},
    {"a deletion", "/rootCertificates/[@id='ca']", false, true},
    {"delete_all", "/rootCertificates/?mode=delete_all", false, true},
    {"the import's replace_all of a backup", kImportReplaceAll, true, false},
};

// While items name files, a ROOT/ counts as theirs only when it holds one
// of their files or the exact declaration; whatever else a folder made in
// its place holds, every write is refused with the folder's cause and
// nothing is made or stored.
TEST_F(CertificateFolderToldTest, AFolderMadeInTheRealOnesPlaceIsToldByWhatItHolds) {
  static const char kNoItemsFile[] = "ROOT holds no file that an item names while items name files in it";
  const struct {
    const char* name;
    std::string made;  // run with the real ROOT/ aside
    const char* what;  // the write's cause; none: the folder is the items'
  } rows[] = {
      {"nothing", "mkdir \"$P/ROOT\"", "ROOT is empty while certificate items name files in it"},
      {"a new volume's lost+found", "mkdir -p \"$P/ROOT/lost+found\"", kNoItemsFile},
      {"a .keep", "mkdir \"$P/ROOT\" && : > \"$P/ROOT/.keep\"", kNoItemsFile},
      {"the declaration's name as a folder", "mkdir -p \"$P/ROOT/" + kDeclaration + "\"",
       "ROOT holds no file that an item names, and its FILES-LOST is no empty file"},
      {"the declaration's name as a link to nowhere", "mkdir \"$P/ROOT\" && ln -s nowhere \"$P/ROOT/" + kDeclaration + "\"",
       "ROOT holds no file that an item names, and its FILES-LOST is no empty file"},
      {"the declaration's name holding text", "mkdir \"$P/ROOT\" && echo lost > \"$P/ROOT/" + kDeclaration + "\"",
       "ROOT holds no file that an item names, and its FILES-LOST is no empty file"},
      // A link is not followed, also to an empty file.
      {"the declaration's name as a link to an empty file",
       "mkdir \"$P/ROOT\" && : > \"$P/empty\" && ln -s \"$P/empty\" \"$P/ROOT/" + kDeclaration + "\"",
       "ROOT holds no file that an item names, and its FILES-LOST is no empty file"},
      {"the name of an item stored without a file", "mkdir \"$P/ROOT\" && echo notes > \"$P/ROOT/bare\"", kNoItemsFile},
      {"the declaration's name spelt otherwise", "mkdir \"$P/ROOT\" && : > \"$P/ROOT/files-lost\"", kNoItemsFile},
      {"the exact declaration", "mkdir \"$P/ROOT\" && : > \"$P/ROOT/" + kDeclaration + "\"", nullptr},
  };
  for (const auto& row : rows) {
    for (const Road& road : kRoads) {
      SCOPED_TRACE(std::string(row.name) + ", " + road.name);
      StartAfresh();
      // An item stored without a file names none in any folder.
      ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", "<rootCertificate id='bare' data=''/>").status);
      const std::string backup = host.Get("/rootCertificates/").body;
      ASSERT_TRUE(Run("mv \"$P/ROOT\" \"$A\" && " + row.made));
      const std::string before = Listing();
      const jixhostOutcome outcome =
          Send(road.url, road.backup ? backup : road.deletion ? std::string() : Root("fresh"));
      if (row.what == nullptr) {
        EXPECT_EQ(200, outcome.status) << outcome.message;
        continue;
      }
      EXPECT_EQ(500, outcome.status) << outcome.message;
      EXPECT_NE(std::string::npos, outcome.message.find(std::string(row.what) + "; check")) << outcome.message;
      EXPECT_EQ(before, Listing()) << "a refused write made or changed something";
      EXPECT_TRUE(exists(kRoots, "ca"));
      EXPECT_FALSE(exists(kRoots, "fresh"));
      ASSERT_TRUE(Run("rm -rf \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\""));
      EXPECT_EQ("", host.Get("/rootCertificates/").readFailures);
    }
  }
}

// A change killed after it took a file from ROOT/ keeps that file in its
// journal: with the real folder aside (declared or not) and another made in
// its place, no settle puts it there, no write is taken, and once the real
// folder is back the file goes back into it. A killed change whose own
// removals emptied the real folder goes back into it too: the journal
// knows the folder that it took the files from.
TEST_F(CertificateFolderToldTest, AKilledRemovalGoesBackOnlyIntoTheFolderItWasMadeIn) {
  const struct {
    const char* name;
    const char* url;
    bool backup;
    const char* meanwhile;  // with the real ROOT/ at $A
  } rows[] = {
      {"a deletion, an empty ROOT/ in its place", "/rootCertificates/[@id='ca']", false, "mkdir \"$P/ROOT\""},
      {"a deletion, the real one declared", "/rootCertificates/[@id='ca']", false,
       ": > \"$A/FILES-LOST\" && mkdir \"$P/ROOT\""},
      {"delete_all, an empty ROOT/ in its place", "/rootCertificates/?mode=delete_all", false, "mkdir \"$P/ROOT\""},
      {"the import's replace_all of a backup without ca", kImportReplaceAll, true, "mkdir \"$P/ROOT\""},
      {"delete_all that emptied the real folder, left in place", "/rootCertificates/?mode=delete_all", false, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    // Without the server certificate and the notes, delete_all leaves the
    // real folder empty.
    ASSERT_EQ(200, host.PutWithoutBody("/serverCertificates/[@id='srv']").status);
    ASSERT_TRUE(Run("rm \"$P/ROOT/notes\""));
    const FileState kept = File("ca");
    DiesBeforeItsRequestIsKept([&] {
      const jixhostOutcome outcome =
          row.backup ? host.Put(row.url, Roots(Root("other"))) : host.PutWithoutBody(row.url);
      EXPECT_EQ(200, outcome.status) << outcome.message;
    });
    ASSERT_TRUE(JournalsLeft());
    ASSERT_FALSE(File("ca").present);
    if (row.meanwhile != nullptr) {
      ASSERT_TRUE(Run(std::string("mv \"$P/ROOT\" \"$A\" && ") + row.meanwhile));
      // Requests of every kind meet the folder made in its place: a start,
      // a read, an add that must be refused, a stop.
      StartBoth();
      const jixhostOutcome read = host.Get("/rootCertificates/");
      EXPECT_EQ(std::string::npos, read.body.find("id=\"ca\"")) << read.body;
      EXPECT_EQ(500, host.Put("/rootCertificates/?mode=add", Root("fresh")).status);
      host.StopAll();
      // The journal went with the real folder; the one made in its place
      // holds none.
      EXPECT_TRUE(JournalsLeft(PrivateFolder() + "-aside"))
          << "the journal holding the only copy of ca's bytes was settled elsewhere";
      EXPECT_FALSE(Run("test -e \"$P/ROOT/..journals\""));
      EXPECT_FALSE(File("ca").present) << "ca's bytes were put into the folder made in the real one's place";
      ASSERT_TRUE(Run("rm -rf \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\" && rm -f \"$P/ROOT/FILES-LOST\""));
    }
    StartBoth();
    EXPECT_EQ(kept, File("ca"));
    const jixhostOutcome back = host.Get("/rootCertificates/");
    EXPECT_EQ("", back.readFailures);
    EXPECT_NE(std::string::npos, back.body.find("id=\"ca\"")) << back.body;
    host.StopAll();
    EXPECT_FALSE(JournalsLeft());
  }
}

// A name is not a file: a folder made in the real one's place counts only
// by a regular file under an item's name holding the bytes that the item's
// witness names. Items named like a new volume's entries, another server's
// files under the same names, a link to the real file: each is refused, and
// a read shows nothing of it. A copy of the real folder holds their bytes.
TEST_F(CertificateFolderToldTest, AFolderCountsByTheBytesItsItemsName) {
  const struct {
    const char* name;
    const char* item;  // an item stored with its file before, besides the examples
    const char* made;  // with the real ROOT/ at $A
    bool counts;
  } rows[] = {
      {"a new volume's lost+found", "lost+found", "mkdir -p \"$P/ROOT/lost+found\"", false},
      {"an empty .keep", ".keep", "mkdir \"$P/ROOT\" && : > \"$P/ROOT/.keep\"", false},
      {"another server's files under the same names", nullptr,
       "mkdir \"$P/ROOT\" && echo other > \"$P/ROOT/ca\" && echo other > \"$P/ROOT/srv\"", false},
      {"links to the real files", nullptr,
       "mkdir \"$P/ROOT\" && ln -s \"$A/ca\" \"$P/ROOT/ca\" && ln -s \"$A/srv\" \"$P/ROOT/srv\"", false},
      {"a copy of the real folder", nullptr, "cp -a \"$A\" \"$P/ROOT\"", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    if (row.item != nullptr) {
      ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root(row.item)).status);
    }
    ASSERT_TRUE(Run(std::string("mv \"$P/ROOT\" \"$A\" && ") + row.made));
    const jixhostOutcome read = host.Get("/rootCertificates/");
    EXPECT_EQ(row.counts, read.body.find("data=\"" + HexOf(root) + "\"") != std::string::npos) << read.body;
    EXPECT_EQ(row.counts, read.body.find("data=\"") != std::string::npos) << read.body;
    const jixhostOutcome added = host.Put("/rootCertificates/?mode=add", Root("fresh"));
    EXPECT_EQ(row.counts ? 200 : 500, added.status) << added.message;
    EXPECT_EQ(row.counts, exists(kRoots, "fresh"));
    EXPECT_EQ(row.counts, File("fresh").present);
    host.StopAll();
    ASSERT_TRUE(Run("rm -rf \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\""));
  }
}

// A killed deletion's journal lies in the folder it took the file from:
// wherever that folder goes the journal goes too, and the next start puts
// the file back into it with no identity compared, also into a copy taken
// away and back (a new inode and birth). A folder made in its place holds
// no journal, so nothing goes into it; once the real one is back, it
// settles there.
TEST_F(CertificateFolderToldTest, AKeptFileGoesBackIntoTheFolderItsJournalLiesIn) {
  const struct {
    const char* name;
    const char* meanwhile;  // run on the emptied real folder
    bool settles;
  } rows[] = {
      {"left in place", "true", true},
      {"copied away and back", "cp -a \"$P/ROOT\" \"$A\" && rm -rf \"$P/ROOT\" && cp -a \"$A\" \"$P/ROOT\" && rm -rf \"$A\"",
       true},
      {"moved aside, an empty one made in its place", "mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    // A roots-only folder: the deletion of ca empties it.
    ASSERT_EQ(200, host.PutWithoutBody("/serverCertificates/[@id='srv']").status);
    ASSERT_TRUE(Run("rm \"$P/ROOT/notes\""));
    const FileState kept = File("ca");
    DiesBeforeItsRequestIsKept([&] { EXPECT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='ca']").status); });
    ASSERT_FALSE(File("ca").present);
    ASSERT_TRUE(Run(row.meanwhile));
    StartBoth();
    const jixhostOutcome read = host.Get("/rootCertificates/");
    EXPECT_EQ(row.settles, read.body.find("id=\"ca\"") != std::string::npos) << read.body;
    EXPECT_EQ(row.settles, read.readFailures.empty()) << read.readFailures;
    host.StopAll();
    EXPECT_EQ(row.settles, File("ca").present) << "the kept file went into the folder made in the real one's place";
    EXPECT_FALSE(JournalsLeft());
    if (row.settles) {
      EXPECT_EQ(kept.bytes, File("ca").bytes);
      continue;
    }
    EXPECT_TRUE(JournalsLeft(PrivateFolder() + "-aside"));
    // Once the real folder is back, it goes back there.
    ASSERT_TRUE(Run("rmdir \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\""));
    StartBoth();
    EXPECT_EQ(kept.bytes, File("ca").bytes);
    EXPECT_EQ("", host.Get("/rootCertificates/").readFailures);
    host.StopAll();
    EXPECT_FALSE(JournalsLeft());
  }
}

// No request makes or replaces the declaration: a write under its name is
// refused on every road, whether it is there or not, and whether an item
// was stored under it before or not.
TEST_F(CertificateFolderToldTest, TheDeclarationsNameIsTheOperators) {
  const std::vector<WriteRoad> roads = EveryRoadStoringUnder(kDeclaration);
  for (const bool declared : {false, true}) {
    for (const bool storedBefore : {false, true}) {
      for (const auto& road : roads) {
        SCOPED_TRACE(road.name + (declared ? ", declared" : ", not declared") +
                     (storedBefore ? ", an item under the name stored before" : ""));
        StartAfresh();
        if (declared) std::ofstream(dir.Path("ROOT/" + kDeclaration), std::ios::binary).flush();
        if (storedBefore) {
          ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, kDeclaration.c_str(), nullptr, nullptr));
        }
        const FileState before = File(kDeclaration);
        const jixhostOutcome outcome = SendRoad(road);
        // A merge that keeps what is stored finds the item there first.
        const bool kept = storedBefore && road.name == "merge_nooverwrite";
        EXPECT_EQ(kept ? 402 : 403, outcome.status) << outcome.message;
        // The words that the README quotes.
        const std::string refused =
            road.name == "replace_all"
                ? "the id 'FILES-LOST' is the name of the operator's declaration of lost certificate files, which no "
                  "request makes, replaces or removes: nothing was changed"
                : "Certificate id 'FILES-LOST' is the name of the operator's declaration of lost certificate files, "
                  "which no request makes, replaces or removes!";
        EXPECT_EQ(kept, outcome.message.find(refused) == std::string::npos) << outcome.message;
        EXPECT_EQ(before, File(kDeclaration));
        EXPECT_EQ(storedBefore, exists(kRoots, kDeclaration.c_str()));
        EXPECT_FALSE(exists(kServers, kDeclaration.c_str()));
        EXPECT_TRUE(exists(kRoots, "ca"));
      }
    }
  }
}

// An item that an earlier version stored under the declaration's name is
// an item like any other: its own file proves the folder, it reads and
// exports, and every road deletes it, its file with it only while that
// holds the item's bytes. The declaration (an empty file under the name)
// is never removed by a request.
TEST_F(CertificateFolderToldTest, AnItemUnderTheDeclarationsNameFromAnEarlierVersionIsItsOwn) {
  const struct {
    const char* name;
    const char* url;
    std::string body;
  } roads[] = {
      {"a deletion", "/rootCertificates/[@id='FILES-LOST']", ""},
      {"delete_all", "/rootCertificates/?mode=delete_all", ""},
      {"replace_all", "/rootCertificates/?mode=replace_all", Roots(Root("fresh"))},
      {"the import's replace_all", kImportReplaceAll, Roots(Root("fresh"))},
      {"a rename from it", "/rootCertificates/mode=replace&child=[@id='FILES-LOST']", Root("fresh")},
  };
  const std::string bytes = root;
  for (const bool declared : {false, true}) {
    for (const auto& road : roads) {
      SCOPED_TRACE(std::string(road.name) + (declared ? ", its file lost and declared" : ", with its file"));
      StartAfresh();
      // The only item that names a file.
      ASSERT_EQ(200, host.PutWithoutBody("/serverCertificates/[@id='srv']").status);
      ASSERT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='ca']").status);
      WriteAsAnotherWriter(kRoots, kDeclaration.c_str(), bytes);
      if (declared) std::ofstream(dir.Path("ROOT/" + kDeclaration), std::ios::binary | std::ios::trunc).flush();
      if (!declared) {
        const jixhostOutcome read = host.Get("/rootCertificates/");
        EXPECT_EQ("", read.readFailures);
        EXPECT_NE(std::string::npos, read.body.find("id=\"FILES-LOST\" description=\"\" data=\"" + HexOf(bytes) + "\""))
            << read.body;
        weltPtr<jixhostPostResponse> response;
        response.Attach(jixhostPostResponse::Create());
        const jixhostOutcome exported =
            jixhostPost(host.Server(), zepTextFromUtf8("/importExport/?export_uri=/rootCertificates/&export_mode=all"),
                        "", response, jixhostPostDelivery::pieces);
        EXPECT_EQ(std::string::npos, exported.body.find("<error")) << exported.body;
        EXPECT_NE(std::string::npos, exported.body.find("data=\"" + HexOf(bytes) + "\""))
            << exported.body;
      }
      const jixhostOutcome outcome = Send(road.url, road.body);
      EXPECT_EQ(200, outcome.status) << outcome.message;
      EXPECT_FALSE(exists(kRoots, kDeclaration.c_str()));
      const FileState after = File(kDeclaration);
      EXPECT_EQ(declared, after.present);
      if (declared) {
        EXPECT_EQ("", after.bytes);
      }
    }
  }
}

// A refusal for a folder that is gone tells what is wrong, then what to
// check, and offers the declaration only where it can help: not through a
// link, not where no item names a file. The way out comes before the
// folder's path, so that a deep private folder never cuts it from the
// answer of a single item's deletion.
TEST_F(CertificateFolderToldTest, TheWayOutIsToldWithTheChecksBeforeIt) {
  const std::string checks =
      "; check it is mounted, was not moved and is the configured one";
  const std::string declare = "; if its files are lost for good, declare it with an empty ROOT/" + kDeclaration;
  const struct {
    const char* name;
    const char* tamper;
    std::string told;
    bool offered;
  } rows[] = {
      {"the private folder moved aside", "mv \"$P\" \"$A\"", "the private folder is missing" + checks, true},
      {"an empty folder in the private folder's place", "mv \"$P\" \"$A\" && mkdir \"$P\"",
       "ROOT is missing" + checks, true},
      {"ROOT/ moved aside", "mv \"$P/ROOT\" \"$A\"", "ROOT is missing" + checks, true},
      {"ROOT/ a file", "mv \"$P/ROOT\" \"$A\" && : > \"$P/ROOT\"", "ROOT is not a folder" + checks, false},
      {"ROOT/ a link", "mv \"$P/ROOT\" \"$A\" && ln -s \"$A\" \"$P/ROOT\"",
       "ROOT is a link" + checks + "; a link is not followed: put the real folder in its place", false},
  };
  // Deep enough that the path alone fills most of an answer carried by an
  // exception.
  const std::string deep = dir.Path(std::string(120, 'd') + "/" + std::string(60, 'e'));
  for (const bool deepFolder : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (deepFolder ? ", a deep private folder" : ""));
      StartAfresh();
      if (deepFolder) {
        ASSERT_TRUE(testSupport::Shell("mkdir -p '" + deep + "' && cd '" + PrivateFolder() + "' && mv ROOT '" +
                                       deep + "/'"));
        jixhostSetState("privateDir", deep + "/");
      }
      const std::string privateFolder = deepFolder ? deep : PrivateFolder();
      ASSERT_TRUE(testSupport::Shell("P='" + privateFolder + "' A='" + PrivateFolder() + "-aside' && " + row.tamper));
      const jixhostOutcome outcome = host.PutWithoutBody("/rootCertificates/[@id='ca']");
      EXPECT_EQ(500, outcome.status) << outcome.message;
      EXPECT_NE(std::string::npos, outcome.message.find("the certificate file cannot be removed, so the item is kept: " +
                                                        row.told + (row.offered ? declare : std::string()) + " ('"))
          << outcome.message;
      EXPECT_EQ(row.offered, outcome.message.find(kDeclaration) != std::string::npos) << outcome.message;
      EXPECT_TRUE(exists(kRoots, "ca"));
      dir.Apply();
      // A private folder for the next row to start afresh in.
      ASSERT_TRUE(Run("rm -rf \"$P\" \"$A\" && mkdir \"$P\""));
    }
  }
  // Where no item names a file the declaration cannot help: with only a
  // root stored without a file, a server certificate's add, refused for a
  // private folder that is missing or no folder, offers none.
  const struct {
    const char* tamper;
    std::string told;
  } bare[] = {
      {"rm -rf \"$P\"", "the private folder is missing" + checks},
      {"rm -rf \"$P\" && : > \"$P\"", "the private folder is not a folder" + checks},
  };
  for (const auto& row : bare) {
    SCOPED_TRACE(std::string("only a root without a file, ") + row.tamper);
    StartAfresh();
    ASSERT_EQ(200, host.PutWithoutBody("/serverCertificates/[@id='srv']").status);
    ASSERT_EQ(200, host.PutWithoutBody("/rootCertificates/?mode=delete_all").status);
    ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", "<rootCertificate id='bare' data=''/>").status);
    ASSERT_TRUE(Run(row.tamper));
    const jixhostOutcome outcome = host.Put("/serverCertificates/?mode=add", Server("fresh"));
    EXPECT_EQ(500, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find("the certificate file cannot be written: " + row.told + " ('"))
        << outcome.message;
    EXPECT_EQ(std::string::npos, outcome.message.find(kDeclaration)) << outcome.message;
    EXPECT_FALSE(exists(kServers, "fresh"));
    ASSERT_TRUE(Run("rm -rf \"$P\" && mkdir \"$P\""));
  }
}

// Items stored without a file name none: delete_all and a replace_all with
// the empty wrapper, on the provider's own URL and through the import,
// delete them without their folder, as each one's deletion does, and make
// no folder.
TEST_F(CertificateFolderToldTest, DeletionsOfItemsWithoutFilesNeedNoFolder) {
  const struct {
    const char* name;
    const char* url;
    const char* body;
  } roads[] = {
      {"a deletion", "/rootCertificates/[@id='bare']", ""},
      {"delete_all", "/rootCertificates/?mode=delete_all", ""},
      {"replace_all with the empty wrapper", "/rootCertificates/?mode=replace_all", "<rootCertificates/>"},
      {"the import's replace_all with the empty wrapper", kImportReplaceAll, "<rootCertificates/>"},
  };
  for (const char* gone : {"rm -rf \"$P/ROOT\"", "rm -rf \"$P\""}) {
    for (const auto& road : roads) {
      SCOPED_TRACE(std::string(road.name) + ", " + gone);
      TearDown();
      SetUp();
      ASSERT_EQ(0, ::rmdir(dir.Path("ROOT").c_str()));
      StartBoth();
      ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", "<rootCertificate id='bare' data=''/>").status);
      ASSERT_TRUE(Run(gone));
      const std::string before = Listing();
      const jixhostOutcome outcome = Send(road.url, road.body);
      EXPECT_EQ(200, outcome.status) << outcome.message;
      EXPECT_FALSE(exists(kRoots, "bare"));
      EXPECT_EQ(before, Listing()) << "a deletion made a folder";
      ASSERT_TRUE(Run("mkdir -p \"$P\""));
    }
  }
}

// What ROOT/ of the real folder holds under an item's name and may be its
// file, but cannot be told to be (a file the server cannot read, a link, a
// folder), is its own cause: never the declaration of a loss, and never
// taken for a folder made in the real one's place. A folder made there (a
// copy, links to the real files) can show each, so the checks come before
// the advice to change what is in it, on every write road, whole at any
// depth of the private folder. The rest of the folder is as it was.
TEST_F(CertificateFolderToldTest, AnEntryThatMayBeAnItemsFileIsToldByItsOwnCause) {
  const std::string checks = "; check it is mounted, was not moved and is the configured one";
  const struct {
    const char* name;
    const char* tamper;  // for each item file $F of the real ROOT/, with $A a place beside it
    const char* what;
    const char* way;
    const char* read;  // what a read names of the first item, in key order
  } rows[] = {
      {"every item's file a link to it", "mv \"$P/ROOT/$F\" \"$A/$F\" && ln -s \"$A/$F\" \"$P/ROOT/$F\"",
       "ROOT holds a link under the name of an item", "; a link is not followed: put the item's own file in its place",
       "holds a link under the item name &apos;srv&apos;"},
      {"a folder under every item's name", "mv \"$P/ROOT/$F\" \"$A/$F\" && mkdir \"$P/ROOT/$F\"",
       "ROOT holds a folder under the name of an item", "; put the item's own file in its place",
       "holds a folder under the item name &apos;srv&apos;"},
      {"every item's file unreadable by the server", nullptr,
       "ROOT holds a file of an item that cannot be read (Permission denied)",
       "; give the server the right to read the files in it",
       "holds the file &apos;srv&apos; of an item, which cannot be read (Permission denied)"},
  };
  // Deep enough that the path alone fills most of an answer carried by an
  // exception.
  const std::string base = PrivateFolder();
  const std::string deep = base + "/" + std::string(220 - base.size() - 2, 'd');
  for (const bool deepFolder : {false, true}) {
    const std::string privateFolder = deepFolder ? deep : base;
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (deepFolder ? ", a private folder of 220 characters" : ""));
      StartAfresh();
      // The examples' own journal settled, as the next request does.
      const std::string backup = host.Get("/rootCertificates/").body;
      if (deepFolder) {
        ASSERT_TRUE(testSupport::Shell("mkdir -p '" + deep + "' && cd '" + base + "' && mv ROOT '" + deep + "/'"));
        jixhostSetState("privateDir", deep + "/");
      }
      const std::string names = "P='" + privateFolder + "' A='" + base + "-aside' && ";
      ASSERT_TRUE(testSupport::Shell(names + "mkdir \"$A\""));
      for (const char* file : {"ca", "srv"}) {
        if (row.tamper != nullptr) {
          ASSERT_TRUE(testSupport::Shell(names + "F=" + file + " && " + row.tamper));
        }
      }
      const std::string before = Listing();
      // Restored by another user with mode 0600 while the server runs as a
      // service user: as root, the requests run as another user in a child
      // that owns everything but the items' files; otherwise the files lose
      // every right.
      const auto asTheServer = [&](const std::function<void(std::ofstream&)>& requests) -> std::string {
        const std::string out = base + "-answers";
        const std::string files = "\"$P/ROOT/ca\" \"$P/ROOT/srv\"";
        if (row.tamper != nullptr) {
          std::ofstream answers(out);
          requests(answers);
        } else if (::geteuid() != 0) {
          EXPECT_TRUE(testSupport::Shell(names + "chmod 000 " + files));
          std::ofstream answers(out);
          requests(answers);
          EXPECT_TRUE(testSupport::Shell(names + "chmod 600 " + files));
        } else {
          EXPECT_TRUE(testSupport::Shell(names + "chown -R 65534:65534 '" + base + "' && chown 0:0 " + files +
                                         " && chmod 600 " + files + " && : > \"" + out + "\" && chown 65534 \"" +
                                         out + "\""));
          std::fflush(nullptr);
          const pid_t child = ::fork();
          if (child == 0) {
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
            std::ofstream answers(out);
            requests(answers);
            answers.close();
            ::_exit(0);
          }
          int status = -1;
          EXPECT_EQ(child, ::waitpid(child, &status, 0));
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
          EXPECT_TRUE(testSupport::Shell("chown -R 0:0 '" + base + "'"));
        }
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      };
      // Each answer after a mark of its own: its road, its status, its
      // message.
      static const char kMark[] = "\x1e";
      const std::vector<WriteRoad> roads = EveryWriteRoad(backup);
      const std::string answers = asTheServer([&](std::ofstream& answers) {
        for (const WriteRoad& road : roads) {
          const jixhostOutcome written = SendRoad(road);
          answers << kMark << road.name << "\n" << written.status << "\n" << written.message;
        }
        const jixhostOutcome read = host.Get("/rootCertificates/");
        answers << kMark << "the read\n" << read.readFailures << read.body << read.message;
      });
      const std::string told = std::string(row.what) + checks + row.way;
      size_t at = answers.find(kMark);
      for (const WriteRoad& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_NE(std::string::npos, at) << answers;
        const size_t next = answers.find(kMark, at + 1);
        const std::string answer = answers.substr(at + 1, next - at - 1);
        at = next;
        EXPECT_EQ(0u, answer.find(road.name + "\n500\n")) << answer;
        EXPECT_TRUE(TellsWayOutWhole(answer, {told}, privateFolder + "/ROOT", radKymFolderJudge::kWriteCauseRoom));
        EXPECT_EQ(std::string::npos, answer.find(kDeclaration)) << answer;
      }
      // Where the path fits beside the way out, it is told whole; a long
      // temporary folder cuts it, as TellsWayOutWhole allows.
      const std::string whole = told + " ('" + base + "/ROOT')";
      if (!deepFolder && whole.size() <= radKymFolderJudge::kWriteCauseRoom) {
        EXPECT_NE(std::string::npos, answers.find("the certificate file cannot be written: " + whole)) << answers;
      }
      EXPECT_NE(std::string::npos, answers.find(row.read, at)) << answers;
      EXPECT_EQ(before, Listing()) << "a refused write made or changed something";
      EXPECT_FALSE(exists(kRoots, "fresh"));
      EXPECT_TRUE(exists(kRoots, "ca"));
      dir.Apply();
    }
  }
}

// Only bytes that no other folder holds by chance prove a folder. Where no
// item's witness names bytes, an item stored before witnesses proves it by
// a non-empty regular file under its id, and one whose witness is the
// empty file's by that empty file; beside items that name bytes, neither
// does. A folder made in the real one's place that holds nothing else is
// refused on an add; a link or a folder under such an item's name proves
// nothing either.
TEST_F(CertificateFolderToldTest, OnlyBytesThatNoOtherFolderHoldsProveIt) {
  const std::string kEmpty = radKymFileJournal::EmptyFileWitness();
  const struct {
    const char* name;
    bool onlyEarlier;  // every item that names bytes removed first
    const char* item;  // stored with `witness` (empty: none, as before witnesses)
    std::string witness;
    const char* made;  // with the real ROOT/ aside
    const char* what;  // the add's cause; none: the folder is the items'
  } rows[] = {
      {"the empty file of an item whose witness is the empty file's", false, "blank", kEmpty,
       "mkdir \"$P/ROOT\" && : > \"$P/ROOT/blank\"", "ROOT holds no file that an item names while items name files in it"},
      {"the empty file, the only items' witnesses the empty file's", true, "blank", kEmpty,
       "mkdir \"$P/ROOT\" && : > \"$P/ROOT/blank\"", nullptr},
      {"no file, the only items' witnesses the empty file's", true, "blank", kEmpty, "mkdir \"$P/ROOT\"",
       "ROOT is empty while certificate items name files in it"},
      {"a file of other names, the only items' witnesses the empty file's", true, "blank", kEmpty,
       "mkdir \"$P/ROOT\" && : > \"$P/ROOT/.keep\"", "ROOT holds no file that an item names while items name files in it"},
      {"a non-empty file, the only items' witnesses the empty file's", true, "blank", kEmpty,
       "mkdir \"$P/ROOT\" && echo other > \"$P/ROOT/blank\"",
       "ROOT holds no file with the bytes that its item names while items name files in it"},
      {"a file of an earlier item's name beside items that name bytes", false, "old", "",
       "mkdir \"$P/ROOT\" && echo other > \"$P/ROOT/old\"", "ROOT holds no file that an item names while items name files in it"},
      {"the empty file of an earlier item's name", true, "old", "", "mkdir \"$P/ROOT\" && : > \"$P/ROOT/old\"",
       "ROOT holds no file that an item names while items name files in it"},
      {"a link under an earlier item's name", true, "old", "",
       "mkdir \"$P/ROOT\" && echo bytes > \"$P/file\" && ln -s \"$P/file\" \"$P/ROOT/old\"",
       "ROOT holds a link under the name of an item"},
      {"a folder under an earlier item's name", true, "old", "", "mkdir -p \"$P/ROOT/old\"",
       "ROOT holds a folder under the name of an item"},
      {"a non-empty file of an earlier item's name, no item naming bytes", true, "old", "",
       "mkdir \"$P/ROOT\" && echo bytes > \"$P/ROOT/old\"", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    host.Get("/rootCertificates/");
    if (row.onlyEarlier) {
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete(kRoots, "ca", nullptr, nullptr));
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete(kServers, "srv", nullptr, nullptr));
    }
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, row.item, nullptr, nullptr));
    if (!row.witness.empty()) {
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(kRoots, row.item, radKymFileJournal::kWitnessProperty,
                                                        row.witness.data(), static_cast<uint16_t>(row.witness.size())));
    }
    ASSERT_TRUE(Run(std::string("mv \"$P/ROOT\" \"$A\" && ") + row.made));
    const std::string before = Listing();
    const jixhostOutcome added = host.Put("/rootCertificates/?mode=add", Root("fresh"));
    if (row.what == nullptr) {
      EXPECT_EQ(200, added.status) << added.message;
      EXPECT_TRUE(File("fresh").present);
      continue;
    }
    EXPECT_EQ(500, added.status) << added.message;
    EXPECT_NE(std::string::npos, added.message.find("the certificate file cannot be written: " + std::string(row.what) + "; "))
        << added.message;
    EXPECT_EQ(before, Listing()) << "a refused write made or changed something";
    EXPECT_FALSE(exists(kRoots, "fresh"));
  }
}

// An item whose witness is the empty file's (stored without data, then
// written again with data="" over the empty file under its name) names
// that empty file, which lies in its folder. With the folder away (ROOT/
// or the private folder moved aside, an empty ROOT/ made in its place),
// beside items with bytes or alone, every write is refused with the
// folder's cause and nothing is made or changed: taken, a deletion would
// leave the file behind once the folder is back, and an add would make a
// new ROOT/ over which the real one is put back. Once the folder is back
// the item reads whole and the same write is taken; what it deleted leaves
// no file, so that the same id is added again. In place, the item's empty
// file shows the folder where no item names bytes.
TEST_F(CertificateFolderToldTest, ItemsWithTheEmptyFilesWitnessWaitForTheirFolder) {
  const std::string blank = "<rootCertificate id='blank' data=''/>";
  const struct {
    const char* name;
    const char* url;
    std::string body;
    bool removes;  // the item "blank" goes
  } roads[] = {
      {"its deletion", "/rootCertificates/[@id='blank']", "", true},
      {"its rename", "/rootCertificates/mode=replace&child=[@id='blank']", Root("renamed"), true},
      {"delete_all", "/rootCertificates/?mode=delete_all", "", true},
      {"replace_all with the empty wrapper", "/rootCertificates/?mode=replace_all", "<rootCertificates/>", true},
      {"the import's replace_all with the empty wrapper", kImportReplaceAll, "<rootCertificates/>", true},
      {"an add", "/rootCertificates/?mode=add", Root("fresh"), false},
      {"its replace with bytes", "/rootCertificates/mode=replace&child=[@id='blank']", Root("blank"), false},
      {"merge_all", "/rootCertificates/?mode=merge_all", Roots(Root("fresh")), false},
  };
  const struct {
    const char* name;
    const char* away;  // empty: in place
    const char* back;
    bool root;         // the cause names ROOT/, else the private folder
    const char* what;
  } states[] = {
      {"in place", "", "", true, ""},
      {"ROOT/ moved aside", "mv \"$P/ROOT\" \"$A\"", "mv \"$A\" \"$P/ROOT\"", true, "is missing"},
      {"the private folder moved aside", "mv \"$P\" \"$A\"", "mv \"$A\" \"$P\"", false, "is missing"},
      {"an empty ROOT/ made in its place", "mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\"",
       "rmdir \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"", true, "is empty while certificate items name files in it"},
  };
  for (const bool alone : {true, false}) {
    for (const auto& state : states) {
      for (const auto& road : roads) {
        SCOPED_TRACE(std::string(road.name) + ", " + state.name + (alone ? ", alone" : ", beside items with bytes"));
        StartAfresh();
        ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", blank).status);
        std::ofstream(dir.Path("ROOT/blank"), std::ios::binary).flush();
        ASSERT_EQ(200, host.Put("/rootCertificates/mode=replace&child=[@id='blank']", blank).status);
        ASSERT_EQ(radKymFileJournal::EmptyFileWitness(), Witness(kRoots, "blank"));
        if (alone) {
          ASSERT_EQ(200, host.PutWithoutBody("/serverCertificates/[@id='srv']").status);
          ASSERT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='ca']").status);
        }
        const bool away = *state.away != '\0';
        if (away) {
          // This process's journal of the deletions settles at its next
          // request: what the listing compares is the folder's own.
          host.Get("/rootCertificates/");
          ASSERT_TRUE(Run(state.away));
          const std::string before = Listing();
          const jixhostOutcome refused = Send(road.url, road.body);
          EXPECT_NE(200, refused.status) << refused.message;
          EXPECT_TRUE(TellsWayOutWhole(refused.message,
                                       {(state.root ? "ROOT " : "the private folder ") + std::string(state.what) +
                                        WayOutOf(state.what)},
                                       state.root ? dir.Path("ROOT") : dir.Path(""), radKymFolderJudge::kWriteCauseRoom));
          EXPECT_EQ(before, Listing()) << "a refused write made or changed something";
          EXPECT_TRUE(exists(kRoots, "blank"));
          EXPECT_FALSE(exists(kRoots, "fresh"));
          ASSERT_TRUE(Run(state.back));
          const jixhostOutcome read = host.Get("/rootCertificates/");
          EXPECT_EQ("", read.readFailures);
          const size_t shown = read.body.find("id=\"blank\"");
          EXPECT_NE(std::string::npos, shown) << read.body;
          EXPECT_NE(std::string::npos, read.body.find("data=\"\"", shown)) << read.body;
        }
        const jixhostOutcome taken = Send(road.url, road.body);
        EXPECT_EQ(200, taken.status) << taken.message;
        const jixhostOutcome read = host.Get("/rootCertificates/");
        EXPECT_EQ("", read.readFailures);
        if (road.removes) {
          EXPECT_FALSE(exists(kRoots, "blank"));
          EXPECT_FALSE(File("blank").present) << "a deletion answered 200 left the file behind";
          const jixhostOutcome again = host.Put("/rootCertificates/?mode=add", Root("blank"));
          EXPECT_EQ(200, again.status) << again.message;
          EXPECT_EQ(root, File("blank").bytes);
          continue;
        }
        EXPECT_NE(std::string::npos, read.body.find("id=\"blank\"")) << read.body;
        if (std::string(road.name) != "its replace with bytes") {
          EXPECT_EQ(root, File("fresh").bytes);
          const size_t shown = read.body.find("id=\"blank\"");
          EXPECT_NE(std::string::npos, read.body.find("data=\"\"", shown)) << read.body;
        } else {
          EXPECT_EQ(root, File("blank").bytes);
        }
      }
    }
  }
}

// Items whose files hold other bytes ahead in key order cost a look-up and
// a digest each: a write names the item that proved the folder, and the
// next judge looks at that one first. A read makes no hint.
TEST_F(CertificateFolderToldTest, TheItemThatLastProvedTheFolderIsLookedAtFirst) {
  StartAfresh();
  std::string ahead;
  for (int at = 0; at < 100; ++at) ahead += Root("a" + std::to_string(100 + at));
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=merge_all", Roots(ahead)).status);
  ASSERT_TRUE(Run("for f in \"$P\"/ROOT/a* \"$P/ROOT/srv\"; do echo other > \"$f\"; done"));
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("fresh")).status);
  const radKymFolderFiles::Fd privateFolder(::open(PrivateFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string hinted = radKymFolderHint::Read(privateFolder.Get());
  EXPECT_TRUE(hinted == "ca" || hinted == "fresh") << hinted;
  jixhostResetTesting();
  dir.Apply();
  EXPECT_EQ(radKymCertificateFolder::open,
            radKymFolderJudge::Judge(dir.Path(""), radKymFolderJudge::Proof::itemFileOrNoItem).folder);
  EXPECT_EQ(1u, jixhostCallCount(jixhostCall::kymGetPropertyRaw)) << "the hinted item is not the only one looked up";
  // A read makes nothing, a hint neither.
  ASSERT_TRUE(Run("rm \"$P/" + std::string(radKymFolderHint::kHintName) + "\""));
  const jixhostOutcome read = host.Get("/rootCertificates/");
  EXPECT_NE(std::string::npos, read.body.find("id=\"ca\"")) << read.body << read.readFailures;
  EXPECT_EQ("", radKymFolderHint::Read(privateFolder.Get()));
}

// The hint only says where to look first: whatever it names, a folder made
// in the real one's place is proved only by an item's own file holding the
// bytes that its witness names.
TEST_F(CertificateFolderToldTest, AHintProvesNothingByItself) {
  const std::string name = PrivateFolder().substr(PrivateFolder().rfind('/') + 1);
  const struct {
    const char* name;
    std::string hint;
    const char* made;  // with the real ROOT/ aside
    const char* what;
  } rows[] = {
      {"the item's file holding other bytes", "ca", "mkdir \"$P/ROOT\" && echo other > \"$P/ROOT/ca\"",
       "ROOT holds no file with the bytes that its item names while items name files in it"},
      {"the item's empty file", "ca", "mkdir \"$P/ROOT\" && : > \"$P/ROOT/ca\"",
       "ROOT holds no file with the bytes that its item names while items name files in it"},
      {"a link to the item's real file", "ca", "mkdir \"$P/ROOT\" && ln -s \"$A/ca\" \"$P/ROOT/ca\"",
       "ROOT holds a link under the name of an item"},
      {"a name that no item gives, holding an item's bytes", "copy",
       "mkdir \"$P/ROOT\" && cp \"$A/ca\" \"$P/ROOT/copy\"",
       "ROOT holds no file that an item names while items name files in it"},
      {"a path out of ROOT into the real folder", "../../" + name + "-aside/ca", "mkdir \"$P/ROOT\"",
       "ROOT is empty while certificate items name files in it"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    host.Get("/rootCertificates/");
    ASSERT_TRUE(Run("mv \"$P/ROOT\" \"$A\" && " + std::string(row.made) + " && printf %s '" + row.hint + "' > \"$P/" +
                    radKymFolderHint::kHintName + "\""));
    const std::string before = Listing();
    const jixhostOutcome added = host.Put("/rootCertificates/?mode=add", Root("fresh"));
    EXPECT_EQ(500, added.status) << added.message;
    EXPECT_NE(std::string::npos, added.message.find(std::string(row.what) + "; ")) << added.message;
    EXPECT_EQ(before, Listing()) << "a refused write made or changed something";
    EXPECT_FALSE(exists(kRoots, "fresh"));
    EXPECT_EQ(std::string::npos, host.Get("/rootCertificates/").body.find("data=\"")) << "a read showed bytes";
  }
}

// The declaration's name is reserved as it is spelt: an id spelt otherwise
// is an id like any other. An empty FILES-LOST under an item of an earlier
// version whose witness is the empty file's is the operator's declaration
// still: the item's deletion leaves it. A deletion under the name from the
// server certificates' collection, with or without such an item, leaves it
// too.
TEST_F(CertificateFolderToldTest, TheDeclarationIsReadAsItIsSpeltAndNoDeletionTakesIt) {
  StartAfresh();
  for (const char* id : {"files-lost", "Files-Lost", "FILES-LOST.bak"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(200, host.Put("/rootCertificates/?mode=add", Root(id)).status);
    EXPECT_TRUE(File(id).present);
  }
  const std::string kEmpty = radKymFileJournal::EmptyFileWitness();
  const struct {
    const char* name;
    const char* database;  // an earlier version's item under the name; null: none
    const char* url;
  } rows[] = {
      {"a root stored with the empty file's witness", kRoots, "/rootCertificates/[@id='FILES-LOST']"},
      {"a server certificate stored with the empty file's witness", kServers, "/serverCertificates/[@id='FILES-LOST']"},
      {"no item, from the server certificates", nullptr, "/serverCertificates/[@id='FILES-LOST']"},
      {"no item, from the roots", nullptr, "/rootCertificates/[@id='FILES-LOST']"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    std::ofstream(dir.Path("ROOT/" + kDeclaration), std::ios::binary).flush();
    if (row.database != nullptr) {
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(row.database, kDeclaration.c_str(), nullptr, nullptr));
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(row.database, kDeclaration.c_str(),
                                                        radKymFileJournal::kWitnessProperty, kEmpty.data(),
                                                        static_cast<uint16_t>(kEmpty.size())));
    }
    const jixhostOutcome deleted = host.PutWithoutBody(row.url);
    EXPECT_EQ(200, deleted.status) << deleted.message;
    EXPECT_FALSE(exists(row.database != nullptr ? row.database : kRoots, kDeclaration.c_str()));
    EXPECT_TRUE(File(kDeclaration).present) << "a deletion took the operator's declaration";
    EXPECT_EQ("", File(kDeclaration).bytes);
  }
}

// An earlier version's item under the declaration's name, the only one
// naming a file, whose file was changed by hand: no item's file proves the
// folder and the name holds bytes. The way out tells to move it aside and
// declare the loss; done, the folder takes writes again and the bytes are
// kept aside.
TEST_F(CertificateFolderToldTest, AFilesLostItemsFileChangedByHandIsToldAWayOut) {
  StartAfresh();
  ASSERT_EQ(200, host.PutWithoutBody("/serverCertificates/[@id='srv']").status);
  ASSERT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='ca']").status);
  WriteAsAnotherWriter(kRoots, kDeclaration.c_str(), root);
  ASSERT_TRUE(Run("echo by hand > \"$P/ROOT/FILES-LOST\""));
  const jixhostOutcome refused = host.Put("/rootCertificates/?mode=add", Root("fresh"));
  EXPECT_EQ(500, refused.status) << refused.message;
  EXPECT_NE(std::string::npos,
            refused.message.find("ROOT holds no file that an item names, and its FILES-LOST is no empty file; check it "
                                 "is mounted, was not moved and is the configured one; if its files are lost for good, "
                                 "move FILES-LOST aside and declare it with an empty one ('"))
      << refused.message;
  EXPECT_EQ(std::string::npos, refused.message.find("declare it with an empty ROOT/")) << refused.message;
  ASSERT_TRUE(Run("mv \"$P/ROOT/FILES-LOST\" \"$A\" && : > \"$P/ROOT/FILES-LOST\""));
  const jixhostOutcome added = host.Put("/rootCertificates/?mode=add", Root("fresh"));
  EXPECT_EQ(200, added.status) << added.message;
  EXPECT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='FILES-LOST']").status);
  EXPECT_EQ("", File(kDeclaration).bytes);
  EXPECT_TRUE(File(kDeclaration).present);
}

// Every way out is told whole on every road, at every depth of the
// private folder: what is wrong and what to do come first and the folder's
// path last, cut first, so that the cause with its path keeps within the
// room that an answer carried by an exception leaves it (319 characters
// less the road's own words).
TEST_F(CertificateFolderToldTest, TheWayOutIsWholeOnEveryRoadAtEveryDepth) {
  const std::string checks = "; check it is mounted, was not moved and is the configured one";
  const std::string declare = "; if its files are lost for good, declare it with an empty ROOT/" + kDeclaration;
  const struct {
    const char* name;
    const char* tamper;  // $P the deep private folder, $A a place beside it
    std::string told;
  } causes[] = {
      {"the private folder missing", "mv \"$P\" \"$A\"", "the private folder is missing" + checks + declare},
      {"an empty private folder", "mv \"$P\" \"$A\" && mkdir \"$P\"",
       "ROOT is missing" + checks + declare},
      {"ROOT a file", "mv \"$P/ROOT\" \"$A\" && : > \"$P/ROOT\"", "ROOT is not a folder" + checks},
      {"ROOT a link", "mv \"$P/ROOT\" \"$A\" && ln -s \"$A\" \"$P/ROOT\"",
       "ROOT is a link" + checks + "; a link is not followed: put the real folder in its place"},
      {"other bytes under the items' names",
       "mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\" && echo other > \"$P/ROOT/ca\" && echo other > \"$P/ROOT/srv\"",
       "ROOT holds no file with the bytes that its item names while items name files in it" + checks + declare},
      {"a FILES-LOST holding text", "mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\" && echo lost > \"$P/ROOT/FILES-LOST\"",
       "ROOT holds no file that an item names, and its FILES-LOST is no empty file" + checks +
           "; if its files are lost for good, move FILES-LOST aside and declare it with an empty one"},
      {"links under the items' names",
       "mkdir \"$A\" && mv \"$P/ROOT/ca\" \"$P/ROOT/srv\" \"$A/\" && ln -s \"$A/ca\" \"$P/ROOT/ca\" && "
       "ln -s \"$A/srv\" \"$P/ROOT/srv\"",
       "ROOT holds a link under the name of an item" + checks +
           "; a link is not followed: put the item's own file in its place"},
  };
  const struct {
    const char* name;
    const char* url;
    bool backup;  // the body is the export taken before
    std::string body;
  } roads[] = {
      {"an add", "/rootCertificates/?mode=add", false, Root("fresh")},
      {"a replace", "/rootCertificates/mode=replace&child=[@id='ca']", false, Root("ca")},
      {"a deletion", "/rootCertificates/[@id='ca']", false, ""},
      {"delete_all", "/rootCertificates/?mode=delete_all", false, ""},
      {"replace_all", "/rootCertificates/?mode=replace_all", false, Roots(Root("ca") + Root("fresh"))},
      {"the import's replace_all", kImportReplaceAll, true, ""},
  };
  for (const size_t depth : {40u, 100u, 220u}) {
    const std::string base = PrivateFolder();
    const std::string deep = DeepFolder(depth);
    if (deep.empty()) continue;  // a temporary folder deeper than the row
    ASSERT_EQ(depth, deep.size() + 1);
    for (const auto& cause : causes) {
      SCOPED_TRACE(std::string(cause.name) + ", a private folder of " + std::to_string(depth) + " characters");
      StartAfresh();
      ASSERT_TRUE(MoveRootInto(deep));
      const std::string backup = host.Get("/rootCertificates/").body;
      ASSERT_TRUE(testSupport::Shell("P='" + deep + "' A='" + base + "-aside' && " + cause.tamper));
      for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const jixhostOutcome outcome = Send(road.url, road.backup ? backup : road.body);
        EXPECT_EQ(500, outcome.status) << outcome.message;
        const size_t at = outcome.message.find(cause.told);
        ASSERT_NE(std::string::npos, at) << outcome.message;
        // The path, whole or its start, after the way out and what
        // follows it; or, where that fills the room, no path and the rest
        // cut.
        const size_t end = outcome.message.find("')", at + cause.told.size());
        if (end == std::string::npos) {
          const size_t cut = outcome.message.find("...", at + cause.told.size());
          ASSERT_NE(std::string::npos, cut) << outcome.message;
          EXPECT_EQ(radKymFolderJudge::kWriteCauseRoom, cut + 3 - at) << outcome.message;
        } else {
          const size_t open = outcome.message.rfind(" ('", end);
          ASSERT_LT(at + cause.told.size(), open + 1) << outcome.message;
          const std::string path = outcome.message.substr(open + 3, end - open - 3);
          const std::string named = cause.told.rfind("the private folder", 0) == 0 ? deep + "/" : deep + "/ROOT";
          EXPECT_TRUE(path == named || (path.size() > 3 && path.compare(path.size() - 3, 3, "...") == 0 &&
                                        named.compare(0, path.size() - 3, path, 0, path.size() - 3) == 0))
              << outcome.message;
          EXPECT_LE(end + 2 - at, radKymFolderJudge::kWriteCauseRoom) << outcome.message;
        }
        EXPECT_TRUE(exists(kRoots, "ca"));
        EXPECT_FALSE(exists(kRoots, "fresh"));
      }
      dir.Apply();
      ASSERT_TRUE(Run("rm -rf \"$P\" \"$A\" && mkdir \"$P\""));
    }
  }
}

// A path named after a cause gives way to the cause: whole where the two
// fit in the room, else cut to its start (never within a character, and
// counted as it is escaped) followed by "...", else left out; the words
// before it are never cut.
TEST(CertificateFolderToldPathTest, APathGivesWayToItsCause) {
  const std::string words(240, 'w');
  const struct {
    const char* name;
    std::string text;
    std::string path;
    std::string told;
  } rows[] = {
      {"a short cause", "the cause", "/p/ROOT", "the cause ('/p/ROOT')"},
      {"whole to the last character", std::string(245, 'w'), "/p/ROOT", std::string(245, 'w') + " ('/p/ROOT')"},
      {"cut", words, "/aaaa/bbbb/cccc", words + " ('/aaaa/bbb...')"},
      {"cut before a character of two bytes", words, "/aaaaaaa\xc3\xa9zzzz", words + " ('/aaaaaaa...')"},
      {"cut as escaped", words, std::string(12, '\\'), words + " ('" + std::string(8, '\\') + "...')"},
      {"cut to its first character", std::string(248, 'w'), "/p/ROOT", std::string(248, 'w') + " ('/...')"},
      {"left out", std::string(249, 'w'), "/p/ROOT", std::string(249, 'w')},
      {"a cause longer than the room", std::string(300, 'w'), "/p", std::string(300, 'w')},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.told, radKymFolderJudge::WithPath(row.text, row.path)) << row.name;
  }
}

// The same rule over drawn causes and paths (slashes, quotes, backslashes
// and two-byte characters): the words whole, then the path whole where it
// fits, else its longest start that fits, at a character's end, with
// "...", else nothing.
TEST(CertificateFolderToldPathTest, DrawnCausesAndPathsKeepTheRule) {
  const size_t room = radKymFolderJudge::kWriteCauseRoom;
  const std::vector<std::string> pieces = {"a", "/", "'", "\\", "\xc3\xa9", "ROOT"};
  std::mt19937 random(20261218);
  const auto draw = [&](size_t from, size_t to) { return std::uniform_int_distribution<size_t>(from, to)(random); };
  for (int drawn = 0; drawn < 2000; ++drawn) {
    const std::string text(draw(0, 300), 'w');
    std::string path;
    for (size_t count = draw(1, 80); count > 0; --count) path += pieces[draw(0, pieces.size() - 1)];
    const std::string told = radKymFolderJudge::WithPath(text, path);
    SCOPED_TRACE(std::to_string(text.size()) + " characters, path '" + path + "'");
    const auto with = [&](const std::string& named) { return text + " (" + radProviderUtility::Quoted(named) + ")"; };
    if (with(path).size() <= room) {
      EXPECT_EQ(with(path), told);
      continue;
    }
    // The starts of the path that end at a character's end, longest first.
    std::vector<std::string> starts;
    for (size_t length = path.size() - 1; length > 0; --length)
      if ((static_cast<unsigned char>(path[length]) & 0xc0) != 0x80) starts.push_back(path.substr(0, length));
    const auto fits = std::find_if(starts.begin(), starts.end(),
                                   [&](const std::string& start) { return with(start + "...").size() <= room; });
    EXPECT_EQ(fits == starts.end() ? text : with(*fits + "..."), told);
  }
}

// Every cause of the journals' folder is told as the certificate folder's
// are, on every write road at every depth of the private folder: its words
// whole, then the path, whole where it fits and else cut to its start
// followed by "...", within the room that an answer carried by an
// exception leaves it. Mode bits stop no one running as root: a journals'
// folder that cannot be opened is an earlier one that is a file, and
// another user's needs root, as making ROOT/ unwritable to root needs
// chattr.
TEST_F(CertificateFolderToldTest, TheJournalsFoldersCausesKeepTheRoomAtEveryDepth) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    bool runs;           // whether this user can lay it
    const char* tamper;  // $P the deep private folder
    const char* cause;
    const char* named;  // the path that it names, after $P
  } rows[] = {
      {"a file under the journals' folder's name", true, ": > \"$P/ROOT/..journals\"",
       "ROOT holds '..journals', which is no folder of journals; move it aside", "/ROOT/..journals"},
      {"an earlier journals' folder that is a file", true, ": > \"$P/.ROOT-journal\"",
       "the journals' folder .ROOT-journal cannot be opened as a folder (Not a directory)", "/.ROOT-journal"},
      {"a journals' folder of another user", root, "mkdir \"$P/ROOT/..journals\" && chown 65534 \"$P/ROOT/..journals\"",
       "the journals' folder ROOT/..journals belongs to another user (65534)", "/ROOT/..journals"},
      {"ROOT/ that cannot be written", true,
       root ? "chattr +i \"$P/ROOT\" 2>/dev/null" : "chmod 500 \"$P/ROOT\"",
       root ? "the journals' folder ROOT/..journals cannot be made (Operation not permitted)"
            : "the journals' folder ROOT/..journals cannot be made (Permission denied)",
       "/ROOT/..journals"},
  };
  for (const size_t depth : {40u, 100u, 220u}) {
    const std::string deep = DeepFolder(depth);
    if (deep.empty()) continue;  // a temporary folder deeper than the row
    for (const auto& row : rows) {
      if (!row.runs) continue;
      SCOPED_TRACE(std::string(row.name) + ", a private folder of " + std::to_string(depth) + " characters");
      StartAfresh();
      const std::string backup = host.Get("/rootCertificates/").body;
      ASSERT_TRUE(MoveRootInto(deep));
      const std::string names = "P='" + deep + "' && ";
      if (!testSupport::Shell(names + row.tamper)) {
        std::printf("%s cannot be laid here: the row is left out\n", row.name);
        continue;
      }
      const std::string before = Listing();
      // Whole where it fits in the room, else the path's start: its words
      // are never cut.
      const std::string path = deep + row.named;
      const std::string cause = row.cause;
      std::string told = cause + " ('" + path + "')";
      if (told.size() > radKymFolderJudge::kWriteCauseRoom)
        told = cause + " ('" + path.substr(0, radKymFolderJudge::kWriteCauseRoom - cause.size() - 8) + "...')";
      for (const WriteRoad& road : EveryWriteRoad(backup)) {
        SCOPED_TRACE(road.name);
        const jixhostOutcome outcome = SendRoad(road);
        EXPECT_EQ(500, outcome.status) << outcome.message;
        EXPECT_NE(std::string::npos, outcome.message.find(told)) << outcome.message;
        EXPECT_TRUE(TellsWayOutWhole(outcome.message, {cause}, path, radKymFolderJudge::kWriteCauseRoom));
      }
      EXPECT_EQ(before, Listing()) << "a refused write made or changed something";
      EXPECT_TRUE(Run("chattr -i \"$P\"/*/ROOT 2>/dev/null; chmod -R u+rwX \"$P\""));
      EXPECT_TRUE(exists(kRoots, "ca"));
      EXPECT_FALSE(exists(kRoots, "fresh"));
      dir.Apply();
    }
  }
}

// The road that gives every item stored before witnesses its witness: the
// import's replace_all of the collection's own export writes each item
// again with the bytes of its file, so that each is then told by them.
TEST_F(CertificateFolderToldTest, TheImportOfItsOwnExportGivesEveryEarlierItemItsWitness) {
  StartAfresh();
  ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete(kRoots, "ca", nullptr, nullptr));
  ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete(kServers, "srv", nullptr, nullptr));
  for (const char* id : {"early", "later"}) {
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, id, nullptr, nullptr));
    std::ofstream(dir.Path(std::string("ROOT/") + id), std::ios::binary) << root;
    ASSERT_EQ("", Witness(kRoots, id));
  }
  const std::string backup = host.Get("/rootCertificates/").body;
  const jixhostOutcome imported = host.Put(kImportReplaceAll, backup);
  EXPECT_EQ(200, imported.status) << imported.message;
  const std::string witness = radKymFileJournal::WitnessOf(std::vector<uint8_t>(root.begin(), root.end()));
  for (const char* id : {"early", "later"}) {
    EXPECT_EQ(witness, Witness(kRoots, id)) << id;
    EXPECT_EQ(root, File(id).bytes) << id;
  }
}

}  // namespace
