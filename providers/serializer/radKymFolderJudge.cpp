// The judge of the certificate folder, and the refusals that name it.
#include "serializer/radKymFolderJudge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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

std::string WithPath(const std::string& text, const std::string& path) {
  static const char kCut[] = "...";
  const auto fits = [](const std::string& told) { return told.size() <= kWriteCauseRoom; };
  const std::string whole = text + " (" + Quoted(path) + ")";
  if (fits(whole)) return whole;
  const size_t around = (text + " (" + Quoted(kCut) + ")").size();
  if (around < kWriteCauseRoom)
    for (size_t keep = Cut(path, kWriteCauseRoom - around).size(); keep > 0; keep = Cut(path, keep - 1).size()) {
      const std::string cut = text + " (" + Quoted(Cut(path, keep) + kCut) + ")";
      if (fits(cut)) return cut;
    }
  return text;
}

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
  // Whatever stands there may have been made in the real folder's place (a
  // volume not mounted, a copy, links to the real files), so the checks
  // come before any advice to change what is in it. The declaration is
  // offered only where it can help: a folder whose items name files, never
  // through a link, and never for a folder whose own entries may still
  // prove it.
  static const char kChecks[] = "; check it is mounted, was not moved and is the configured one";
  static const char kLost[] = "; if its files are lost for good, ";
  const std::string cause = parts.which + " " + parts.what + kChecks;
  std::string declare;
  std::string item;
  std::string advice;
  switch (parts.way) {
    case WayOut::checks:
      break;
    case WayOut::link:
      advice = "; a link is not followed: put the real folder in its place";
      break;
    case WayOut::rights:
      advice = "; give the server the right to read the files in it";
      break;
    case WayOut::itemLink:
      advice = "; a link is not followed: put the item's own file in its place";
      break;
    case WayOut::itemFolder:
      advice = "; put the item's own file in its place";
      break;
    case WayOut::declaration:
    case WayOut::declarationAside:
      if (!radKymCollectionRegistry::AnyItemNamesFile(item)) break;
      declare = parts.way == WayOut::declaration
                    ? std::string("declare it with an empty ") + kRootFolder + "/" + kLostFilesDeclaration
                    : "move FILES-LOST aside and declare it with an empty one";
      advice = kLost + declare;
      break;
  }
  const std::string wayOut = cause + advice;
  // The way out with what a journal waits for, in the forms that it takes
  // as room runs out, longest first: whole, then naming the journal only,
  // then left for the reads to tell. A journal waiting beside a folder that
  // stands is told whole within the declaration's own words, which is what
  // lets it put its files back.
  std::vector<std::string> forms;
  if (!waiting.empty()) {
    const std::string journal = JournalWithin(privateDir, waiting);
    forms.push_back(!declare.empty() && RootStands(privateDir)
                        ? cause + kLost + "or " + journal + " took them from it, " + declare
                        : wayOut + WaitingText(privateDir, waiting));
    forms.push_back(wayOut + "; " + journal + " keeps files taken from ROOT");
    forms.push_back(wayOut + "; " + journal + " waits");
  }
  forms.push_back(wayOut);
  // An answer carried by an exception is cut to the length of its message
  // record: each part takes what room the parts before it left, so that the
  // way out is never what is cut. What gives way first is the folder's
  // path (to its start followed by "...", or left out), then `more`, then
  // what a journal waits for.
  static const char kCut[] = "...";
  const auto fits = [](const std::string& text) { return text.size() <= kWriteCauseRoom; };
  const auto form = std::find_if(forms.begin(), forms.end(), fits);
  if (form == forms.end()) return Cut(wayOut, kWriteCauseRoom - (sizeof kCut - 1)) + kCut;
  std::string text = *form;
  if (fits(text + more)) text += more;
  return WithPath(text, parts.path);
}

radKymCertificateFolder OpenCertificateFolder(const std::string& privateDir, int* fd, std::string& why) {
  const FolderVerdict verdict = Judge(privateDir, Proof::itemFileOrNoItem, fd != nullptr ? Keep::folder : Keep::nothing);
  if (fd != nullptr) *fd = verdict.fd;
  why = verdict.why;
  return verdict.folder;
}

}  // namespace radKymFileJournal
