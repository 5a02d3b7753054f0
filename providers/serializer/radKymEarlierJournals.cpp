// The journals that earlier versions kept.
#include "serializer/radKymEarlierJournals.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "common/radLogText.h"
#include "serializer/radKymFolderFiles.h"
#include "serializer/radKymFolderJudge.h"
#include "serializer/radKymJournalRecord.h"

using namespace radKymFolderFiles;
using radProviderUtility::Quoted;

namespace radKymEarlierJournals {

namespace {

// What names a certificate folder in an earlier version's record, after its
// inode: its birth time, or else its inode's generation, which no folder
// made later in its place shares as it may share the inode's number. Empty
// where the file system gives neither.
std::string BirthOf(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) == 0 &&
      (info.stx_mask & STATX_BTIME) != 0)
    return "b" + std::to_string(info.stx_btime.tv_sec) + "." + std::to_string(info.stx_btime.tv_nsec);
  // Room for a long, as the request's number says, though most file
  // systems write an int.
  long generation = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0)
    return "g" + std::to_string(static_cast<unsigned long>(generation));
  return std::string();
}

// Whether a record's folder identity ("<inode> <birth>") names the folder
// opened as fd: only one with a birth proves it, on the journal's file
// system. The inode alone, or no folder line, proves nothing.
bool IsRecordedFolder(const std::string& recorded, int fd, int journalFd) {
  struct stat rootInfo {}, journalInfo {};
  if (recorded.find(' ') == std::string::npos || fd < 0 || ::fstat(fd, &rootInfo) != 0 ||
      ::fstat(journalFd, &journalInfo) != 0 || rootInfo.st_dev != journalInfo.st_dev)
    return false;
  const std::string birth = BirthOf(fd);
  return !birth.empty() && std::to_string(static_cast<uint64_t>(rootInfo.st_ino)) + " " + birth == recorded;
}

}  // namespace

bool AddInRoot(int rootFd, const std::string& privateDir, Fd& area, std::vector<radKymJournalSettle::Area>& areas,
               std::string& why) {
  // Until the version before, ".journals" was an id like any other: its
  // item's file may stand there.
  const std::string path = RootOf(privateDir) + "/" + kEarlierJournalsName;
  if (!radKymJournalSettle::OpenJournals(rootFd, kEarlierJournalsName, path, radKymJournalSettle::NoFolder::none,
                                         area, why))
    return false;
  if (area.Get() >= 0) areas.push_back({area.Get(), path});
  return true;
}

bool Visit(const std::string& privateDir, int rootFd, radKymJournalSettle::Visit visit,
           radKymJournalSettle::Visited& visited, std::string& waits, std::string& why) {
  const std::string area = privateDir + kJournalFolder;
  Fd areaDir;
  if (!radKymJournalSettle::OpenJournals(AT_FDCWD, area.c_str(), area, radKymJournalSettle::NoFolder::unreadable,
                                         areaDir, why))
    return false;
  if (areaDir.Get() < 0) return true;
  const std::string root = RootOf(privateDir);
  // Its kept files go back only into the folder that its changes were made
  // in, also once they emptied it, or into the folder that the items name
  // now (one restored, or the operator's declaration); never into one made
  // in its place: the journal then stays.
  const auto prove = [&](int journalFd, const std::string& folder, const std::string& path) {
    if (rootFd < 0) {
      visited.report->push_back("the journal " + Quoted(path) + " cannot be settled: the folder " + Quoted(root) +
                                " cannot be opened");
      waits = path;
      return false;
    }
    if (IsRecordedFolder(folder, rootFd, journalFd)) return true;
    const radKymFolderJudge::FolderVerdict now =
        radKymFolderJudge::Judge(privateDir, radKymFolderJudge::Proof::itemFileOrDeclaration);
    if (now.folder == radKymCertificateFolder::open) return true;
    visited.report->push_back("the journal " + Quoted(path) +
                              " of an earlier version stays, as nothing proves that ROOT is the folder it took its "
                              "files from: " +
                              now.why);
    waits = path;
    return false;
  };
  if (!radKymJournalSettle::VisitJournals({{areaDir.Get(), area}}, rootFd, root, -1,
                                          radKymJournalRecord::kEarlierHeader, visit, prove, visited, why))
    return false;
  // Emptied, their folder goes: no version makes journals there any more.
  if (visit == radKymJournalSettle::Visit::settle) ::rmdir(area.c_str());
  return true;
}

}  // namespace radKymEarlierJournals
