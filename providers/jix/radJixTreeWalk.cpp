// The walk of a file-tree request: segments decoded, judged and looked up.
#include "jix/radJixTreeWalk.h"

#include <cerrno>
#include <cstring>

#include "base/CFio.h"
#include "common/radProviderUtility.h"
#include "jix/radJixFileContent.h"
#include "strings/zepText.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepRuntime.h"

namespace radJixTree {

namespace {

const char kAllEntries[] = "*.*";
const char kHtmlExtension[] = ".html";

bool IsSeparator(OLECHAR unit) { return unit == u'/' || unit == u'\\'; }

// The path with its extension (from the last "." after the last "/", "\"
// or ":") replaced by ".html", or ".html" added when it has none.
std::string WithHtmlExtension(const std::string& path) {
  const size_t separator = path.find_last_of("/\\:");
  const size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
  return (hasExtension ? path.substr(0, dot) : path) + kHtmlExtension;
}

// A segment that could lead out of the tree: "..", one holding "/" once
// narrowed, or one holding a NUL, which would end the path early.
bool LeavesTree(const std::string& segment) {
  return segment == ".." || segment.find('/') != std::string::npos || segment.find('\0') != std::string::npos;
}

// Characters that the directory search reads as a pattern: looked up by
// them, a name would stand for whatever entry happens to match first.
bool ReadAsPattern(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

// A request segment with its "%" and two hexadecimal digits decoded, as the
// index writes its links; a "%" without them stands for itself, so a plain
// name that holds one is still found.
std::string DecodedSegment(const std::string& segment) {
  std::string decoded;
  decoded.reserve(segment.size());
  for (size_t i = 0; i < segment.size(); ++i) {
    unsigned char byte = 0;
    if (segment[i] == '%' && i + 2 < segment.size() &&
        radProviderUtility::HexPairToByte(segment[i + 1], segment[i + 2], &byte)) {
      decoded += static_cast<char>(byte);
      i += 2;
      continue;
    }
    decoded += segment[i];
  }
  return decoded;
}

bool EndsWithHtml(const std::string& name) {
  const std::string extension = kHtmlExtension;
  return name.size() > 4 && name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

std::string NameOf(const weltFindResultStruct& entry) {
  return std::string(entry.name, strnlen(entry.name, sizeof(entry.name)));
}

}  // namespace

const char* RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return "";
    case Refusal::kNotOneByte:
      return "it holds a character beyond one byte";
    case Refusal::kLeavesTree:
      return "it leads out of the tree";
    case Refusal::kTooLong:
      return "the path grows longer than the longest path served";
    case Refusal::kMissing:
      return "no file or folder of that name";
    case Refusal::kNoContentKind:
      return "a file name of four characters or fewer has no content kind";
    case Refusal::kUnreadable:
      return "the file cannot be read or is empty";
    case Refusal::kListingBroken:
      return "the folder's listing broke off before the name was met";
  }
  return "";
}

std::string Narrow(const OLECHAR* text, uint32_t length) {
  if (text == nullptr) return std::string();
  if (length > kMaxPath) length = kMaxPath;
  return zepText::LowBytes(std::u16string_view(text, length));
}

std::string Narrow(BSTR text) { return Narrow(text, weltUnicodeString::LengthOf(text)); }

std::vector<std::u16string> Segments(const OLECHAR* text, uint32_t length) {
  std::vector<std::u16string> segments;
  uint32_t i = 0;
  while (i < length) {
    while (i < length && IsSeparator(text[i])) ++i;
    const uint32_t start = i;
    while (i < length && !IsSeparator(text[i])) ++i;
    if (i > start) segments.emplace_back(text + start, i - start);
  }
  return segments;
}

void Join(std::string& path, const std::string& part) {
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += part;
}

Walk::Walk(const std::string& base) : base(base), searchPath(base), answerPath(base) {}

Walk::Step Walk::Refuse(Refusal why) {
  refusal = why;
  return kRefused;
}

Walk::Step Walk::Take(const std::u16string& units) {
  tookSegment = true;
  std::string raw;
  if (!zepText::ExactBytes(units, raw)) {
    segment = Narrow(units.data(), static_cast<uint32_t>(units.size()));
    return Refuse(Refusal::kNotOneByte);
  }
  segment = DecodedSegment(raw);
  // "." names the folder reached: nothing to look up, so a request made of
  // many of them costs no more than its length.
  if (segment == ".") return kFolder;
  if (LeavesTree(segment)) return Refuse(Refusal::kLeavesTree);
  std::string path = searchPath;
  Join(path, segment);
  // No request walks further than the longest path allows.
  if (path.size() > kMaxPath) return Refuse(Refusal::kTooLong);

  Found found;
  kind = kNone;
  LookUpResult result = LookUp(searchPath, segment, found);
  if (result == kNotFound) {
    result = LookUp(searchPath, WithHtmlExtension(segment), found);
    kind = kHtml;
  }
  if (result == kBroken) return Refuse(Refusal::kListingBroken);
  if (result == kNotFound) return Refuse(Refusal::kMissing);
  searchPath = path;
  // A search may report the parent's entry; the tree is never left that
  // way. A name it reports holds neither "/" nor NUL.
  if (found.name == "..") return Refuse(Refusal::kLeavesTree);
  Join(answerPath, found.name);
  if (found.directory) {
    answerPath += '/';
    if (answerPath.size() > kMaxPath) return Refuse(Refusal::kTooLong);
    return kFolder;
  }

  // Judged on the name the request decodes to, as the file is found by it,
  // so that every spelling of one file serves it alike.
  if (kind == kNone && segment.size() > 4) kind = EndsWithHtml(segment) ? kHtml : kBinary;
  if (kind == kNone) return Refuse(Refusal::kNoContentKind);
  if (!InsideTree()) return Refuse(Refusal::kLeavesTree);
  return kFile;
}

Walk::LookUpResult Walk::LookUp(const std::string& folder, const std::string& name, Found& found) const {
  weltFindResultStruct entry;
  std::memset(&entry, 0, sizeof(entry));
  CFio search;
  if (!ReadAsPattern(name)) {
    std::string path = folder;
    Join(path, name);
    if (search.FindFirst(path.c_str(), &entry) != 0) return kNotFound;
    found.name = NameOf(entry);
    found.directory = (entry.attributes & weltFindResultStruct::kDirectory) != 0;
    return kFound;
  }
  // Among every entry of the folder, the one of exactly that name: the
  // index lists the names that this same search reports, so each of its
  // links finds its own entry.
  std::string all = folder;
  Join(all, kAllEntries);
  // Every folder's listing reports the folder itself first: one that
  // reports nothing broke off before the name could be met.
  const int first = search.FindFirst(all.c_str(), &entry);
  if (first != 0) return first == ENOENT ? kNotFound : kBroken;
  int next = 0;
  do {
    if (NameOf(entry) == name) {
      found.name = name;
      found.directory = (entry.attributes & weltFindResultStruct::kDirectory) != 0;
      return kFound;
    }
  } while ((next = search.FindNext(&entry)) == 0);
  // The search tells its end by ENOENT; anything else broke it off.
  return next == ENOENT ? kNotFound : kBroken;
}

bool Walk::InsideTree() const { return radJixFile::Inside(radJixFile::RealFolder(base), answerPath); }

}  // namespace radJixTree
