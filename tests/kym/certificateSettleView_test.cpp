// A settle acts only on the database as it stands. A read may see its
// host's read snapshot, begun before a change that was committed after it:
// it settles no journal, an ended request's neither, and leaves the names
// that such a journal holds undecided out, until a start or a write, whose
// view is the database as it stands, settles it. Processes of their own on
// one database file make the changes, end their transactions as drawn and
// die as a kill ends them, without their stop's settle.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "certificateFilesFixture.h"
#include "host/hostSetup.h"
#include "host/jixlibTesting.h"
#include "testSupport/propertyRounds.h"
#include "testSupport/scratchFolder.h"

namespace {

class CertificateSettleViewTest : public CertificateFilesTest {
 protected:
  void SetUp() override {
    CertificateFilesTest::SetUp();
    ASSERT_FALSE(scratch.Path().empty());
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((Database() + suffix).c_str());
    std::string error;
    ASSERT_TRUE(jixhostOpenDatabase(Database().c_str(), &error)) << error;
  }

  std::string Database() const { return scratch.Path() + "/kym.sqlite"; }

  // A process of its own over the database file, started as a server
  // starts the collections. Told to, it makes its change in a transaction
  // of its own, as a host runs a request, and ends that transaction with a
  // commit that goes through or fails; it dies as a kill would end it, so
  // that its journal stays, unsettled.
  class Worker {
   public:
    Worker(CertificateSettleViewTest& test, const std::function<int32_t()>& change) {
      int ends[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
      std::fflush(nullptr);
      pid = ::fork();
      if (pid == 0) {
        ::close(ends[0]);
        if (!jixhostOpenDatabase(test.Database().c_str())) ::_exit(2);
        test.StartBoth();
        Serve(ends[1], change);
      }
      ::close(ends[1]);
      channel = ends[0];
      int32_t ready = 0;
      if (pid < 0 || !Ask(kReady, ready)) Die();
    }
    ~Worker() { Die(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool Alive() const { return pid > 0; }
    // The change's status.
    int32_t Change() {
      int32_t status = 0;
      return Ask(kChange, status) ? status : -1;
    }
    // Whether the commit went through.
    bool End(bool commit) {
      int32_t kept = 0;
      return Ask(commit ? kCommit : kFailCommit, kept) && kept == 1;
    }
    void Die() {
      // Told, not left to see its channel closed: a worker started later
      // holds this end too.
      if (channel >= 0) ::send(channel, &kDie, 1, MSG_NOSIGNAL);
      if (channel >= 0) ::close(channel);
      channel = -1;
      int status = 0;
      if (pid > 0) ::waitpid(pid, &status, 0);
      pid = -1;
    }

   private:
    static constexpr char kReady = 0, kChange = 'w', kCommit = 'c', kFailCommit = 'f', kDie = 'd';

    [[noreturn]] static void Serve(int channel, const std::function<int32_t()>& change) {
      char command = kReady;
      do {
        int32_t answer = 1;
        if (command == kChange) {
          answer = jixhostBeginChanges() ? change() : -1;
        } else if (command == kCommit || command == kFailCommit) {
          if (command == kFailCommit) jixhostFailNextCommit();
          answer = jixhostCommitChanges() ? 1 : 0;
        }
        if (::send(channel, &answer, sizeof answer, MSG_NOSIGNAL) != sizeof answer) break;
      } while (::recv(channel, &command, 1, 0) == 1 && command != kDie);
      // Ended without its stop: its journal stays as a kill leaves it.
      ::_exit(0);
    }
    bool Ask(char command, int32_t& answer) {
      if (pid <= 0) return false;
      if (command != kReady && ::send(channel, &command, 1, MSG_NOSIGNAL) != 1) return false;
      return ::recv(channel, &answer, sizeof answer, MSG_WAITALL) == sizeof answer;
    }

    pid_t pid = -1;
    int channel = -1;
  };

  // Workers for the changes, started while this process has neither its
  // collections nor the database open (a connection is not carried across
  // a fork); this process's collections are started again after them.
  std::vector<std::unique_ptr<Worker>> Workers(const std::vector<std::function<int32_t()>>& changes) {
    std::vector<std::unique_ptr<Worker>> workers;
    host.StopAll();
    jixhostCloseDatabase();
    for (const auto& change : changes) {
      workers.emplace_back(new Worker(*this, change));
      EXPECT_TRUE(workers.back()->Alive());
    }
    std::string error;
    EXPECT_TRUE(jixhostOpenDatabase(Database().c_str(), &error)) << error;
    StartBoth();
    return workers;
  }

  std::function<int32_t()> Add(const std::string& id) {
    return [this, id] { return host.Put("/rootCertificates/?mode=add", Root(id)).status; };
  }
  std::function<int32_t()> Delete(const std::string& id) {
    return [this, id] { return host.PutWithoutBody("/rootCertificates/[@id='" + id + "']").status; };
  }

  // The root "ca", which keeps the folder proven, and the roots `stored`,
  // each with its file.
  void Lay(const std::vector<std::string>& stored) {
    TearDown();
    SetUp();
    StartBoth();
    ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("ca", "the root")).status);
    for (const std::string& id : stored) ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root(id)).status);
  }

  // Every entry of the certificate folder and of its journals' folder, with
  // a regular file's bytes (their witness): what a read must leave as it
  // found it.
  std::map<std::string, std::string> Folder() const {
    std::map<std::string, std::string> found;
    const std::string journals = radKymFileJournal::JournalFolder(dir.Path(""));
    for (const std::string& folder : {dir.Path("ROOT"), journals}) {
      std::vector<std::string> names;
      std::string why;
      EXPECT_TRUE(radKymFileJournal::FolderNames(folder, names, why)) << why;
      for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        found[path] = S_ISREG(info.st_mode) ? Bytes(path) : "(not a file)";
        if (!S_ISDIR(info.st_mode) || folder != journals) continue;
        std::vector<std::string> inside;
        EXPECT_TRUE(radKymFileJournal::FolderNames(path, inside, why)) << why;
        for (const std::string& file : inside) found[path + "/" + file] = Bytes(path + "/" + file);
      }
    }
    return found;
  }
  // A file's bytes by their witness, short enough to be told in a failure.
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return radKymFileJournal::WitnessOf(bytes);
  }
  bool NoJournalLeft() const {
    std::vector<std::string> names;
    std::string why;
    return radKymFileJournal::FolderNames(radKymFileJournal::JournalFolder(dir.Path("")), names, why) &&
           names.empty();
  }
  // The roots read in a transaction of their own, as a host runs a read:
  // `first` runs once the read's view of the database has begun, when
  // given, before the request is handed to the collection.
  jixhostOutcome ReadRoots(const std::function<void()>& first = nullptr) {
    std::string error;
    EXPECT_TRUE(jixhostBeginReading(&error)) << error;
    if (first) {
      uint16_t there = 0;
      EXPECT_EQ(JIXLIB_KYM_OK, jixlib_kymExists(kRoots, "ca", nullptr, nullptr, &there));
      first();
    }
    const jixhostOutcome read = host.Get("/rootCertificates/");
    EXPECT_TRUE(jixhostCommitChanges(&error)) << error;
    return read;
  }

  testSupport::ScratchFolder scratch{"radkym-view"};
};

// The causes as the README quotes them.
const std::string kEndedCause =
    "its certificate file awaits the settling of an ended request, which the next start or certificate write does";
const std::string kLivingCause = "its certificate file awaits the outcome of another request";

// The listing's view of the database begins before a change K is committed;
// K dies after its commit, before it settles its own journal, and another
// killed request's journal is there, ended, as the listing notes the
// journals. The listing settles neither: K's name is left out of it, and
// the start after it settles both by the database as it stands. K's added
// root keeps its file, and reads with its bytes; K's deleted root's file
// does not come back, and the id is not refused afterwards. K is committed
// in the test's own seam: before the request, once the host's read has
// begun its view; or between the listing's first look-up of the database
// and its second, while K's journal is noted living.
TEST_F(CertificateSettleViewTest, AReadSettlesNoJournalByAViewOlderThanTheDatabase) {
  for (const bool deletion : {false, true}) {
    for (const bool betweenLookUps : {false, true}) {
      const std::string k = deletion ? "d1" : "k1";
      SCOPED_TRACE(std::string(deletion ? "a deletion" : "an add") + " committed " +
                   (betweenLookUps ? "between the listing's look-ups" : "once the host's read has begun"));
      Lay(deletion ? std::vector<std::string>{"d1"} : std::vector<std::string>{});
      auto workers = Workers({Add("e1"), deletion ? Delete(k) : Add(k)});
      Worker& killed = *workers[0];
      Worker& change = *workers[1];
      ASSERT_EQ(200, killed.Change());
      ASSERT_FALSE(killed.End(false));
      ASSERT_EQ(200, change.Change());
      killed.Die();
      const auto commitAndDie = [&] {
        EXPECT_TRUE(change.End(true));
        change.Die();
      };
      jixhostOutcome read;
      if (betweenLookUps) {
        jixhostBeforeCall(jixhostCall::kymExists, commitAndDie, 1);
        read = ReadRoots();
        ASSERT_FALSE(change.Alive()) << "the listing made fewer than two look-ups";
      } else {
        read = ReadRoots(commitAndDie);
      }
      EXPECT_EQ(!deletion, exists(kRoots, k.c_str()));
      EXPECT_EQ(std::string::npos, read.body.find("id=\"" + k + "\"")) << read.body;
      // The view holds no added root; the deleted one it holds is left out,
      // noted while K lived or once it had ended.
      if (deletion) {
        EXPECT_NE(std::string::npos, read.readFailures.find(LeftOut(k, betweenLookUps ? kLivingCause : kEndedCause)))
            << read.readFailures;
      }
      // The read changed no file.
      EXPECT_EQ(!deletion, File(k).present);
      EXPECT_TRUE(File("e1").present);
      host.StopAll();
      StartBoth();
      EXPECT_TRUE(NoJournalLeft());
      EXPECT_FALSE(File("e1").present);
      const jixhostOutcome after = ReadRoots();
      EXPECT_EQ("", after.readFailures);
      if (deletion) {
        EXPECT_FALSE(File(k).present) << "the deleted root's file came back";
        EXPECT_EQ(200, host.Put("/rootCertificates/?mode=add", Root(k)).status);
        EXPECT_EQ(root, File(k).bytes);
      } else {
        EXPECT_EQ(root, File(k).bytes) << "the added root's file is gone";
        EXPECT_NE(std::string::npos, after.body.find("id=\"" + k + "\"")) << after.body;
      }
    }
  }
}

// Drawn: changes, each an add of a new root or the deletion of a stored
// one, whose commit goes through or fails, which end before the read's view
// began or after it, and whose process dies as its change ends, once every
// change is made, or after the read; a second read, or none. No read
// changes a file or a journal; the start after them leaves every file as
// the database kept its change: a committed add keeps its file, a committed
// deletion leaves none, and a change not committed is put back.
TEST_F(CertificateSettleViewTest, WhateverTheReadsSawTheStartLeavesEveryFileAsTheDatabaseKeptIt) {
  enum class Death { asItsChangeEnds, onceEveryChangeIsMade, afterTheRead };
  const char* const deaths[] = {"dies as it ends", "dies once every change is made", "dies after the read"};
  struct Drawn {
    bool add;
    bool committed;
    bool late;
    Death death;
  };
  std::mt19937 draw(67067);
  const int rounds = testSupport::PropertyRounds(12);
  for (int round = 0; round < rounds; ++round) {
    std::vector<Drawn> drawn(1 + draw() % 4);
    std::string told = "round " + std::to_string(round) + ":";
    std::vector<std::string> stored;
    std::vector<std::function<int32_t()>> changes;
    for (size_t i = 0; i < drawn.size(); ++i) {
      Drawn& one = drawn[i];
      one.add = draw() % 2 == 0;
      one.committed = draw() % 2 == 0;
      one.late = draw() % 2 == 0;
      one.death = static_cast<Death>(draw() % 3);
      const std::string id = (one.add ? "n" : "s") + std::to_string(i);
      if (!one.add) stored.push_back(id);
      changes.push_back(one.add ? Add(id) : Delete(id));
      told += std::string(" ") + (one.add ? "add " : "deletion of ") + id + (one.committed ? " committed" : " failed") +
              (one.late ? " after the view began, " : " before it, ") + deaths[static_cast<int>(one.death)] + ";";
    }
    const bool again = draw() % 2 == 0;
    SCOPED_TRACE(told + (again ? " read twice" : " read once"));
    Lay(stored);
    auto workers = Workers(changes);
    const auto run = [&](bool late) {
      for (size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i].late != late) continue;
        EXPECT_EQ(200, workers[i]->Change()) << i;
        EXPECT_EQ(drawn[i].committed, workers[i]->End(drawn[i].committed)) << i;
        if (drawn[i].death == Death::asItsChangeEnds) workers[i]->Die();
      }
    };
    run(false);
    std::map<std::string, std::string> before;
    // The late changes end once the read's view has begun.
    ReadRoots([&] {
      run(true);
      for (size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i].death == Death::onceEveryChangeIsMade) workers[i]->Die();
      before = Folder();
    });
    EXPECT_EQ(before, Folder()) << "the read changed a file";
    if (again) {
      ReadRoots();
      EXPECT_EQ(before, Folder()) << "the second read changed a file";
    }
    for (auto& worker : workers) worker->Die();
    host.StopAll();
    StartBoth();
    EXPECT_TRUE(NoJournalLeft());
    for (size_t i = 0; i < drawn.size(); ++i) {
      const std::string id = (drawn[i].add ? "n" : "s") + std::to_string(i);
      const bool there = drawn[i].add == drawn[i].committed;
      EXPECT_EQ(there, exists(kRoots, id.c_str())) << id;
      EXPECT_EQ(there, File(id).present) << id;
      if (there) {
        EXPECT_EQ(root, File(id).bytes) << id;
      }
    }
    EXPECT_EQ("", ReadRoots().readFailures);
  }
}

// A killed request left a journal, ended, that no start has settled: a
// read, a single read and an export leave the name it holds undecided out,
// with the cause that tells what settles it, and settle nothing; a start or
// a certificate write then settles it, and the item reads with the file
// that the database names.
TEST_F(CertificateSettleViewTest, AnEndedRequestsNamesStayOutOfReadsUntilAStartOrAWriteSettlesIt) {
  const struct {
    const char* name;
    std::function<void()> settle;
  } rows[] = {
      {"a start",
       [this] {
         host.StopAll();
         StartBoth();
       }},
      {"a write of another root",
       [this] { EXPECT_EQ(200, host.Put("/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "again")).status); }},
      {"the import of another root",
       [this] {
         EXPECT_EQ(200, host.Put("/importExport/?import_uri=/rootCertificates/&import_mode=merge_all",
                                 Roots(Root("other")))
                            .status);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Lay({"x"});
    const FileState x = File("x");
    auto workers = Workers({[this] {
      return host.Put("/rootCertificates/?mode=merge_all", Roots(Other("x") + Root("e1"))).status;
    }});
    ASSERT_EQ(200, workers[0]->Change());
    ASSERT_FALSE(workers[0]->End(false));
    workers[0]->Die();
    const FileState changed = File("x");
    ASSERT_NE(x.bytes, changed.bytes);
    const std::string leftOut = LeftOut("x", kEndedCause);
    for (int again = 0; again < 2; ++again) {
      const jixhostOutcome read = ReadRoots();
      EXPECT_EQ(std::string::npos, read.body.find("id=\"x\"")) << read.body;
      EXPECT_NE(std::string::npos, read.readFailures.find(leftOut)) << read.readFailures;
      EXPECT_NE(std::string::npos, read.body.find("id=\"ca\"")) << read.body;
    }
    const jixhostOutcome one = host.Get("/rootCertificates/[@id='x']");
    EXPECT_NE(std::string::npos, one.readFailures.find(leftOut)) << one.readFailures;
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    const jixhostOutcome exported =
        jixhostPost(host.Server(), zepTextFromUtf8("/importExport/?export_uri=/rootCertificates/&export_mode=all"), "",
                    response, jixhostPostDelivery::pieces);
    EXPECT_NE(std::string::npos, exported.body.find("<error")) << exported.body;
    EXPECT_NE(std::string::npos, exported.body.find(kEndedCause)) << exported.body;
    EXPECT_EQ(changed, File("x"));
    EXPECT_TRUE(File("e1").present);
    EXPECT_FALSE(NoJournalLeft());
    row.settle();
    EXPECT_EQ(x, File("x"));
    EXPECT_FALSE(File("e1").present);
    // A write's own journal stays until this process's next request.
    const jixhostOutcome after = ReadRoots();
    EXPECT_EQ("", after.readFailures);
    EXPECT_NE(std::string::npos, after.body.find("id=\"x\"")) << after.body;
    EXPECT_TRUE(NoJournalLeft());
  }
}

}  // namespace
