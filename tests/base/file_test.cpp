// CFio: files and directory searches with error numbers.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/CFio.h"
#include "zep/zepRuntime.h"
#include "zep/zepRuntimeTesting.h"
#include "testSupport/testShell.h"
#include "testSupport/scratchFolder.h"

namespace {

// Counts the entries of /proc/self/fd. That count includes ".", ".." and the listing's own
// descriptor, which are the same for every call, so only the difference between two counts carries
// meaning. Without /proc the result is 0.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* listing = opendir("/proc/self/fd")) {
    while (readdir(listing) != nullptr) ++count;
    closedir(listing);
  }
  return count;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testSupport::TemporaryFolder() + "/radkym-file-XXXXXX";
    // mkdtemp fills in the XXXXXX of the buffer in place, so pattern names the created folder
    // afterwards.
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    m_dir = pattern;
  }
  // The whole folder is removed through the shell, along with anything a test left in it.
  void TearDown() override { EXPECT_TRUE(testSupport::Shell("rm -rf '" + m_dir + "'")); }

  std::string Path(const char* name) const { return m_dir + "/" + name; }

  // An ASSERT in this helper leaves only the helper, so the calling test goes on after a failed
  // write.
  void WriteFile(const char* name, const std::string& content) const {
    int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_NE(-1, fd);
    ASSERT_EQ(static_cast<ssize_t>(content.size()), write(fd, content.data(), content.size()));
    close(fd);
  }

  std::string m_dir;
};

// Before any Open or FindFirst, each operation returns -1 and leaves its out-parameters unchanged,
// while Close and FindClose succeed with nothing to close.
TEST_F(FileTest, FreshObjectRefusesWorkOnNothing) {
  CFio fio;
  char buffer[4];
  int count = 99;
  weltFindResultStruct entry;
  uint32_t size = 77;
  EXPECT_EQ(-1, fio.Read(buffer, sizeof buffer, &count));
  EXPECT_EQ(99, count);
  EXPECT_EQ(-1, fio.Write("x", 1));
  EXPECT_EQ(-1, fio.FindNext(&entry));
  EXPECT_EQ(-1, fio.GetSize(&size));
  EXPECT_EQ(77u, size);
  EXPECT_EQ(0, fio.Close());
  EXPECT_EQ(0, fio.FindClose());
}

TEST_F(FileTest, ReadsAFileToItsEnd) {
  WriteFile("data", "hello");
  CFio fio;
  ASSERT_EQ(0, fio.Open(Path("data").c_str(), O_RDONLY));
  uint32_t size = 0;
  EXPECT_EQ(0, fio.GetSize(&size));
  EXPECT_EQ(5u, size);
  char buffer[16] = {};
  int count = -1;
  EXPECT_EQ(0, fio.Read(buffer, 3, &count));
  EXPECT_EQ(3, count);
  // A null count is accepted. This read takes the remaining 2 bytes, and the zeroed buffer
  // supplies the terminator for the string comparison.
  EXPECT_EQ(0, fio.Read(buffer + 3, sizeof buffer - 3, nullptr));
  EXPECT_STREQ("hello", buffer);
  // At end of file a read still returns 0 but reports a count of 0.
  EXPECT_EQ(0, fio.Read(buffer, sizeof buffer, &count));
  EXPECT_EQ(0, count);
}

TEST_F(FileTest, FailuresAnswerTheirErrorNumbers) {
  WriteFile("data", "x");
  CFio fio;
  ASSERT_EQ(0, fio.Open(Path("data").c_str(), O_RDONLY));
  // A failure returns its error number: writing to a file opened read-only gives EBADF.
  EXPECT_EQ(EBADF, fio.Write("y", 1));
  EXPECT_EQ(ENOENT, fio.Open(Path("missing").c_str(), O_RDONLY));
  // The failed open closed the earlier file.
  char buffer[2];
  EXPECT_EQ(-1, fio.Read(buffer, 1, nullptr));
  EXPECT_EQ(ENOENT, CFio::Delete(Path("missing").c_str()));
}

TEST_F(FileTest, OpeningASecondFileClosesTheFirst) {
  WriteFile("a", "a");
  WriteFile("b", "b");
  const int before = OpenDescriptorCount();
  {
    CFio fio;
    ASSERT_EQ(0, fio.Open(Path("a").c_str(), O_RDONLY));
    ASSERT_EQ(0, fio.Open(Path("b").c_str(), O_RDONLY));
    // Only one descriptor more than before is open, which shows the second Open closed the first
    // file.
    EXPECT_EQ(before + 1, OpenDescriptorCount());
    char c = 0;
    EXPECT_EQ(0, fio.Read(&c, 1, nullptr));
    EXPECT_EQ('b', c);
  }
  // The destructor closes the remaining descriptor.
  EXPECT_EQ(before, OpenDescriptorCount());
}

TEST_F(FileTest, WritesCreateAndDeleteRemoves) {
  CFio fio;
  ASSERT_EQ(0, fio.Open(Path("new").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  EXPECT_EQ(0, fio.Write("abc", 3));
  // A zero-length write succeeds. The mode given to Open applies to the created file, which the
  // stat below checks.
  EXPECT_EQ(0, fio.Write("", 0));
  EXPECT_EQ(0, fio.Close());
  struct stat status;
  ASSERT_EQ(0, stat(Path("new").c_str(), &status));
  EXPECT_EQ(3, status.st_size);
  EXPECT_EQ(0600u, status.st_mode & 0777);
  EXPECT_EQ(0, CFio::Delete(Path("new").c_str()));
  EXPECT_NE(0, stat(Path("new").c_str(), &status));
}

// Does nothing. It is installed only so that SIGALRM interrupts a blocked write instead of ending
// the process.
void Ignore(int) {}

// A write cut short by a signal must go on until every byte is written. The
// reader (a child process) drains a FIFO slowly enough that the writer
// blocks, so the timer's signals keep interrupting it.
TEST_F(FileTest, WriteDeliversEveryByteThroughInterruptions) {
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
  std::string data(4 * 1024 * 1024, '\0');
  // The bytes vary with position, so a lost or repeated chunk is unlikely to compare equal at the
  // reader.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);

  const pid_t reader = fork();
  ASSERT_NE(-1, reader);
  // The child reads until end of file, retrying reads cut by EINTR. It exits with 0 only when it
  // received exactly data. _exit skips the test framework's exit handlers inside the child.
  if (reader == 0) {
    int fd = open(Path("fifo").c_str(), O_RDONLY);
    std::string received;
    char chunk[1024];
    for (;;) {
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got == -1 && errno == EINTR) continue;
      if (got <= 0) break;
      received.append(chunk, static_cast<size_t>(got));
    }
    _exit(received == data ? 0 : 1);
  }

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = Ignore;  // no SA_RESTART: interrupted writes return early
  struct sigaction previous;
  sigaction(SIGALRM, &action, &previous);
  itimerval timer;
  timer.it_interval.tv_sec = 0;
  // With SIGALRM every 200 microseconds, the writer, once blocked on the full FIFO, is interrupted
  // over and over.
  timer.it_interval.tv_usec = 200;
  timer.it_value = timer.it_interval;

  CFio fio;
  // Opening a FIFO for writing blocks until the child opens it for reading.
  const int opened = fio.Open(Path("fifo").c_str(), O_WRONLY);
  // The timer starts only after the open, so the signals fall on Write alone.
  setitimer(ITIMER_REAL, &timer, nullptr);
  const int result = fio.Write(data.data(), static_cast<int>(data.size()));
  itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  // Closing the write end gives the reader its end of file.
  fio.Close();

  int status = -1;
  // waitpid is retried on EINTR until it reports the child's status.
  while (waitpid(reader, &status, 0) == -1 && errno == EINTR) {
  }
  EXPECT_EQ(0, opened);
  EXPECT_EQ(0, result);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the reader did not receive the data whole";
}

// Collects names from FindFirst and then FindNext until one returns nonzero. Directories get a
// trailing "/". When FindFirst fails, its result is stored and the list is empty.
std::vector<std::string> Listing(CFio& fio, const std::string& pattern, int* firstResult) {
  std::vector<std::string> names;
  weltFindResultStruct entry;
  *firstResult = fio.FindFirst(pattern.c_str(), &entry);
  if (*firstResult != 0) return names;
  do {
    names.push_back(std::string(entry.name) + ((entry.attributes & weltFindResultStruct::kDirectory) ? "/" : ""));
  } while (fio.FindNext(&entry) == 0);
  return names;
}

TEST_F(FileTest, SearchesListMatchingEntries) {
  WriteFile("b", "");
  WriteFile("a.txt", "");
  WriteFile("c.txt", "");
  ASSERT_EQ(0, mkdir(Path("d").c_str(), 0700));
  struct Row {
    const char* pattern;
    int firstResult;
    std::vector<std::string> names;
  };
  // Names are expected in sorted order, including "." and "..". "?" matches any one-character
  // name, "." among them. A plain name lists only that entry. No match and a missing folder both
  // give ENOENT.
  const Row rows[] = {
      {"/*.*", 0, {"./", "../", "a.txt", "b", "c.txt", "d/"}},
      {"/*.txt", 0, {"a.txt", "c.txt"}},
      {"/?", 0, {"./", "b", "d/"}},
      {"/a.txt", 0, {"a.txt"}},
      {"/d", 0, {"d/"}},
      {"/*.none", ENOENT, {}},
      {"/missing", ENOENT, {}},
      {"/missing/*.*", ENOENT, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    CFio fio;
    int firstResult = -1;
    EXPECT_EQ(row.names, Listing(fio, m_dir + row.pattern, &firstResult));
    EXPECT_EQ(row.firstResult, firstResult);
    // No search stays open after any row, whether the listing ran to its end or failed at
    // FindFirst.
    EXPECT_EQ(0, zepRuntimeTest_OpenSearchCount());
  }
}

TEST_F(FileTest, SearchClosesItselfAfterTheLastEntry) {
  WriteFile("only", "");
  CFio fio;
  weltFindResultStruct entry;
  ASSERT_EQ(0, fio.FindFirst(Path("only").c_str(), &entry));
  EXPECT_EQ(1, zepRuntimeTest_OpenSearchCount());
  // The search stays open until FindNext runs out of entries. That call returns ENOENT and closes
  // the search, after which FindNext answers -1, as on a fresh object.
  EXPECT_EQ(ENOENT, fio.FindNext(&entry));
  EXPECT_EQ(0, zepRuntimeTest_OpenSearchCount());
  EXPECT_EQ(-1, fio.FindNext(&entry));
}

TEST_F(FileTest, DestructionClosesFileAndSearch) {
  WriteFile("f", "x");
  const int before = OpenDescriptorCount();
  {
    CFio fio;
    weltFindResultStruct entry;
    ASSERT_EQ(0, fio.Open(Path("f").c_str(), O_RDONLY));
    ASSERT_EQ(0, fio.FindFirst((m_dir + "/*.*").c_str(), &entry));
    // A new search replaces the open one.
    ASSERT_EQ(0, fio.FindFirst((m_dir + "/*.*").c_str(), &entry));
    // Only one search is open after two FindFirst calls.
    EXPECT_EQ(1, zepRuntimeTest_OpenSearchCount());
  }
  // Leaving scope closes both the search and the file.
  EXPECT_EQ(0, zepRuntimeTest_OpenSearchCount());
  EXPECT_EQ(before, OpenDescriptorCount());
}

}  // namespace
