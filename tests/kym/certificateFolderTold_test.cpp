// The certificate folder told apart from one made in its place: by what it
// holds, by the folder that a killed change's journal was made in, by the
// operator's declaration read exactly; the declaration's name kept from
// every request; and what a refusal tells the operator to do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "certificateFilesFixture.h"
#include "host/jixlibTesting.h"
#include "serializer/radKymFileJournal.h"

namespace {

class CertificateFolderToldTest : public CertificateFilesTest {
 protected:
  std::string PrivateFolder() const { return dir.Path("").substr(0, dir.Path("").size() - 1); }
  // The shell's names: the private folder $P, a place beside it $A.
  std::string Names() const { return "P='" + PrivateFolder() + "' A='" + PrivateFolder() + "-aside' && "; }
  bool Run(const std::string& command) const { return testSupport::Shell(Names() + command); }
  // Everything under the private folder and beside it, to tell that
  // nothing was made or changed.
  std::string Listing() const {
    return ShellOutput("find '" + PrivateFolder() + "' '" + PrivateFolder() +
                       "-aside' -printf '%p %y %s %i\\n' 2>/dev/null | sort");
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
      EXPECT_FALSE(Run("test -e \"$P/ROOT/.journals\""));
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
  const std::string named = "<rootCertificate id='" + kDeclaration + "' data='" + HexOf(root) + "'/>";
  const struct {
    const char* name;
    const char* url;
    std::string body;
  } roads[] = {
      {"an add", "/rootCertificates/?mode=add", named},
      {"a server certificate's add", "/serverCertificates/?mode=add",
       "<serverCertificate id='" + kDeclaration + "' data='" + HexOf(modern) + "' cleartextPassword='secret'/>"},
      {"a rename to it", "/rootCertificates/mode=replace&child=[@id='ca']", named},
      {"merge_all", "/rootCertificates/?mode=merge_all", Roots(named)},
      {"replace_all", "/rootCertificates/?mode=replace_all", Roots(Root("ca") + named)},
      {"the import's replace_all", kImportReplaceAll, Roots(Root("ca") + named)},
      {"the import's merge_all", "/importExport/?import_uri=/rootCertificates/&import_mode=merge_all", Roots(named)},
  };
  for (const bool declared : {false, true}) {
    for (const bool storedBefore : {false, true}) {
      for (const auto& road : roads) {
        SCOPED_TRACE(std::string(road.name) + (declared ? ", declared" : ", not declared") +
                     (storedBefore ? ", an item under the name stored before" : ""));
        StartAfresh();
        if (declared) std::ofstream(dir.Path("ROOT/" + kDeclaration), std::ios::binary).flush();
        if (storedBefore) {
          ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, kDeclaration.c_str(), nullptr, nullptr));
        }
        const FileState before = File(kDeclaration);
        const jixhostOutcome outcome = Send(road.url, road.body);
        EXPECT_EQ(403, outcome.status) << outcome.message;
        EXPECT_NE(std::string::npos, outcome.message.find(radKymFileJournal::DeclarationNameText()))
            << outcome.message;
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
      "; check its volume is mounted, it was not moved or renamed and the private folder is the configured one";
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
       "ROOT is a link; a link is not followed: put the real folder in its place", false},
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

}  // namespace
