// The guards that keep a certificate file and its item together where the
// folder is not what the journal left, or not what the request checked: the
// only copy of the stored bytes stays in the journal, the checks under the
// folder's lock see a folder that went meanwhile, the journal never replaces
// a file that no item names, a delete_all without its folder says why, a
// database that cannot be listed counts as one that names files, an import
// marks a body as checked only where it was, a delete_all whose own
// removals empty ROOT/ goes on, an id holding "/" names no file on the
// roads behind the provider, why ROOT/ is not made again is told before
// the folder's path, and the own journal leaves what living journals in
// either journals' folder hold, telling itself from them by its folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "certificateFilesFixture.h"
#include "host/jixlibTesting.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymFileJournal.h"
#include "serializer/radKymFolderJudge.h"
#include "testSupport/testShell.h"

namespace {

class CertificateGuardsTest : public CertificateFilesTest {
 protected:
  // The private folder without its closing slash ($P of the shell texts),
  // and the places beside it where a folder waits while it is aside.
  std::string Names() const {
    const std::string p = PrivateFolder();
    return "P='" + p + "' A='" + p + "-aside' R='" + p + "-root' && ";
  }
  void Run(const std::string& shell) { ASSERT_TRUE(testSupport::Shell(Names() + shell)) << shell; }
  // A file of ROOT/ as another writer leaves it: a new file under the name.
  void WriteOver(const std::string& name, const std::string& bytes) {
    ::unlink(dir.Path("ROOT/" + name).c_str());
    std::ofstream(dir.Path("ROOT/" + name), std::ios::binary) << bytes;
  }
  // StartAfresh, with the journal of the examples' own writes settled, so
  // that only what a case does is in the journals' folder.
  void StartSettled() {
    StartAfresh();
    host.StopAll();
    StartBoth();
  }
  jixhostOutcome Send(const std::string& url, const std::string& body) {
    return body.empty() ? host.PutWithoutBody(url) : host.Put(url, body);
  }
  // The name "<pid>-<n>" of this process's journal, the only one in
  // ROOT/..journals/.
  std::string OwnJournal() const { return ShellOutput("ls '" + dir.Path("ROOT/..journals") + "' | tr -d '\\n'"); }
  // Another process's journal `name` in the journals' folder `area`, of a
  // deletion of "ca" that took its file and is not committed yet; that
  // process lives while the descriptor returned holds its lock.
  int LivingDeletionOfCa(const std::string& area, const std::string& name) {
    WriteDeadJournal(dir, area, "radkym-certificate-journal 2",
                     "E 1 " + Hex("ca") + " " + Hex(kRoots) + " i" + Hex(Witness(kRoots, "ca")) + " - 1 -", name);
    const std::string journal = dir.Path(area + "/" + name);
    EXPECT_EQ(0, ::rename(dir.Path("ROOT/ca").c_str(), (journal + "/k1").c_str()));
    const int lock = ::open((journal + "/lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(0, ::flock(lock, LOCK_EX));
    return lock;
  }
  // A read's failures when only the item `id` of `database` is left out.
  static std::string Failure(const char* database, const std::string& id, const std::string& cause) {
    return "<comment><Read success='0' type='" + std::string(database) + "' " + LeftOut(id, cause) + "/></comment>\n";
  }
};

// The descriptors of this process open on `path`.
std::set<int> DescriptorsOn(const std::string& path) {
  std::set<int> found;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return found;
  while (const dirent* entry = ::readdir(fds)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == path) found.insert(std::atoi(entry->d_name));
  }
  ::closedir(fds);
  return found;
}

// A journal that meets, under its item's name, a file other than the one
// it left, or no folder of its own, keeps the file it replaced while that
// is the only copy of the bytes that the database names: on a settle at a
// start or a read, on the undo inside the request, and whatever folder is
// in ROOT/'s place. Once the other file is gone, or the real folder back,
// the same file is put back.
TEST_F(CertificateGuardsTest, TheOnlyCopyOfTheStoredBytesStaysUntilItCanGoBack) {
  const std::string replaceCa = "/rootCertificates/mode=replace&child=[@id='ca']";
  struct Row {
    const char* name;
    // Changes the file of "ca" in a way that leaves the journal holding
    // the only copy of the bytes that the database names.
    std::function<void()> lose;
    // Takes away what stood in the bytes' place.
    const char* restore;
  } rows[] = {
      {"a killed replace, then another writer's bytes under its name, settled at a start and a read",
       [&] {
         DiesBeforeItsRequestIsKept([&] { EXPECT_EQ(200, host.Put(replaceCa, Other("ca")).status); });
         WriteOver("ca", "another writer's bytes");
         StartBoth();
         host.Get("/rootCertificates/");
       },
       "rm \"$P/ROOT/ca\""},
      {"a replace that the host refuses after its file changed, another writer's bytes put there meanwhile: "
       "the undo inside the request",
       [&] {
         jixhostBeforeCall(jixhostCall::kymRename, [&] { WriteOver("ca", "another writer's bytes"); });
         jixhostFailCall(jixhostCall::kymRename, 0, 1);
         const jixhostOutcome outcome = host.Put("/rootCertificates/?mode=merge_all", Roots(Other("ca")));
         EXPECT_NE(200, outcome.status) << outcome.message;
         EXPECT_NE(std::string::npos, outcome.message.find("was changed by another writer")) << outcome.message;
         EXPECT_EQ("another writer's bytes", File("ca").bytes);
       },
       "rm \"$P/ROOT/ca\""},
      // Its last change wrote "ca" again after the deletion removed it: an
      // empty ROOT/ in the real one's place holds no "ca" either, which is
      // what the deletion left, but the new file left the journal.
      {"a killed import's replace_all of the only root, then an empty ROOT/ in the real one's place",
       [&] {
         DiesBeforeItsRequestIsKept([&] { EXPECT_EQ(200, host.Put(kImportReplaceAll, Roots(Other("ca"))).status); });
         Run("mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\"");
         StartBoth();
         host.Get("/rootCertificates/");
         EXPECT_NE(200, host.Put("/rootCertificates/?mode=add", Root("fresh")).status);
       },
       "rm -rf \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    const FileState kept = File("ca");
    const std::string witness = Witness(kRoots, "ca");
    row.lose();
    // A stop and another start settle nothing more.
    host.StopAll();
    StartBoth();
    host.StopAll();
    // The journal lies in the real folder, wherever that is.
    EXPECT_TRUE(JournalsLeft() || JournalsLeft(dir.Path("").substr(0, dir.Path("").size() - 1) + "-aside"))
        << "the journal holding the only copy of the stored bytes was removed";
    EXPECT_EQ(witness, Witness(kRoots, "ca"));
    Run(row.restore);
    // The next request settles it (a journal of this process's is settled
    // by its next request, an ended one's by the start).
    StartBoth();
    host.Get("/rootCertificates/");
    EXPECT_EQ(kept, File("ca"));
    host.StopAll();
    EXPECT_FALSE(JournalsLeft());
    StartBoth();
    const jixhostOutcome back = host.Get("/rootCertificates/");
    EXPECT_EQ("", back.readFailures);
    EXPECT_NE(std::string::npos, back.body.find("id=\"ca\"")) << back.body;
  }
}

// The folder that a request checked is looked at again once the request
// has the folder's lock, on the road of a change and on the roads that
// hold the folder for their changes (delete_all, replace_all): a private
// folder replaced after the request took the lock, or ROOT/ moved aside
// while the request waited for it (the private folder missing when the
// request began, back before its change), refuses the request naming the
// folder, with nothing stored, deleted or made.
TEST_F(CertificateGuardsTest, AFolderThatWentBeforeTheLockWasHadIsNotChanged) {
  enum class Way { replacedAfterTheLock, movedAsideWhileWaiting };
  struct Road {
    const char* name;
    const char* url;
    std::string body;
    jixhostCall before;  // the first call after the request's hold of the folder
    bool deletion;       // delete_all: its own refusal
  };
  const Road roads[] = {
      {"add", "/rootCertificates/?mode=add", Root("fresh"), jixhostCall::kymAdd, false},
      {"delete_all", "/rootCertificates/?mode=delete_all", "", jixhostCall::kymEnumerate, true},
      {"replace_all", "/rootCertificates/?mode=replace_all", Roots(Root("ca") + Root("fresh")),
       jixhostCall::kymEnumerate, false},
  };
  struct Row {
    Way way;
    const Road& road;
  };
  // replace_all settles the ended journals under the lock before it checks
  // the folder: it would wait out its deadline behind the held lock.
  const Row rows[] = {
      {Way::replacedAfterTheLock, roads[0]},   {Way::replacedAfterTheLock, roads[1]},
      {Way::replacedAfterTheLock, roads[2]},   {Way::movedAsideWhileWaiting, roads[0]},
      {Way::movedAsideWhileWaiting, roads[1]},
  };
  for (const Row& row : rows) {
    const bool replaced = row.way == Way::replacedAfterTheLock;
    SCOPED_TRACE(std::string(row.road.name) +
                 (replaced ? ": the private folder replaced by a copy after the request took the folder's lock"
                           : ": ROOT/ moved aside while the request waited for the folder's lock"));
    StartSettled();
    const FileState before[] = {File("ca"), File("srv"), File("notes")};
    const std::string privateFolder = PrivateFolder();
    const std::string aside = privateFolder + "-aside";
    // The folder's lock, held here as another process would hold it while
    // ROOT/ goes: taken once the private folder is back, let go once the
    // request has checked the folder and opened ROOT/ for its journal,
    // which it does just before it takes the lock.
    int held = -1;
    std::set<int> journalsOpen;
    std::atomic<bool> armed{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> waited{false};
    std::thread holder;
    std::string cause;
    if (replaced) {
      jixhostBeforeCall(row.road.before, [&] {
        EXPECT_TRUE(testSupport::Shell(Names() + "mv \"$P\" \"$A\" && cp -a \"$A\" \"$P\""));
      });
      cause = "was moved or replaced while it was locked";
    } else {
      Run("mv \"$P\" \"$A\"");
      jixhostBeforeCall(row.road.before, [&] {
        EXPECT_EQ(0, ::rename(aside.c_str(), privateFolder.c_str()));
        held = ::open(privateFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(0, ::flock(held, LOCK_EX));
        journalsOpen = DescriptorsOn(privateFolder + "/ROOT");
        armed = true;
      });
      holder = std::thread([&] {
        const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        while (!armed && !answered) pause();
        while (!answered) {
          bool opened = false;
          for (const int fd : DescriptorsOn(privateFolder + "/ROOT"))
            opened = opened || journalsOpen.count(fd) == 0;
          if (opened) {
            waited = ::rename((privateFolder + "/ROOT").c_str(), aside.c_str()) == 0;
            break;
          }
          pause();
        }
        if (held >= 0) ::close(held);
      });
    }
    const jixhostOutcome outcome = Send(row.road.url, row.road.body);
    answered = true;
    if (holder.joinable()) holder.join();
    if (!replaced) {
      ASSERT_TRUE(waited) << "the request never opened ROOT/ before the lock";
    }
    EXPECT_EQ(500, outcome.status) << outcome.message;
    if (replaced) {
      EXPECT_NE(std::string::npos, outcome.message.find(cause)) << outcome.message;
    } else {
      // As a write names a folder that is gone: what is wrong, then the way
      // out and the path.
      EXPECT_TRUE(NamesGoneFolder(outcome.message, true, "is missing", privateFolder + "/ROOT"));
    }
    if (row.road.deletion) {
      EXPECT_NE(std::string::npos, outcome.message.find("no certificate file can be removed, so nothing was deleted: "))
          << outcome.message;
    }
    // Nothing made where the request would have changed files.
    for (const char* place : {"$P/ROOT/fresh", "$A/fresh", "$A/ROOT/fresh"})
      EXPECT_TRUE(testSupport::Shell(Names() + "! test -e \"" + place + "\""));
    EXPECT_TRUE(testSupport::Shell(
        Names() + "test -z \"$(ls -A \"$P/ROOT/..journals\" \"$A/..journals\" \"$A/ROOT/..journals\" 2>/dev/null)\""));
    Run(replaced ? "rm -rf \"$P\" && mv \"$A\" \"$P\"" : "mv \"$A\" \"$P/ROOT\"");
    EXPECT_TRUE(exists(kRoots, "ca"));
    EXPECT_TRUE(exists(kServers, "srv"));
    EXPECT_FALSE(exists(kRoots, "fresh"));
    const FileState after[] = {File("ca"), File("srv"), File("notes")};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(before[i], after[i]) << i;
    EXPECT_FALSE(File("fresh").present);
    EXPECT_FALSE(JournalsLeft());
  }
}

// The journal's own check, behind the provider's: a change never replaces
// a file that no item names, nor a file under an item stored without one.
TEST_F(CertificateGuardsTest, TheJournalNeverReplacesAFileThatNoItemNames) {
  StartSettled();
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", "<rootCertificate id='nofile' data=''/>").status);
  std::ofstream(dir.Path("ROOT/nofile"), std::ios::binary) << "a key left there";
  struct Row {
    const char* name;
    radKymStoredState before;
  } rows[] = {
      {"notes", radKymStoredState{false, ""}},
      {"nofile", radKymStoredState{true, radKymFileJournal::WitnessOf({})}},
  };
  const std::vector<uint8_t> bytes(root.begin(), root.end());
  radKymJournalRequest request(dir.Path("").c_str(), nullptr);
  std::string why;
  ASSERT_TRUE(request.HoldForChanges(why)) << why;
  radKymFolderJournal* journal = radKymFolderJournal::Of(dir.Path(""));
  ASSERT_NE(nullptr, journal);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FileState file = File(row.name);
    radKymFileChange change;
    change.name = row.name;
    change.databases = {kRoots};
    change.before = row.before;
    change.after = radKymStoredState{true, radKymFileJournal::WitnessOf(bytes)};
    why.clear();
    EXPECT_FALSE(journal->Change(change, bytes, why));
    EXPECT_NE(std::string::npos, why.find("is named by no certificate item, so it is not replaced")) << why;
    EXPECT_EQ(file, File(row.name));
  }
  EXPECT_FALSE(JournalsLeft());
}

// Ways a certificate folder goes, as shell texts over the private folder
// $P and the places $A and $R beside it, how it comes back, and what a
// write's refusal says is wrong.
struct GoneWay {
  const char* name;
  const char* tamper;
  const char* restore;
  bool root;  // the refusal names ROOT/, else the private folder
  const char* what;
};
const GoneWay kGoneWays[] = {
    {"ROOT/ moved aside", "mv \"$P/ROOT\" \"$A\"", "mv \"$A\" \"$P/ROOT\"", true, "is missing"},
    {"an empty ROOT/ in the real one's place", "mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\"",
     "rmdir \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"", true, "is empty while certificate items name files in it"},
    {"ROOT/ a link to a copy", "cp -a \"$P/ROOT\" \"$A\" && mv \"$P/ROOT\" \"$R\" && ln -s \"$A\" \"$P/ROOT\"",
     "rm \"$P/ROOT\" && rm -rf \"$A\" && mv \"$R\" \"$P/ROOT\"", true, "is a link"},
    {"the private folder moved aside", "mv \"$P\" \"$A\"", "mv \"$A\" \"$P\"", false, "is missing"},
};

// A delete_all that finds its folder gone deletes nothing and says why,
// naming the folder as the write roads do.
TEST_F(CertificateGuardsTest, ADeleteAllWithoutItsFolderNamesItsCause) {
  const char* const collections[] = {"/rootCertificates/?mode=delete_all", "/serverCertificates/?mode=delete_all"};
  for (const GoneWay& way : kGoneWays) {
    for (const char* url : collections) {
      SCOPED_TRACE(std::string(way.name) + ", " + url);
      StartSettled();
      const FileState before[] = {File("ca"), File("srv"), File("notes")};
      Run(way.tamper);
      // The path whole, or its start where a deep private folder leaves no
      // room for it beside the way out.
      const jixhostOutcome outcome = host.PutWithoutBody(url);
      EXPECT_EQ(500, outcome.status);
      EXPECT_NE(std::string::npos, outcome.message.find("no certificate file can be removed, so nothing was deleted: "))
          << outcome.message;
      EXPECT_TRUE(NamesGoneFolder(outcome.message, way.root, way.what, way.root ? dir.Path("ROOT") : dir.Path("")));
      Run(way.restore);
      EXPECT_TRUE(exists(kRoots, "ca"));
      EXPECT_TRUE(exists(kServers, "srv"));
      const FileState after[] = {File("ca"), File("srv"), File("notes")};
      for (int i = 0; i < 3; ++i) EXPECT_EQ(before[i], after[i]) << i;
      EXPECT_FALSE(JournalsLeft());
    }
  }
}

// A certificate database that cannot be listed may hold items that name
// files: ROOT/ missing is not made again, and an empty one is not taken for
// a first installation's.
TEST_F(CertificateGuardsTest, ADatabaseThatCannotBeListedCountsAsNamingFiles) {
  // The two ways that leave the private folder and a ROOT/ entry in place.
  for (const GoneWay& way : {kGoneWays[0], kGoneWays[1]}) {
    SCOPED_TRACE(way.name);
    StartSettled();
    const FileState before[] = {File("ca"), File("srv"), File("notes")};
    Run(way.tamper);
    const std::string listing = ShellOutput("find '" + PrivateFolder() + "' -printf '%p %y %s\\n' | sort");
    jixhostFailCall(jixhostCall::kymEnumerate);
    const jixhostOutcome outcome = host.Put("/rootCertificates/?mode=add", Root("fresh"));
    jixhostResetTesting();
    dir.Apply();
    EXPECT_NE(200, outcome.status) << outcome.message;
    EXPECT_EQ(listing, ShellOutput("find '" + PrivateFolder() + "' -printf '%p %y %s\\n' | sort"));
    Run(way.restore);
    EXPECT_FALSE(exists(kRoots, "fresh"));
    const FileState after[] = {File("ca"), File("srv"), File("notes")};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(before[i], after[i]) << i;
    EXPECT_FALSE(File("fresh").present);
  }
}

// The import marks a body as read against the collection's shape only when
// it was: into a collection registered without a shape, the provider reads
// the body's parts itself, and one it does not know stores nothing.
TEST_F(CertificateGuardsTest, AnImportIntoACollectionWithoutAShapeLeavesThePartsToTheProvider) {
  StartAfresh();
  radKymCollectionRegistry::Entry entry;
  weltUnicodeString prefix;
  prefix = "/rootCertificates/";
  ASSERT_TRUE(radKymCollectionRegistry::Find(prefix.m_str, &entry));
  radKymCollectionRegistry::Register(prefix.m_str, entry.owner, entry.scope, entry.mutex, entry.afterPutBack, nullptr);
  const std::string unknown =
      "<rootCertificate id='fresh' colour='red' data='" + HexOf(root) + "'/>";
  const char* const modes[] = {"merge_all", "merge_nooverwrite", "replace_all"};
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    const FileState ca = File("ca");
    const jixhostOutcome outcome = host.Put(
        std::string("/importExport/?import_uri=/rootCertificates/&import_mode=") + mode, Roots(unknown + Root("more")));
    EXPECT_NE(200, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find("colour")) << outcome.message;
    EXPECT_FALSE(exists(kRoots, "fresh"));
    EXPECT_FALSE(exists(kRoots, "more"));
    EXPECT_TRUE(exists(kRoots, "ca"));
    EXPECT_EQ(ca, File("ca"));
    EXPECT_FALSE(File("fresh").present);
  }
}

// A delete_all removes every file before it deletes the items: once its own
// removals have emptied ROOT/, an item whose file was lost is still deleted
// (ROOT/ is the folder that the request's journal changed, not one made in
// its place), whether it carries a witness or was stored before witnesses.
TEST_F(CertificateGuardsTest, ADeleteAllGoesOnInTheFolderThatItsOwnRemovalsEmptied) {
  const bool witnessed[] = {true, false};
  for (const bool witness : witnessed) {
    SCOPED_TRACE(witness ? "the lost file's item carries a witness" : "the lost file's item carries none");
    StartAfresh();
    host.StopAll();
    // Only "ca" has a file in ROOT/; "zz", its last key, names one that is
    // lost.
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete(kServers, "srv", nullptr, nullptr));
    Run("rm \"$P/ROOT/srv\" \"$P/ROOT/notes\"");
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, "zz", nullptr, nullptr));
    if (witness) {
      const std::string named = radKymFileJournal::WitnessOf(std::vector<uint8_t>(root.begin(), root.end()));
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(kRoots, "zz", radKymFileJournal::kWitnessProperty,
                                                        named.data(), static_cast<uint16_t>(named.size())));
    }
    StartBoth();
    const jixhostOutcome outcome = host.PutWithoutBody("/rootCertificates/?mode=delete_all");
    EXPECT_EQ(200, outcome.status) << outcome.message;
    EXPECT_FALSE(exists(kRoots, "ca"));
    EXPECT_FALSE(exists(kRoots, "zz"));
    EXPECT_FALSE(File("ca").present);
    host.StopAll();
    EXPECT_FALSE(JournalsLeft());
    EXPECT_TRUE(testSupport::Shell("test -d '" + dir.Path("ROOT") + "'"));
  }
}

// An id holding "/", which no request stores, names no file on the roads
// that reach the journal past the provider's own check of it: the bulk
// deletions of an item that another tool stored as "operator/file", a
// journal's record of a change of it, and a change of it asked of the
// journal. The operator's file at that path stays; and where no other
// item names a file and nothing stands there, the folder lost nothing.
TEST_F(CertificateGuardsTest, AnIdHoldingASlashNamesNoFileBehindTheProvider) {
  const std::string id = "operator/file";
  const std::string witness = radKymFileJournal::WitnessOf(std::vector<uint8_t>(root.begin(), root.end()));
  const auto answer = [](const jixhostOutcome& outcome) {
    return std::to_string(outcome.status) + " " + outcome.message;
  };
  const std::string done = "200 \n\n";
  const std::string imported = "200 \nUpdate resource succeeded\n\n";
  struct Row {
    const char* name;
    bool alone;   // no other item names a file, and nothing stands at the id's path
    bool stored;  // the item stored by another tool under the id
    bool kept;    // the item there after the road
    std::string answer;
    std::function<std::string()> road;
  } rows[] = {
      {"delete_all", false, true, false, done,
       [&] { return answer(host.PutWithoutBody("/rootCertificates/?mode=delete_all")); }},
      {"delete_all, no other item", true, true, false, done,
       [&] { return answer(host.PutWithoutBody("/rootCertificates/?mode=delete_all")); }},
      {"replace_all with the empty wrapper", false, true, false, done,
       [&] { return answer(host.Put("/rootCertificates/?mode=replace_all", "<rootCertificates/>")); }},
      {"replace_all with the empty wrapper, no other item", true, true, false, done,
       [&] { return answer(host.Put("/rootCertificates/?mode=replace_all", "<rootCertificates/>")); }},
      {"the import's replace_all", false, true, false, imported,
       [&] { return answer(host.Put(kImportReplaceAll, "<rootCertificates/>")); }},
      {"the import's replace_all, no other item", true, true, false, imported,
       [&] { return answer(host.Put(kImportReplaceAll, "<rootCertificates/>")); }},
      // A killed add of it that the database did not keep, whose settle
      // at the start would remove the file that the add wrote.
      {"a journal's record of it, at a start", false, false, false, done,
       [&] {
         WriteDeadJournal(dir, "ROOT/..journals", "radkym-certificate-journal 2",
                          "E 1 " + Hex(id) + " " + Hex(kRoots) + " - i" + Hex(witness) + " 0 " + Hex(witness));
         StartBoth();
         return answer(host.Put("/rootCertificates/?mode=add", Root("fresh")));
       }},
      {"its removal asked of the journal", false, true, true, "refused: the id 'operator/file' names no file",
       [&] {
         radKymJournalRequest request(dir.Path("").c_str(), nullptr);
         std::string why;
         if (!request.HoldForChanges(why)) return why;
         radKymFileChange change;
         change.name = id;
         change.databases = {kRoots};
         change.before = radKymStoredState{true, witness};
         change.after = radKymStoredState{false, ""};
         const bool changed = radKymFolderJournal::Of(dir.Path(""))->Change(change, {}, why);
         return (changed ? "changed: " : "refused: ") + why;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartSettled();
    if (row.alone) {
      ASSERT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='ca']").status);
      ASSERT_EQ(200, host.PutWithoutBody("/serverCertificates/[@id='srv']").status);
      Run("rm \"$P/ROOT/notes\"");
    }
    host.StopAll();
    if (!row.alone) {
      Run("mkdir \"$P/ROOT/operator\"");
      std::ofstream(dir.Path("ROOT/" + id), std::ios::binary) << root;
    }
    if (row.stored) {
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, id.c_str(), nullptr, nullptr));
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(kRoots, id.c_str(), radKymFileJournal::kWitnessProperty,
                                                        witness.data(), static_cast<uint16_t>(witness.size())));
      StartBoth();
    }
    const FileState file = File(id);
    EXPECT_EQ(row.answer, row.road());
    EXPECT_EQ(file, File(id)) << "the operator's file at the id's path went";
    EXPECT_EQ(row.kept, exists(kRoots, id.c_str()));
  }
}

// Where ROOT/ is missing while items name files, a write tells why ROOT/
// is not made again, and that note is whole before the folder's path takes
// any room: the path is cut to its start and "...", or left out, at the
// depth of the temporary folder and of a private folder of 220
// characters. Nothing is stored and ROOT/ is not made.
TEST_F(CertificateGuardsTest, WhyRootIsNotMadeAgainComesBeforeThePath) {
  const std::string told = "ROOT is missing" + WayOutOf("is missing") +
                           " (ROOT is not made again while the item 'srv' of ++Server-Certificates names a file in it)";
  const std::string written = "\nthe certificate file cannot be written: ";
  const struct {
    const char* name;
    const char* url;
    std::string body;
    std::string before;  // the answer's words before the cause, and after it
    std::string after;
  } roads[] = {
      {"an add", "/rootCertificates/?mode=add", Root("fresh"), written, "\n\n"},
      {"a rename", "/rootCertificates/mode=replace&child=[@id='ca']", Root("fresh"), written, "\n\n"},
      {"a server certificate's add", "/serverCertificates/?mode=add", Server("fresh"), written, "\n\n"},
      {"merge_all", "/rootCertificates/?mode=merge_all", Roots(Root("fresh")), written,
       "\n\n\nmerge_all into /rootCertificates/: the record 'fresh' was refused; no record was stored\n\n"},
      {"the import's merge_all", "/importExport/?import_uri=/rootCertificates/&import_mode=merge_all",
       Roots(Root("fresh")),
       "\nthe import to /rootCertificates/mode=merge_all answered status 500: the certificate file cannot be written: ",
       "; merge_all into /rootCertificates/: the record 'fresh' was refused; no record was stored\n\n"},
  };
  const std::string base = PrivateFolder();
  for (const size_t depth : {base.size() + 1, size_t(220)}) {
    const std::string privateFolder = depth == base.size() + 1 ? base : DeepFolder(depth);
    if (privateFolder.empty()) continue;  // a temporary folder deeper than the row
    // Both cannot fit: the path gets what the note leaves.
    const std::string path = privateFolder + "/ROOT";
    const size_t around = told.size() + std::string(" ('...')").size();
    const size_t room = around < radKymFolderJudge::kWriteCauseRoom ? radKymFolderJudge::kWriteCauseRoom - around : 0;
    ASSERT_LT(room, path.size());
    const std::string cause = told + (room > 0 ? " ('" + path.substr(0, room) + "...')" : std::string());
    for (const auto& road : roads) {
      SCOPED_TRACE(std::string(road.name) + ", a private folder of " + std::to_string(depth) + " characters");
      StartSettled();
      if (privateFolder != base) {
        Run("mkdir -p '" + privateFolder + "' && mv \"$P/ROOT\" '" + privateFolder + "/'");
        jixhostSetState("privateDir", privateFolder + "/");
      }
      Run("mv '" + path + "' \"$A\"");
      const jixhostOutcome outcome = host.Put(road.url, road.body);
      EXPECT_EQ(500, outcome.status);
      EXPECT_EQ(road.before + cause + road.after, outcome.message);
      EXPECT_FALSE(exists(kRoots, "fresh"));
      EXPECT_FALSE(exists(kServers, "fresh"));
      EXPECT_FALSE(testSupport::Shell("test -e '" + path + "'")) << "ROOT/ was made again";
      dir.Apply();
      Run("rm -rf \"$A\"");
    }
  }
}

// A process settles its own journal at its next request by what the
// database names, leaving a name that a living journal holds in either
// journals' folder, the earlier version's ROOT/.journals/ too. Its own
// journal is told by the folder it holds open, not by its name: a living
// journal under the same "<pid>-<n>" in the other folder is another's.
// Here this process wrote "ca" again with the same bytes (its journal keeps
// the file it replaced), then another process took "ca" away in a deletion
// that it has not committed yet: the settle would put the kept file back
// under it, to stay there once that deletion is committed. Committed, and
// its process ended, "ca" holds no file, and its add is taken again.
TEST_F(CertificateGuardsTest, AnOwnSettleLeavesANameThatALivingJournalHoldsInEitherFolder) {
  const struct {
    const char* name;
    std::string area;
    bool ownName;  // the living journal named as this process's own
  } rows[] = {
      {"in ROOT/..journals", "ROOT/..journals", false},
      {"in the earlier ROOT/.journals", "ROOT/.journals", false},
      {"in the earlier ROOT/.journals under this process's own journal's name", "ROOT/.journals", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartSettled();
    ASSERT_EQ(200, host.Put("/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "again")).status);
    const std::string own = OwnJournal();
    ASSERT_FALSE(own.empty());
    const int lock = LivingDeletionOfCa(row.area, row.ownName ? own : "1-1");
    ASSERT_LE(0, lock);
    EXPECT_EQ(Failure(kRoots, "ca", "its certificate file awaits the outcome of another request"),
              host.Get("/rootCertificates/").readFailures);
    EXPECT_FALSE(File("ca").present) << "the settle put a file back under a name that a living request took";
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete(kRoots, "ca", nullptr, nullptr));
    ::close(lock);
    host.StopAll();
    StartBoth();
    EXPECT_FALSE(JournalsLeft());
    EXPECT_FALSE(File("ca").present);
    const jixhostOutcome added = host.Put("/rootCertificates/?mode=add", Root("ca"));
    EXPECT_EQ(200, added.status) << added.message;
    EXPECT_EQ(root, File("ca").bytes);
  }
}

// While this process's own journal stays (its settle found another
// writer's bytes where it would put the stored ones back), the journals it
// visits are told from it by the folder it holds open, not by their name: a
// living journal under its "<pid>-<n>" in the earlier ROOT/.journals/, which
// took "ca" away, keeps "ca" out of reads and refuses its write, as any
// other living request's does.
TEST_F(CertificateGuardsTest, AJournalUnderTheOwnJournalsNameInTheOtherFolderIsAnothers) {
  StartSettled();
  // A root whose file proves the folder while "ca" is away and "srv" holds
  // other bytes.
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("keep")).status);
  const FileState srv = File("srv");
  std::string error;
  ASSERT_TRUE(jixhostBeginChanges(&error)) << error;
  ASSERT_EQ(200, host.Put("/serverCertificates/mode=replace&child=[@id='srv']",
                          "<serverCertificate id='srv' data='" + HexOf(TestData("server-legacy.p12")) +
                              "' cleartextPassword='secret'/>")
                     .status);
  jixhostFailNextCommit();
  ASSERT_FALSE(jixhostCommitChanges(&error));
  WriteOver("srv", "another writer's bytes");
  const std::string own = OwnJournal();
  ASSERT_FALSE(own.empty());
  const int lock = LivingDeletionOfCa("ROOT/.journals", own);
  ASSERT_LE(0, lock);
  // The own journal stays open through this process's requests.
  EXPECT_EQ(Failure(kServers, "srv", "its certificate file awaits the settling of an earlier request of this process"),
            host.Get("/serverCertificates/").readFailures);
  EXPECT_EQ(Failure(kRoots, "ca", "its certificate file awaits the outcome of another request"),
            host.Get("/rootCertificates/").readFailures);
  const jixhostOutcome write = host.Put("/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "again"));
  EXPECT_EQ(503, write.status);
  EXPECT_EQ("\nthe certificate 'ca' awaits the outcome of another request, which has not been settled yet: nothing was "
            "changed\n\n",
            write.message);
  EXPECT_FALSE(File("ca").present);
  // That request committed its deletion and ended; the other writer's
  // bytes are gone.
  ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymDelete(kRoots, "ca", nullptr, nullptr));
  ::close(lock);
  Run("rm \"$P/ROOT/srv\"");
  host.StopAll();
  StartBoth();
  EXPECT_EQ(srv, File("srv"));
  EXPECT_FALSE(File("ca").present);
  EXPECT_FALSE(JournalsLeft());
}

}  // namespace

