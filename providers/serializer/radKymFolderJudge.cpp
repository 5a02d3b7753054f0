// The judge of the certificate folder, and the refusals that name it.
#include "serializer/radKymFolderJudge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/radLogText.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymFolderFiles.h"
#include "serializer/radKymFolderLock.h"

using radProviderUtility::ErrorText;
using radProviderUtility::Quoted;
using namespace radKymFolderFiles;

namespace radKymFolderJudge {

namespace {

// Why ROOT/, opened as fd, is not the folder that the items name, by what
// it holds; false when it cannot be read.
bool GoneCause(int fd, radKymItemFiles files, std::string& what, WayOut& way) {
  struct stat info {};
  way = WayOut::declaration;
  if (::fstatat(fd, radKymFileJournal::kLostFilesDeclaration, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    // Whatever stands under the declaration's name is not replaced on
    // anyone's advice: it may hold bytes.
    what = "holds no file that an item names, and its FILES-LOST is no empty file";
    way = WayOut::checks;
    return true;
  }
  if (files == radKymItemFiles::otherBytes) {
    what = "holds no file with the bytes that its item names while items name files in it";
    return true;
  }
  bool any = false;
  if (!HoldsAnyName(fd, any)) return false;
  what = any ? "holds no file that an item names while items name files in it"
             : "is empty while certificate items name files in it";
  return true;
}

}  // namespace

FolderVerdict Judge(const std::string& privateDir, Proof proof, Keep keep) {
  FolderVerdict verdict;
  const auto gone = [&](bool privateFolder, const std::string& what, WayOut way) {
    const std::string path = privateFolder ? privateDir : RootOf(privateDir);
    verdict.folder = radKymCertificateFolder::gone;
    verdict.why = (privateFolder ? "the private folder " : "the certificate folder ") + Quoted(path) +
                  " that holds its certificate file " + what;
    verdict.parts = GoneFolder{privateFolder ? "the private folder" : kRootFolder, path, what, way};
    return verdict;
  };
  const auto unusable = [&](const std::string& why) {
    verdict.folder = radKymCertificateFolder::unusable;
    verdict.why = why;
    return verdict;
  };
  const std::string certificateFolder = "the certificate folder " + Quoted(RootOf(privateDir));
  const Fd folder(::open(privateDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) {
    if (errno == ENOENT) return gone(true, "is missing", WayOut::declaration);
    if (errno == ENOTDIR) return gone(true, "is not a folder", WayOut::checks);
    return unusable(radKymFolderLock::OpenFailure(privateDir, errno));
  }
  Fd root(::openat(folder.Get(), kRootFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.Get() >= 0) {
    std::string item;
    const radKymItemFiles files = IsDeclaration(root.Get(), radKymFileJournal::kLostFilesDeclaration)
                                      ? radKymItemFiles::held
                                      : radKymCollectionRegistry::ItemFilesIn(root.Get(), item);
    if (files == radKymItemFiles::held || (files == radKymItemFiles::none && proof == Proof::itemFileOrNoItem)) {
      if (keep == Keep::folder) verdict.fd = root.Release();
      return verdict;
    }
    std::string what;
    WayOut way = WayOut::declaration;
    if (!GoneCause(root.Get(), files, what, way))
      return unusable(certificateFolder + " cannot be read (" + ErrorText(errno) + ")");
    return gone(false, what, way);
  }
  struct stat info {};
  const int error = errno;
  // Nothing else in the private folder tells a volume not mounted from the
  // real folder without its ROOT/: the journal lies in ROOT/.
  if (error == ENOENT) return gone(false, "is missing", WayOut::declaration);
  if ((error == ELOOP || error == ENOTDIR) && ::fstatat(folder.Get(), kRootFolder, &info, AT_SYMLINK_NOFOLLOW) == 0)
    return S_ISLNK(info.st_mode) ? gone(false, "is a link", WayOut::link)
                                 : gone(false, "is not a folder", WayOut::checks);
  return unusable(certificateFolder + " cannot be opened as a folder (" + ErrorText(error) + ")");
}

}  // namespace radKymFolderJudge

using namespace radKymFolderJudge;

namespace radKymFileJournal {

const char kLostFilesDeclaration[] = "FILES-LOST";

bool IsDeclarationName(const std::string& name) { return name == kLostFilesDeclaration; }

std::string DeclarationNameText() {
  return "id " + Quoted(kLostFilesDeclaration) +
         " is the name of the operator's declaration of lost certificate files, which no request makes, replaces "
         "or removes";
}

std::string WriteCause(const std::string& privateDir, const std::string& gone, const std::string& more) {
  const FolderVerdict now = Judge(privateDir, Proof::itemFileOrNoItem);
  if (now.folder != radKymCertificateFolder::gone) return gone + more;
  const GoneFolder& parts = now.parts;
  // What is wrong and what to do come before the path: an answer carried by
  // an exception is cut to the length of its message record. The folder
  // may be there still, elsewhere, so the checks come first; the
  // declaration is offered only where it can help: a folder whose items
  // name files, never through a link.
  std::string cause = parts.which + " " + parts.what;
  std::string item;
  switch (parts.way) {
    case WayOut::link:
      cause += "; a link is not followed: put the real folder in its place";
      break;
    case WayOut::declaration:
    case WayOut::checks:
      cause += "; check its volume is mounted, it was not moved or renamed and the private folder is the configured one";
      if (parts.way == WayOut::declaration && radKymCollectionRegistry::AnyItemNamesFile(item))
        cause += std::string("; if its files are lost for good, declare it with an empty ") + kRootFolder + "/" +
                 kLostFilesDeclaration;
      break;
  }
  return cause + " (" + Quoted(parts.path) + ")" + more;
}

radKymCertificateFolder OpenCertificateFolder(const std::string& privateDir, int* fd, std::string& why) {
  const FolderVerdict verdict = Judge(privateDir, Proof::itemFileOrNoItem, fd != nullptr ? Keep::folder : Keep::nothing);
  if (fd != nullptr) *fd = verdict.fd;
  why = verdict.why;
  return verdict.folder;
}

}  // namespace radKymFileJournal
