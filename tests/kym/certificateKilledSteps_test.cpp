// A replace_all of a backup equal to what is stored, killed at each
// file-system step of its life, and the start after a request that died
// killed at each step of its settle: the next start leaves no journal, and
// every item is shown with the bytes it was stored with. The step counter
// (bench/fsStepShim.c) is built into this program and armed in each child;
// the database is a file, so that a child's commit reaches the next start.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "certificateFilesFixture.h"
#include "host/hostSetup.h"
#include "testSupport/scratchFolder.h"

extern "C" void radkym_fs_step_arm(const char* folder, long at, const char* log);

namespace {

// The roads of a backup equal to what is stored: the provider's own
// replace_all writes every file again over itself, the import's deletes
// each item and its file before it writes them again.
const struct Road {
  const char* name;
  const char* url;
} kRoads[] = {
    {"the provider's replace_all", "/rootCertificates/?mode=replace_all"},
    {"the import's replace_all", kImportReplaceAll},
};

// What the backup meets: roots stored with their witnesses, and roots
// stored before witnesses were kept, which its import gives witnesses.
struct Stored {
  const char* name;
  bool witnessed;
};
const Stored kWithWitnesses = {"roots stored with their witnesses", true};
const Stored kBeforeWitnesses = {"roots stored before witnesses", false};

// A folder's tree as it is, folders before what they hold: each entry's
// path below it, its mode and, for a file, its bytes, or the earlier path
// it is a link of (a journal keeps a file it puts back under both names, so
// a settle laid again from the snapshot takes the same steps).
struct KeptEntry {
  std::string path;
  mode_t mode;
  std::string bytes;
  std::string linkOf;
};

bool KeepTree(const std::string& base, const std::string& below, std::vector<KeptEntry>& kept,
              std::map<ino_t, std::string>& seen) {
  DIR* folder = ::opendir((base + below).c_str());
  if (folder == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  ::closedir(folder);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = below + "/" + name;
    struct stat info {};
    if (::lstat((base + path).c_str(), &info) != 0) return false;
    kept.push_back({path, info.st_mode, std::string(), std::string()});
    if (S_ISDIR(info.st_mode)) {
      if (!KeepTree(base, path, kept, seen)) return false;
    } else if (S_ISREG(info.st_mode) && info.st_nlink > 1 && seen.count(info.st_ino) != 0) {
      kept.back().linkOf = seen[info.st_ino];
    } else if (S_ISREG(info.st_mode)) {
      seen[info.st_ino] = path;
      std::ifstream in(base + path, std::ios::binary);
      kept.back().bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      return false;
    }
  }
  return true;
}

bool KeepTree(const std::string& base, const std::string& below, std::vector<KeptEntry>& kept) {
  std::map<ino_t, std::string> seen;
  return KeepTree(base, below, kept, seen);
}

bool LayTree(const std::string& base, const std::vector<KeptEntry>& kept) {
  if (::mkdir(base.c_str(), 0700) != 0) return false;
  for (const KeptEntry& entry : kept) {
    const std::string path = base + entry.path;
    if (S_ISDIR(entry.mode)) {
      if (::mkdir(path.c_str(), 0700) != 0) return false;
    } else if (!entry.linkOf.empty()) {
      if (::link((base + entry.linkOf).c_str(), path.c_str()) != 0) return false;
      continue;
    } else {
      std::ofstream(path, std::ios::binary) << entry.bytes;
    }
    if (::chmod(path.c_str(), entry.mode & 07777) != 0) return false;
  }
  return true;
}

class CertificateKilledStepsTest : public CertificateFilesTest {
 protected:
  void SetUp() override {
    CertificateFilesTest::SetUp();
    ASSERT_FALSE(scratch.Path().empty());
    for (const char* suffix : kDatabaseFiles) ::unlink((Database() + suffix).c_str());
    std::string error;
    ASSERT_TRUE(jixhostOpenDatabase(Database().c_str(), &error)) << error;
  }

  // The database's file and those of its log.
  static constexpr const char* kDatabaseFiles[] = {"", "-wal", "-shm"};
  std::string Database() const { return scratch.Path() + "/kym.sqlite"; }
  std::string Log() const { return scratch.Path() + "/steps.log"; }

  // The root "r1" stored, and "blank" stored without bytes beside an empty
  // file; the backup that holds them as they are, and what a read shows of
  // them; then the database closed, and the state kept as the snapshot
  // "stored".
  void Lay(const Stored& stored) {
    TearDown();
    SetUp();
    StartBoth();
    const std::string blank = "<rootCertificate id='blank' description='no bytes' data=''/>";
    backup = Roots(Root("r1", "the root") + blank);
    if (stored.witnessed) {
      ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("r1", "the root")).status);
      ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", blank).status);
      ASSERT_EQ(radKymFileJournal::WitnessOf({}), Witness(kRoots, "blank"));
    } else {
      Put(kRoots, "r1", "Description", "the root");
      std::ofstream(dir.Path("ROOT/r1"), std::ios::binary) << root;
      Put(kRoots, "blank", "Description", "no bytes");
    }
    ASSERT_EQ(stored.witnessed, !Witness(kRoots, "r1").empty());
    std::ofstream(dir.Path("ROOT/blank"), std::ios::binary).flush();
    const jixhostOutcome read = host.Get("/rootCertificates/");
    ASSERT_EQ("", read.readFailures);
    shown = read.body;
    names = RootNames();
    host.StopAll();
    jixhostCloseDatabase();
    Snapshot("stored");
  }
  std::string RootNames() const {
    std::vector<KeptEntry> kept;
    KeepTree(dir.Path("ROOT"), "", kept);
    std::string text;
    for (const KeptEntry& entry : kept) text += entry.path + "\n";
    return text;
  }
  // The private folder and the database files kept under `name`, and laid
  // again as they were.
  void Snapshot(const std::string& name) {
    Tree& tree = snapshots[name];
    tree.folder.clear();
    std::map<ino_t, std::string> seen;
    ASSERT_TRUE(KeepTree(PrivateFolder(), "", tree.folder, seen));
    for (size_t i = 0; i < 3; ++i) {
      std::ifstream in(Database() + kDatabaseFiles[i], std::ios::binary);
      tree.present[i] = in.good();
      tree.database[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  void Restore(const std::string& name) {
    const Tree& tree = snapshots[name];
    ASSERT_TRUE(testSupport::RemoveTree(PrivateFolder()));
    ASSERT_TRUE(LayTree(PrivateFolder(), tree.folder));
    for (size_t i = 0; i < 3; ++i) {
      ::unlink((Database() + kDatabaseFiles[i]).c_str());
      if (tree.present[i]) std::ofstream(Database() + kDatabaseFiles[i], std::ios::binary) << tree.database[i];
    }
  }

  // How a child ended: the steps it took under the private folder, whether
  // the kill ended it, and otherwise its exit code.
  struct Ended {
    long steps = 0;
    bool killed = false;
    int code = -1;
  };
  // Runs `run` in a child of its own over the database file, killed just
  // before its step `at` under the private folder (0: never); its steps
  // listed in Log(), one a line.
  Ended InChild(long at, const std::function<bool()>& run) {
    Ended ended;
    ::unlink(Log().c_str());
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return ended;
    if (child == 0) {
      if (!jixhostOpenDatabase(Database().c_str())) ::_exit(2);
      radkym_fs_step_arm(PrivateFolder().c_str(), at, Log().c_str());
      ::_exit(run() ? 0 : 3);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return ended;
    std::ifstream log(Log());
    ended.steps = std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n');
    ended.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) ended.code = WEXITSTATUS(status);
    return ended;
  }
  // A trial in words, and step n of the last child's list.
  std::string Killed(const char* who, long n, long of) const {
    return who + std::string(" killed before step ") + std::to_string(n) + " of " + std::to_string(of);
  }
  std::string StepName(long n) const {
    return ShellOutput("sed -n '" + std::to_string(n) + "p' '" + Log() + "' | sed 's|" + PrivateFolder() + "/||g'");
  }

  // The road's request as a server runs it: started, the request in one
  // transaction that the host keeps, and the stop, which settles the
  // journal. With `kept` false the process dies before the host keeps it.
  std::function<bool()> Request(const Road& road, bool kept = true) {
    return [this, &road, kept] {
      StartBoth();
      std::string error;
      if (!jixhostBeginChanges(&error)) return false;
      // A deletion and delete_all send no body.
      const std::string url = road.url;
      const bool deletion = url.find("delete_all") != std::string::npos || url.find("[@id=") != std::string::npos;
      const bool done = (deletion ? host.PutWithoutBody(url) : host.Put(url, backup)).status == 200;
      if (!kept) ::_exit(done ? 0 : 3);
      const bool committed = jixhostCommitChanges(&error);
      host.StopAll();
      return done && committed;
    };
  }
  // A start and a stop, with no request: what settles a journal left.
  std::function<bool()> Start() {
    return [this] {
      StartBoth();
      return host.StopAll() == S_OK;
    };
  }

  // The next start, in this process, and its read of the roots: no journal
  // stays, and the read leaves nothing out.
  ::testing::AssertionResult StartAndRead(jixhostOutcome& read) {
    std::string error;
    if (!jixhostOpenDatabase(Database().c_str(), &error)) return ::testing::AssertionFailure() << error;
    StartBoth();
    read = host.Get("/rootCertificates/");
    host.StopAll();
    jixhostCloseDatabase();
    std::vector<KeptEntry> journals;
    KeepTree(dir.Path("ROOT/..journals"), "", journals);
    if (!journals.empty())
      return ::testing::AssertionFailure() << "the journal ROOT/..journals" << journals.front().path << " stays";
    if (!read.readFailures.empty()) return ::testing::AssertionFailure() << "a read leaves out " << read.readFailures;
    return ::testing::AssertionSuccess();
  }

  // The next start: no journal stays, ROOT/ holds the roots' files and
  // nothing else, and a read shows every root with the bytes it was stored
  // with.
  ::testing::AssertionResult Settled() {
    jixhostOutcome read;
    const ::testing::AssertionResult started = StartAndRead(read);
    if (!started) return started;
    if (read.body != shown) return ::testing::AssertionFailure() << "a read shows " << read.body;
    if (RootNames() != names) return ::testing::AssertionFailure() << "ROOT/ holds " << RootNames();
    return ::testing::AssertionSuccess();
  }

  // The next start, in this process: no journal stays, and a read shows
  // without a failure what the database holds, r1 with its bytes or no r1
  // and no file of it.
  ::testing::AssertionResult SettledAsStored() {
    jixhostOutcome read;
    const ::testing::AssertionResult started = StartAndRead(read);
    if (!started) return started;
    const bool kept = read.body == shown && RootNames() == names;
    const bool gone = read.body.find("id=\"r1\"") == std::string::npos && RootNames().empty();
    if (!kept && !gone)
      return ::testing::AssertionFailure() << "a read shows " << read.body << " and ROOT/ holds " << RootNames();
    return ::testing::AssertionSuccess();
  }

  // A snapshot laid again into ROOT/ that is a mount point, which stays:
  // only what it holds goes and is laid again, and what lies beside it.
  void RestoreInto(const std::string& name, const std::string& root) {
    const Tree& tree = snapshots[name];
    ASSERT_TRUE(testSupport::Shell("find '" + root + "' -mindepth 1 -delete && find '" + PrivateFolder() +
                                   "' -mindepth 1 -maxdepth 1 ! -name ROOT -exec rm -rf {} +"));
    for (const KeptEntry& entry : tree.folder) {
      if (entry.path == "/ROOT") continue;
      const std::string path = PrivateFolder() + entry.path;
      if (S_ISDIR(entry.mode)) {
        ASSERT_EQ(0, ::mkdir(path.c_str(), entry.mode & 07777));
      } else if (!entry.linkOf.empty()) {
        ASSERT_EQ(0, ::link((PrivateFolder() + entry.linkOf).c_str(), path.c_str()));
      } else {
        std::ofstream(path, std::ios::binary) << entry.bytes;
        ASSERT_EQ(0, ::chmod(path.c_str(), entry.mode & 07777));
      }
    }
    for (size_t i = 0; i < 3; ++i) {
      ::unlink((Database() + kDatabaseFiles[i]).c_str());
      if (tree.present[i]) std::ofstream(Database() + kDatabaseFiles[i], std::ios::binary) << tree.database[i];
    }
  }
  void KillRootsOnlyChanges(bool ownVolume);

  // A snapshot: the private folder, and each database file with whether
  // it was there.
  struct Tree {
    std::vector<KeptEntry> folder;
    bool present[3] = {};
    std::string database[3];
  };
  // The database, the snapshots' step lists beside the private folder.
  testSupport::ScratchFolder scratch{"radkym-steps"};
  std::map<std::string, Tree> snapshots;
  // The backup equal to what Lay stored, a read of it, ROOT/'s names.
  std::string backup;
  std::string shown;
  std::string names;
};

// Killed before any step of the request, its commit or its stop's settle
// (which puts back each kept file of a byte-equal rewrite, its item being
// as it was), the next start settles what the kill left. Over roots stored
// before witnesses the commit gives them witnesses, and its settle keeps
// the new files: the start after a request that died (below) is theirs.
TEST_F(CertificateKilledStepsTest, ABackupEqualToWhatIsStoredKilledAtAnyStepIsSettledByTheNextStart) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(std::string(road.name) + " over " + kWithWitnesses.name);
    Lay(kWithWitnesses);
    const Ended whole = InChild(0, Request(road));
    ASSERT_EQ(0, whole.code);
    ASSERT_LT(0, whole.steps);
    EXPECT_TRUE(Settled()) << "uninterrupted";
    for (long n = 1; n <= whole.steps; ++n) {
      Restore("stored");
      const Ended ended = InChild(n, Request(road));
      ASSERT_TRUE(ended.killed && ended.steps == n)
          << Killed("the request", n, whole.steps) << ": it ended after " << ended.steps << " steps";
      EXPECT_TRUE(Settled()) << Killed("the request", n, whole.steps) << ", " << StepName(n);
    }
  }
}

// A request that died before the host kept it, then a start killed before
// any step of its settle: the start after it settles what is left.
TEST_F(CertificateKilledStepsTest, AStartKilledAtAnyStepOfItsSettleIsSettledByTheNextStart) {
  for (const Stored& stored : {kWithWitnesses, kBeforeWitnesses}) {
    for (const Road& road : kRoads) {
      SCOPED_TRACE(std::string(road.name) + " over " + stored.name);
      Lay(stored);
      ASSERT_EQ(0, InChild(0, Request(road, false)).code);
      ASSERT_TRUE(JournalsLeft());
      Snapshot("died");
      const Ended whole = InChild(0, Start());
      ASSERT_EQ(0, whole.code);
      EXPECT_TRUE(Settled()) << "an uninterrupted start";
      for (long n = 1; n <= whole.steps; ++n) {
        Restore("died");
        const Ended ended = InChild(n, Start());
        ASSERT_TRUE(ended.killed && ended.steps == n)
            << Killed("the start", n, whole.steps) << ": it ended after " << ended.steps << " steps";
        EXPECT_TRUE(Settled()) << Killed("the start", n, whole.steps) << ", " << StepName(n);
      }
    }
  }
}

// While a journal's process lives, a read leaves out only the names whose
// file its settle would change: one whose kept file it has put back already
// is shown.
TEST_F(CertificateKilledStepsTest, ANameWhoseKeptFileIsBackIsNotAwaitedWhileItsJournalLives) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    Lay(kWithWitnesses);
    // The stop's settle killed once it has put back r1's kept file.
    ASSERT_EQ(0, InChild(0, Request(road)).code);
    const long putBack = std::stol(
        "0" + ShellOutput("grep -n '^[0-9]* rename .*/k[0-9]* -> .*/ROOT/r1$' '" + Log() + "' | cut -d: -f1"));
    ASSERT_LT(0, putBack);
    Restore("stored");
    ASSERT_TRUE(InChild(putBack + 1, Request(road)).killed);
    // A process of its own holds the journal's lock: the journal lives.
    int ready[2], done[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(done));
    const std::string lock = ShellOutput("ls -d '" + dir.Path("ROOT/..journals") + "'/*/lock | tr -d '\\n'");
    std::fflush(nullptr);
    const pid_t holder = ::fork();
    ASSERT_LE(0, holder);
    if (holder == 0) {
      const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
      char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(1);
      ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    ASSERT_EQ('y', byte);
    std::string error;
    ASSERT_TRUE(jixhostOpenDatabase(Database().c_str(), &error)) << error;
    StartBoth();
    const jixhostOutcome read = host.Get("/rootCertificates/");
    host.StopAll();
    jixhostCloseDatabase();
    EXPECT_TRUE(JournalsLeft());
    EXPECT_EQ("", read.readFailures);
    EXPECT_EQ(shown, read.body);
    ASSERT_EQ(1, ::write(done[1], &byte, 1));
    int status = 0;
    ASSERT_EQ(holder, ::waitpid(holder, &status, 0));
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    EXPECT_TRUE(Settled()) << "once the journal's process has ended";
  }
}

// A roots-only folder whose only root a change takes out (the deletion of
// that root, delete_all, the import of the unchanged backup), killed before
// any step of the change, its commit or its stop's settle: the next start
// settles the journal that the kill left in ROOT/, with no identity
// compared. A read then shows the root with its bytes exactly when the
// database holds it, and ROOT/ holds nothing else.
void CertificateKilledStepsTest::KillRootsOnlyChanges(bool ownVolume) {
  const Road roads[] = {
      {"the deletion of the only root", "/rootCertificates/[@id='r1']"},
      {"delete_all", "/rootCertificates/?mode=delete_all"},
      {"the import of the unchanged backup", kImportReplaceAll},
  };
  const std::string root = dir.Path("ROOT");
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    TearDown();
    SetUp();
    if (ownVolume) {
      ASSERT_TRUE(testSupport::Shell("mkdir -p '" + root + "' && mount -t ramfs none '" + root + "' && chmod 700 '" +
                                     root + "'"));
    }
    StartBoth();
    ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("r1", "the root")).status);
    backup = Roots(Root("r1", "the root"));
    shown = host.Get("/rootCertificates/").body;
    names = RootNames();
    host.StopAll();
    jixhostCloseDatabase();
    Snapshot("roots");
    const Ended whole = InChild(0, Request(road));
    ASSERT_EQ(0, whole.code);
    ASSERT_LT(0, whole.steps);
    for (long n = 1; n <= whole.steps; ++n) {
      if (ownVolume) {
        RestoreInto("roots", root);
      } else {
        Restore("roots");
      }
      const Ended ended = InChild(n, Request(road));
      ASSERT_TRUE(ended.killed && ended.steps == n)
          << Killed("the change", n, whole.steps) << ": it ended after " << ended.steps << " steps";
      // Moved to another disk and back: a new inode and birth.
      if (!ownVolume) {
        ASSERT_TRUE(testSupport::Shell("cp -a '" + root + "' '" + scratch.Path() + "/away' && rm -rf '" + root +
                                       "' && cp -a '" + scratch.Path() + "/away' '" + root + "' && rm -rf '" +
                                       scratch.Path() + "/away'"));
      }
      EXPECT_TRUE(SettledAsStored()) << Killed("the change", n, whole.steps) << ", " << StepName(n);
    }
    // This process keeps the folder open for its journal: let go lazily.
    if (ownVolume) {
      ASSERT_TRUE(testSupport::Shell("umount -l '" + root + "'"));
    }
  }
}

// ROOT/ copied to another folder and back after the kill.
TEST_F(CertificateKilledStepsTest, ARootsOnlyChangeKilledAtAnyStepIsSettledInACopyOfItsFolder) {
  KillRootsOnlyChanges(false);
}

// ROOT/ a volume of its own, on a file system that tells no birth and no
// generation (a ramfs, where the test can mount one): every change is made
// whole within it.
TEST_F(CertificateKilledStepsTest, ARootsOnlyChangeKilledAtAnyStepIsSettledOnAVolumeOfItsOwn) {
  if (::geteuid() != 0 ||
      !testSupport::Shell("m=$(mktemp -d) && mount -t ramfs none \"$m\" && umount \"$m\" && rmdir \"$m\"")) {
    GTEST_SKIP() << "no ramfs can be mounted here";
  }
  KillRootsOnlyChanges(true);
}

}  // namespace
