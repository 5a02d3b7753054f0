// The judge of the certificate folder, and the refusals that name it.
#include "serializer/radKymFolderJudge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/radLogText.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymFolderFiles.h"
#include "serializer/radKymFolderHint.h"
#include "serializer/radKymFolderLock.h"

using radProviderUtility::ErrorText;
using radProviderUtility::Quoted;
using namespace radKymFolderFiles;

namespace radKymFolderJudge {

namespace {

// Why ROOT/, opened as fd, is not shown to be the folder that the items
// name, by what it holds: `what` as a write tells it, `why` as a read does,
// naming the entry; false when it cannot be read.
bool GoneCause(int fd, const radKymCollectionRegistry::FilesFound& found, std::string& what, std::string& why,
               WayOut& way) {
  using radKymCollectionRegistry::ItemEntryDoubt;
  // What stands under an item's name and may be its file is told first:
  // the folder may be the real one, and no declaration can help it.
  switch (found.doubt) {
    case ItemEntryDoubt::unreadable:
      what = "holds a file of an item that cannot be read (" + ErrorText(found.doubtError) + ")";
      why = "holds the file " + Quoted(found.doubtName) + " of an item, which cannot be read (" +
            ErrorText(found.doubtError) + ")";
      way = WayOut::rights;
      return true;
    case ItemEntryDoubt::link:
      what = "holds a link under the name of an item";
      why = "holds a link under the item name " + Quoted(found.doubtName);
      way = WayOut::itemLink;
      return true;
    case ItemEntryDoubt::folder:
      what = "holds a folder under the name of an item";
      why = "holds a folder under the item name " + Quoted(found.doubtName);
      way = WayOut::itemFolder;
      return true;
    case ItemEntryDoubt::none:
      break;
  }
  way = WayOut::declaration;
  struct stat info {};
  if (::fstatat(fd, radKymFileJournal::kLostFilesDeclaration, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    // Whatever stands under the declaration's name is not written over on
    // anyone's advice: it may hold bytes.
    what = "holds no file that an item names, and its FILES-LOST is no empty file";
    way = WayOut::declarationAside;
  } else if (found.files == radKymItemFiles::otherBytes) {
    what = "holds no file with the bytes that its item names while items name files in it";
  } else {
    bool any = false;
    if (!HoldsAnyName(fd, any)) return false;
    what = any ? "holds no file that an item names while items name files in it"
               : "is empty while certificate items name files in it";
  }
  why = what;
  return true;
}

// The last bytes of `text` past `length` taken off, never within a UTF-8
// sequence.
std::string Cut(const std::string& text, size_t length) {
  if (text.size() <= length) return text;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80) --length;
  return text.substr(0, length);
}

}  // namespace

FolderVerdict Judge(const std::string& privateDir, Proof proof, Keep keep, Hint hint) {
  FolderVerdict verdict;
  const auto gone = [&](bool privateFolder, const std::string& what, WayOut way, const std::string& why = "") {
    const std::string path = privateFolder ? privateDir : RootOf(privateDir);
    verdict.folder = radKymCertificateFolder::gone;
    verdict.why = (privateFolder ? "the private folder " : "the certificate folder ") + Quoted(path) +
                  " that holds its certificate file " + (why.empty() ? what : why);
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
    radKymCollectionRegistry::FilesFound found;
    if (IsDeclaration(root.Get(), radKymFileJournal::kLostFilesDeclaration))
      found.files = radKymItemFiles::held;
    else {
      const std::string hinted = radKymFolderHint::Read(folder.Get());
      found = radKymCollectionRegistry::ItemFilesIn(root.Get(), hinted);
      if (hint == Hint::keep && !found.provedBy.empty() && found.provedBy != hinted)
        radKymFolderHint::Write(folder.Get(), found.provedBy);
    }
    if (found.files == radKymItemFiles::held ||
        (found.files == radKymItemFiles::none && proof == Proof::itemFileOrNoItem)) {
      if (keep == Keep::folder) verdict.fd = root.Release();
      return verdict;
    }
    std::string what;
    std::string why;
    WayOut way = WayOut::declaration;
    if (!GoneCause(root.Get(), found, what, why, way))
      return unusable(certificateFolder + " cannot be read (" + ErrorText(errno) + ")");
    return gone(false, what, way, why);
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

namespace {

// An earlier version's journal named within the private folder, so that a
// deep private folder cuts its path, never the name.
std::string JournalWithin(const std::string& privateDir, const std::string& journal) {
  return journal.compare(0, privateDir.size(), privateDir) == 0 ? journal.substr(privateDir.size()) : journal;
}

bool RootStands(const std::string& privateDir) {
  struct stat info {};
  return ::lstat(RootOf(privateDir).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string WaitingText(const std::string& privateDir, const std::string& journal) {
  if (journal.empty()) return std::string();
  // Only the operator can tell whether the folder standing there is the one
  // the files were taken from; a link or a file in its place is none, and
  // the declaration is never offered through a link.
  return "; " + JournalWithin(privateDir, journal) + " keeps files taken from ROOT" +
         (RootStands(privateDir) ? ": if from this one, the declaration lets it put them back"
                                 : " and puts them back once it is in place again");
}

std::string WriteCause(const std::string& privateDir, const std::string& gone, const std::string& more,
                       const std::string& waiting) {
  const FolderVerdict now = Judge(privateDir, Proof::itemFileOrNoItem);
  if (now.folder != radKymCertificateFolder::gone) return gone + more + WaitingText(privateDir, waiting);
  const GoneFolder& parts = now.parts;
  // What is wrong and what to do come first, then what a journal waits
  // for, and the folder's path last: an answer carried by an exception is
  // cut to the length of its message record, and the path is what is cut.
  // The folder may be there still, elsewhere, so the checks come first;
  // the declaration is offered only where it can help: a folder whose
  // items name files, never through a link, and never for a folder whose
  // own entries may still prove it.
  static const char kChecks[] = "; check it is mounted, was not moved and is the configured one";
  const std::string declaration = std::string(" with an empty ") + kRootFolder + "/" + kLostFilesDeclaration;
  std::string cause = parts.which + " " + parts.what;
  std::string item;
  bool told = false;  // the waiting journal, within the way out
  switch (parts.way) {
    case WayOut::link:
      cause += "; a link is not followed: put the real folder in its place";
      break;
    case WayOut::rights:
      cause += "; give the server the right to read the files in it";
      break;
    case WayOut::itemLink:
      cause += "; a link is not followed: put the item's own file in its place";
      break;
    case WayOut::itemFolder:
      cause += "; put the item's own file in its place";
      break;
    case WayOut::declaration:
    case WayOut::declarationAside:
    case WayOut::checks:
      cause += kChecks;
      if (parts.way == WayOut::checks || !radKymCollectionRegistry::AnyItemNamesFile(item)) break;
      // A journal waiting beside a folder that stands is told within the
      // declaration's own words, which is what lets it put its files back:
      // told apart, the two would not fit an answer beside the checks.
      if (!waiting.empty() && RootStands(privateDir)) {
        cause += "; if its files are lost for good, or " + JournalWithin(privateDir, waiting) + " took them from it, " +
                 (parts.way == WayOut::declaration ? "declare it" + declaration
                                                   : "move FILES-LOST aside and declare it with an empty one");
        told = true;
        break;
      }
      cause += parts.way == WayOut::declaration
                   ? "; if its files are lost for good, declare it" + declaration
                   : "; if its files are lost for good, move FILES-LOST aside and declare it with an empty one";
      break;
  }
  if (!told) cause += WaitingText(privateDir, waiting);
  const std::string path = parts.path;
  std::string whole = cause + more + " (" + Quoted(path) + ")";
  if (whole.size() <= kWriteCauseRoom) return whole;
  // The path is cut first, from its end; what a journal waits for after it.
  static const char kCut[] = "...";
  const size_t around = (cause + more + " (" + Quoted(kCut) + ")").size();
  if (around < kWriteCauseRoom)
    for (size_t keep = Cut(path, kWriteCauseRoom - around).size(); keep > 0; keep = Cut(path, keep - 1).size()) {
      whole = cause + more + " (" + Quoted(Cut(path, keep) + kCut) + ")";
      if (whole.size() <= kWriteCauseRoom) return whole;
    }
  whole = cause + more;
  if (whole.size() <= kWriteCauseRoom) return whole;
  return Cut(whole, kWriteCauseRoom - (sizeof kCut - 1)) + kCut;
}

radKymCertificateFolder OpenCertificateFolder(const std::string& privateDir, int* fd, std::string& why) {
  const FolderVerdict verdict = Judge(privateDir, Proof::itemFileOrNoItem, fd != nullptr ? Keep::folder : Keep::nothing);
  if (fd != nullptr) *fd = verdict.fd;
  why = verdict.why;
  return verdict.folder;
}

}  // namespace radKymFileJournal
