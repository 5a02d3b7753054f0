// Reading report files for the report provider: paging through one file
// from its end, searching all files of a report, and downloading a file.
// Files are read backward in windows of a few KiB, so a page costs what it
// shows, not the size of the file; a search, which reads until it has found
// enough, uses larger windows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <istream>

#include "clients/zepLogBuffer.h"
#include "common/radLogText.h"
#include "jix/CRadJixAuthReportProvider.h"
#include "jix/radJixFileContent.h"
#include "jix/radJixReportFilter.h"

namespace {

// How much of a file one backward step reads, for a page and for a search.
constexpr int64_t kWindowStep = 8192;
constexpr int64_t kSearchWindowStep = 256 * 1024;
const char kOctetStream[] = "application/octet-stream";

int32_t Position(std::istream& stream) {
  const std::streamoff at = stream.tellg();
  return static_cast<int32_t>(at);
}

// Up to count bytes from the offset on; fewer at the end of the file.
size_t ReadAt(std::istream& stream, int64_t offset, char* bytes, size_t count) {
  stream.clear();
  stream.seekg(offset);
  stream.read(bytes, static_cast<std::streamsize>(count));
  const std::streamsize read = stream.gcount();
  stream.clear();
  return read > 0 ? static_cast<size_t>(read) : 0;
}

}  // namespace

namespace radJixReport {

int ComparePrefix(const std::u16string& a, const std::u16string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  if (n == 0) return 0;
  return a.compare(0, n, b, 0, n);
}

void EscapeNonPrintable(std::string& line) {
  // Built anew rather than replaced in place, so a long line of such bytes
  // costs its length, not its length squared.
  size_t printable = 0;
  for (char c : line) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E) ++printable;
  }
  if (printable == line.size()) return;
  std::string escaped;
  escaped.reserve(printable + 3 * (line.size() - printable));
  for (char c : line) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E) {
      escaped += c;
      continue;
    }
    char hex[8];
    const int written = std::snprintf(hex, sizeof hex, "%%%2.2x", byte);
    escaped += written == 3 ? hex : "###";
  }
  line.swap(escaped);
}

}  // namespace radJixReport

void CRadJixAuthReportProvider::WritePage(std::string& out, int32_t& newOldest, int32_t& newNewest) {
  const std::string path = FilePath();
  OpenFileMap* file = radJixReport::OpenReportFile(pagingFiles, reportDirectory, path);
  if (file == nullptr) {
    LogError("can't open file " + radProviderUtility::LogText(path) + "\n");
    return;
  }
  if (requestState.refresh) file->ReadHeader();
  if (requestState.pageSize == 0) {
    LogError("no lines requested for " + radProviderUtility::LogText(path) + "\n");
    return;
  }
  const RequestState& r = requestState;
  if ((r.offsetOldest > 0 && r.offsetOldest < file->dataStart) || (r.offsetNewest > 0 && r.offsetNewest > file->dataEnd) ||
      (r.offsetOldestGuard > 0 && r.offsetOldestGuard > file->dataStart) ||
      (r.offsetNewestGuard > 0 && r.offsetNewestGuard > file->dataEnd)) {
    LogError("offset parameter invalid while paging through file " + radProviderUtility::LogText(path) +
             "\n");
    return;
  }
  if (requestState.offsetOldestGuard == -1) requestState.offsetOldestGuard = file->dataStart;
  if (requestState.offsetNewestGuard == -1) requestState.offsetNewestGuard = file->dataEnd;
  const uint32_t limit = static_cast<uint32_t>(requestState.pageSize);
  if (requestState.directionDown) {
    if (requestState.offsetOldest == -1) requestState.offsetOldest = requestState.offsetNewest = file->dataEnd;
    ReadPageBackward(*file, limit, out, newOldest, newNewest);
  } else {
    if (requestState.offsetOldest == -1) requestState.offsetOldest = requestState.offsetNewest = file->dataStart;
    ReadPageForward(*file, limit, out, newOldest, newNewest);
  }
}

size_t CRadJixAuthReportProvider::ReadPageBackward(OpenFileMap& file, uint32_t limit, std::string& out,
                                                   int32_t& newOldest, int32_t& newNewest) {
  // The file is read backward from the old page's start one window at a
  // time, each byte once, and lines are cut where the windows show line
  // ends; a line longer than any window costs what it is long. A line that
  // lies within one window is filtered where it lies and copied only when
  // it is kept, so a search costs little more than reading the file.
  std::istream& stream = file.stream;
  const std::string& path = file.path;
  const int64_t low = file.dataStart;
  const int64_t from = requestState.offsetOldest;
  newNewest = requestState.offsetOldest;
  const radJixReport::ReportLineFilter filter(requestState, *currentReport);
  // A page stops after its lines and reads no more than it shows; a search
  // goes through whole files unless it finds enough, so it reads in larger
  // windows. Which lines are shown does not depend on the window.
  const int64_t step = requestState.kind == radJixReport::file_search ? kSearchWindowStep : kWindowStep;

  std::vector<std::string> lines;  // newest first
  std::vector<int32_t> lineStarts;
  std::vector<char> window(static_cast<size_t>(step));

  // The line that holds the byte before the old page's start is shown
  // whole, so it may run on behind that start, up to its line end or the
  // end of the file.
  std::string tail;
  bool unterminated = false;
  if (from > low && ReadAt(stream, from - 1, window.data(), 1) == 1 && window[0] != '\n') {
    unterminated = true;
    for (int64_t at = from;;) {
      const size_t count = ReadAt(stream, at, window.data(), window.size());
      if (count == 0) break;
      const char* end = static_cast<const char*>(std::memchr(window.data(), '\n', count));
      tail.append(window.data(), end != nullptr ? static_cast<size_t>(end - window.data()) : count);
      if (end != nullptr) {
        unterminated = false;
        break;
      }
      at += static_cast<int64_t>(count);
    }
  }

  uint32_t kept = 0;
  // The later pieces of the line being gathered, read in earlier windows,
  // the latest piece first.
  std::vector<std::string> pieces;
  std::string gathered;
  bool newest = true;
  // Takes the line that starts at start: its bytes in the current window,
  // followed by the pieces gathered; false once the page is full.
  auto takeLine = [&](int64_t start, const char* bytes, size_t length) {
    const char* line = bytes;
    size_t lineLength = length;
    if (!pieces.empty() || newest) {
      gathered.assign(bytes, length);
      for (size_t i = pieces.size(); i-- > 0;) gathered += pieces[i];
      pieces.clear();
      if (newest) {
        gathered += tail;
        newest = false;
        if (unterminated && errorLog.IsEnabled()) {
          // The host is still writing the file's last line.
          std::string shown = gathered;
          radJixReport::EscapeNonPrintable(shown);
          LogError("Read error in Auth Reports.  Suspect bad data in log file. " + radProviderUtility::LogText(path) +
                   " Data: " + shown);
        }
      }
      line = gathered.data();
      lineLength = gathered.size();
    }
    if (lineLength == 0) {
      LogError("Read an empty line from the file.  There may be bad data in the file: " +
               radProviderUtility::LogText(path));
      return true;
    }
    if (!filter.LineMatchesFilter(line, lineLength)) return true;
    lines.emplace_back(line, lineLength);
    lineStarts.push_back(static_cast<int32_t>(start));
    return ++kept < limit;
  };

  bool full = limit == 0;
  for (int64_t end = from; !full && end > low;) {
    const int64_t start = end - step > low ? end - step : low;
    const size_t count = ReadAt(stream, start, window.data(), static_cast<size_t>(end - start));
    if (count != static_cast<size_t>(end - start)) break;
    // Line ends in the window, from the last to the first; the byte after
    // each begins a line unless it is the old page's start.
    const char* bytes = window.data();
    size_t pieceEnd = count;
    while (!full) {
      const void* found = ::memrchr(bytes, '\n', pieceEnd);
      if (found == nullptr) break;
      const size_t i = static_cast<size_t>(static_cast<const char*>(found) - bytes);
      if (start + static_cast<int64_t>(i) + 1 < from) {
        full = !takeLine(start + static_cast<int64_t>(i) + 1, bytes + i + 1, pieceEnd - i - 1);
      } else {
        pieces.clear();
      }
      pieceEnd = i;
    }
    end = start;
    if (full) break;
    // The window's first bytes begin a line only at the start of the data.
    if (end == low) {
      full = !takeLine(low, bytes, pieceEnd);
    } else if (pieceEnd > 0) {
      pieces.emplace_back(bytes, pieceEnd);
    }
  }

  if (kept >= limit && !lineStarts.empty()) {
    newOldest = lineStarts.back();
  } else {
    newOldest = file.dataStart;
  }
  std::reverse(lines.begin(), lines.end());
  WriteLogEntry(lines, lines.size(), out);
  return kept;
}

size_t CRadJixAuthReportProvider::ReadPageForward(OpenFileMap& file, uint32_t limit, std::string& out,
                                                  int32_t& newOldest, int32_t& newNewest) {
  std::istream& stream = file.stream;
  stream.clear();
  stream.seekg(requestState.offsetNewest);
  int32_t position = requestState.offsetNewest;
  uint32_t kept = 0;
  std::vector<std::string> lines;
  const radJixReport::ReportLineFilter filter(requestState, *currentReport);
  while (kept < limit && position < requestState.offsetNewestGuard && !stream.eof()) {
    std::string line;
    std::getline(stream, line);
    const bool atEnd = stream.eof();
    stream.clear();
    const int32_t e = Position(stream);
    if (e <= requestState.offsetNewestGuard) {
      if (!line.empty() && filter.LineMatchesFilter(line)) {
        lines.push_back(line);
        ++kept;
      }
      position = e;
    } else {
      position = requestState.offsetNewestGuard;
    }
    if (atEnd) break;
  }
  WriteLogEntry(lines, lines.size(), out);
  newOldest = requestState.offsetNewest;
  newNewest = position;
  return kept;
}

void CRadJixAuthReportProvider::WriteSearchResults(std::string& out) {
  int32_t remaining = requestState.maxReturns;
  if (remaining <= 0) return;
  for (LogListMap* entry = logListMap.First(); entry != nullptr; entry = logListMap.Next(entry)) {
    const std::string path = reportDirectory + entry->fileName;
    OpenFileMap* file = radJixReport::OpenReportFile(searchFiles, reportDirectory, path);
    if (file == nullptr) {
      LogError("can't open file " + radProviderUtility::LogText(path) + "for search\n");
      continue;
    }
    file->ReadHeader();
    requestState.offsetOldest = requestState.offsetNewest = file->dataEnd;
    int32_t ignoredOldest = -1;
    int32_t ignoredNewest = -1;
    const size_t kept = ReadPageBackward(*file, static_cast<uint32_t>(remaining), out, ignoredOldest, ignoredNewest);
    remaining -= static_cast<int32_t>(kept);
    if (remaining <= 0) break;
  }
}

void CRadJixAuthReportProvider::WriteDownload(IUnknown** answer) {
  const std::string fileName = radJixReport::Narrow(requestState.fileName);
  // The file's bytes are read into the reader's buffer when it asks for
  // them, so a report of any size is never held here.
  weltPtr<weltObject<radJixFileContent>> content;
  zepCreateInstance(&content);
  content->SetContentType(std::string(kOctetStream) + "\nContent-Disposition: attachment; filename=" + fileName);
  const std::string path = reportDirectory + fileName;
  if (content->Open(reportDirectory, path) == radJixFile::kOpened) {
    content->SetEmptyBody("\n");
  } else {
    LogError("can't open file " + radProviderUtility::LogText(path) + "\n");
  }
  *answer = static_cast<IZepMediaContent*>(content.Detach());
}
