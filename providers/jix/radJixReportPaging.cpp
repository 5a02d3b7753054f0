// Reading report files for the report provider: paging through one file
// from its end, searching all files of a report, and downloading a file.
// Files are read backward in windows of a few KiB, so a page costs what it
// shows, not the size of the file; a search, which reads until it has found
// enough, uses larger windows. Lines are chosen by their positions first and
// read again, one at a time, when their entries are written into the
// answer, so a long line is held once, beside the answer that shows it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <string_view>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/radHostText.h"
#include "common/radLogText.h"
#include "jix/CRadJixAuthReportProvider.h"
#include "jix/radJixFileContent.h"
#include "jix/radJixReportFilter.h"

namespace {

// How much of a file one backward step reads, for a page and for a search.
constexpr int64_t kWindowStep = 8192;
constexpr int64_t kSearchWindowStep = 256 * 1024;
// A value is escaped into the answer this many bytes at a time, so escaping
// a long one needs no second copy of it.
constexpr size_t kEscapePiece = 64 * 1024;
// How much of an unfinished line its log message repeats.
constexpr size_t kLoggedLineBytes = 1024;
const char kOctetStream[] = "application/octet-stream";

// Up to count bytes from the offset on; fewer at the end of the file.
size_t ReadAt(std::istream& stream, int64_t offset, char* bytes, size_t count) {
  stream.clear();
  stream.seekg(offset);
  stream.read(bytes, static_cast<std::streamsize>(count));
  const std::streamsize read = stream.gcount();
  stream.clear();
  return read > 0 ? static_cast<size_t>(read) : 0;
}

// Where the piece of a value that starts at from may end, at most count
// bytes on: never inside a UTF-8 sequence, so each piece is escaped as the
// whole value would be. A sequence has at most four bytes, so a run of
// four continuation bytes has no sequence across its middle.
size_t PieceLength(const char* value, size_t from, size_t count, size_t length) {
  if (from + count >= length) return length - from;
  const auto continuation = [&](size_t at) { return (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80; };
  size_t end = from + count;
  for (int step = 0; step < 3 && end > from + 1 && continuation(end); ++step) --end;
  return continuation(end) ? count : end - from;
}

// The report line's values, found as the report tokenizer finds them, over
// the line's bytes.
class LineValues {
 public:
  LineValues(const char* line, size_t length) : line(line), length(length) {
    while (index < length && line[index] == '"') ++index;
    Measure();
  }
  bool AtEnd() const { return index >= length; }
  // The current value; then steps to the next one.
  std::string_view Next() {
    const std::string_view value(line + index, token);
    index += token;
    if (index >= length) {
      token = 0;
      return value;
    }
    size_t skip = 0;
    while (index + skip < length && line[index + skip] == '"') ++skip;
    // Past the closing quote, the comma and the next value's opening quote.
    if (index != 0 && index + skip + 2 < length) skip += 2;
    index += skip;
    Measure();
    return value;
  }

 private:
  void Measure() {
    const void* quote = index < length ? std::memchr(line + index, '"', length - index) : nullptr;
    token = quote != nullptr ? static_cast<size_t>(static_cast<const char*>(quote) - (line + index)) : length - index;
  }

  const char* line;
  size_t length;
  size_t index = 0;
  size_t token = 0;
};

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

CRadJixAuthReportProvider::ReportAnswer CRadJixAuthReportProvider::WritePage(CRadKymCollectionDocument& document) {
  const std::string path = FilePath();
  int32_t newOldest = -1;
  int32_t newNewest = -1;
  std::vector<LineSpan> lines;
  OpenFileMap* file = nullptr;
  radJixReport::ReportFileOpen opened = radJixReport::OpenReportFile(pagingFiles, reportDirectory, path, &file);
  if (opened == radJixReport::kReportFileOpened && requestState.refresh) {
    file->ReadHeader();
    // Measured anew, the file may have grown beyond what 32-bit positions
    // tell.
    if (!file->IsOpen()) opened = radJixReport::kReportFileUnreadable;
  }
  if (opened != radJixReport::kReportFileOpened) LogError("can't open file " + radProviderUtility::LogText(path) + "\n");
  // A page of a file that is there but cannot be read would read as a page
  // without lines.
  if (opened == radJixReport::kReportFileUnreadable) return {kFileUnreadable, path};
  if (opened == radJixReport::kReportFileOpened && !SelectPage(*file, lines, newOldest, newNewest)) {
    // The file gave less than it held when measured: a page without those
    // lines would read as the file's.
    LogError("can't read file " + radProviderUtility::LogText(path) + "\n");
    return {kFileUnreadable, path};
  }
  WriteLogHeader(document, newOldest, newNewest);
  if (opened == radJixReport::kReportFileOpened) WriteLogEntries(*file, lines, document);
  WriteLogFooter(document);
  return {kAnswered, std::string()};
}

bool CRadJixAuthReportProvider::SelectPage(OpenFileMap& file, std::vector<LineSpan>& lines, int32_t& newOldest,
                                           int32_t& newNewest) {
  const std::string& path = file.path;
  if (requestState.pageSize == 0) {
    LogError("no lines requested for " + radProviderUtility::LogText(path) + "\n");
    return true;
  }
  const RequestState& r = requestState;
  if ((r.offsetOldest > 0 && r.offsetOldest < file.dataStart) || (r.offsetNewest > 0 && r.offsetNewest > file.dataEnd) ||
      (r.offsetOldestGuard > 0 && r.offsetOldestGuard > file.dataStart) ||
      (r.offsetNewestGuard > 0 && r.offsetNewestGuard > file.dataEnd)) {
    LogError("offset parameter invalid while paging through file " + radProviderUtility::LogText(path) +
             "\n");
    return true;
  }
  if (requestState.offsetOldestGuard == -1) requestState.offsetOldestGuard = file.dataStart;
  if (requestState.offsetNewestGuard == -1) requestState.offsetNewestGuard = file.dataEnd;
  const uint32_t limit = static_cast<uint32_t>(requestState.pageSize);
  if (requestState.directionDown) {
    if (requestState.offsetOldest == -1) requestState.offsetOldest = requestState.offsetNewest = file.dataEnd;
    bool unread = false;
    SelectBackward(file, limit, lines, newOldest, newNewest, unread);
    return !unread;
  }
  if (requestState.offsetOldest == -1) requestState.offsetOldest = requestState.offsetNewest = file.dataStart;
  SelectForward(file, limit, lines, newOldest, newNewest);
  return true;
}

size_t CRadJixAuthReportProvider::SelectBackward(OpenFileMap& file, uint32_t limit, std::vector<LineSpan>& lines,
                                                 int32_t& newOldest, int32_t& newNewest, bool& unread) {
  // The file is read backward from the old page's start one window at a
  // time, and lines are cut where the windows show line ends; only their
  // positions are kept. A line that lies within one window is filtered
  // where it lies; a longer one is read for the filter on its own.
  std::istream& stream = file.stream;
  const std::string& path = file.path;
  const int64_t low = file.dataStart;
  const int64_t from = requestState.offsetOldest;
  newNewest = requestState.offsetOldest;
  unread = false;
  const radJixReport::ReportLineFilter filter(requestState, *currentReport);
  // A page stops after its lines and reads no more than it shows; a search
  // goes through whole files unless it finds enough, so it reads in larger
  // windows. Which lines are shown does not depend on the window.
  const int64_t step = requestState.kind == radJixReport::file_search ? kSearchWindowStep : kWindowStep;
  std::vector<char> window(static_cast<size_t>(step));
  const size_t first = lines.size();

  // The line that holds the byte before the old page's start is shown
  // whole, so it may run on behind that start, up to its line end or the
  // end of the file.
  int64_t lineEnd = from;
  bool unterminated = false;
  if (from > low && ReadAt(stream, from - 1, window.data(), 1) == 1 && window[0] != '\n') {
    unterminated = true;
    for (int64_t at = from;;) {
      const size_t count = ReadAt(stream, at, window.data(), window.size());
      if (count == 0) break;
      const void* end = std::memchr(window.data(), '\n', count);
      if (end != nullptr) {
        lineEnd = at + (static_cast<const char*>(end) - window.data());
        unterminated = false;
        break;
      }
      at += static_cast<int64_t>(count);
      lineEnd = at;
    }
  } else if (from > low) {
    lineEnd = from - 1;
  }

  uint32_t kept = 0;
  // Takes the line from start to end; bytes holds it when the window does.
  // False once the page is full, or once the file gave less than it holds.
  auto takeLine = [&](int64_t start, int64_t end, const char* bytes) {
    if (unterminated) {
      // The host is still writing the file's last line.
      unterminated = false;
      if (errorLog.IsEnabled()) {
        std::string shown(std::min<size_t>(static_cast<size_t>(end - start), kLoggedLineBytes), '\0');
        shown.resize(ReadAt(stream, start, &shown[0], shown.size()));
        radJixReport::EscapeNonPrintable(shown);
        LogError("Read error in Auth Reports.  Suspect bad data in log file. " + radProviderUtility::LogText(path) +
                 " Data: " + shown);
      }
    }
    if (end == start) {
      LogError("Read an empty line from the file.  There may be bad data in the file: " +
               radProviderUtility::LogText(path));
      return true;
    }
    if (!filter.PassesEveryLine()) {
      const size_t length = static_cast<size_t>(end - start);
      if (bytes != nullptr) {
        if (!filter.LineMatchesFilter(bytes, length)) return true;
      } else {
        // Longer than a window: read from the file as far as the filter
        // looks, however far that is.
        switch (filter.LineMatchesFilter(stream, start, length)) {
          case radJixReport::ReportLineFilter::kMatches:
            break;
          case radJixReport::ReportLineFilter::kFailsFilter:
            return true;
          case radJixReport::ReportLineFilter::kUnread:
            unread = true;
            return false;
        }
      }
    }
    lines.push_back({static_cast<int32_t>(start), static_cast<int32_t>(end)});
    return ++kept < limit;
  };

  bool full = limit == 0;
  for (int64_t end = lineEnd; !full && from > low;) {
    const int64_t start = end - step > low ? end - step : low;
    const size_t count = ReadAt(stream, start, window.data(), static_cast<size_t>(end - start));
    if (count != static_cast<size_t>(end - start)) {
      unread = true;
      break;
    }
    // Line ends in the window, from the last to the first; the byte after
    // each begins the line that ends at lineEnd.
    const char* bytes = window.data();
    size_t pieceEnd = count;
    while (!full) {
      const void* found = ::memrchr(bytes, '\n', pieceEnd);
      if (found == nullptr) break;
      const size_t i = static_cast<size_t>(static_cast<const char*>(found) - bytes);
      const int64_t lineStart = start + static_cast<int64_t>(i) + 1;
      // The window holds the line when it ends inside it.
      full = !takeLine(lineStart, lineEnd, lineEnd <= end ? bytes + i + 1 : nullptr);
      lineEnd = start + static_cast<int64_t>(i);
      pieceEnd = i;
    }
    end = start;
    if (full) break;
    // The window's first bytes begin a line only at the start of the data.
    if (end == low) {
      full = !takeLine(low, lineEnd, lineEnd <= low + static_cast<int64_t>(count) ? bytes : nullptr);
      break;
    }
  }
  if (kept >= limit && lines.size() > first) {
    newOldest = lines.back().start;
  } else {
    newOldest = file.dataStart;
  }
  return kept;
}

size_t CRadJixAuthReportProvider::SelectForward(OpenFileMap& file, uint32_t limit, std::vector<LineSpan>& lines,
                                                int32_t& newOldest, int32_t& newNewest) {
  std::istream& stream = file.stream;
  const int64_t guard = requestState.offsetNewestGuard;
  int64_t position = requestState.offsetNewest;
  uint32_t kept = 0;
  std::vector<char> window(static_cast<size_t>(kWindowStep));
  std::vector<LineSpan> found;
  bool atEnd = false;
  while (kept < limit && position < guard && !atEnd) {
    // The line from position up to its line end, or up to the end of the
    // file; e is the position after it.
    int64_t end = position;
    int64_t e = position;
    for (;;) {
      const size_t count = ReadAt(stream, end, window.data(), window.size());
      const void* newline = count != 0 ? std::memchr(window.data(), '\n', count) : nullptr;
      if (newline != nullptr) {
        end += static_cast<const char*>(newline) - window.data();
        e = end + 1;
        break;
      }
      end += static_cast<int64_t>(count);
      if (count < window.size()) {
        e = end;
        atEnd = true;
        break;
      }
    }
    if (e > guard) {
      position = guard;
      break;
    }
    // Pages are not filtered; lines are taken as they are, empty ones left
    // out.
    if (end > position) {
      found.push_back({static_cast<int32_t>(position), static_cast<int32_t>(end)});
      ++kept;
    }
    position = e;
  }
  lines.insert(lines.end(), found.rbegin(), found.rend());
  newOldest = requestState.offsetNewest;
  newNewest = static_cast<int32_t>(position);
  return kept;
}

CRadJixAuthReportProvider::ReportAnswer CRadJixAuthReportProvider::WriteSearchResults(
    CRadKymCollectionDocument& document) {
  int32_t remaining = requestState.maxReturns;
  if (remaining <= 0) return {kAnswered, std::string()};
  for (LogListMap* entry = logListMap.First(); entry != nullptr; entry = logListMap.Next(entry)) {
    const std::string path = reportDirectory + entry->fileName;
    OpenFileMap* file = nullptr;
    const radJixReport::ReportFileOpen opened =
        radJixReport::OpenReportFile(searchFiles, reportDirectory, path, &file);
    if (opened == radJixReport::kReportFileUnreadable) {
      // A search that leaves out a file it should read would answer fewer
      // lines as if they were all.
      LogError("can't open file " + radProviderUtility::LogText(path) + " for search\n");
      return {kFileUnreadable, path};
    }
    if (file == nullptr) continue;
    file->ReadHeader();
    if (!file->IsOpen()) {
      LogError("can't open file " + radProviderUtility::LogText(path) + " for search\n");
      return {kFileUnreadable, path};
    }
    requestState.offsetOldest = requestState.offsetNewest = file->dataEnd;
    int32_t ignoredOldest = -1;
    int32_t ignoredNewest = -1;
    std::vector<LineSpan> lines;
    bool unread = false;
    const size_t kept =
        SelectBackward(*file, static_cast<uint32_t>(remaining), lines, ignoredOldest, ignoredNewest, unread);
    if (unread) {
      // Lines the search could not read may be ones it looks for.
      LogError("can't read file " + radProviderUtility::LogText(path) + " for search\n");
      return {kFileUnreadable, path};
    }
    WriteLogEntries(*file, lines, document);
    remaining -= static_cast<int32_t>(kept);
    if (remaining <= 0) break;
  }
  return {kAnswered, std::string()};
}

void CRadJixAuthReportProvider::WriteLogEntries(OpenFileMap& file, const std::vector<LineSpan>& lines,
                                                CRadKymCollectionDocument& document) {
  // Each line is read when its entry is written, as far as the answer can
  // still carry it; the rest of a longer line is left out and the entry
  // says so.
  std::ostream& out = document.Tail();
  std::string line;
  for (const LineSpan& span : lines) {
    const uint64_t written = document.TailLength();
    const size_t whole = static_cast<size_t>(span.end - span.start);
    const size_t room = written < answerLimit ? static_cast<size_t>(answerLimit - written) : 0;
    line.resize(std::min(whole, room));
    line.resize(ReadAt(file.stream, span.start, &line[0], line.size()));
    const bool partial = !WriteLogEntry(line, document) || line.size() < whole;
    if (partial) {
      out << " partial=\"true\" lineLength=\"" << whole << "\"";
      LogError("a line of " + std::to_string(whole) + " bytes at " + std::to_string(span.start) + " in " +
               radProviderUtility::LogText(file.path) + " is longer than an answer carries and is shown in part\n");
    }
    out << "/>";
  }
}

bool CRadJixAuthReportProvider::WriteLogEntry(const std::string& line, CRadKymCollectionDocument& document) {
  std::ostream& out = document.Tail();
  const std::vector<radJixReport::ReportColumn>& columns = currentReport->columns;
  bool complete = true;
  // Writes the attribute whose value is the texts given, one after the
  // other, escaped a piece at a time while the answer has room.
  auto attribute = [&](const std::string& name, std::initializer_list<std::string_view> texts) {
    out << ' ' << name << "=\"";
    std::string piece;
    for (std::string_view text : texts) {
      for (size_t at = 0; at < text.size();) {
        if (document.TailLength() >= answerLimit) {
          complete = false;
          break;
        }
        const size_t length = PieceLength(text.data(), at, kEscapePiece, text.size());
        piece.assign(text.data() + at, length);
        radProviderUtility::EscapeHostXml(piece);
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        at += length;
      }
    }
    out << '"';
  };
  out << "<logEntry";
  LineValues values(line.data(), line.size());
  std::string_view date;
  bool dated = false;
  for (int32_t i = 0; !values.AtEnd(); ++i) {
    const std::string_view value = values.Next();
    if (static_cast<size_t>(i) >= columns.size()) continue;
    if (i == currentReport->dateColumn) {
      date = value;
      dated = true;
    } else if (i == currentReport->timeColumn) {
      if (dated) {
        attribute(columns[i].attribute, {date, " ", value});
      } else {
        attribute(columns[i].attribute, {value});
      }
      dated = false;
    } else {
      attribute(columns[i].attribute, {value});
    }
  }
  return complete;
}

CRadJixAuthReportProvider::ReportAnswer CRadJixAuthReportProvider::WriteDownload(IUnknown** answer) {
  const std::string fileName = FileName();
  if (fileName.empty()) return {kNoFileNamed, std::string()};
  // The file's bytes are read into the reader's buffer when it asks for
  // them, so a report of any size is never held here.
  weltPtr<weltObject<radJixFileContent>> content;
  zepCreateInstance(&content);
  content->SetContentType(std::string(kOctetStream) + "\nContent-Disposition: attachment; filename=" + fileName);
  const std::string path = reportDirectory + fileName;
  errno = 0;
  const radJixFile::OpenResult opened = content->Open(reportDirectory, path);
  if (opened != radJixFile::kOpened) {
    LogError("can't open file " + radProviderUtility::LogText(path) + "\n");
    // An empty body would read as an empty file, whether the file is not
    // there or cannot be read.
    if (radJixReport::ReportFileOutcome(opened, errno) == radJixReport::kReportFileUnreadable)
      return {kFileUnreadable, path};
    return {kFileMissing, path};
  }
  content->SetEmptyBody("\n");
  *answer = static_cast<IZepMediaContent*>(content.Detach());
  return {kAnswered, std::string()};
}
