// The report files held open between the steps of a request: how many stay
// open, which one is closed first, and what a file that cannot be opened
// means for an answer.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "descriptorLimit.h"
#include "jix/radJixReportFiles.h"
#include "zep/zepRuntimeTesting.h"

namespace {

using radJixReport::OpenFileMap;
using radJixReport::OpenFileTree;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// UndefinedBehaviorSanitizer (built with AddressSanitizer here) checks an
// object's type by probing its memory through a pipe; with no descriptor
// left the probe fails and any object is reported as the wrong type.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using testSupport::DescriptorLimit;
using testSupport::LowestFreeDescriptor;
using testSupport::OpenDescriptors;

class ReportOpenFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "radkym-openfiles-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    folder = std::string(pattern) + "/";
    for (int i = 0; i < 6; ++i) std::ofstream(Path(i)) << "\"line " << i << "\"\n";
  }
  void TearDown() override {
    for (int i = 0; i < 6; ++i) ::unlink(Path(i).c_str());
    ::rmdir(folder.c_str());
  }
  std::string Path(int i) const { return folder + "accepts_2007011" + std::to_string(i) + ".csv"; }

  // The files of the tree, in path order, by their number.
  std::string Held(const OpenFileTree& files) const {
    std::string held;
    for (OpenFileMap* file = files.First(); file != nullptr; file = files.Next(file)) {
      held += file->path.substr(folder.size() + 15, 1);
    }
    return held;
  }

  std::string folder;
};

TEST_F(ReportOpenFilesTest, KeepsItsBoundClosingTheLeastRecentlyUsedFirst) {
  struct Step {
    int open;
    const char* held;
  };
  // A bound of three; a file looked up again becomes the most recent.
  const Step steps[] = {{0, "0"}, {1, "01"}, {2, "012"}, {0, "012"}, {3, "023"}, {4, "034"},
                        {0, "034"}, {5, "045"}, {3, "035"}};
  const size_t before = OpenDescriptors();
  OpenFileTree files(3);
  for (const Step& step : steps) {
    OpenFileMap* node = nullptr;
    EXPECT_EQ(radJixReport::kReportFileOpened, OpenReportFile(files, folder, Path(step.open), &node)) << step.open;
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(Path(step.open), node->path);
    EXPECT_EQ(step.held, Held(files)) << "after opening " << step.open;
    EXPECT_EQ(before + files.Count(), OpenDescriptors()) << "after opening " << step.open;
  }
  files.DeleteAll();
  EXPECT_EQ(before, OpenDescriptors());
}

TEST_F(ReportOpenFilesTest, GivesBackItsFilesWhenNoDescriptorIsLeft) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's type check needs a free descriptor";
  OpenFileTree files(4);
  OpenFileMap* node = nullptr;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(radJixReport::kReportFileOpened, OpenReportFile(files, folder, Path(i), &node));
  // No descriptor number is free: only the tree's own can be given back.
  const int lowest = LowestFreeDescriptor();
  ASSERT_LE(0, lowest);
  DescriptorLimit none(static_cast<rlim_t>(lowest));
  ASSERT_TRUE(none.Held());
  const radJixReport::ReportFileOpen opened = OpenReportFile(files, folder, Path(3), &node);
  const std::string held = Held(files);
  ASSERT_TRUE(none.Restore());
  EXPECT_EQ(radJixReport::kReportFileOpened, opened);
  EXPECT_EQ("3", held);
}

TEST(ReportFileOutcomeTest, TellsWhatAFailedOpeningMeansForAnAnswer) {
  using radJixReport::kReportFileAbsent;
  using radJixReport::kReportFileOpened;
  using radJixReport::kReportFileUnreadable;
  struct Row {
    radJixFile::OpenResult result;
    int error;
    radJixReport::ReportFileOpen expected;
  };
  const Row rows[] = {
      {radJixFile::kOpened, 0, kReportFileOpened},
      {radJixFile::kOutsideFolder, 0, kReportFileAbsent},
      {radJixFile::kNotRegularFile, 0, kReportFileAbsent},
      {radJixFile::kTooLarge, 0, kReportFileUnreadable},
      {radJixFile::kCannotOpen, ENOENT, kReportFileAbsent},
      {radJixFile::kCannotOpen, ENOTDIR, kReportFileAbsent},
      {radJixFile::kCannotOpen, ENXIO, kReportFileAbsent},
      {radJixFile::kCannotOpen, ELOOP, kReportFileAbsent},
      {radJixFile::kCannotOpen, EMFILE, kReportFileUnreadable},
      {radJixFile::kCannotOpen, ENFILE, kReportFileUnreadable},
      {radJixFile::kCannotOpen, EACCES, kReportFileUnreadable},
      {radJixFile::kCannotOpen, EIO, kReportFileUnreadable},
      {radJixFile::kCannotOpen, ENOMEM, kReportFileUnreadable},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, radJixReport::ReportFileOutcome(row.result, row.error))
        << "result " << row.result << " errno " << row.error;
  }
}

TEST_F(ReportOpenFilesTest, TellsAMissingFolderFromOneThatCannotBeRead) {
  radJixReport::LogListTree files;
  EXPECT_EQ(radJixReport::kFolderListed, radJixReport::ScanReportDirectory(folder, "accepts", files));
  EXPECT_FALSE(files.IsEmpty());
  radJixReport::LogListTree none;
  EXPECT_EQ(radJixReport::kFolderMissing, radJixReport::ScanReportDirectory(folder + "missing/", "accepts", none));
  EXPECT_EQ(radJixReport::kFolderMissing, radJixReport::ScanReportDirectory(Path(0) + "/", "accepts", none));
  EXPECT_TRUE(none.IsEmpty());
  // A listing that breaks off part-way, or in place of its end, leaves the
  // files behind the break unknown; one of another folder changes nothing.
  const struct {
    std::string folder;
    size_t entries;
    radJixReport::ReportFolderScan expected;
  } breaks[] = {
      {folder, 4, radJixReport::kFolderUnreadable},
      {folder, 100, radJixReport::kFolderUnreadable},
      {folder + "other/", 4, radJixReport::kFolderListed},
  };
  for (const auto& row : breaks) {
    zepRuntimeTest_FailListing(row.folder, row.entries, EIO);
    radJixReport::LogListTree listed;
    const radJixReport::ReportFolderScan scanned = radJixReport::ScanReportDirectory(folder, "accepts", listed);
    zepRuntimeTest_FailListing("", 0, 0);
    EXPECT_EQ(row.expected, scanned) << row.folder << " after " << row.entries;
  }
  EXPECT_EQ(0, zepRuntimeTest_OpenSearchCount());
  if (kSanitized) return;
  const int lowest = LowestFreeDescriptor();
  ASSERT_LE(0, lowest);
  DescriptorLimit noneFree(static_cast<rlim_t>(lowest));
  ASSERT_TRUE(noneFree.Held());
  const radJixReport::ReportFolderScan scanned = radJixReport::ScanReportDirectory(folder, "accepts", none);
  ASSERT_TRUE(noneFree.Restore());
  EXPECT_EQ(radJixReport::kFolderUnreadable, scanned);
}

}  // namespace
