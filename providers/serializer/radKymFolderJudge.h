// The judge of the certificate folder: whether ROOT/ of a private folder is
// the folder that the certificate items name, or one made in its place.
#ifndef SERIALIZER_RADKYMFOLDERJUDGE_H
#define SERIALIZER_RADKYMFOLDERJUDGE_H

#include <cstddef>
#include <string>

#include "serializer/radKymFileJournal.h"

namespace radKymFolderJudge {

// What an operator can do about a folder that is gone, or that cannot be
// told from one made in its place. The checks come first in each: whatever
// stands there may have been made in the real one's place.
enum class WayOut {
  checks,       // the folder may be there still, elsewhere: look for it
  declaration,  // the checks, and where the files are lost for good, declare it
  // The checks, and where the files are lost for good, the declaration once
  // what stands under its name (which may hold bytes) is moved aside.
  declarationAside,
  // The checks, then the real folder in its place: a link is never
  // followed.
  link,
  // An item's entry that may be its file: the checks, then the server's
  // right to read it.
  rights,
  // A link or a folder under an item's name: the checks, then the item's
  // own file in its place. A link is never followed.
  itemLink,
  itemFolder,
};

// A folder that is gone, in parts: a write's refusal tells them in another
// order than a read's cause, so that a long path cannot cut the way out.
struct GoneFolder {
  std::string which;  // "ROOT" or "the private folder"
  std::string path;
  std::string what;
  WayOut way = WayOut::checks;
};

// The room that a write's cause has in the answer of a refusal carried by
// an exception (319 characters), after the longest text that a road puts
// before it ("the certificate file cannot be removed, so the item is kept: ").
constexpr size_t kWriteCauseRoom = 257;

// `text` with the path that it names last, " ('<path>')", within
// kWriteCauseRoom: the path cut to its start followed by "...", or left out
// where not even that fits. `text` is never cut, so that the cause and the
// way out before it stay whole at any depth of the private folder.
std::string WithPath(const std::string& text, const std::string& path);

// What proves ROOT/ to be the folder that the items name.
enum class Proof {
  // An item's file, the declaration, or no item naming a file in it.
  itemFileOrNoItem,
  // An item's file or the declaration only: a journal's kept file is the
  // proof that an item named one, and the collections that a start has not
  // started yet would not be counted.
  itemFileOrDeclaration,
};

// Whether the verdict keeps the folder open for the caller.
enum class Keep { nothing, folder };

// Whether the judge may name the item that proved the folder as the hint
// that it looks at first next time: only a writer holding the folder's
// lock does; a read makes nothing.
enum class Hint { look, keep };

// What ROOT/ of a private folder is.
struct FolderVerdict {
  radKymCertificateFolder folder = radKymCertificateFolder::open;
  std::string why;   // the cause, unless open
  GoneFolder parts;  // the cause in parts, when gone
  int fd = -1;       // with Keep::folder, the open folder; the caller closes it
};

// What ROOT/ of the private folder is. While items name files in it, only
// a folder that holds one of them with its item's bytes, or the exact
// declaration, is the one they name: anything else was made in its place
// (by hand, or on a volume not mounted).
FolderVerdict Judge(const std::string& privateDir, Proof proof, Keep keep = Keep::nothing, Hint hint = Hint::look);

}  // namespace radKymFolderJudge

#endif
