// The walk of a file-tree request through the tree, one path segment at a
// time: each segment is decoded, judged and looked up, until the walk
// reaches a file or has taken every segment in a folder. The search path
// follows the request, the answer path the names that the lookups report.
#ifndef JIX_RADJIXTREEWALK_H
#define JIX_RADJIXTREEWALK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "welt/weltTypes.h"

namespace radJixTree {

// Paths are handled as 8-bit text of at most this many characters; a
// request whose path would be longer is refused.
constexpr size_t kMaxPath = 4095;

// How a file is answered.
enum ContentKind { kNone = 0, kHtml = 2, kBinary = 3 };

// Why a walk stopped short of an answer.
enum class Refusal {
  kNone,
  // A unit that stands for no byte would name another file once narrowed.
  kNotOneByte,
  kLeavesTree,
  // A path is never cut to fit, which would name another file.
  kTooLong,
  kMissing,
  // A file name of four characters or fewer is given no content kind.
  kNoContentKind,
  // Found by the walk, but unreadable or empty when opened.
  kUnreadable,
  // The listing of a folder broke off before the name was met, so whether
  // it is there is unknown.
  kListingBroken,
};

// The text that the error log gives for a refusal.
const char* RefusalText(Refusal refusal);

// The low byte of each unit, at most kMaxPath of them; a null text gives
// the empty text.
std::string Narrow(const OLECHAR* text, uint32_t length);
// The same over a string's stored count.
std::string Narrow(BSTR text);
// The segments of a path between runs of "/" and "\"; none is empty.
std::vector<std::u16string> Segments(const OLECHAR* text, uint32_t length);
// Adds a part to a narrow path with one "/" between. Unlike a rooted path,
// the empty path (the working directory) stays relative, so that no lookup
// starts at the root of the file system.
void Join(std::string& path, const std::string& part);

class Walk {
 public:
  // What taking one segment led to.
  enum Step {
    kFolder,
    kFile,
    kRefused,
  };

  // base: the tree's root, empty or ending in "/".
  explicit Walk(const std::string& base);

  // Takes the next segment of the request. On kFile the walk stops there;
  // on kRefused Why() tells why.
  Step Take(const std::u16string& segment);

  // The last segment taken, decoded (its low bytes when a unit stands for
  // no byte): what the log names and the index's links begin with.
  const std::string& Segment() const { return segment; }
  bool TookSegment() const { return tookSegment; }
  // The path of what the walk reached, built of the names found.
  const std::string& AnswerPath() const { return answerPath; }
  ContentKind Kind() const { return kind; }
  Refusal Why() const { return refusal; }
  // Whether the answer path, every link resolved, lies in the tree.
  bool InsideTree() const;

 private:
  // One entry found for a name in the folder that the search path has
  // reached.
  struct Found {
    std::string name;
    bool directory = false;
  };

  // What a lookup of a name found.
  enum LookUpResult {
    kFound,
    kNotFound,
    // The folder's listing broke off before the name was met.
    kBroken,
  };

  Step Refuse(Refusal why);
  // Looks up name in the folder as the directory search finds it, or by its
  // exact name among the folder's entries when the search would read it as
  // a pattern.
  LookUpResult LookUp(const std::string& folder, const std::string& name, Found& found) const;

  std::string base;
  std::string searchPath;
  std::string answerPath;
  std::string segment;
  bool tookSegment = false;
  ContentKind kind = kNone;
  Refusal refusal = Refusal::kNone;
};

}  // namespace radJixTree

#endif
