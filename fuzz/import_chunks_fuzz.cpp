// Fuzz target: any body through the import's chunk cutter, with the wrapper
// "r" and a window picked by the first byte. Besides memory and
// undefined-behaviour errors it checks what the cuts promise: they follow
// one another without gap or overlap from the first record on; every chunk
// but the last is at most one window long and is followed by the record
// marker; the last one is shorter than a window and is followed by the body's
// last close tag; and a failure is one of the three refusals.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "importexport/radImportChunks.h"
#include "zep/zepException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const uint32_t limit = 8u + data[0];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string open = "<r>";
  const std::string close = "</r>";
  std::vector<radImportChunks::Cut> cuts;
  try {
    radImportChunks::Plan(reinterpret_cast<const unsigned char*>(body.data()), static_cast<uint32_t>(body.size()), open,
                          close, cuts, limit);
  } catch (zepRunTimeException& e) {
    const char* message = e.GetMessage(0);
    if (std::strcmp(message, radImportChunks::szImportDataInvalid) != 0 &&
        std::strcmp(message, radImportChunks::szNoClosingTag) != 0 &&
        std::strcmp(message, radImportChunks::szRecordTooBig) != 0) {
      std::abort();
    }
    return 0;
  }
  if (cuts.empty()) std::abort();
  const std::string_view all(body);
  // The first record begins behind the open tag, within the window.
  const size_t tag = all.find(open);
  if (tag == std::string_view::npos || cuts[0].start < tag + open.size() ||
      cuts[0].start >= radImportChunks::kWrapperWindow) {
    std::abort();
  }
  size_t q = cuts[0].start;
  while (q < all.size() && (all[q] == 0 || std::strchr(radImportChunks::kSeparators, all[q]) == nullptr)) ++q;
  const std::string marker = std::string(all.substr(cuts[0].start, q - cuts[0].start)) + " ";
  for (size_t i = 0; i < cuts.size(); ++i) {
    const radImportChunks::Cut& cut = cuts[i];
    if (cut.length < 1 || static_cast<size_t>(cut.start) + cut.length > all.size()) std::abort();
    const size_t end = static_cast<size_t>(cut.start) + cut.length;
    if (i + 1 < cuts.size()) {
      if (cuts[i + 1].start != end || cut.length > limit) std::abort();
      if (all.compare(end, marker.size(), marker) != 0) std::abort();
    } else {
      if (all.size() - cut.start >= limit) std::abort();
      if (all.rfind(close) != end) std::abort();
    }
  }
  return 0;
}
