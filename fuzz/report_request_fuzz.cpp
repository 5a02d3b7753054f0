// Fuzz target: any 16-bit text as a report request. The grammar alone must
// leave a state that paging can trust (a kind, ordered offsets, sizes within
// their caps, a file name inside the report directory); the provider, asked
// the same through the resource server over a small report directory, must
// answer well-formed XML or a file, and fail exactly for a request the
// grammar refuses, a read or a switch of a report that is not configured and
// a download of a file that is not there.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "common/radJixSerializer.h"
#include "jix/CRadJixAuthReportProvider.h"
#include "jix/radJixReportRequest.h"
#include "providerFuzz.h"
#include "strings/zepText.h"
#include "welt/weltUnicodeString.h"

namespace {

void CheckState(const radJixReport::RequestState& state) {
  using namespace radJixReport;
  FuzzCheck(state.kind != request_none, "a valid request has no kind");
  FuzzCheck(state.offsetOldestGuard <= state.offsetOldest && state.offsetOldest <= state.offsetNewest &&
                state.offsetNewest <= state.offsetNewestGuard,
            "a valid request's offsets are out of order");
  for (int32_t offset : {state.offsetOldest, state.offsetNewest, state.offsetOldestGuard, state.offsetNewestGuard})
    FuzzCheck(offset >= -1, "an offset that no file has");
  FuzzCheck(static_cast<uint32_t>(state.pageSize) <= static_cast<uint32_t>(kMaxPageSize), "pageSize beyond its cap");
  FuzzCheck(state.maxReturns <= kMaxReturns, "maxReturns beyond its cap");
  FuzzCheck(state.reportId.empty() == (state.kind == report_list),
            "a report list names a report, or another kind names none");
  if (state.filterByTime) FuzzCheck(state.windowStart != -1 && state.windowEnd != -1, "a window without its ends");
  if (!state.fileName.empty()) {
    FuzzCheck(state.fileName.find(u'/') == std::u16string::npos && state.fileName.find(u'\\') == std::u16string::npos,
              "a file name leaves the report directory");
    FuzzCheck(state.fileName.find(u"..") == std::u16string::npos, "a file name holds \"..\"");
    FuzzCheck(state.fileName.compare(0, state.reportId.size(), state.reportId) == 0, "a file name of another report");
  }
}

// The folder as a path from the working directory, which the provider reads
// its report folder below: the folder lies under TMPDIR, and the run's
// working directory (where libFuzzer may write) is left as it was.
std::string FromWorkingDirectory(const std::string& folder) {
  char* here = ::realpath(".", nullptr);
  char* there = ::realpath(folder.c_str(), nullptr);
  if (here == nullptr || there == nullptr) FuzzFail("the report folder cannot be found");
  std::string path;
  for (const char* at = here; *at != '\0'; ++at)
    if (*at == '/' && at[1] != '\0') path += "../";
  path += there + 1;
  std::free(here);
  std::free(there);
  return path;
}

// The text as an attribute value between single quotes.
std::string Attribute(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '\'') escaped += "&apos;";
    else escaped += c;
  }
  return escaped;
}

IZepResourceProvider* Server() {
  static IZepResourceProvider* server = [] {
    const std::string folder = FuzzScratchFolder("report-fuzz");
    std::ofstream(folder + "accepts_20070115.csv", std::ios::binary)
        << "\"Date\",\"Time\",\"User-Name\",\"RADIUS-Client\"\n"
           "\"2007/01/15\",\"10:00:00\",\"a&b<c>\",\"nas1\"\n"
           "\"2007/01/15\",\"11:00:00\",\"x\x01\ty\",\"nas'2\"\n"
           "\"2007/01/15\",\"12:00:00\",\"al\",\"nas\"3\"\n";
    std::ofstream(folder + "accepts_20070116_0800.csv", std::ios::binary)
        << "\"2007/01/16\",\"08:00:00\",\"albert\",\"nas1\"";
    std::ofstream(folder + "accepts_x.csv", std::ios::binary);
    static weltPtr<IUnknown> provider = FuzzStart<CRadJixAuthReportProvider>(
        "<component><init resource_provider_uri='/reports/' directory='" + Attribute(FromWorkingDirectory(folder)) +
        "'><reports>"
        "<report id='accepts' columns='Date=date,Time=time,User-Name=user,RADIUS-Client=client'/>"
        "<report id='a&lt;b' columns='User-Name=u&amp;ser'/></reports></init></component>");
    return static_cast<IZepResourceProvider*>(FuzzHost().Server());
  }();
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input;
  if (size > 1 << 14) return 0;
  const std::u16string tail = FuzzUnits(data, size);

  // The grammar reads what the provider reads: the tail without the '?'
  // and '/' that lead it.
  weltUnicodeString uri, read;
  uri.Attach(weltUnicodeString::AllocateCopy(tail.data(), static_cast<uint32_t>(tail.size())));
  radJixSerializer::UriTail(uri.m_str, read);
  radJixReport::RequestState state;
  const bool valid = radJixReport::ParseGetUrl(state, zepText::Units(read));
  if (valid) CheckState(state);

  const jixhostOutcome outcome = jixhostGet(Server(), u"/reports/" + tail);
  // A path not read whole, a key not known, a query that asks for nothing,
  // a switch whose enable names no state, a number that is not one, or a
  // logFile that is no date part fails with its cause: answered, it would
  // tell of another request, of a switch not made, of a page the client
  // did not ask for or of an empty file.
  if (!valid) {
    FuzzCheck(state.refusal != radJixReport::refusal_none, "a request was refused without its cause");
    FuzzCheck(FAILED(outcome.hr), "a refused text was answered as done");
    return 0;
  }
  const bool configured = state.reportId == u"accepts" || state.reportId == u"a<b";
  // A read or a switch of a report that is not configured has nothing to
  // give; a download of a file that is not there has no bytes to give.
  const bool refused = (state.kind != radJixReport::report_list && !configured) ||
                       (state.kind == radJixReport::file_download && configured &&
                        state.fileName != u"accepts_20070115.csv" && state.fileName != u"accepts_20070116_0800.csv");
  if (refused) {
    FuzzCheck(FAILED(outcome.hr), "a read, a switch or a download of nothing was answered as done");
    return 0;
  }
  FuzzCheck(SUCCEEDED(outcome.hr), "a report request failed");
  FuzzCheckAnswer(outcome);
  return 0;
}
