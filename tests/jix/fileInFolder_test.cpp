// Opening a file of a folder: only a regular file whose real path lies in
// the folder is opened, whatever links lead to it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "jix/radJixFileContent.h"
#include "jix/radJixReportFiles.h"
#include "testSupport/scratchFolder.h"

namespace {

TEST(FileInFolderTest, OnlyFilesWhoseRealPathLiesInTheFolderOpen) {
  const testSupport::ScratchFolder scratch("radkym-folder");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string parent = scratch.Path();
  const std::string folder = parent + "/reports";
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
  ASSERT_EQ(0, ::mkdir((folder + "/sub").c_str(), 0700));
  ASSERT_EQ(0, ::mkdir((parent + "/reports2").c_str(), 0700));
  std::ofstream(folder + "/a.csv") << "abc";
  std::ofstream(folder + "/sub/b.csv") << "b";
  std::ofstream(parent + "/secret.csv") << "secret";
  std::ofstream(parent + "/reports2/c.csv") << "c";
  ASSERT_EQ(0, ::mkfifo((folder + "/fifo.csv").c_str(), 0600));
  const struct {
    const char* name;
    const char* target;
  } links[] = {{"out.csv", "../secret.csv"},   {"twin.csv", "../reports2/c.csv"}, {"passwd.csv", "/etc/passwd"},
               {"in.csv", "a.csv"},             {"deep.csv", "sub/b.csv"},        {"hop.csv", "out.csv"},
               {"dangling.csv", "missing.csv"}, {"up", ".."}};
  for (const auto& link : links) ASSERT_EQ(0, ::symlink(link.target, (folder + "/" + link.name).c_str())) << link.name;

  struct Row {
    std::string path;
    radJixFile::OpenResult expected;
    int64_t size;
  };
  const Row rows[] = {
      {folder + "/a.csv", radJixFile::kOpened, 3},
      {folder + "/sub/b.csv", radJixFile::kOpened, 1},
      {folder + "/in.csv", radJixFile::kOpened, 3},
      {folder + "/deep.csv", radJixFile::kOpened, 1},
      {folder + "/sub/../a.csv", radJixFile::kOpened, 3},
      {folder + "/out.csv", radJixFile::kOutsideFolder, 0},
      {folder + "/twin.csv", radJixFile::kOutsideFolder, 0},
      {folder + "/passwd.csv", radJixFile::kOutsideFolder, 0},
      {folder + "/hop.csv", radJixFile::kOutsideFolder, 0},
      {folder + "/up/secret.csv", radJixFile::kOutsideFolder, 0},
      {folder + "/../secret.csv", radJixFile::kOutsideFolder, 0},
      {folder + "/dangling.csv", radJixFile::kCannotOpen, 0},
      {folder + "/missing.csv", radJixFile::kCannotOpen, 0},
      {folder + "/sub", radJixFile::kNotRegularFile, 0},
      {folder + "/fifo.csv", radJixFile::kNotRegularFile, 0},
  };
  for (const Row& row : rows) {
    int descriptor = -2;
    int64_t size = -1;
    EXPECT_EQ(row.expected, radJixFile::OpenInFolder(folder + "/", row.path, &descriptor, &size)) << row.path;
    EXPECT_EQ(row.size, size) << row.path;
    EXPECT_EQ(row.expected == radJixFile::kOpened, descriptor >= 0) << row.path;
    if (descriptor >= 0) ::close(descriptor);
  }
  // The folder itself may be reached through a link.
  ASSERT_EQ(0, ::symlink(folder.c_str(), (parent + "/linked").c_str()));
  int descriptor = -1;
  int64_t size = 0;
  EXPECT_EQ(radJixFile::kOpened, radJixFile::OpenInFolder(parent + "/linked/", parent + "/linked/in.csv", &descriptor, &size));
  if (descriptor >= 0) ::close(descriptor);
  EXPECT_EQ(radJixFile::kOutsideFolder,
            radJixFile::OpenInFolder(parent + "/linked/", parent + "/linked/out.csv", &descriptor, &size));
}

// A file is judged on the file that was opened, not on what its name leads
// to later: a link swapped between the opening and the check (here by the
// test itself, between open and JudgeOpened, the two steps of OpenInFolder)
// is refused when it no longer names the file open, even when it now
// resolves inside the folder.
TEST(FileInFolderTest, ALinkSwappedWhileItsFileIsOpenIsRefused) {
  const testSupport::ScratchFolder scratch("radkym-swap");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string parent = scratch.Path();
  const std::string folder = parent + "/reports";
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
  std::ofstream(folder + "/a.csv") << "abc";
  std::ofstream(folder + "/b.csv") << "bb";
  std::ofstream(parent + "/secret.csv") << "secret";
  const std::string link = folder + "/link.csv";
  struct Row {
    const char* opened;   // where the link points when the file is opened
    const char* swapped;  // where it points when the file is judged
    radJixFile::OpenResult expected;
    int64_t size;
  };
  const Row rows[] = {
      {"a.csv", "a.csv", radJixFile::kOpened, 3},
      // Opened outside, then pointed back in: only the file's identity
      // tells the two apart.
      {"../secret.csv", "a.csv", radJixFile::kOutsideFolder, 0},
      {"a.csv", "b.csv", radJixFile::kOutsideFolder, 0},
      {"a.csv", "../secret.csv", radJixFile::kOutsideFolder, 0},
      {"a.csv", "missing.csv", radJixFile::kOutsideFolder, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.opened) + " then " + row.swapped);
    ::unlink(link.c_str());
    ASSERT_EQ(0, ::symlink(row.opened, link.c_str()));
    const int descriptor = ::open(link.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(0, ::unlink(link.c_str()));
    ASSERT_EQ(0, ::symlink(row.swapped, link.c_str()));
    int64_t size = -1;
    EXPECT_EQ(row.expected, radJixFile::JudgeOpened(folder + "/", link, descriptor, &size));
    EXPECT_EQ(row.size, size);
    ::close(descriptor);
  }
}

// A report file that grows past 32-bit positions after it was opened is
// measured again on every refresh: it then reads as not open, never with
// wrapped positions.
TEST(FileInFolderTest, AReportFileThatGrowsPastItsPositionsIsClosed) {
  const testSupport::ScratchFolder scratch("radkym-grow");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string folder = scratch.Path();
  const std::string path = folder + "/accepts_20261201.csv";
  std::ofstream(path) << "Date,User\n2026/12/01,alice\n";
  radJixReport::OpenFileMap file(folder, path, 0);
  ASSERT_TRUE(file.IsOpen());
  file.ReadHeader();
  EXPECT_EQ(10, file.dataStart);
  EXPECT_EQ(27, file.dataEnd);
  // Sparse: no disk is used for the hole.
  ASSERT_EQ(0, ::truncate(path.c_str(), int64_t{3} << 30));
  file.ReadHeader();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(0, file.dataStart);
  EXPECT_EQ(0, file.dataEnd);
}

}  // namespace
