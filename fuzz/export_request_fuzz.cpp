// Fuzz target: any posted body through the export request reader, for the
// export URI "/cfg/x/". Besides memory and undefined-behaviour errors it
// checks every child path it reports: "/cfg/x/", the child's name, a run of
// [@name="value"] with the names in ascending order and the values holding
// no quotation mark, "<" or ">" of their own, and "/no_xmldirective" last;
// and that a body that parses reports no more children than it has
// second-level start tags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "importexport/radExportRequest.h"
#include "zep/zepBstr.h"

namespace {

class collectingReader : public radExportRequestReader {
 public:
  using radExportRequestReader::radExportRequestReader;
  std::vector<std::u16string> paths;

 protected:
  void OnChild(BSTR path) override { paths.emplace_back(path, SysStringLen(path)); }
};

void Check(const std::u16string& path) {
  const std::u16string prefix = u"/cfg/x/";
  const std::u16string suffix = u"/no_xmldirective";
  if (path.compare(0, prefix.size(), prefix) != 0) std::abort();
  if (path.size() < prefix.size() + suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    std::abort();
  const std::u16string middle = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  size_t at = middle.find(u"[@");
  if (middle.substr(0, at).find_first_of(u"\"<>") != std::u16string::npos) std::abort();
  std::u16string previous;
  bool first = true;
  while (at != std::u16string::npos && at < middle.size()) {
    if (middle.compare(at, 2, u"[@") != 0) std::abort();
    const size_t equals = middle.find(u"=\"", at);
    if (equals == std::u16string::npos) std::abort();
    const std::u16string name = middle.substr(at + 2, equals - at - 2);
    if (!first && name < previous) std::abort();
    previous = name;
    first = false;
    const size_t end = middle.find(u"\"]", equals + 2);
    if (end == std::u16string::npos) std::abort();
    if (middle.substr(equals + 2, end - equals - 2).find_first_of(u"\"<>") != std::u16string::npos) std::abort();
    at = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  BSTR uri = SysAllocStringLen(u"/cfg/x/", 7);
  collectingReader reader(uri);
  weltUnicodeString error;
  const bool parsed = reader.Read(data, static_cast<uint32_t>(size), error);
  for (const std::u16string& path : reader.paths) Check(path);
  if (parsed && error.Length() != 0) std::abort();
  if (!parsed && error.Length() == 0) std::abort();
  // Every child is a start tag: there cannot be more children than "<".
  size_t tags = 0;
  for (size_t i = 0; i < size; ++i) tags += data[i] == '<';
  if (reader.paths.size() > tags) std::abort();
  SysFreeString(uri);
  return 0;
}
