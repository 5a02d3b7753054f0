// Journals that earlier versions kept. Beside ROOT/, in .ROOT-journal/:
// they settle as they always did, only into the folder that their record
// names by its birth, or into a ROOT/ that is the items' folder by what it
// holds; where nothing proves it, every answer names the journal and the
// safe way out, and once the journal is settled no answer names it again.
// In ROOT/.journals/, where the version before kept journals of this
// version's shape: they settle and are awaited as this version's are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "certificateFilesFixture.h"
#include "serializer/radKymFileJournal.h"
#include "serializer/radKymFolderJudge.h"
#include "serializer/radKymJournalRecord.h"
#include "testSupport/scratchFolder.h"

namespace {

class CertificateEarlierJournalsTest : public CertificateFilesTest {
 protected:
  bool Run(const std::string& command) const {
    return testSupport::Shell("P='" + PrivateFolder() + "' A='" + PrivateFolder() + "-aside' && " + command);
  }
  void TearDown() override {
    Run("rm -rf \"$A\"");
    CertificateFilesTest::TearDown();
  }

  // A roots-only folder whose only root "ca" a killed deletion took out,
  // its journal made as an earlier version made it: beside ROOT/, its
  // record of the earlier version naming the folder by `folderLine` (none:
  // no line), %i standing for ROOT/'s inode and %b for its birth.
  void KilledDeletionOfTheOnlyRoot(const char* folderLine) {
    StartAfresh();
    ASSERT_EQ(200, host.PutWithoutBody("/serverCertificates/[@id='srv']").status);
    ASSERT_TRUE(Run("rm \"$P/ROOT/notes\""));
    kept = File("ca");
    DiesBeforeItsRequestIsKept([&] { EXPECT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='ca']").status); });
    const std::string journal = ShellOutput("cd '" + dir.Path("ROOT/..journals") + "' && ls | head -n 1 | tr -d '\\n'");
    ASSERT_FALSE(journal.empty());
    ASSERT_TRUE(Run("mkdir \"$P/.ROOT-journal\" && mv \"$P/ROOT/..journals/" + journal +
                    "\" \"$P/.ROOT-journal/\" && rmdir \"$P/ROOT/..journals\""));
    const std::string record = dir.Path(".ROOT-journal/" + journal + "/record");
    std::string text = ShellOutput("cat '" + record + "'");
    const size_t header = text.find('\n');
    ASSERT_NE(std::string::npos, header);
    std::string lines = Line("radkym-certificate-journal 1");
    if (folderLine != nullptr) {
      std::string identity = folderLine;
      struct stat info {};
      ASSERT_EQ(0, ::stat(dir.Path("ROOT").c_str(), &info));
      identity.replace(identity.find("%i"), 2, std::to_string(info.st_ino));
      if (identity.find("%b") != std::string::npos) identity.replace(identity.find("%b"), 2, Birth());
      lines += Line(identity);
    }
    text.replace(0, header + 1, lines);
    std::ofstream(record, std::ios::binary | std::ios::trunc) << text;
    ASSERT_FALSE(File("ca").present);
  }
  // The collections started while another process's read shares the
  // folder: the start leaves the settle to the next write or start.
  void StartBesideARead() {
    const int held = ::open(PrivateFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_LE(0, held);
    EXPECT_EQ(0, ::flock(held, LOCK_SH));
    StartBoth();
    ::close(held);
  }
  // "ca" as it was before the deletion took it.
  FileState kept;
  // An earlier version's journal "<pid>-<n>" of a killed deletion of "ca",
  // beside ROOT/ of `privateFolder`: it keeps the root's bytes and names no
  // folder, so it waits wherever nothing proves ROOT/. Its name within the
  // private folder.
  std::string EarlierJournal(const std::string& privateFolder, const std::string& pidAndNumber) const {
    const std::string name = ".ROOT-journal/" + pidAndNumber;
    radKymJournalEntry entry;
    entry.index = 1;
    entry.change.name = "ca";
    entry.change.databases = {kRoots};
    entry.change.before.stored = true;
    entry.change.before.witness = radKymFileJournal::WitnessOf(std::vector<uint8_t>(root.begin(), root.end()));
    entry.kept = true;
    const std::string journal = privateFolder + "/" + name;
    EXPECT_TRUE(testSupport::Shell("mkdir -p '" + journal + "'"));
    std::ofstream(journal + "/" + radKymJournalRecord::kRecordName, std::ios::binary)
        << radKymJournalRecord::Line(radKymJournalRecord::kEarlierHeader)
        << radKymJournalRecord::Line(radKymJournalRecord::EncodeEntry(entry));
    std::ofstream(journal + "/" + radKymJournalRecord::KeptName(1), std::ios::binary) << root;
    return name;
  }
  // A text as a read's failures carry it.
  static std::string XmlText(std::string text) {
    for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 6)) text.replace(at, 1, "&apos;");
    return text;
  }
  // A record line as the journal writes it, with its checksum.
  static std::string Line(const std::string& text) {
    const std::string witness = radKymFileJournal::WitnessOf(std::vector<uint8_t>(text.begin(), text.end()));
    return text + " " + witness.substr(witness.find(':') + 1, 16) + "\n";
  }
  // ROOT/'s birth as an earlier version's record names it: its birth time,
  // else its inode's generation; empty where the file system tells
  // neither.
  std::string Birth() const {
    struct statx birth {};
    if (::statx(AT_FDCWD, dir.Path("ROOT").c_str(), 0, STATX_BTIME, &birth) == 0 && (birth.stx_mask & STATX_BTIME) != 0)
      return "b" + std::to_string(birth.stx_btime.tv_sec) + "." + std::to_string(birth.stx_btime.tv_nsec);
    const int fd = ::open(dir.Path("ROOT").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    long generation = 0;
    const bool told = fd >= 0 && ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0;
    if (fd >= 0) ::close(fd);
    return told ? "g" + std::to_string(static_cast<unsigned long>(generation)) : std::string();
  }
};

const char kStandsWay[] = " keeps files taken from ROOT: if from this one, the declaration lets it put them back";
const char kComesBackWay[] = " keeps files taken from ROOT and puts them back once it is in place again";
const char kDeclaration[] = "declare it with an empty ROOT/FILES-LOST";

// Every write road: each must name the waiting journal with its way out.
const struct {
  const char* name;
  const char* url;
  bool body;
} kWriteRoads[] = {
    {"an add", "/rootCertificates/?mode=add", true},
    {"a deletion", "/rootCertificates/[@id='ca']", false},
    {"delete_all", "/rootCertificates/?mode=delete_all", false},
    {"replace_all", "/rootCertificates/?mode=replace_all", true},
    {"the import's replace_all", kImportReplaceAll, true},
};

// Named by its own birth the folder takes the kept file back at once; named
// by anything else (its number with another birth or generation, its number
// alone as the first versions wrote it, nothing) it proves nothing, and an
// emptied folder never passes the judge: the journal waits, and every road
// names it with the way out, in the words that fit ROOT/ standing there or
// not. A copy moved away and back proves no more. The declaration lets the
// journal put its file back, and then no answer names the journal again.
TEST_F(CertificateEarlierJournalsTest, AnEarlierJournalSettlesWhereItsFolderIsProvenAndOtherwiseNamesTheWayOut) {
  const struct {
    const char* name;
    const char* line;
    bool proven;
  } rows[] = {
      {"its number, another birth", "R %i b1.1", false},
      {"its number, another generation", "R %i g7", false},
      {"its number alone", "R %i", false},
      {"no folder line", nullptr, false},
      {"its number and its own birth", "R %i %b", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.proven && Birth().empty()) {
      // A file system that tells neither birth nor generation: such a
      // record names nothing, as the number alone does above.
      continue;
    }
    KilledDeletionOfTheOnlyRoot(row.line);
    StartBoth();
    if (row.proven) {
      EXPECT_TRUE(File("ca").present);
      EXPECT_EQ("", host.Get("/rootCertificates/").readFailures);
      host.StopAll();
      EXPECT_FALSE(JournalsLeft());
      continue;
    }
    const std::string journal =
        ShellOutput("cd '" + dir.Path("") + "' && ls -d .ROOT-journal/* | tr -d '\\n'");
    ASSERT_EQ(0u, journal.find(".ROOT-journal/")) << journal;
    // Every road names the journal and the declaration, while the emptied
    // folder stands there; again after it was copied away and back. A
    // write's answer is cut to the length of its message record: the way
    // out and the journal come whole before the path.
    const auto writesName = [&](const std::string& way) {
      for (const auto& road : kWriteRoads) {
        SCOPED_TRACE(road.name);
        const jixhostOutcome written = road.body ? host.Put(road.url, road.url == std::string(kImportReplaceAll)
                                                                          ? Roots(Root("ca"))
                                                                          : (std::string(road.url).find("replace_all") !=
                                                                                     std::string::npos
                                                                                 ? Roots(Root("fresh"))
                                                                                 : Root("fresh")))
                                                 : host.PutWithoutBody(road.url);
        EXPECT_EQ(500, written.status) << written.message;
        EXPECT_NE(std::string::npos, written.message.find(way)) << written.message;
        EXPECT_TRUE(JournalsLeft());
        EXPECT_FALSE(File("ca").present) << "the kept file went into a folder that nothing proves";
        EXPECT_FALSE(File("fresh").present);
      }
    };
    for (const bool copied : {false, true}) {
      SCOPED_TRACE(copied ? "ROOT/ copied away and back" : "ROOT/ in place");
      if (copied) {
        host.StopAll();
        ASSERT_TRUE(Run("cp -a \"$P/ROOT\" \"$A\" && rm -rf \"$P/ROOT\" && cp -a \"$A\" \"$P/ROOT\" && rm -rf \"$A\""));
        StartBoth();
      }
      const jixhostOutcome read = host.Get("/rootCertificates/");
      EXPECT_EQ(std::string::npos, read.body.find("id=\"ca\"")) << read.body;
      EXPECT_NE(std::string::npos, read.readFailures.find(XmlText("; " + journal + kStandsWay))) << read.readFailures;
      writesName("; if its files are lost for good, or " + journal + " took them from it, " + kDeclaration + " ('");
    }
    // With ROOT/ missing, the journal is named with the folder's return.
    ASSERT_TRUE(Run("mv \"$P/ROOT\" \"$A\""));
    const jixhostOutcome readWhileMissing = host.Get("/rootCertificates/");
    EXPECT_NE(std::string::npos, readWhileMissing.readFailures.find(XmlText("; " + journal + kComesBackWay)))
        << readWhileMissing.readFailures;
    writesName(std::string("; if its files are lost for good, ") + kDeclaration + "; " + journal + kComesBackWay);
    ASSERT_TRUE(Run("mv \"$A\" \"$P/ROOT\""));
    host.StopAll();
    // The declaration: the kept file goes back into this folder.
    ASSERT_TRUE(Run(": > \"$P/ROOT/FILES-LOST\""));
    StartBoth();
    EXPECT_EQ(kept.bytes, File("ca").bytes);
    EXPECT_FALSE(JournalsLeft());
    ASSERT_TRUE(Run("rm \"$P/ROOT/FILES-LOST\""));
    const jixhostOutcome back = host.Get("/rootCertificates/");
    EXPECT_EQ("", back.readFailures);
    EXPECT_NE(std::string::npos, back.body.find("id=\"ca\"")) << back.body;
    // Settled, the journal is named by no answer again.
    ASSERT_TRUE(Run("mv \"$P/ROOT\" \"$A\""));
    const jixhostOutcome leftOut = host.Get("/rootCertificates/");
    EXPECT_NE(std::string::npos, leftOut.readFailures.find("ROOT")) << leftOut.readFailures;
    EXPECT_EQ(std::string::npos, leftOut.readFailures.find(".ROOT-journal")) << leftOut.readFailures;
    EXPECT_EQ(500, host.Put("/rootCertificates/?mode=add", Root("fresh")).status);
    ASSERT_TRUE(Run("mv \"$A\" \"$P/ROOT\""));
    host.StopAll();
  }
}

// An earlier version's journal is settled as this version's are: by a start
// or a write, whose view is the database as it stands, never by a read,
// whose view may be older than the request that left it. Reads leave its
// item out and put nothing back, also where its folder is proven.
TEST_F(CertificateEarlierJournalsTest, AReadLeavesAnEarlierJournalToTheNextStart) {
  KilledDeletionOfTheOnlyRoot("R %i %b");
  if (Birth().empty()) GTEST_SKIP() << "this file system tells neither birth nor generation";
  StartBesideARead();
  for (int again = 0; again < 2; ++again) {
    const jixhostOutcome read = host.Get("/rootCertificates/");
    EXPECT_EQ(std::string::npos, read.body.find("id=\"ca\"")) << read.body;
    EXPECT_NE(std::string::npos, read.readFailures.find("id='ca'")) << read.readFailures;
    EXPECT_FALSE(File("ca").present) << "a read put the kept file back";
    EXPECT_TRUE(JournalsLeft());
  }
  host.StopAll();
  StartBoth();
  EXPECT_EQ(kept.bytes, File("ca").bytes);
  EXPECT_FALSE(JournalsLeft());
  EXPECT_EQ("", host.Get("/rootCertificates/").readFailures);
}

// Whatever the road, the cause, the depth of the private folder and the
// length of the waiting journal's name, a refusal tells its way out whole
// within the room of an answer carried by an exception: what gives way
// first is the folder's path, then the journal's sentence, shortened to
// what names the journal; the way out never. The two longest causes (other
// bytes under the items' names, a FILES-LOST holding text) with the
// declaration, a ROOT/ missing with why it is not made again, and the
// entries that may be the items' files, whose checks come first; at 40, 100
// and 220 characters with a pid of seven digits (as high as Linux's pid_max
// lets one go), and at drawn depths with drawn pids.
TEST_F(CertificateEarlierJournalsTest, TheWayOutStaysWholeWhileAnEarlierJournalWaits) {
  const std::string checks = "; check it is mounted, was not moved and is the configured one";
  const std::string declare = std::string("declare it with an empty ROOT/FILES-LOST");
  const std::string aside = "move FILES-LOST aside and declare it with an empty one";
  const struct {
    const char* name;
    const char* tamper;  // $P the private folder, $A a place beside it
    std::string cause;
    std::string declaration;  // its words where it is offered
    std::string advice;       // where it is not
  } causes[] = {
      {"other bytes under the items' names",
       "mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\" && echo other > \"$P/ROOT/ca\" && echo other > \"$P/ROOT/srv\"",
       "ROOT holds no file with the bytes that its item names while items name files in it", declare, ""},
      {"a FILES-LOST holding text", "mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\" && echo lost > \"$P/ROOT/FILES-LOST\"",
       "ROOT holds no file that an item names, and its FILES-LOST is no empty file", aside, ""},
      {"ROOT/ missing", "mv \"$P/ROOT\" \"$A\"", "ROOT is missing", declare, ""},
      {"links under the items' names",
       "mkdir \"$A\" && mv \"$P/ROOT/ca\" \"$P/ROOT/srv\" \"$A/\" && ln -s \"$A/ca\" \"$P/ROOT/ca\" && "
       "ln -s \"$A/srv\" \"$P/ROOT/srv\"",
       "ROOT holds a link under the name of an item", "",
       "; a link is not followed: put the item's own file in its place"},
      {"folders under the items' names",
       "mkdir \"$A\" && mv \"$P/ROOT/ca\" \"$P/ROOT/srv\" \"$A/\" && mkdir \"$P/ROOT/ca\" \"$P/ROOT/srv\"",
       "ROOT holds a folder under the name of an item", "", "; put the item's own file in its place"},
  };
  const std::string base = PrivateFolder();
  std::vector<std::pair<size_t, std::string>> cases = {{40, "4194303-1"}, {100, "4194303-1"}, {220, "4194303-1"}};
  std::mt19937 random(20261218);
  for (int drawn = 0; drawn < 3; ++drawn) {
    const int digits = std::uniform_int_distribution<int>(1, 7)(random);
    std::string pid = std::to_string(std::uniform_int_distribution<int>(1, 9)(random));
    while (static_cast<int>(pid.size()) < digits) pid += std::to_string(std::uniform_int_distribution<int>(0, 9)(random));
    cases.emplace_back(std::uniform_int_distribution<size_t>(base.size() + 2, 240)(random),
                       pid + "-" + std::to_string(std::uniform_int_distribution<int>(1, 99)(random)));
  }
  for (const auto& drawnCase : cases) {
    const size_t depth = drawnCase.first;
    const std::string deep = DeepFolder(depth);
    if (deep.empty()) continue;  // a temporary folder deeper than the row
    ASSERT_EQ(depth, deep.size() + 1);
    for (const auto& row : causes) {
      SCOPED_TRACE(std::string(row.name) + ", a private folder of " + std::to_string(depth) + " characters, " +
                   drawnCase.second);
      StartAfresh();
      const std::string backup = host.Get("/rootCertificates/").body;
      ASSERT_TRUE(testSupport::Shell("mkdir -p '" + deep + "' && cd '" + base + "' && mv ROOT '" + deep + "/'"));
      const std::string journal = EarlierJournal(deep, drawnCase.second);
      ASSERT_TRUE(testSupport::Shell("P='" + deep + "' A='" + base + "-aside' && " + row.tamper));
      jixhostSetState("privateDir", deep + "/");
      // The declaration whole, with the journal within its words or told
      // after it; and the journal's whole sentence, which is shortened only
      // where it cannot stand whole beside the way out.
      std::vector<std::string> ways;
      std::string whole;
      const bool stands = testSupport::Shell("test -d '" + deep + "/ROOT'");
      if (row.declaration.empty()) {
        ways.push_back(row.cause + checks + row.advice);
      } else {
        ways.push_back(row.cause + checks + "; if its files are lost for good, " + row.declaration);
        ways.push_back(row.cause + checks + "; if its files are lost for good, or " + journal + " took them from it, " +
                       row.declaration);
        if (stands) whole = ways.back();
      }
      if (whole.empty()) whole = ways.front() + "; " + journal + (stands ? kStandsWay : kComesBackWay);
      for (const WriteRoad& road : EveryWriteRoad(backup)) {
        SCOPED_TRACE(road.name);
        const jixhostOutcome outcome = SendRoad(road);
        EXPECT_EQ(500, outcome.status) << outcome.message;
        std::vector<ToldAfterWayOut> told;
        EXPECT_TRUE(TellsWayOutWhole(outcome.message, ways, deep + "/ROOT", radKymFolderJudge::kWriteCauseRoom, &told));
        // The journal is named in every answer, in its whole sentence
        // wherever that fits beside the way out: the path and why ROOT/ is
        // not made again give way to it.
        for (const ToldAfterWayOut& after : told) {
          const bool within = outcome.message.find(whole) != std::string::npos;
          EXPECT_TRUE(within || after.journal.find(journal) != std::string::npos) << outcome.message;
          EXPECT_TRUE(within || whole.size() > radKymFolderJudge::kWriteCauseRoom) << outcome.message;
        }
        EXPECT_TRUE(exists(kRoots, "ca"));
        EXPECT_FALSE(exists(kRoots, "fresh"));
      }
      EXPECT_TRUE(testSupport::Shell("test -d '" + deep + "/" + journal + "'")) << "the waiting journal went";
      dir.Apply();
      ASSERT_TRUE(Run("rm -rf \"$P\" \"$A\" && mkdir \"$P\""));
    }
  }
}

// A killed deletion's journal as the version before left it, in
// ROOT/.journals/ (the same record, "radkym-certificate-journal 2"): it
// settles into its ROOT/ at the start and before a write, and their folder
// goes once it is empty; a read leaves its name out until a start settles
// it.
TEST_F(CertificateEarlierJournalsTest, AJournalLeftInRootByTheVersionBeforeSettlesAsThisVersionsDo) {
  enum When { kStart, kWrite, kRead };
  const char* const names[] = {"at the start", "before a write", "before a read"};
  for (const When when : {kStart, kWrite, kRead}) {
    SCOPED_TRACE(names[when]);
    StartAfresh();
    const FileState ca = File("ca");
    DiesBeforeItsRequestIsKept([&] { EXPECT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='ca']").status); });
    ASSERT_FALSE(File("ca").present);
    if (when == kStart) {
      ASSERT_TRUE(Run("mv \"$P/ROOT/..journals\" \"$P/ROOT/.journals\""));
      StartBoth();
    } else {
      // Laid once this process has started, so that its start settles none.
      ASSERT_TRUE(Run("mv \"$P/ROOT/..journals\" \"$A\""));
      StartBoth();
      ASSERT_TRUE(Run("mv \"$A\" \"$P/ROOT/.journals\""));
    }
    if (when == kWrite) {
      EXPECT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("fresh")).status);
    }
    if (when == kRead) {
      const jixhostOutcome first = host.Get("/rootCertificates/");
      EXPECT_NE(std::string::npos,
                first.readFailures.find(LeftOut("ca", "its certificate file awaits the settling of an ended request, "
                                                      "which the next start or certificate write does")))
          << first.readFailures;
      EXPECT_FALSE(File("ca").present) << "a read put the kept file back";
      host.StopAll();
      StartBoth();
    }
    const jixhostOutcome read = host.Get("/rootCertificates/");
    EXPECT_EQ("", read.readFailures);
    EXPECT_NE(std::string::npos, read.body.find("id=\"ca\" description=\"the root\" data=\"" + HexOf(root) + "\""))
        << read.body;
    EXPECT_EQ(ca, File("ca"));
    EXPECT_FALSE(Run("test -e \"$P/ROOT/.journals\""));
    host.StopAll();
    EXPECT_FALSE(JournalsLeft());
  }
}

// While the process of a journal that the version before left in
// ROOT/.journals/ lives (its lock held), a read leaves its names out as
// awaited and a write of them is refused with 503; a settle of an ended
// journal of this version leaves them as that process left them. Once it
// has ended, the next start settles it.
TEST_F(CertificateEarlierJournalsTest, ALivingJournalInRootOfTheVersionBeforeHoldsItsNames) {
  StartAfresh();
  const FileState ca = File("ca");
  DiesBeforeItsRequestIsKept([&] { EXPECT_EQ(200, host.PutWithoutBody("/rootCertificates/[@id='ca']").status); });
  ASSERT_TRUE(Run("mv \"$P/ROOT/..journals\" \"$P/ROOT/.journals\""));
  const std::string lockPath = ShellOutput("ls -d '" + dir.Path("ROOT/.journals") + "'/*/lock | tr -d '\\n'");
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_LE(0, lock) << lockPath;
  ASSERT_EQ(0, ::flock(lock, LOCK_EX));
  // An ended journal of this version that changed ca before: the database
  // names the state before it, so its settle would put its kept copy back.
  WriteDeadJournal(dir, "ROOT/..journals", "radkym-certificate-journal 2",
                   "E 1 " + Hex("ca") + " " + Hex(kRoots) + " i" + Hex(Witness(kRoots, "ca")) + " i" +
                       Hex(radKymFileJournal::WitnessOf({1})) + " 1 " + Hex(radKymFileJournal::WitnessOf({1})));
  std::ofstream(dir.Path("ROOT/..journals/1-1/k1"), std::ios::binary) << ca.bytes;
  StartBoth();
  EXPECT_FALSE(File("ca").present) << "a settle put back a file that a living request took";
  const jixhostOutcome read = host.Get("/rootCertificates/");
  EXPECT_NE(std::string::npos, read.readFailures.find("its certificate file awaits the outcome of another request"))
      << read.readFailures;
  EXPECT_EQ(std::string::npos, read.body.find("id=\"ca\"")) << read.body;
  const jixhostOutcome write = host.Put("/rootCertificates/mode=replace&child=[@id='ca']", Root("ca", "again"));
  EXPECT_EQ(503, write.status) << write.message;
  EXPECT_NE(std::string::npos, write.message.find("the certificate 'ca' awaits the outcome of another request, which "
                                                  "has not been settled yet: nothing was changed"))
      << write.message;
  EXPECT_FALSE(File("ca").present);
  ::close(lock);
  host.StopAll();
  StartBoth();
  const jixhostOutcome settled = host.Get("/rootCertificates/");
  EXPECT_EQ("", settled.readFailures);
  EXPECT_NE(std::string::npos, settled.body.find("id=\"ca\" description=\"the root\"")) << settled.body;
  EXPECT_EQ(ca, File("ca"));
  host.StopAll();
  EXPECT_FALSE(JournalsLeft());
}

}  // namespace
