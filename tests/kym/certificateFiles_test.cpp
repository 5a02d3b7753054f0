// The certificate folder that root and server certificates share: an id
// never takes or removes the other collection's file, a failed update of a
// whole collection puts every file of the folder back as it was (bytes,
// mode, the same file) or says that it could not, and a start settles what
// an update killed in the middle left.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <random>

#include <fstream>
#include <string>
#include <vector>

#include "common/radHexText.h"
#include "host/jixhostPostResponse.h"
#include "importexport/CRadImportExportHandler.h"
#include "kym/CRadKymCertificateProvider.h"
#include "certificateFilesFixture.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymFileJournal.h"
#include "testSupport/testShell.h"
#include "testSupport/propertyRounds.h"

namespace {

TEST_F(CertificateFilesTest, AnIdNeverTakesTheOtherCollectionsFile) {
  StartBoth();
  StoreExamples();
  const std::string rootRefusal = CRadKymCertificateProvider::OtherOwnerText("srv", "/serverCertificates/");
  const std::string serverRefusal = CRadKymCertificateProvider::OtherOwnerText("ca", "/rootCertificates/");
  struct Row {
    const char* url;
    std::string body;
    int32_t status;
    std::string message;
  } rows[] = {
      {"/rootCertificates/?mode=add", Root("srv"), 403, rootRefusal},
      {"/rootCertificates/mode=replace&child=[@id='ca']", Root("srv"), 403, rootRefusal},
      {"/rootCertificates/?mode=merge_all", Roots(Root("srv")), 403, rootRefusal},
      {"/rootCertificates/?mode=merge_nooverwrite", Roots(Root("srv")), 403, rootRefusal},
      {"/rootCertificates/?mode=replace_all", Roots(Root("ca") + Root("srv")), 403, rootRefusal},
      {"/serverCertificates/?mode=add", Server("ca"), 403, serverRefusal},
  };
  const FileState server = File("srv");
  const FileState ca = File("ca");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    EXPECT_EQ(row.status, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
    EXPECT_EQ(server, File("srv"));
    EXPECT_EQ(ca, File("ca"));
    EXPECT_FALSE(exists(kRoots, "srv"));
    EXPECT_FALSE(exists(kServers, "ca"));
    EXPECT_TRUE(exists(kRoots, "ca"));
  }
}

TEST_F(CertificateFilesTest, NoDeletionRemovesAFileTheOtherCollectionNames) {
  StartBoth();
  StoreExamples();
  const FileState server = File("srv");
  struct Row {
    const char* url;
    std::string body;  // empty: none
  } rows[] = {
      {"/rootCertificates/?mode=replace_all", Roots(Root("ca"))},
      {"/rootCertificates/[@id='srv']", ""},
      {"/rootCertificates/?mode=delete_all", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // A root item under the server certificate's id, as an older version
    // could store it.
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, "srv", nullptr, nullptr));
    const jixhostOutcome outcome = row.body.empty() ? host.PutWithoutBody(row.url) : host.Put(row.url, row.body);
    EXPECT_EQ(200, outcome.status) << outcome.message;
    EXPECT_FALSE(exists(kRoots, "srv"));
    EXPECT_EQ(server, File("srv"));
  }
}

TEST_F(CertificateFilesTest, FailedReplaceAllPutsEveryFileBackAsItWas) {
  StartBoth();
  StoreExamples();
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("second")).status);
  const char* const names[] = {"ca", "notes", "second", "srv", "new"};
  struct Row {
    const char* name;
    std::string body;
  } rows[] = {
      {"an operator's file overwritten, a new file, a file deleted",
       Roots(Root("ca", "changed") + Root("notes") + Root("new") + Refused("last"))},
      {"every item deleted but the refused one", Roots(Refused("ca"))},
      {"refused first", Roots(Refused("first") + Root("new"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FileState> before;
    for (const char* name : names) before.push_back(File(name));
    const jixhostOutcome outcome = host.Put("/rootCertificates/?mode=replace_all", row.body);
    EXPECT_EQ(403, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(radKymCollectionCopy::kPutBackText)) << outcome.message;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], File(names[i])) << names[i];
  }
  host.StopAll();
  EXPECT_FALSE(JournalsLeft()) << "a journal or a temporary file was left";
}

TEST_F(CertificateFilesTest, APutBackThatIsNotStoredIsToldAsNotPutBack) {
  StartBoth();
  StoreExamples();
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("old", "the old one")).status);
  // The host answers every property write OK from now on and stores none:
  // "old", deleted by the update, comes back without its description.
  jixhostDropCall(jixhostCall::kymSetPropertyRaw);
  const jixhostOutcome outcome = host.Put("/rootCertificates/?mode=replace_all", Roots(Refused("ca")));
  EXPECT_EQ(500, outcome.status) << outcome.message;
  EXPECT_NE(std::string::npos, outcome.message.find(radKymCollectionCopy::kNotPutBackText)) << outcome.message;
  EXPECT_NE(std::string::npos, outcome.message.find("the item 'old' of Root-Certificates is not as it was kept"))
      << outcome.message;
}

TEST_F(CertificateFilesTest, AFileThatCannotBePutBackIsAnsweredWithItsCause) {
  StartBoth();
  StoreExamples();
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("old")).status);
  struct Row {
    const char* name;
    const char* url;
    std::string body;
    const char* folderAt;  // the name that becomes a folder before the host renames the new item
    bool renameFails;
    std::string message;
  } rows[] = {
      {"a new certificate's file", "/rootCertificates/?mode=add", Root("fresh"), "fresh", true,
       "the file '" + dir.Path("ROOT/fresh") + "' was changed by another writer, so it was left as it is"},
      {"a file that the whole update deleted", "/rootCertificates/?mode=replace_all",
       Roots(Root("ca") + Refused("last")), "old", false,
       std::string(radKymCollectionCopy::kNotPutBackText) + " (the file '" + dir.Path("ROOT/old") +
           "' was changed by another writer, so it was left as it is)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = dir.Path(std::string("ROOT/") + row.folderAt);
    jixhostBeforeCall(jixhostCall::kymRename, [folder] {
      ::unlink(folder.c_str());
      ::mkdir(folder.c_str(), 0700);
    });
    if (row.renameFails) jixhostFailCall(jixhostCall::kymRename);
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    jixhostResetTesting();
    dir.Apply();
    EXPECT_EQ(500, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
  }
}

TEST_F(CertificateFilesTest, AnyPlainFileNameIsAnId) {
  StartBoth();
  StoreExamples();
  const char* const ids[] = {".new-x", ".old-x", ".back-x", ".journal-x", ".ROOT-journal", "lock", "k1", "t1"};
  std::string records;
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root(id, "first")).status);
    EXPECT_EQ(root, File(id).bytes);
    records += Root(id, "rewritten");
  }
  std::vector<FileState> before;
  for (const char* id : ids) before.push_back(File(id));
  // Rewritten by a replace_all that fails at its last record.
  const jixhostOutcome outcome =
      host.Put("/rootCertificates/?mode=replace_all", Roots(Root("ca") + records + Refused("last")));
  EXPECT_EQ(403, outcome.status) << outcome.message;
  EXPECT_NE(std::string::npos, outcome.message.find(radKymCollectionCopy::kPutBackText)) << outcome.message;
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], File(ids[i])) << ids[i];
  // And deleted by one that succeeds.
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=replace_all", Roots(Root("ca"))).status);
  for (const char* id : ids) EXPECT_FALSE(File(id).present) << id;
}

// Each road that changes certificate files, run by a process that dies
// after the library's request and before the host keeps it, and run again
// here where it is kept: the next start, or the stop, leaves every file as
// the database names it.
TEST_F(CertificateFilesTest, AFileGoesWithWhatTheDatabaseKeptOfItsRequest) {
  struct Row {
    const char* name;
    const char* url;
    std::string body;  // empty: none
  } rows[] = {
      {"add", "/rootCertificates/?mode=add", Root("fresh", "new")},
      {"replace", "/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "replaced")},
      {"replace under a new id", "/rootCertificates/mode=replace&child=[@id='ca']", Root("renamed", "moved")},
      {"merge_all", "/rootCertificates/?mode=merge_all", Roots(Root("ca", "merged") + Root("fresh"))},
      {"merge_nooverwrite", "/rootCertificates/?mode=merge_nooverwrite", Roots(Root("fresh"))},
      {"delete", "/rootCertificates/[@id='ca']", ""},
      {"delete_all", "/rootCertificates/?mode=delete_all", ""},
      {"an empty replace_all", "/rootCertificates/?mode=replace_all", "<rootCertificates/>"},
      {"replace_all", "/rootCertificates/?mode=replace_all", Roots(Root("ca", "again") + Root("fresh"))},
      {"a server certificate", "/serverCertificates/mode=replace&child=[@id='srv']", Server("srv")},
      {"a server certificate deleted", "/serverCertificates/?mode=delete_all", ""},
  };
  const char* const names[] = {"ca", "fresh", "renamed", "srv", "notes"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    std::vector<FileState> before;
    for (const char* name : names) before.push_back(File(name));
    const auto request = [&] {
      const jixhostOutcome outcome = row.body.empty() ? host.PutWithoutBody(row.url) : host.Put(row.url, row.body);
      EXPECT_EQ(200, outcome.status) << outcome.message;
    };
    DiesBeforeItsRequestIsKept(request);
    StartBoth();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], File(names[i])) << names[i];
    // Kept this time: the files follow once the request is over.
    request();
    host.StopAll();
    EXPECT_FALSE(JournalsLeft());
    for (const char* name : names) {
      const bool named = exists(kRoots, name) || exists(kServers, name);
      EXPECT_EQ(named || std::string(name) == "notes", File(name).present) << name;
      if (exists(kRoots, name)) {
        EXPECT_EQ(root, File(name).bytes) << name;
      }
    }
  }
}

TEST_F(CertificateFilesTest, ASettleLeavesWhatAnotherWriterWroteLater) {
  StartBoth();
  StoreExamples();
  // A request that dies: it replaced "ca", added "fresh" and deleted "srv"'s
  // root twin... and another writer then changed each of those names.
  DiesBeforeItsRequestIsKept([&] {
    ASSERT_EQ(200, host.Put("/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "dead")).status);
    ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("fresh", "dead")).status);
    ASSERT_EQ(200, host.Put("/serverCertificates/?mode=add", Server("gone")).status);
    ASSERT_EQ(200, host.Put("/serverCertificates/[@id='gone']", "").status);
  });
  WriteAsAnotherWriter(kRoots, "ca", "the later writer's certificate");
  WriteAsAnotherWriter(kServers, "gone", "a server certificate written later");
  std::ofstream(dir.Path("ROOT/fresh"), std::ios::binary) << "the operator's copy";
  const FileState ca = File("ca");
  const FileState gone = File("gone");
  const FileState fresh = File("fresh");

  StartBoth();
  EXPECT_EQ(ca, File("ca"));
  EXPECT_EQ(gone, File("gone"));
  EXPECT_EQ(fresh, File("fresh"));
  EXPECT_FALSE(JournalsLeft());
}

// A process that keeps running: once a request is over and the host has
// dropped its changes (its commit failed), the next certificate update of
// the same process puts its files back before it changes anything.
TEST_F(CertificateFilesTest, TheNextUpdateOfTheSameProcessSettlesWhatTheHostDropped) {
  StartBoth();
  StoreExamples();
  const FileState ca = File("ca");
  const auto dropped = [&](const std::string& url, const std::string& body) {
    std::string error;
    ASSERT_TRUE(jixhostBeginChanges(&error)) << error;
    EXPECT_EQ(200, host.Put(url, body).status);
    jixhostFailNextCommit();
    EXPECT_FALSE(jixhostCommitChanges(&error));
  };
  dropped("/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "dropped"));
  dropped("/rootCertificates/?mode=add", Root("fresh", "dropped"));
  ASSERT_TRUE(File("fresh").present);
  ASSERT_EQ(200, host.Put("/serverCertificates/?mode=add", Server("other")).status);
  EXPECT_FALSE(File("fresh").present);
  EXPECT_EQ(ca, File("ca"));
  EXPECT_TRUE(File("other").present);
}

// A kill between recording a change and making it: the file is still as
// the change before it left it, and goes with the database all the same.
TEST_F(CertificateFilesTest, AChangeRecordedButNotMadeIsSettledToo) {
  StartBoth();
  StoreExamples();
  const FileState ca = File("ca");
  // "ca" is removed by the deletion and written again by the import.
  DiesBeforeItsRequestIsKept([&] { ASSERT_EQ(200, host.Put(kImportReplaceAll, Roots(Root("ca", "dead"))).status); });
  // As the kill would have left it: the new file still in the journal.
  ASSERT_TRUE(testSupport::Shell(
      "cd '" + dir.Path("ROOT/..journals") + "'/* && "
      "i=$(grep \"^E [0-9]* $(printf ca | od -An -tx1 | tr -d ' \\n') \" record | tail -n 1 | cut -d' ' -f2) && "
      "test -n \"$i\" && mv ../../ca t$i"));
  ASSERT_FALSE(File("ca").present);
  StartBoth();
  EXPECT_EQ(ca.bytes, File("ca").bytes);
  EXPECT_EQ(ca.inode, File("ca").inode);
  EXPECT_FALSE(JournalsLeft());
}

// An empty file reads as no bytes; written back so, on any road, it stays
// the same file, also when the request deleted the item first.
TEST_F(CertificateFilesTest, AnEmptyFileWrittenBackWithNoBytesStays) {
  StartBoth();
  StoreExamples();
  const std::string blank = "<rootCertificate id='blank' data=''/>";
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", blank).status);
  ASSERT_FALSE(File("blank").present);
  std::ofstream(dir.Path("ROOT/blank"), std::ios::binary).flush();
  ASSERT_EQ(0, ::chmod(dir.Path("ROOT/blank").c_str(), 0644));
  const FileState before = File("blank");
  const auto deleteAndWriteAgain = [&] {
    const jixhostOutcome outcome = host.Put(kImportReplaceAll, Roots(blank + Root("ca")));
    ASSERT_EQ(200, outcome.status) << outcome.message;
  };
  DiesBeforeItsRequestIsKept(deleteAndWriteAgain);
  StartBoth();
  EXPECT_EQ(before, File("blank"));
  EXPECT_EQ(200, host.Put("/rootCertificates/mode=replace&child=[@id='blank']", blank).status);
  EXPECT_EQ(before, File("blank"));
  deleteAndWriteAgain();
  EXPECT_EQ(before, File("blank"));
  EXPECT_EQ(radKymFileJournal::EmptyFileWitness(), Witness(kRoots, "blank"));
  host.StopAll();
  EXPECT_EQ(before, File("blank"));
  EXPECT_FALSE(JournalsLeft());
}

// Only a journal of its own shape is settled; anything else is left as it
// is, and nothing outside the folder is touched.
TEST_F(CertificateFilesTest, AJournalIsRecognisedOnlyByItsShape) {
  struct Row {
    const char* name;
    const char* tamper;  // shell text run in the private folder after the dead request
  } rows[] = {
      {"a record whose entry names a file outside",
       "f=$(ls ROOT/..journals); sed -i \"s/ $(printf fresh | od -An -tx1 | tr -d ' \\n') / "
       "$(printf ../../outside | od -An -tx1 | tr -d ' \\n') /\" ROOT/..journals/$f/record"},
      {"a journal that is a link",
       "f=$(ls ROOT/..journals); mv ROOT/..journals/$f away && ln -s ../../away ROOT/..journals/$f"},
      {"a journals' folder that is a link", "mv ROOT/..journals away && ln -s ../away ROOT/..journals"},
      {"a journal of another version",
       "f=$(ls ROOT/..journals); sed -i 's/journal 2 /journal 3 /' ROOT/..journals/$f/record"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    std::ofstream(dir.Path("outside"), std::ios::binary) << "beside the folder";
    DiesBeforeItsRequestIsKept(
        [&] { ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("fresh", "dead")).status); });
    ASSERT_TRUE(testSupport::Shell("cd '" + dir.Path("") + "' && " + row.tamper)) << row.tamper;
    // An operator's folders where the old journals stood.
    ASSERT_TRUE(testSupport::Shell("mkdir -p '" + dir.Path("ROOT/.journal-backup/files") + "' && echo kept > '" +
                                   dir.Path("ROOT/.journal-backup/files/ca") + "'"));
    const std::string image = ShellOutput("cd '" + dir.Path("") +
                                                       "' && find . -printf '%p %i %m\\n' | sort");
    StartBoth();
    EXPECT_EQ(image, ShellOutput("cd '" + dir.Path("") + "' && find . -printf '%p %i %m\\n' | sort"));
    EXPECT_EQ("beside the folder", dir.Read("outside"));
  }
}

TEST_F(CertificateFilesTest, ARewriteKeepsTheModeOfTheFileItReplaces) {
  StartBoth();
  StoreExamples();
  ASSERT_EQ(0600u, dir.Mode("ROOT/srv"));
  struct Row {
    const char* name;
    const char* url;
    std::string body;
    const char* file;
    mode_t mode;
  } rows[] = {
      {"a root certificate of mode 0644 read back and written again",
       "/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "the root"), "ca", 0644},
      {"a root's file of mode 0640 written again by a replace_all", "/rootCertificates/?mode=replace_all",
       Roots(Root("ca", "the root")), "ca", 0640},
      {"a file of mode 0604 merged", "/rootCertificates/?mode=merge_all", Roots(Root("ca", "merged")), "ca", 0604},
      {"a file of mode 0640 deleted and written again by the import's replace_all", kImportReplaceAll,
       Roots(Root("ca")), "ca", 0640},
      {"a new file", "/rootCertificates/?mode=add", Root("fresh"), "fresh", 0600},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (File(row.file).present) {
      ASSERT_EQ(0, ::chmod(dir.Path(std::string("ROOT/") + row.file).c_str(), row.mode));
    }
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    EXPECT_EQ(200, outcome.status) << outcome.message;
    EXPECT_EQ(row.mode, dir.Mode(std::string("ROOT/") + row.file));
    EXPECT_EQ(root, File(row.file).bytes);
  }
}

// The read-back after a put-back compares the files too: a kept file that
// changes, or a file that appears, after the files were put back is told.
TEST_F(CertificateFilesTest, TheReadBackOfAPutBackComparesEveryFile) {
  struct Row {
    const char* name;
    std::function<void(const TestPrivateDir&)> meanwhile;
    std::string message;
  } rows[] = {
      {"a kept file changed",
       [](const TestPrivateDir& d) { std::ofstream(d.Path("ROOT/notes"), std::ios::binary) << "changed"; },
       "does not hold the bytes it held"},
      {"a file left", [](const TestPrivateDir& d) { std::ofstream(d.Path("ROOT/stray"), std::ios::binary) << "x"; },
       "the folder holds the file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    const TestPrivateDir& folder = dir;
    const auto meanwhile = row.meanwhile;
    // After the update's last rename: the put-back lists the keys once to
    // store them again and once to read them back; the files are put back
    // between the two.
    jixhostBeforeCall(jixhostCall::kymRename, [&folder, meanwhile] {
      jixhostBeforeCall(jixhostCall::kymEnumerate, [&folder, meanwhile] { meanwhile(folder); }, 1);
    });
    const jixhostOutcome outcome =
        host.Put("/rootCertificates/?mode=replace_all", Roots(Root("ca", "changed") + Refused("last")));
    jixhostResetTesting();
    dir.Apply();
    EXPECT_EQ(500, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(radKymCollectionCopy::kNotPutBackText)) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
  }
}

TEST_F(CertificateFilesTest, AStartLeavesTheJournalWhileTheDatabaseCannotSay) {
  StartBoth();
  StoreExamples();
  DiesBeforeItsRequestIsKept(
      [&] { ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("fresh", "dead")).status); });
  const FileState fresh = File("fresh");
  ASSERT_TRUE(fresh.present);
  jixhostFailCall(jixhostCall::kymExists);
  StartBoth();
  jixhostResetTesting();
  dir.Apply();
  EXPECT_EQ(fresh, File("fresh")) << "a file was removed on a doubt";
  EXPECT_TRUE(JournalsLeft());
  host.StopAll();
  StartBoth();
  EXPECT_FALSE(File("fresh").present);
  EXPECT_FALSE(JournalsLeft());
}

// A dead journal whose one change removes the file that is there now, as
// the settle of a change that the database did not keep: it is settled
// only when its record is of the version of its place (in ROOT/, or an
// earlier version's beside it), names a plain file and lies in a
// certificate folder that is no link.
TEST_F(CertificateFilesTest, ASettleActsOnlyOnAJournalOfItsOwnShape) {
  const std::string current = "radkym-certificate-journal 2";
  const std::string earlier = "radkym-certificate-journal 1";
  struct Row {
    const char* name;
    const char* area;
    std::string header;
    const char* file;      // the name that the change records
    bool rootIsLink;
    bool settled;          // the file is gone
  } rows[] = {
      {"a record of this version", "ROOT/..journals", current, "ca", false, true},
      {"an earlier version's record beside ROOT", ".ROOT-journal", earlier, "ca", false, true},
      {"an earlier version's record in ROOT", "ROOT/..journals", earlier, "ca", false, false},
      {"a record of this version beside ROOT", ".ROOT-journal", current, "ca", false, false},
      {"a record of another version", "ROOT/..journals", "radkym-certificate-journal 3", "ca", false, false},
      {"a recorded name that is not plain", "ROOT/..journals", current, "../../outside", false, false},
      {"an earlier recorded name that is not plain", ".ROOT-journal", earlier, "../outside", false, false},
      {"a certificate folder that is a link", "ROOT/..journals", current, "ca", true, false},
      {"a certificate folder that is a link, an earlier journal", ".ROOT-journal", earlier, "ca", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    host.StopAll();
    std::ofstream(dir.Path("outside"), std::ios::binary) << "beside the folder";
    const std::string path = row.file == std::string("ca") ? "ROOT/ca" : "outside";
    const std::string bytes = dir.Read(path);
    const std::string fileWitness =
        radKymFileJournal::WitnessOf(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The database holds the state before the change: the item as it is
    // stored, or no item.
    const std::string stored = row.file == std::string("ca") ? "i" + Hex(Witness(kRoots, "ca")) : "-";
    WriteDeadJournal(dir, row.area, row.header,
                     "E 1 " + Hex(row.file) + " " + Hex(kRoots) + " " + stored + " - 0 " + Hex(fileWitness));
    if (row.rootIsLink) {
      ASSERT_TRUE(testSupport::Shell("cd '" + dir.Path("") + "' && mv ROOT real && ln -s real ROOT"));
    }
    StartBoth();
    const std::string target = row.rootIsLink ? "real/ca" : path;
    struct stat info {};
    EXPECT_EQ(!row.settled, ::lstat(dir.Path(target).c_str(), &info) == 0) << target;
  }
}

// A settle killed after it put a kept file back leaves a record whose kept
// file is gone: the name is settled only once its file holds the bytes
// that its item's witness names. Without the file, nothing proves the put
// back done, and the journal stays.
TEST_F(CertificateFilesTest, APutBackIsTakenAsDoneOnlyByItsItemsBytes) {
  const struct {
    const char* name;
    bool fileThere;
  } rows[] = {{"the file back with its bytes", true}, {"no file", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    host.StopAll();
    // A deletion of ca that the database did not keep, its kept file "k1"
    // gone as a settle's rename takes it.
    WriteDeadJournal(dir, "ROOT/..journals", "radkym-certificate-journal 2",
                     "E 1 " + Hex("ca") + " " + Hex(kRoots) + " i" + Hex(Witness(kRoots, "ca")) + " - 1 -");
    if (!row.fileThere) {
      ASSERT_EQ(0, ::unlink(dir.Path("ROOT/ca").c_str()));
    }
    StartBoth();
    host.StopAll();
    EXPECT_EQ(!row.fileThere, JournalsLeft());
    EXPECT_EQ(row.fileThere, File("ca").present);
  }
}

// The witness decides: a kept replace with new bytes keeps them, and a
// killed one whose item another writer then changed or deleted in the
// database leaves the file that is there.
TEST_F(CertificateFilesTest, TheWitnessThatTheDatabaseHoldsDecides) {
  const std::string legacy = TestData("server-legacy.p12");
  const std::string replaced =
      "<serverCertificate id='srv' data='" + HexOf(legacy) + "' cleartextPassword='secret'/>";
  const char* const url = "/serverCertificates/mode=replace&child=[@id='srv']";
  StartAfresh();
  ASSERT_EQ(200, host.Put(url, replaced).status);
  host.StopAll();
  EXPECT_EQ(legacy, File("srv").bytes) << "a kept replace lost its new bytes";

  struct Row {
    const char* name;
    std::function<void()> meanwhile;
  } rows[] = {
      {"the item's witness changed",
       [] {
         const std::string other = "sha256:0000";
         ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(kServers, "srv", radKymFileJournal::kWitnessProperty,
                                                           other.data(), static_cast<uint16_t>(other.size())));
       }},
      {"the item deleted", [] { ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete(kServers, "srv", nullptr, nullptr)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    DiesBeforeItsRequestIsKept([&] { ASSERT_EQ(200, host.Put(url, replaced).status); });
    ASSERT_EQ(legacy, File("srv").bytes);
    row.meanwhile();
    StartBoth();
    EXPECT_EQ(legacy, File("srv").bytes) << "another writer's database state lost the file that is there";
    EXPECT_FALSE(JournalsLeft());
  }
}

// A process that goes on after its commit failed holds its journal until
// its next request: meanwhile no other process shows the file it left, nor
// changes that name, and what it refuses it says with a busy status.
TEST_F(CertificateFilesTest, AFileThatALivingProcessHoldsUndecidedIsNeitherShownNorChanged) {
  StartBoth();
  StoreExamples();
  const FileState srv = File("srv");
  host.StopAll();
  int toParent[2], toChild[2];
  ASSERT_EQ(0, ::pipe(toParent));
  ASSERT_EQ(0, ::pipe(toChild));
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    StartBoth();
    std::string error;
    // In one request it replaces a name that the database holds and adds
    // one that it does not.
    char done = jixhostBeginChanges(&error) &&
                        host.Put("/serverCertificates/?mode=merge_all",
                                 "<serverCertificates><serverCertificate id='srv' data='" +
                                     HexOf(TestData("server-legacy.p12")) + "' cleartextPassword='secret'/>" +
                                     Server("fresh") + "</serverCertificates>")
                                .status == 200
                    ? 'y'
                    : 'n';
    jixhostFailNextCommit();
    jixhostCommitChanges(&error);
    if (::write(toParent[1], &done, 1) != 1 || ::read(toChild[0], &done, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  char done = 0;
  ASSERT_EQ(1, ::read(toParent[0], &done, 1));
  ASSERT_EQ('y', done);
  ASSERT_NE(srv.bytes, File("srv").bytes);
  StartBoth();
  const jixhostOutcome read = host.Get("/serverCertificates/");
  EXPECT_EQ(std::string::npos, read.body.find("id=\"srv\"")) << read.body;
  EXPECT_NE(std::string::npos, read.readFailures.find("awaits the outcome of another request")) << read.readFailures;
  const std::string busy =
      "the certificate 'srv' awaits the outcome of another request, which has not been settled yet: nothing was "
      "changed";
  struct Row {
    const char* name;
    const char* url;
    std::string body;
  } rows[] = {
      {"replace", "/serverCertificates/mode=replace&child=[@id='srv']", Server("srv")},
      {"delete", "/serverCertificates/[@id='srv']", ""},
      {"delete_all", "/serverCertificates/?mode=delete_all", ""},
      {"the import's replace_all", "/importExport/?import_uri=/serverCertificates/&import_mode=replace_all",
       "<serverCertificates>" + Server("srv") + "</serverCertificates>"},
      // Its deletion of the name would journal the held file as the one to
      // put back: a kill before its commit would leave bytes that no
      // database state names.
      {"replace_all that leaves the name out", "/serverCertificates/?mode=replace_all",
       "<serverCertificates>" + Server("other") + "</serverCertificates>"},
      {"replace_all that writes the name again", "/serverCertificates/?mode=replace_all",
       "<serverCertificates>" + Server("srv") + Server("other") + "</serverCertificates>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const jixhostOutcome outcome = row.body.empty() ? host.PutWithoutBody(row.url) : host.Put(row.url, row.body);
    EXPECT_EQ(radKymFolderJournal::kAwaitsStatus, outcome.status);
    EXPECT_NE(std::string::npos, outcome.message.find(busy)) << outcome.message;
    EXPECT_TRUE(exists(kServers, "srv"));
    EXPECT_FALSE(exists(kServers, "other"));
  }
  // A merge goes on past a held record and stores the others: its answer
  // keeps the held record's busy status and says which records were stored
  // and which refused, nowhere that nothing was changed.
  const struct Merge {
    const char* name;
    const char* url;
    const char* held;  // a name that the database holds for merge_all, one it does not for merge_nooverwrite
  } merges[] = {
      {"merge_all", "/serverCertificates/?mode=merge_all", "srv"},
      {"merge_nooverwrite", "/serverCertificates/?mode=merge_nooverwrite", "fresh"},
      {"the import's merge_all", "/importExport/?import_uri=/serverCertificates/&import_mode=merge_all", "srv"},
      {"the import's merge_nooverwrite",
       "/importExport/?import_uri=/serverCertificates/&import_mode=merge_nooverwrite", "fresh"},
  };
  for (const Merge& merge : merges) {
    SCOPED_TRACE(merge.name);
    jixlib_kymDelete(kServers, "m1", nullptr, nullptr);
    const jixhostOutcome outcome = host.Put(
        merge.url, "<serverCertificates>" + Server(merge.held) + Server("m1") + "</serverCertificates>");
    EXPECT_EQ(radKymFolderJournal::kAwaitsStatus, outcome.status);
    EXPECT_TRUE(exists(kServers, "m1"));
    EXPECT_EQ(std::string(merge.held) == "srv", exists(kServers, merge.held));
    EXPECT_NE(std::string::npos, outcome.message.find("awaits the outcome of another request")) << outcome.message;
    EXPECT_NE(std::string::npos,
              outcome.message.find("the record '" + std::string(merge.held) +
                                   "' was refused; the record 'm1' was stored"))
        << outcome.message;
    for (const std::string* said : {&outcome.message, &outcome.audit})
      EXPECT_EQ(std::string::npos, said->find("nothing was changed")) << *said;
  }
  jixlib_kymDelete(kServers, "m1", nullptr, nullptr);
  // Another name is not held.
  EXPECT_EQ(200, host.Put("/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "still")).status);
  // Once the process has ended, its journal is settled and the name is free.
  ASSERT_EQ(1, ::write(toChild[1], &done, 1));
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
  // A read settles no journal, an ended one's neither: the item stays out,
  // now for the ended request, until a write settles the journal; then it
  // is shown with the file that the database names.
  const jixhostOutcome ended = host.Get("/serverCertificates/");
  EXPECT_EQ(std::string::npos, ended.body.find("id=\"srv\"")) << ended.body;
  EXPECT_NE(std::string::npos,
            ended.readFailures.find("its certificate file awaits the settling of an ended request, which the next "
                                    "start or certificate write does"))
      << ended.readFailures;
  EXPECT_NE(srv.bytes, File("srv").bytes);
  EXPECT_EQ(200, host.Put("/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "settles")).status);
  const jixhostOutcome after = host.Get("/serverCertificates/");
  EXPECT_NE(std::string::npos, after.body.find("id=\"srv\"")) << after.readFailures;
  EXPECT_EQ(srv, File("srv"));
  EXPECT_FALSE(JournalsLeft());
  EXPECT_EQ(200, host.Put(rows[0].url, rows[0].body).status);
  EXPECT_EQ(srv.bytes, File("srv").bytes);
}

// A deletion changes the database only when its file change can be
// journaled; an id that no item has takes no file.
TEST_F(CertificateFilesTest, ADeletionWhoseFileChangeCannotBeJournaledDeletesNothing) {
  struct Row {
    const char* name;
    const char* url;
  } rows[] = {
      {"delete", "/rootCertificates/[@id='ca']"},
      {"delete_all", "/rootCertificates/?mode=delete_all"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    // Where the journals' folder belongs, a file: no journal can be made.
    host.StopAll();
    ASSERT_TRUE(testSupport::Shell("cd '" + dir.Path("") + "' && rm -rf ROOT/..journals && : > ROOT/..journals"));
    StartBoth();
    const FileState ca = File("ca");
    const jixhostOutcome outcome = host.PutWithoutBody(row.url);
    EXPECT_EQ(500, outcome.status) << outcome.message;
    EXPECT_TRUE(exists(kRoots, "ca"));
    EXPECT_EQ(ca, File("ca"));
  }
  StartAfresh();
  const FileState notes = File("notes");
  EXPECT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='notes']").status);
  EXPECT_EQ(notes, File("notes"));
}

// A full disk part-way through delete_all (here a file size limit that the
// journal's record reaches after some removals) leaves every item with its
// file, the same file.
TEST_F(CertificateFilesTest, ADeleteAllThatAFullDiskStopsHalfWayDeletesNothing) {
  StartAfresh();
  const std::vector<std::string> names = {"ca", "r1", "r2", "r3", "r4"};
  for (size_t i = 1; i < names.size(); ++i)
    ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root(names[i])).status);
  host.StopAll();
  std::vector<FileState> files;
  for (const std::string& name : names) files.push_back(File(name));
  // Each limit runs in a process of its own, which ends without keeping
  // anything: the next one's start settles what it left.
  enum Outcome { kRefusedAtOnce, kRefusedHalfWay, kDone, kWrong };
  uint32_t halfWay = 0;
  for (rlim_t limit = 100; limit < 20000; limit += 100) {
    SCOPED_TRACE(limit);
    const int ended = WithRoom(limit, [&] {
      const jixhostOutcome answer = host.PutWithoutBody("/rootCertificates/?mode=delete_all");
      bool whole = true;
      bool gone = true;
      for (size_t i = 0; i < names.size(); ++i) {
        const bool stored = exists(kRoots, names[i].c_str());
        whole = whole && stored && File(names[i]) == files[i];
        gone = gone && !stored && !File(names[i]).present;
      }
      const std::string made = ShellOutput("cat '" + dir.Path("ROOT/..journals") + "'/*/record | grep -c '^E '");
      if (answer.status == 200 && gone) return kDone;
      if (answer.status != 500 || !whole) return kWrong;
      return std::atoi(made.c_str()) > 0 ? kRefusedHalfWay : kRefusedAtOnce;
    });
    ASSERT_TRUE(ended == kRefusedAtOnce || ended == kRefusedHalfWay || ended == kDone)
        << "a deletion was kept without its file, or a file without its item";
    if (ended == kRefusedHalfWay) ++halfWay;
    if (ended == kDone) break;
  }
  EXPECT_LT(0u, halfWay) << "no limit stopped the removals half-way";
  StartBoth();
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(files[i], File(names[i])) << names[i];
  EXPECT_FALSE(JournalsLeft());
}

// Whatever a kill leaves of an ended journal's files, in whatever order it
// cut their making or their removal (any subset of them: none, only the
// lock, only the record, a record cut before its header was whole, the
// kept and new files), goes at the next start.
TEST_F(CertificateFilesTest, NoJournalResidueStays) {
  const char* const files[] = {"lock", "record", "k1", "t1"};
  // In ROOT/, and an earlier version's beside it.
  const std::pair<std::string, std::string> places[] = {{"ROOT/..journals", "radkym-certificate-journal 2"},
                                                        {".ROOT-journal", "radkym-certificate-journal 1"}};
  for (const auto& place : places) {
  const std::string& area = place.first;
  const std::string& header = place.second;
  const std::string witness = radKymFileJournal::WitnessOf(std::vector<uint8_t>(header.begin(), header.end()));
  const std::string records[] = {"", header + " ", header + " " + witness.substr(witness.find(':') + 1, 16) + "\n"};
  for (const std::string& record : records) {
    for (unsigned subset = 0; subset < 16; ++subset) {
      std::string left;
      for (unsigned i = 0; i < 4; ++i)
        if ((subset & (1u << i)) != 0) left += std::string(" ") + files[i];
      SCOPED_TRACE(area + ", left:" + left + ", record '" + record + "'");
      StartAfresh();
      host.StopAll();
      ASSERT_TRUE(testSupport::Shell("mkdir -p '" + dir.Path(area + "/1-1") + "'"));
      for (unsigned i = 0; i < 4; ++i)
        if ((subset & (1u << i)) != 0) std::ofstream(dir.Path(area + "/1-1/" + files[i]));
      if ((subset & 2u) != 0) std::ofstream(dir.Path(area + "/1-1/record"), std::ios::binary) << record;
      StartBoth();
      EXPECT_FALSE(JournalsLeft());
    }
  }
  }
}

// A full disk cuts a record line part-way (here a file size limit): the
// record goes back to its last whole line, and the deletion changes
// nothing.
TEST_F(CertificateFilesTest, ARecordLineThatAFullDiskCutIsTakenBack) {
  StartAfresh();
  host.StopAll();
  // Room for the record's first line, not for the change's.
  const int ended = WithRoom(100, [&] {
    const jixhostOutcome answer = host.PutWithoutBody("/rootCertificates/[@id='ca']");
    const std::string record = ShellOutput("cat '" + dir.Path("ROOT/..journals") + "'/*/record");
    const bool whole = !record.empty() && record.back() == '\n' && record.size() < 100;
    return answer.status == 500 && exists(kRoots, "ca") && whole ? 0 : 1;
  });
  EXPECT_EQ(0, ended) << "the record keeps a cut line";
}

// A kept rewrite of the same bytes undoes nothing worth an error.
TEST_F(CertificateFilesTest, AKeptRewriteOfTheSameBytesIsNoPutBack) {
  StartAfresh();
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  jixhostLoggingTest::ClearMessages();
  ASSERT_EQ(200, host.Put("/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "the root")).status);
  host.StopAll();
  for (const std::string& line : ErrorLines()) EXPECT_EQ(std::string::npos, line.find("put back")) << line;
  EXPECT_FALSE(JournalsLeft());
}

// An item whose witness names bytes is never shown without them: its file,
// ROOT/ or the private folder missing (moved aside, as an unmounted folder
// would be), or another file in its place, leaves it out with that cause,
// and the read makes no folder.
TEST_F(CertificateFilesTest, AnItemWhoseWitnessNamesBytesIsNeverShownWithoutThem) {
  const std::string privateDir = dir.Path("").substr(0, dir.Path("").size() - 1);
  const std::string aside = privateDir + "-aside";
  struct Row {
    const char* name;
    std::string tamper;   // shell text
    std::string restore;  // shell text that brings the folder back
    std::vector<std::string> leftOut;
    std::string cause;  // of each left out; "%" stands for the file's path
    const char* notMade;
  } rows[] = {
      {"the private folder moved aside", "mv '" + privateDir + "' '" + aside + "'",
       "mv '" + aside + "' '" + privateDir + "'", {"r1", "r2", "r3"},
       "the private folder '" + dir.Path("") + "' that holds its certificate file is missing", ""},
      {"ROOT/ moved aside", "mv '" + dir.Path("ROOT") + "' '" + aside + "'",
       "mv '" + aside + "' '" + dir.Path("ROOT") + "'", {"r1", "r2", "r3"},
       "the certificate folder '" + dir.Path("ROOT") + "' that holds its certificate file is missing", "ROOT"},
      {"a file removed", "mv '" + dir.Path("ROOT/r2") + "' '" + aside + "'",
       "mv '" + aside + "' '" + dir.Path("ROOT/r2") + "'", {"r2"}, "its certificate file '%' is missing", ""},
      {"other bytes in a file's place", "printf other > '" + dir.Path("ROOT/r3") + "'", "", {"r3"},
       "its certificate file '%' does not hold the bytes that its item names", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    ASSERT_EQ(200, host.Put(kImportReplaceAll, Roots(Root("r1") + Root("r2") + Root("r3"))).status);
    // The next request settles what the replace_all's journal holds.
    ASSERT_EQ("", host.Get("/rootCertificates/").readFailures);
    ASSERT_TRUE(testSupport::Shell(row.tamper)) << row.tamper;
    for (const char* url : {"/rootCertificates/", "/rootCertificates/[@id='r1']", "/rootCertificates/[@id='r2']",
                            "/rootCertificates/[@id='r3']"}) {
      SCOPED_TRACE(url);
      const jixhostOutcome read = host.Get(url);
      for (const char* id : {"r1", "r2", "r3"}) {
        const std::string single = std::string("/rootCertificates/[@id='") + id + "']";
        if (std::string(url) != "/rootCertificates/" && single != url) continue;
        const bool out = std::find(row.leftOut.begin(), row.leftOut.end(), id) != row.leftOut.end();
        std::string cause = row.cause;
        if (cause.find('%') != std::string::npos) cause.replace(cause.find('%'), 1, dir.Path(std::string("ROOT/") + id));
        EXPECT_EQ(out, read.readFailures.find(LeftOut(id, cause)) != std::string::npos) << id << read.readFailures;
        EXPECT_EQ(out, read.body.find(std::string("id=\"") + id + "\"") == std::string::npos) << id << read.body;
        if (!out) {
          EXPECT_NE(std::string::npos, read.body.find("data=\"" + HexOf(root) + "\"")) << read.body;
        }
      }
    }
    if (*row.notMade != '\0') {
      EXPECT_FALSE(dir.Exists(row.notMade));
    }
    EXPECT_EQ(row.name == rows[0].name, ::access(privateDir.c_str(), F_OK) != 0);
    if (!row.restore.empty()) {
      ASSERT_TRUE(testSupport::Shell(row.restore)) << row.restore;
    }
    // Back in place, every root is shown again with its bytes.
    const jixhostOutcome back = host.Get("/rootCertificates/");
    if (row.cause.find("does not hold") == std::string::npos) {
      EXPECT_EQ("", back.readFailures);
    }
  }
}

// Drawn: roots stored with their files, then each file kept, removed,
// written again with its own bytes, replaced by other bytes or by an empty
// file, or the whole ROOT/ moved aside. A root is shown exactly when its
// file holds the bytes its witness names, and then with those bytes.
TEST_F(CertificateFilesTest, ARootIsShownOnlyWithTheBytesItsWitnessNames) {
  StartAfresh();
  std::mt19937 draw(43043);
  const char* const ids[] = {"a", "b", "c", "d"};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A first installation each round: no item names a file of the new
    // ROOT/.
    for (const char* id : ids) jixlib_kymDelete(kRoots, id, nullptr, nullptr);
    jixlib_kymDelete(kRoots, "ca", nullptr, nullptr);
    jixlib_kymDelete(kServers, "srv", nullptr, nullptr);
    ASSERT_TRUE(testSupport::Shell("rm -rf '" + dir.Path("ROOT") + "' '" + dir.Path("ROOT-aside") + "' && mkdir '" +
                                   dir.Path("ROOT") + "'"));
    std::string body;
    for (const char* id : ids) body += Root(id);
    ASSERT_EQ(200, host.Put(kImportReplaceAll, Roots(body)).status);
    ASSERT_EQ("", host.Get("/rootCertificates/").readFailures);
    bool agrees[4];
    for (int i = 0; i < 4; ++i) {
      const std::string path = dir.Path(std::string("ROOT/") + ids[i]);
      switch (draw() % 5) {
        case 0:
          agrees[i] = true;
          break;
        case 1:
          ::unlink(path.c_str());
          agrees[i] = false;
          break;
        case 2:
          ::unlink(path.c_str());
          std::ofstream(path, std::ios::binary) << root;
          agrees[i] = true;
          break;
        case 3: {
          std::string other = root;
          other[draw() % other.size()] ^= static_cast<char>(1 + draw() % 255);
          std::ofstream(path, std::ios::binary | std::ios::trunc) << other;
          agrees[i] = false;
          break;
        }
        default:
          std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
          agrees[i] = false;
          break;
      }
    }
    if (draw() % 8 == 0) {
      ASSERT_TRUE(testSupport::Shell("mv '" + dir.Path("ROOT") + "' '" + dir.Path("ROOT-aside") + "'"));
      for (bool& one : agrees) one = false;
    }
    const jixhostOutcome read = host.Get("/rootCertificates/");
    for (int i = 0; i < 4; ++i) {
      const std::string shown = std::string("<rootCertificate id=\"") + ids[i] + "\"";
      const size_t at = read.body.find(shown);
      EXPECT_EQ(agrees[i], at != std::string::npos) << ids[i] << read.readFailures;
      EXPECT_EQ(agrees[i], read.readFailures.find(std::string("id='") + ids[i] + "'") == std::string::npos);
      if (at == std::string::npos) continue;
      const std::string element = read.body.substr(at, read.body.find('>', at) - at);
      EXPECT_NE(std::string::npos, element.find(" data=\"" + HexOf(root) + "\"")) << element;
    }
  }
}

// Each item's cause is the one that kept it out: a journals' folder that is
// no folder, or another user's, is not "held by another process's request".
// A write refuses with the same cause, nothing changed. What stands under
// the journals' folder's name that is no folder is no item's (no id holds
// ".."): its cause tells to move it aside, never to declare a loss, and
// moved aside, reads and writes go on.
TEST_F(CertificateFilesTest, AReadLeftOutNamesItsOwnCause) {
  const std::string misplaced = "ROOT holds '..journals', which is no folder of journals; move it aside ('" +
                                dir.Path("ROOT/..journals") + "')";
  struct Row {
    const char* name;
    const char* tamper;  // shell text run in the private folder
    std::string cause;
    const char* wayOut;  // shell text that puts it right, run in the private folder; null: none tried
  } rows[] = {
      {"a file under the journals' folder's name", "rm -rf ROOT/..journals && : > ROOT/..journals", misplaced,
       "mv ROOT/..journals aside"},
      {"a link to a folder under the journals' folder's name",
       "rm -rf ROOT/..journals && mkdir elsewhere && ln -s ../elsewhere ROOT/..journals", misplaced,
       "mv ROOT/..journals aside"},
      {"a journals' folder of another user", "mkdir -p ROOT/..journals && chown 65534 ROOT/..journals",
       "the journals' folder ROOT/..journals belongs to another user (65534) ('" + dir.Path("ROOT/..journals") + "')", nullptr},
      {"an earlier journals' folder that is a file", "rm -rf .ROOT-journal && : > .ROOT-journal",
       "the journals' folder .ROOT-journal cannot be opened as a folder (Not a directory) ('" + dir.Path(".ROOT-journal") + "')",
       nullptr},
      {"an earlier journals' folder of another user", "mkdir -p .ROOT-journal && chown 65534 .ROOT-journal",
       "the journals' folder .ROOT-journal belongs to another user (65534) ('" + dir.Path(".ROOT-journal") + "')", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    // Once this process's own journal is settled, which would remove an
    // empty journals' folder.
    host.StopAll();
    ASSERT_TRUE(testSupport::Shell("cd '" + dir.Path("") + "' && " + row.tamper)) << row.tamper;
    StartBoth();
    const jixhostOutcome read = host.Get("/rootCertificates/");
    EXPECT_NE(std::string::npos,
              read.readFailures.find(LeftOut("ca", "its certificate file cannot be vouched for: " + row.cause)))
        << read.readFailures;
    EXPECT_EQ(std::string::npos, read.readFailures.find(radKymFolderJournal::kHeldText)) << read.readFailures;
    EXPECT_EQ(std::string::npos, read.body.find("id=\"ca\"")) << read.body;
    const FileState ca = File("ca");
    for (const auto& write : {std::make_pair("/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "again")),
                              std::make_pair("/rootCertificates/?mode=add", Root("fresh"))}) {
      const jixhostOutcome outcome = host.Put(write.first, write.second);
      EXPECT_NE(200, outcome.status) << write.first;
      EXPECT_NE(std::string::npos, outcome.message.find(row.cause)) << outcome.message;
      EXPECT_EQ(std::string::npos, outcome.message.find("FILES-LOST")) << outcome.message;
    }
    EXPECT_EQ(ca, File("ca"));
    EXPECT_FALSE(exists(kRoots, "fresh"));
    EXPECT_FALSE(File("fresh").present);
    if (row.wayOut != nullptr) {
      ASSERT_TRUE(testSupport::Shell("cd '" + dir.Path("") + "' && " + row.wayOut)) << row.wayOut;
      EXPECT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("fresh")).status);
      const jixhostOutcome again = host.Get("/rootCertificates/");
      EXPECT_EQ("", again.readFailures);
      EXPECT_NE(std::string::npos, again.body.find("id=\"fresh\"")) << again.body;
    }
    ASSERT_TRUE(testSupport::Shell("cd '" + dir.Path("") + "' && rm -rf .ROOT-journal ROOT/..journals"));
  }
}

// How the folder is gone, and the cause that each item left out names.
// The shell texts name the private folder $P, a place beside it $A, and
// where ROOT/ waits $R.
struct GoneWay {
  const char* name;
  const char* tamper;
  const char* restore;
  bool root;  // the cause names ROOT/, else the private folder
  const char* what;
};
const GoneWay kGoneWays[] = {
    {"the private folder moved aside", "mv \"$P\" \"$A\"", "mv \"$A\" \"$P\"", false, "is missing"},
    {"the private folder a file", "mv \"$P\" \"$A\" && : > \"$P\"", "rm \"$P\" && mv \"$A\" \"$P\"", false,
     "is not a folder"},
    {"ROOT/ moved aside", "mv \"$P/ROOT\" \"$A\"", "mv \"$A\" \"$P/ROOT\"", true, "is missing"},
    {"ROOT/ a file", "mv \"$P/ROOT\" \"$A\" && : > \"$P/ROOT\"", "rm \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"", true,
     "is not a folder"},
    // A link to a copy of itself: the same bytes, but not the folder that
    // the items name.
    {"ROOT/ a link to a copy", "cp -a \"$P/ROOT\" \"$A\" && mv \"$P/ROOT\" \"$R\" && ln -s \"$A\" \"$P/ROOT\"",
     "rm \"$P/ROOT\" && rm -rf \"$A\" && mv \"$R\" \"$P/ROOT\"", true, "is a link"},
};

// Drawn: the way the folder is gone, and the request. With the private
// folder or ROOT/ gone, no read shows an item (one stored before witnesses
// were kept neither), each left out naming the folder, the export fails,
// and no deletion on any road answers done: every item and every file is
// there once the folder is back.
TEST_F(CertificateFilesTest, WithoutItsFolderNoItemIsShownAndNoneIsDeleted) {
  enum Road {
    kReadRoots, kReadOne, kReadServers, kExport, kDeleteOne, kDeleteServer, kDeleteAll, kReplaceAllEmpty, kImportEmpty
  };
  const char* const roadNames[] = {"listing", "single read", "servers' listing", "export", "deletion",
                                   "server's deletion", "delete_all", "replace_all, empty", "import, empty"};
  const std::string privateDir = dir.Path("").substr(0, dir.Path("").size() - 1);
  const std::string names = "P='" + privateDir + "' A='" + privateDir + "-aside' R='" + privateDir + "-root' && ";
  std::mt19937 draw(47047);
  const int rounds = testSupport::PropertyRounds(24);
  for (int round = 0; round < rounds; ++round) {
    const GoneWay& way = kGoneWays[draw() % (sizeof kGoneWays / sizeof kGoneWays[0])];
    const Road road = static_cast<Road>(draw() % 9);
    const char* id = draw() % 2 == 0 ? "ca" : "old";
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + ": " + way.name + ", " + roadNames[road] + " of " + id);
    StartAfresh();
    // An item stored before witnesses were kept: its file, no witness.
    std::ofstream(dir.Path("ROOT/old"), std::ios::binary) << root;
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, "old", nullptr, nullptr));
    ASSERT_EQ("", host.Get("/rootCertificates/").readFailures);
    const FileState before[] = {File("ca"), File("old"), File("srv"), File("notes")};
    ASSERT_TRUE(testSupport::Shell(names + way.tamper)) << way.tamper;
    const std::string cause = (way.root ? "the certificate folder '" + dir.Path("ROOT") : "the private folder '" + dir.Path("")) +
                              "' that holds its certificate file " + way.what;
    jixhostOutcome outcome;
    switch (road) {
      case kReadRoots:
      case kReadOne:
      case kReadServers: {
        outcome = host.Get(road == kReadRoots  ? std::string("/rootCertificates/")
                           : road == kReadOne ? std::string("/rootCertificates/[@id='") + id + "']"
                                             : std::string("/serverCertificates/"));
        const std::vector<std::string> ids =
            road == kReadRoots ? std::vector<std::string>{"ca", "old"}
                             : road == kReadOne ? std::vector<std::string>{id} : std::vector<std::string>{"srv"};
        for (const std::string& one : ids) {
          EXPECT_NE(std::string::npos, outcome.readFailures.find(LeftOut(one, cause))) << outcome.readFailures;
          EXPECT_EQ(std::string::npos, outcome.body.find("id=\"" + one + "\"")) << outcome.body;
        }
        break;
      }
      case kExport: {
        weltPtr<jixhostPostResponse> response;
        response.Attach(jixhostPostResponse::Create());
        outcome = jixhostPost(host.Server(),
                              zepTextFromUtf8("/importExport/?export_uri=/rootCertificates/&export_mode=all"), "",
                              response, jixhostPostDelivery::pieces);
        EXPECT_NE(std::string::npos, outcome.body.find("<error")) << outcome.body;
        EXPECT_EQ(std::string::npos, outcome.body.find("data=\"")) << outcome.body;
        break;
      }
      case kDeleteOne:
        outcome = host.PutWithoutBody(std::string("/rootCertificates/[@id='") + id + "']");
        break;
      case kDeleteServer:
        outcome = host.PutWithoutBody("/serverCertificates/[@id='srv']");
        break;
      case kDeleteAll:
        outcome = host.PutWithoutBody("/rootCertificates/?mode=delete_all");
        break;
      case kReplaceAllEmpty:
        outcome = host.Put("/rootCertificates/?mode=replace_all", "<rootCertificates/>");
        break;
      case kImportEmpty:
        outcome = host.Put(kImportReplaceAll, "<rootCertificates/>");
        break;
    }
    if (road >= kDeleteOne) {
      EXPECT_EQ(500, outcome.status) << outcome.message;
    }
    // A single deletion's answer names the folder (a bulk one's failure
    // report does).
    if (road == kDeleteOne || road == kDeleteServer) {
      EXPECT_TRUE(NamesGoneFolder(outcome.message, way.root, way.what, way.root ? dir.Path("ROOT") : dir.Path("")));
    }
    ASSERT_TRUE(testSupport::Shell(names + way.restore)) << way.restore;
    EXPECT_TRUE(exists(kRoots, "ca"));
    EXPECT_TRUE(exists(kRoots, "old"));
    EXPECT_TRUE(exists(kServers, "srv"));
    const FileState after[] = {File("ca"), File("old"), File("srv"), File("notes")};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(before[i], after[i]) << i;
    // Back in place, every item is shown with its file.
    const jixhostOutcome back = host.Get("/rootCertificates/");
    EXPECT_EQ("", back.readFailures);
    EXPECT_NE(std::string::npos, back.body.find("id=\"old\" ")) << back.body;
  }
}

// Ways the folder is gone that a write could take for a first
// installation: nothing of them is made again while items name files.
// The cause each write names is that of its folder.
struct WriteGoneWay {
  const char* name;
  const char* tamper;
  const char* restore;
  bool root;  // the cause names ROOT/, else the private folder
  const char* what;
};
const WriteGoneWay kWriteGoneWays[] = {
    {"the private folder moved aside", "mv \"$P\" \"$A\"", "mv \"$A\" \"$P\"", false, "is missing"},
    // A volume that is not mounted: its mount point is an empty folder.
    {"an empty folder in the private folder's place", "mv \"$P\" \"$A\" && mkdir \"$P\"",
     "rmdir \"$P\" && mv \"$A\" \"$P\"", true, "is missing"},
    {"ROOT/ moved aside", "mv \"$P/ROOT\" \"$A\"", "mv \"$A\" \"$P/ROOT\"", true, "is missing"},
    {"an empty ROOT/ in the real one's place", "mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\"",
     "rmdir \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"", true, "is empty while certificate items name files in it"},
    {"ROOT/ a file", "mv \"$P/ROOT\" \"$A\" && : > \"$P/ROOT\"", "rm \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"", true,
     "is not a folder"},
    {"ROOT/ a link to a copy", "cp -a \"$P/ROOT\" \"$A\" && mv \"$P/ROOT\" \"$R\" && ln -s \"$A\" \"$P/ROOT\"",
     "rm \"$P/ROOT\" && rm -rf \"$A\" && mv \"$R\" \"$P/ROOT\"", true, "is a link"},
};

// Drawn: the way the folder is gone, the writing road, and whether the
// items carry witnesses. While items name files, no write makes ROOT/ or
// the journals' folder again, stores anything or changes a file: each is
// refused naming the folder, and back in place every item and file is as
// it was.
TEST_F(CertificateFilesTest, WithoutItsFolderNoWriteMakesItAgainOrStoresAnything) {
  struct Road {
    const char* name;
    const char* url;
    std::function<std::string(const std::string&)> body;  // of the drawn id; none for a deletion
  };
  const std::string imports = "/importExport/?import_uri=/rootCertificates/";
  const Road roads[] = {
      {"add", "/rootCertificates/?mode=add", [this](const std::string&) { return Root("fresh"); }},
      {"rename", "", [this](const std::string&) { return Root("renamed"); }},
      {"replace", "", [this](const std::string& id) { return Root(id, "changed"); }},
      {"merge_all", "/rootCertificates/?mode=merge_all",
       [this](const std::string& id) { return Roots(Root(id, "merged") + Root("fresh")); }},
      {"merge_nooverwrite", "/rootCertificates/?mode=merge_nooverwrite",
       [this](const std::string&) { return Roots(Root("fresh")); }},
      {"replace_all", "/rootCertificates/?mode=replace_all",
       [this](const std::string&) { return Roots(Root("ca") + Root("old") + Root("fresh")); }},
      {"the import's replace_all", kImportReplaceAll,
       [this](const std::string&) { return Roots(Root("ca") + Root("old") + Root("fresh")); }},
      {"the import's merge_all", "/importExport/?import_uri=/rootCertificates/&import_mode=merge_all",
       [this](const std::string& id) { return Roots(Root(id, "merged") + Root("fresh")); }},
      {"the import's merge_nooverwrite", "/importExport/?import_uri=/rootCertificates/&import_mode=merge_nooverwrite",
       [this](const std::string&) { return Roots(Root("fresh")); }},
      {"a server certificate's add", "/serverCertificates/?mode=add",
       [this](const std::string&) { return Server("fresh"); }},
      {"a server certificate's replace", "/serverCertificates/mode=replace&child=[@id='srv']",
       [this](const std::string&) { return Server("srv"); }},
      {"a deletion", "", nullptr},
      {"delete_all", "/rootCertificates/?mode=delete_all", nullptr},
  };
  const size_t roadCount = sizeof roads / sizeof roads[0];
  const std::string privateDir = dir.Path("").substr(0, dir.Path("").size() - 1);
  const std::string names = "P='" + privateDir + "' A='" + privateDir + "-aside' R='" + privateDir + "-root' && ";
  // What the private folder and the place beside it hold: names, kinds
  // and sizes.
  const auto listing = [&] {
    return ShellOutput("find '" + privateDir + "' '" + privateDir + "-aside' -printf '%p %y %s\\n' 2>/dev/null | sort");
  };
  std::mt19937 draw(51051);
  const int rounds = testSupport::PropertyRounds(28);
  for (int round = 0; round < rounds; ++round) {
    const WriteGoneWay& way = kWriteGoneWays[draw() % (sizeof kWriteGoneWays / sizeof kWriteGoneWays[0])];
    const Road& road = roads[draw() % roadCount];
    const bool witnessed = draw() % 2 == 0;
    const std::string id = draw() % 2 == 0 ? "ca" : "old";
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + ": " + way.name + ", " + road.name + " of " + id +
                 (witnessed ? ", items with witnesses" : ", items without witnesses"));
    StartAfresh();
    // An item stored before witnesses were kept: its file, no witness.
    std::ofstream(dir.Path("ROOT/old"), std::ios::binary) << root;
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, "old", nullptr, nullptr));
    if (!witnessed) {
      // As an older version stored them all: an empty witness names nothing.
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(kRoots, "ca", radKymFileJournal::kWitnessProperty, "", 0));
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(kServers, "srv", radKymFileJournal::kWitnessProperty, "", 0));
      ASSERT_EQ("", Witness(kRoots, "ca"));
    }
    ASSERT_EQ("", host.Get("/rootCertificates/").readFailures);
    const FileState before[] = {File("ca"), File("old"), File("srv"), File("notes")};
    const std::string stored = host.Get("/rootCertificates/").body + host.Get("/serverCertificates/").body;
    ASSERT_TRUE(testSupport::Shell(names + way.tamper)) << way.tamper;
    const std::string tampered = listing();
    std::string url = road.url;
    if (std::string(road.name) == "rename" || std::string(road.name) == "replace")
      url = "/rootCertificates/mode=replace&child=[@id='" + id + "']";
    if (std::string(road.name) == "a deletion") url = "/rootCertificates/[@id='" + id + "']";
    const jixhostOutcome outcome = road.body ? host.Put(url, road.body(id)) : host.PutWithoutBody(url);
    EXPECT_NE(200, outcome.status) << outcome.message;
    // The answer names how the folder is gone, the way out, and the folder.
    EXPECT_TRUE(NamesGoneFolder(outcome.message, way.root, way.what, way.root ? dir.Path("ROOT") : dir.Path("")));
    // Nothing made, in the folder's place or in the private folder's.
    EXPECT_EQ(tampered, listing());
    ASSERT_TRUE(testSupport::Shell(names + way.restore)) << way.restore;
    EXPECT_FALSE(exists(kRoots, "fresh"));
    EXPECT_FALSE(exists(kServers, "fresh"));
    EXPECT_FALSE(exists(kRoots, "renamed"));
    const FileState after[] = {File("ca"), File("old"), File("srv"), File("notes")};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(before[i], after[i]) << i;
    EXPECT_FALSE(File("fresh").present);
    EXPECT_FALSE(File("renamed").present);
    // Back in place, every item is shown as it was stored.
    const jixhostOutcome back = host.Get("/rootCertificates/");
    EXPECT_EQ("", back.readFailures);
    EXPECT_EQ(stored, back.body + host.Get("/serverCertificates/").body);
  }
}

// A change killed once it replaced a file keeps the stored bytes in its
// journal. Whatever folder the next requests meet in ROOT/'s place (an
// empty one made by hand, or none, which a write is refused to make), the
// journal is not settled against it: it stays, and once the real folder
// is back the stored file is put back in place.
TEST_F(CertificateFilesTest, AKilledChangeKeepsTheStoredBytesUntilItsFolderIsBack) {
  struct Row {
    const char* name;
    const char* url;
    const char* key;
    std::string body;
    const char* meanwhile;  // in the real folder's place while it is aside
  } rows[] = {
      {"a root replaced, an empty ROOT/ made by hand", "/rootCertificates/mode=replace&child=[@id='ca']", "ca",
       Other("ca"), "mkdir \"$P/ROOT\""},
      {"a server certificate replaced, an empty ROOT/ made by hand",
       "/serverCertificates/mode=replace&child=[@id='srv']", "srv", Server("srv"), "mkdir \"$P/ROOT\""},
      {"a root replaced, ROOT/ moved aside", "/rootCertificates/mode=replace&child=[@id='ca']", "ca", Other("ca"),
       ":"},
      {"a root replaced by the import, an empty ROOT/ made by hand", kImportReplaceAll, "ca",
       Roots(Other("ca") + Root("old")), "mkdir \"$P/ROOT\""},
  };
  const std::string privateDir = dir.Path("").substr(0, dir.Path("").size() - 1);
  const std::string names = "P='" + privateDir + "' A='" + privateDir + "-aside' && ";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    std::ofstream(dir.Path("ROOT/old"), std::ios::binary) << root;
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, "old", nullptr, nullptr));
    const FileState kept = File(row.key);
    DiesBeforeItsRequestIsKept([&] {
      const jixhostOutcome outcome = host.Put(row.url, row.body);
      EXPECT_EQ(200, outcome.status) << outcome.message;
    });
    ASSERT_TRUE(JournalsLeft());
    ASSERT_TRUE(testSupport::Shell(names + "mv \"$P/ROOT\" \"$A\" && " + row.meanwhile));
    // Requests of every kind meet the folder in its place: a start, a
    // read, a write that must not make ROOT/, a stop, another start.
    StartBoth();
    host.Get("/rootCertificates/");
    EXPECT_NE(200, host.Put("/rootCertificates/?mode=add", Root("fresh")).status);
    host.StopAll();
    StartBoth();
    host.StopAll();
    // The journal went with the real folder; the one in its place holds
    // none.
    EXPECT_TRUE(JournalsLeft(dir.Path("").substr(0, dir.Path("").size() - 1) + "-aside"))
        << "the journal holding the only copy of the stored bytes was removed";
    EXPECT_FALSE(testSupport::Shell(names + "test -e \"$P/ROOT/..journals\""));
    ASSERT_TRUE(testSupport::Shell(names + "rm -rf \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\""));
    StartBoth();
    EXPECT_EQ(kept, File(row.key));
    host.StopAll();
    EXPECT_FALSE(JournalsLeft());
    StartBoth();
    const jixhostOutcome back = host.Get(std::string(row.key) == "ca" ? "/rootCertificates/" : "/serverCertificates/");
    EXPECT_EQ("", back.readFailures);
  }
}

// A write never replaces a file of the folder that no item names (an
// operator's notes, a key left there), on any road: it is refused (403)
// naming the file, and the file stays as it is.
TEST_F(CertificateFilesTest, AWriteNeverReplacesAFileThatNoItemNames) {
  StartBoth();
  StoreExamples();
  // A root stored without a file names none: a file put under its id later
  // is not its own either.
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", "<rootCertificate id='nofile' data=''/>").status);
  std::ofstream(dir.Path("ROOT/nofile"), std::ios::binary) << "a key left there";
  struct Row {
    const char* url;
    std::string body;
    const char* file;
  } rows[] = {
      {"/rootCertificates/?mode=add", Root("notes"), "notes"},
      {"/serverCertificates/?mode=add", Server("notes"), "notes"},
      {"/rootCertificates/mode=replace&child=[@id='ca']", Root("notes"), "notes"},
      {"/rootCertificates/?mode=merge_all", Roots(Root("notes")), "notes"},
      {"/rootCertificates/?mode=merge_nooverwrite", Roots(Root("notes")), "notes"},
      {"/rootCertificates/?mode=replace_all", Roots(Root("ca") + Root("nofile") + Root("notes")), "notes"},
      {kImportReplaceAll, Roots(Root("ca") + Root("nofile") + Root("notes")), "notes"},
      {"/importExport/?import_uri=/rootCertificates/&import_mode=merge_all", Roots(Root("notes")), "notes"},
      {"/rootCertificates/mode=replace&child=[@id='nofile']", Root("nofile"), "nofile"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url) + " of " + row.file);
    const FileState file = File(row.file);
    const FileState ca = File("ca");
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    EXPECT_EQ(403, outcome.status) << outcome.message;
    std::string refusal =
        CRadKymCertificateProvider::UnnamedFileText(row.file, dir.Path(std::string("ROOT/") + row.file));
    refusal.pop_back();
    EXPECT_NE(std::string::npos, outcome.message.find(refusal)) << outcome.message;
    EXPECT_EQ(file, File(row.file));
    EXPECT_EQ(ca, File("ca"));
    EXPECT_FALSE(exists(kRoots, "notes"));
    EXPECT_FALSE(exists(kServers, "notes"));
  }
  // Deleted, the item without a file leaves the file there too.
  const FileState left = File("nofile");
  EXPECT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='nofile']").status);
  EXPECT_EQ(left, File("nofile"));
}

// What a write refused for a folder that is gone tells the operator to do:
// the checks first, then, once the folder's files are lost for good, the
// declaration.
std::string LostFilesWay() {
  return std::string("; check it is mounted, was not moved and is the configured one; if its files are lost for "
                     "good, declare it with an empty ROOT/") +
         radKymFileJournal::kLostFilesDeclaration;
}

// The writes that certificate files lost for good refuse: the items that
// name them can be neither deleted nor written again, nor a backup
// imported.
struct LostWrite {
  const char* name;
  std::string url;
  std::string body;  // none for a deletion
};

// Certificate files lost for good (a private folder restored without them,
// a new disk, an empty ROOT/ made by hand while items name files): every
// write and deletion is refused, naming the folder and the way out. Once
// the operator declares the loss in ROOT/, the items whose files are lost
// can be deleted, a backup imported and certificates added, and a read
// shows only what can be vouched for. The declaration stays the
// operator's.
TEST_F(CertificateFilesTest, FilesLostForGoodAreLeftBehindOnceTheOperatorDeclaresIt) {
  const struct {
    const char* name;
    const char* loss;
    const char* cause;
  } rows[] = {
      {"the private folder lost", "rm -rf \"$P\"", "is missing"},
      {"a new, empty private folder", "rm -rf \"$P\" && mkdir \"$P\"", "is missing"},
      {"ROOT/ lost", "rm -rf \"$P/ROOT\"", "is missing"},
      {"an empty ROOT/ made by hand", "rm -rf \"$P/ROOT\" && mkdir \"$P/ROOT\"",
       "is empty while certificate items name files in it"},
  };
  const std::string privateDir = dir.Path("").substr(0, dir.Path("").size() - 1);
  const std::string names = "P='" + privateDir + "' && ";
  const std::string backup = Roots(Root("ca", "the root") + Root("old"));
  const std::string declaration = radKymFileJournal::kLostFilesDeclaration;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    // An item stored before witnesses were kept: its file, no witness.
    std::ofstream(dir.Path("ROOT/old"), std::ios::binary) << root;
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, "old", nullptr, nullptr));
    ASSERT_TRUE(testSupport::Shell(names + row.loss)) << row.loss;
    const LostWrite writes[] = {
        {"an add", "/rootCertificates/?mode=add", Root("fresh")},
        {"a deletion", "/rootCertificates/[@id='ca']", ""},
        {"a server certificate's deletion", "/serverCertificates/[@id='srv']", ""},
        {"delete_all", "/rootCertificates/?mode=delete_all", ""},
        {"the import of a backup", kImportReplaceAll, backup},
    };
    for (const LostWrite& write : writes) {
      const jixhostOutcome outcome = write.body.empty() ? host.PutWithoutBody(write.url) : host.Put(write.url, write.body);
      EXPECT_EQ(500, outcome.status) << write.name << ": " << outcome.message;
      EXPECT_NE(std::string::npos, outcome.message.find(row.cause)) << write.name << ": " << outcome.message;
      EXPECT_NE(std::string::npos, outcome.message.find(LostFilesWay()))
          << write.name << ": " << outcome.message;
    }
    EXPECT_TRUE(exists(kRoots, "ca"));
    EXPECT_TRUE(exists(kRoots, "old"));
    EXPECT_TRUE(exists(kServers, "srv"));
    EXPECT_FALSE(exists(kRoots, "fresh"));
    // The operator's declaration.
    ASSERT_TRUE(testSupport::Shell(names + "mkdir -p \"$P/ROOT\" && : > \"$P/ROOT/" + declaration + "\""));
    // An item whose witness names bytes is left out; one stored before
    // witnesses were kept shows no bytes.
    const jixhostOutcome read = host.Get("/rootCertificates/");
    EXPECT_NE(std::string::npos,
              read.readFailures.find(LeftOut("ca", "its certificate file '" + dir.Path("ROOT/ca") + "' is missing")))
        << read.readFailures;
    EXPECT_EQ(std::string::npos, read.body.find("id=\"ca\"")) << read.body;
    EXPECT_NE(std::string::npos, read.body.find("id=\"old\"")) << read.body;
    EXPECT_EQ(std::string::npos, read.body.find("data=\"" + HexOf(root) + "\"")) << read.body;
    const jixhostOutcome deletion = host.PutWithoutBody("/serverCertificates/[@id='srv']");
    EXPECT_EQ(200, deletion.status) << deletion.message;
    EXPECT_FALSE(exists(kServers, "srv"));
    const jixhostOutcome restore = host.Put(kImportReplaceAll, backup);
    EXPECT_EQ(200, restore.status) << restore.message;
    const jixhostOutcome restored = host.Get("/rootCertificates/");
    EXPECT_EQ("", restored.readFailures);
    EXPECT_NE(std::string::npos, restored.body.find("id=\"ca\"")) << restored.body;
    EXPECT_EQ(root, dir.Read("ROOT/ca"));
    EXPECT_EQ(root, dir.Read("ROOT/old"));
    const jixhostOutcome add = host.Put("/serverCertificates/?mode=add", Server("fresh"));
    EXPECT_EQ(200, add.status) << add.message;
    EXPECT_EQ(modern, dir.Read("ROOT/fresh"));
    const jixhostOutcome all = host.PutWithoutBody("/rootCertificates/?mode=delete_all");
    EXPECT_EQ(200, all.status) << all.message;
    EXPECT_FALSE(exists(kRoots, "ca"));
    EXPECT_TRUE(File(declaration).present) << "the operator's declaration was removed";
  }
}

// The declaration opens no folder but the one that holds it: the real
// folder moved aside or not mounted with its declaration, the one in its
// place is refused as before, and a declaration beside ROOT/ rather than
// in it makes no ROOT/. Nothing is made or stored, and back in place every
// item is shown with its file.
TEST_F(CertificateFilesTest, ADeclarationOfLostFilesOpensNoFolderButItsOwn) {
  const std::string declaration = radKymFileJournal::kLostFilesDeclaration;
  const struct {
    const char* name;
    std::string tamper;
    std::string restore;
    const char* cause;
  } rows[] = {
      {"ROOT/ declared and moved aside, an empty one in its place",
       ": > \"$P/ROOT/" + declaration + "\" && mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\"",
       "rmdir \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"", "is empty while certificate items name files in it"},
      {"the private folder not mounted, its ROOT/ declared",
       ": > \"$P/ROOT/" + declaration + "\" && mv \"$P\" \"$A\" && mkdir \"$P\"", "rmdir \"$P\" && mv \"$A\" \"$P\"",
       "is missing"},
      {"ROOT/ moved aside, the declaration beside it", "mv \"$P/ROOT\" \"$A\" && : > \"$P/" + declaration + "\"",
       "rm \"$P/" + declaration + "\" && mv \"$A\" \"$P/ROOT\"", "is missing"},
      {"an empty ROOT/ in the real one's place, no declaration", "mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\"",
       "rmdir \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"", "is empty while certificate items name files in it"},
  };
  const std::string privateDir = dir.Path("").substr(0, dir.Path("").size() - 1);
  const std::string names = "P='" + privateDir + "' A='" + privateDir + "-aside' && ";
  const auto listing = [&] {
    return ShellOutput("find '" + privateDir + "' '" + privateDir + "-aside' -printf '%p %y %s\\n' 2>/dev/null | sort");
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    const FileState ca = File("ca");
    // Settles this process's journal, so that the listing shows only what
    // a write makes.
    ASSERT_EQ("", host.Get("/rootCertificates/").readFailures);
    ASSERT_TRUE(testSupport::Shell(names + row.tamper)) << row.tamper;
    const std::string tampered = listing();
    const LostWrite writes[] = {
        {"an add", "/rootCertificates/?mode=add", Root("fresh")},
        {"a deletion", "/rootCertificates/[@id='ca']", ""},
        {"the import of a backup", kImportReplaceAll, Roots(Root("ca"))},
    };
    for (const LostWrite& write : writes) {
      const jixhostOutcome outcome = write.body.empty() ? host.PutWithoutBody(write.url) : host.Put(write.url, write.body);
      EXPECT_EQ(500, outcome.status) << write.name << ": " << outcome.message;
      EXPECT_NE(std::string::npos, outcome.message.find(row.cause)) << write.name << ": " << outcome.message;
    }
    EXPECT_EQ(tampered, listing());
    ASSERT_TRUE(testSupport::Shell(names + row.restore)) << row.restore;
    EXPECT_FALSE(exists(kRoots, "fresh"));
    EXPECT_TRUE(exists(kRoots, "ca"));
    EXPECT_EQ(ca, File("ca"));
    EXPECT_EQ("", host.Get("/rootCertificates/").readFailures);
  }
}

// With ROOT/ a link, a write under the name of a file found through it is
// refused naming the link, as every other write is, never that file.
TEST_F(CertificateFilesTest, AWriteUnderANameFoundThroughALinkedFolderNamesTheLink) {
  StartAfresh();
  const std::string privateDir = dir.Path("").substr(0, dir.Path("").size() - 1);
  const std::string names = "P='" + privateDir + "' A='" + privateDir + "-aside' R='" + privateDir + "-root' && ";
  // A copy of the folder, with the operator's "notes" that no item names.
  ASSERT_TRUE(testSupport::Shell(names + "cp -a \"$P/ROOT\" \"$A\" && mv \"$P/ROOT\" \"$R\" && ln -s \"$A\" \"$P/ROOT\""));
  const LostWrite writes[] = {
      {"an add", "/rootCertificates/?mode=add", Root("notes")},
      {"a server certificate's add", "/serverCertificates/?mode=add", Server("notes")},
      {"a rename", "/rootCertificates/mode=replace&child=[@id='ca']", Root("notes")},
      {"merge_all", "/rootCertificates/?mode=merge_all", Roots(Root("notes"))},
      {"the import's merge_all", "/importExport/?import_uri=/rootCertificates/&import_mode=merge_all",
       Roots(Root("notes"))},
  };
  for (const LostWrite& write : writes) {
    SCOPED_TRACE(write.name);
    const jixhostOutcome outcome = host.Put(write.url, write.body);
    EXPECT_EQ(500, outcome.status) << outcome.message;
    EXPECT_TRUE(NamesGoneFolder(outcome.message, true, "is a link", dir.Path("ROOT")));
    EXPECT_EQ(std::string::npos, outcome.message.find("which no certificate item names")) << outcome.message;
  }
  ASSERT_TRUE(testSupport::Shell(names + "rm \"$P/ROOT\" && rm -rf \"$A\" && mv \"$R\" \"$P/ROOT\""));
  EXPECT_FALSE(exists(kRoots, "notes"));
  EXPECT_FALSE(exists(kServers, "notes"));
  EXPECT_EQ("the operator's notes", dir.Read("ROOT/notes"));
}

// On a first installation (no item names a file, no ROOT/), a root stored
// without its bytes is stored as one with them is, and ROOT/ is made; once
// an item names a file, such a write makes no ROOT/ again and is refused
// naming the folder.
TEST_F(CertificateFilesTest, ARootWithoutBytesOnAFirstInstallationIsStored) {
  for (const char* body : {"<rootCertificate id='bare' data=''/>", "<rootCertificate id='bare'/>"}) {
    SCOPED_TRACE(body);
    TearDown();
    SetUp();
    ASSERT_EQ(0, ::rmdir(dir.Path("ROOT").c_str()));
    StartBoth();
    const jixhostOutcome add = host.Put("/rootCertificates/?mode=add", body);
    EXPECT_EQ(200, add.status) << add.message;
    EXPECT_TRUE(exists(kRoots, "bare"));
    struct stat made {};
    ASSERT_EQ(0, ::lstat(dir.Path("ROOT").c_str(), &made));
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    EXPECT_EQ(0700u, made.st_mode & 07777);
    EXPECT_FALSE(File("bare").present);
    const jixhostOutcome read = host.Get("/rootCertificates/");
    EXPECT_EQ("", read.readFailures);
    EXPECT_NE(std::string::npos, read.body.find("id=\"bare\"")) << read.body;
  }
  StartAfresh();
  ASSERT_TRUE(testSupport::Shell("rm -rf '" + dir.Path("ROOT") + "'"));
  const jixhostOutcome refused = host.Put("/rootCertificates/?mode=add", "<rootCertificate id='bare' data=''/>");
  EXPECT_EQ(500, refused.status) << refused.message;
  EXPECT_TRUE(NamesGoneFolder(refused.message, true, "is missing", dir.Path("ROOT")));
  EXPECT_FALSE(dir.Exists("ROOT"));
  EXPECT_FALSE(exists(kRoots, "bare"));
}

// As a user that cannot open the private folder (another user's, mode
// 0700), a write names that cause, not a folder that was to be made.
TEST_F(CertificateFilesTest, AWriteNamesThePrivateFolderThatCannotBeOpened) {
  StartAfresh();
  host.StopAll();
  ASSERT_EQ(0, ::chmod(dir.Path("").c_str(), 0700));
  const std::string cause = "the private folder '" + dir.Path("") + "' cannot be opened (Permission denied)";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    StartBoth();
    const jixhostOutcome add = host.Put("/rootCertificates/?mode=add", Root("another"));
    const jixhostOutcome removal = host.PutWithoutBody("/rootCertificates/[@id='ca']");
    const bool named = add.status == 500 && add.message.find(cause) != std::string::npos &&
                       add.message.find("created") == std::string::npos && removal.status == 500 &&
                       removal.message.find(cause) != std::string::npos;
    if (!named) std::fprintf(stderr, "add: %d %s\nremoval: %d %s\n", add.status, add.message.c_str(),
                             removal.status, removal.message.c_str());
    ::_exit(named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not name " << cause;
}

}  // namespace
