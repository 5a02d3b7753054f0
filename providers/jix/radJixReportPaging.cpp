// Reading report files for the report provider: paging through one file
// from its end, searching all files of a report, and downloading a file.
// Files are read backward in windows of about 1024 bytes, so a page costs
// what it shows, not the size of the file.
#include <cstdio>
#include <fstream>

#include "clients/zepLogBuffer.h"
#include "jix/CRadJixAuthReportProvider.h"

namespace {

constexpr int32_t kWindowStep = 1024;
constexpr size_t kDownloadChunk = 1023;

int32_t Position(std::ifstream& stream) {
  const std::streamoff at = stream.tellg();
  return static_cast<int32_t>(at);
}

}  // namespace

namespace radJixReport {

int ComparePrefix(const std::u16string& a, const std::u16string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  if (n == 0) return 0;
  return a.compare(0, n, b, 0, n);
}

void EscapeNonPrintable(std::string& line) {
  for (size_t i = line.size(); i-- > 0;) {
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    if (byte >= 0x20 && byte <= 0x7E) continue;
    char hex[8];
    const int written = std::snprintf(hex, sizeof hex, "%%%2.2x", byte);
    line.replace(i, 1, written == 3 ? hex : "###");
  }
}

}  // namespace radJixReport

void CRadJixAuthReportProvider::WritePage(std::string& out, int32_t& newOldest, int32_t& newNewest) {
  const std::string path = FilePath();
  OpenFileMap* file = radJixReport::OpenReportFile(pagingFiles, path);
  if (file == nullptr) {
    LogError("can't open file " + path + "\n");
    return;
  }
  if (requestState.refresh) file->ReadHeader();
  if (requestState.pageSize == 0) {
    LogError("no lines requested for " + path + "\n");
    return;
  }
  const RequestState& r = requestState;
  if ((r.offsetOldest > 0 && r.offsetOldest < file->dataStart) || (r.offsetNewest > 0 && r.offsetNewest > file->dataEnd) ||
      (r.offsetOldestGuard > 0 && r.offsetOldestGuard > file->dataStart) ||
      (r.offsetNewestGuard > 0 && r.offsetNewestGuard > file->dataEnd)) {
    LogError("offset parameter invalid while paging through file " + path + "\n");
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

void CRadJixAuthReportProvider::FindWindowStart(int32_t& start, int32_t& end, int32_t low, std::ifstream& stream) {
  end = start;
  for (int32_t k = 1;; ++k) {
    start -= kWindowStep * k;
    if (start < low) {
      stream.clear();
      stream.seekg(low);
      start = low;
      return;
    }
    stream.clear();
    stream.seekg(start);
    std::string rest;
    std::getline(stream, rest);
    stream.clear();
    start = Position(stream);
    if (start < end) return;
  }
}

size_t CRadJixAuthReportProvider::ReadPageBackward(OpenFileMap& file, uint32_t limit, std::string& out,
                                                   int32_t& newOldest, int32_t& newNewest) {
  std::ifstream& stream = file.stream;
  const std::string path = file.path;
  stream.clear();
  stream.seekg(requestState.offsetOldest);
  int32_t start = requestState.offsetOldest;
  int32_t end = start;
  FindWindowStart(start, end, file.dataStart, stream);
  uint32_t kept = 0;
  bool more = true;
  std::vector<std::string> lines;
  std::vector<int32_t> lineStarts;
  for (;;) {
    lineStarts.clear();
    int32_t at = Position(stream);
    while (at >= 0 && at < end) {
      const int32_t lineStart = at;
      std::string line;
      std::getline(stream, line);
      if (!stream.good()) {
        // The line runs to the end of the file: the host is still writing it.
        std::string shown = line;
        radJixReport::EscapeNonPrintable(shown);
        LogError("Read error in Auth Reports.  Suspect bad data in log file. " + path + " Data: " + shown);
      }
      stream.clear();
      if (line.empty()) {
        LogError("Read an empty line from the file.  There may be bad data in the file: " + path);
      } else if (LineMatchesFilter(line)) {
        radJixReport::EscapeNonPrintable(line);
        lines.push_back(line);
        lineStarts.push_back(lineStart);
        if (++kept == limit) more = false;
      }
      at = Position(stream);
      if (at < 0) break;
    }
    if (more && start != file.dataStart) {
      WriteLogEntry(lines, lines.size(), out);
      FindWindowStart(start, end, file.dataStart, stream);
      continue;
    }
    break;
  }
  if (kept >= limit) {
    const size_t shown = lines.size() - (kept - limit);
    newOldest = lineStarts[lineStarts.size() - shown];
    WriteLogEntry(lines, shown, out);
  } else {
    WriteLogEntry(lines, lines.size(), out);
    newOldest = file.dataStart;
  }
  newNewest = requestState.offsetOldest;
  return kept;
}

size_t CRadJixAuthReportProvider::ReadPageForward(OpenFileMap& file, uint32_t limit, std::string& out,
                                                  int32_t& newOldest, int32_t& newNewest) {
  std::ifstream& stream = file.stream;
  stream.clear();
  stream.seekg(requestState.offsetNewest);
  int32_t position = requestState.offsetNewest;
  uint32_t kept = 0;
  std::vector<std::string> lines;
  while (kept < limit && position < requestState.offsetNewestGuard && !stream.eof()) {
    std::string line;
    std::getline(stream, line);
    const bool atEnd = stream.eof();
    stream.clear();
    const int32_t e = Position(stream);
    if (e <= requestState.offsetNewestGuard) {
      if (!line.empty() && LineMatchesFilter(line)) {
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
    OpenFileMap* file = radJixReport::OpenReportFile(searchFiles, path);
    if (file == nullptr) {
      LogError("can't open file " + path + "for search\n");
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

bool CRadJixAuthReportProvider::LineMatchesFilter(const std::string& line) const {
  if (requestState.kind != radJixReport::file_search) return true;
  const RequestState& r = requestState;
  const ReportMap& report = *currentReport;
  bool timePassed = true;
  bool clientPassed = true;
  bool userPassed = true;
  std::u16string dateText;
  std::u16string timeText;
  radJixReport::CRadJixAuthReportStringTokenizer values(radJixReport::Widen(line));
  for (int32_t i = 0; !values.AtEnd() && timePassed && clientPassed && userPassed; ++i) {
    const std::u16string value = values.NextValue();
    if (i == report.dateColumn && r.filterByTime) {
      dateText = value;
    } else if (i == report.timeColumn && r.filterByTime) {
      timeText = value;
    } else if (i == report.clientColumn && r.filterByClient) {
      clientPassed = value == r.radiusClient;
    } else if (i == report.userColumn && r.filterByUser) {
      userPassed = r.userPrefix ? radJixReport::ComparePrefix(value, r.user) == 0 : value == r.user;
    }
    if (!dateText.empty() && !timeText.empty()) {
      const int32_t t = radJixReport::ParseDateTime(dateText, timeText, radJixReport::kCsvValues);
      timePassed = r.windowStart <= t && t <= r.windowEnd;
      dateText.clear();
      timeText.clear();
    }
  }
  return timePassed && clientPassed && userPassed;
}

void CRadJixAuthReportProvider::WriteDownload(CRadKymCollectionDocument& document) {
  const std::string fileName = radJixReport::Narrow(requestState.fileName);
  document.contentType = ("application/octet-stream\nContent-Disposition: attachment; filename=" + fileName).c_str();
  const std::string path = reportDirectory + fileName;
  std::ifstream stream(path, std::ios::in | std::ios::binary);
  if (!stream.is_open()) {
    LogError("can't open file " + path + "\n");
    return;
  }
  bool empty = true;
  char buffer[kDownloadChunk + 1];
  while (!stream.eof()) {
    stream.read(buffer, kDownloadChunk);
    const std::streamsize count = stream.gcount();
    if (count <= 0) break;
    // Every byte read goes out, zero bytes included.
    document.AppendBody(buffer, static_cast<uint32_t>(count));
    empty = false;
  }
  if (empty) document.AppendBody("\n", 1);
}
