// Report files: the directory scan, the open-file nodes, the CSV tokenizer
// and the date and time reader.
#include "jix/radJixReportFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "base/CFio.h"
#include "jix/radJixClock.h"
#include "jix/radJixFileContent.h"
#include "strings/zepValueText.h"
#include "zep/zepException.h"
#include "zep/zepRuntime.h"
#include "zep/zepTrace.h"

namespace radJixReport {

namespace {

constexpr char kCsvSuffix[] = ".csv";
constexpr char kAllEntries[] = "*.*";
constexpr size_t kSuffixLength = 4;
// The date part's two lengths, each with the separator before it.
constexpr size_t kShortDatePart = 8;
constexpr size_t kLongDatePart = 13;
constexpr char kHeaderMark[] = "Date";

char16_t FoldAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }

bool EqualFolded(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

int32_t Now() { return static_cast<int32_t>(::time(nullptr)); }

}  // namespace

void ReportMap::AddColumn(const std::u16string& source, const std::u16string& attribute) {
  const int32_t index = static_cast<int32_t>(columns.size());
  ReportColumn column{zepText::LowBytes(source), zepText::LowBytes(attribute)};
  if (column.source == "User-Name" || column.source == "Full-Name") {
    userColumn = index;
  } else if (column.source == "RADIUS-Client") {
    clientColumn = index;
  } else if (column.source == "Date") {
    dateColumn = index;
  } else if (column.source == "Time") {
    timeColumn = index;
  }
  columns.push_back(std::move(column));
}

void descriptorBuffer::Attach(int descriptor) {
  Close();
  file = descriptor;
  bufferStart = 0;
  setg(bytes, bytes, bytes);
}

void descriptorBuffer::Close() {
  if (file >= 0) ::close(file);
  file = -1;
  bufferStart = 0;
  setg(bytes, bytes, bytes);
}

int64_t descriptorBuffer::ReadAt(int64_t offset, char* into, int64_t count) const {
  int64_t done = 0;
  while (done < count) {
    const ssize_t read = ::pread(file, into + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return done > 0 ? done : -1;
    if (read == 0) break;
    done += read;
  }
  return done;
}

descriptorBuffer::int_type descriptorBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (file < 0) return traits_type::eof();
  const int64_t at = Position();
  const int64_t read = ReadAt(at, bytes, static_cast<int64_t>(sizeof bytes));
  bufferStart = at;
  setg(bytes, bytes, bytes + (read > 0 ? read : 0));
  return read > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

std::streamsize descriptorBuffer::xsgetn(char* into, std::streamsize count) {
  // What the buffer holds first; a large rest goes straight into the
  // caller's bytes, not through the buffer.
  std::streamsize done = 0;
  const std::streamsize held = egptr() - gptr();
  if (held > 0) {
    done = held < count ? held : count;
    std::memcpy(into, gptr(), static_cast<size_t>(done));
    gbump(static_cast<int>(done));
  }
  if (done == count || file < 0) return done;
  if (count - done >= static_cast<std::streamsize>(sizeof bytes)) {
    const int64_t at = Position();
    const int64_t read = ReadAt(at, into + done, count - done);
    if (read > 0) {
      done += read;
      bufferStart = at + read;
      setg(bytes, bytes, bytes);
    }
    return done;
  }
  while (done < count && underflow() != traits_type::eof()) {
    const std::streamsize take = std::min<std::streamsize>(egptr() - gptr(), count - done);
    std::memcpy(into + done, gptr(), static_cast<size_t>(take));
    gbump(static_cast<int>(take));
    done += take;
  }
  return done;
}

descriptorBuffer::pos_type descriptorBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                     std::ios_base::openmode which) {
  if (file < 0 || (which & std::ios_base::in) == 0) return pos_type(off_type(-1));
  int64_t base = 0;
  if (direction == std::ios_base::cur) {
    base = Position();
  } else if (direction == std::ios_base::end) {
    struct stat status;
    if (::fstat(file, &status) != 0) return pos_type(off_type(-1));
    base = static_cast<int64_t>(status.st_size);
  }
  const int64_t target = base + static_cast<int64_t>(offset);
  if (target < 0) return pos_type(off_type(-1));
  // A position within the bytes held keeps them; any other empties the
  // buffer, and the next read starts there.
  if (target >= bufferStart && target <= bufferStart + (egptr() - eback())) {
    setg(eback(), eback() + (target - bufferStart), egptr());
  } else {
    bufferStart = target;
    setg(bytes, bytes, bytes);
  }
  return pos_type(off_type(target));
}

descriptorBuffer::pos_type descriptorBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

namespace {

// Whether a failed opening leaves the process without a descriptor, which
// closing files of its own may mend.
bool NoDescriptorLeft(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace

ReportFileOpen ReportFileOutcome(radJixFile::OpenResult result, int error) {
  switch (result) {
    case radJixFile::kOpened:
      return kReportFileOpened;
    case radJixFile::kNotRegularFile:
    case radJixFile::kOutsideFolder:
      return kReportFileAbsent;
    case radJixFile::kTooLarge:
      return kReportFileUnreadable;
    case radJixFile::kCannotOpen:
      break;
  }
  switch (error) {
    // Gone since the listing, or a name that leads to no file to read (a
    // socket, a device without its driver, a link loop).
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP:
    case EISDIR:
      return kReportFileAbsent;
    default:
      return kReportFileUnreadable;
  }
}

OpenFileMap::OpenFileMap(const std::string& folder, const std::string& path, int32_t stamp) : path(path), stamp(stamp) {
  int descriptor = -1;
  int64_t size = 0;
  // A report file whose size a 32-bit offset cannot tell is refused with
  // the others that cannot be read.
  errno = 0;
  const radJixFile::OpenResult result = radJixFile::OpenInFolder(folder, path, &descriptor, &size);
  const int error = errno;
  outcome = ReportFileOutcome(result, error);
  outOfDescriptors = result == radJixFile::kCannotOpen && NoDescriptorLeft(error);
  if (result == radJixFile::kOpened) buffer.Attach(descriptor);
  if (IsOpen()) {
    zepTrace("csv file %s is opened\n", path.c_str());
    ReadHeader();
  }
}

OpenFileMap::~OpenFileMap() {
  buffer.Close();
  zepTrace("csv file %s is closed\n", path.c_str());
}

void OpenFileMap::ReadHeader() {
  if (!IsOpen()) return;
  // The first line is looked at a piece at a time: only whether it holds
  // the mark and where it ends matter, so a long one is never held whole.
  const size_t markLength = std::strlen(kHeaderMark);
  char piece[4096];
  std::string seen;
  bool header = false;
  int64_t lineEnd = -1;
  int64_t at = 0;
  stream.clear();
  stream.seekg(0);
  while (lineEnd < 0) {
    stream.read(piece, sizeof piece);
    const std::streamsize count = stream.gcount();
    if (count <= 0) break;
    const char* end = static_cast<const char*>(std::memchr(piece, '\n', static_cast<size_t>(count)));
    const size_t used = end != nullptr ? static_cast<size_t>(end - piece) : static_cast<size_t>(count);
    // The tail of the piece before, so a mark across two pieces is found.
    seen.append(piece, used);
    if (!header && seen.find(kHeaderMark) != std::string::npos) header = true;
    if (seen.size() >= markLength) seen.erase(0, seen.size() - (markLength - 1));
    if (end != nullptr) lineEnd = at + static_cast<int64_t>(used) + 1;
    at += count;
  }
  stream.clear();
  stream.seekg(0, std::ios::end);
  const std::streamoff end = stream.tellg();
  // Positions are 32-bit: a file that grew past them since it was opened
  // reads as one that cannot be opened, never with wrapped positions.
  if (end > INT32_MAX) {
    buffer.Close();
    outcome = kReportFileUnreadable;
    dataStart = dataEnd = 0;
    return;
  }
  dataEnd = static_cast<int32_t>(end >= 0 ? end : 0);
  // A header line without a line end reads to the end of the file.
  if (header) dataStart = lineEnd >= 0 ? static_cast<int32_t>(lineEnd) : dataEnd;
  stream.clear();
}

ReportFolderScan ScanReportDirectory(const std::string& directory, const std::string& reportId, LogListTree& files) {
  CFio search;
  weltFindResultStruct entry;
  std::memset(&entry, 0, sizeof entry);
  const int first = search.FindFirst((directory + kAllEntries).c_str(), &entry);
  if (first != 0) return first == ENOENT || first == ENOTDIR ? kFolderMissing : kFolderUnreadable;
  const std::u16string id = zepText::SignExtended(reportId);
  const std::u16string suffix = zepText::SignExtended(kCsvSuffix);
  const size_t idLength = id.size();
  // Resolved once, and only when an entry is a link or of another type than
  // a file or folder: a plain file or folder of the listing lies in it.
  std::string realFolder;
  bool resolved = false;
  int next = 0;
  do {
    const std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
    const size_t n = name.size();
    if (n < idLength + kSuffixLength + kShortDatePart + 1) continue;
    const std::u16string units = zepText::SignExtended(name);
    if (!EqualFolded(units.substr(n - kSuffixLength), suffix) || !EqualFolded(units.substr(0, idLength), id)) continue;
    struct stat status;
    if (::lstat((directory + name).c_str(), &status) != 0 || (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))) {
      if (!resolved) realFolder = radJixFile::RealFolder(directory);
      resolved = true;
      if (!radJixFile::Inside(realFolder, directory + name)) continue;
    }
    std::string datePart;
    if (n == idLength + kSuffixLength + kShortDatePart + 1) {
      datePart = name.substr(idLength + 1, kShortDatePart);
    } else if (n == idLength + kSuffixLength + kLongDatePart + 1) {
      datePart = name.substr(idLength + 1, kLongDatePart);
    }
    // Every file is kept, those of one date part beside each other.
    const std::string logFile = name.substr(idLength + 1, n - idLength - 1 - kSuffixLength);
    LogListMap* node = new (std::nothrow) LogListMap(datePart, name, logFile);
    if (node == nullptr) ZEP_THROW(zepOutOfMemoryException, "no memory for the list of a report's files");
    files.Insert(node);
  } while ((next = search.FindNext(&entry)) == 0);
  // The search tells its end by ENOENT; anything else broke it off, and the
  // files behind that point are unknown.
  return next == ENOENT ? kFolderListed : kFolderUnreadable;
}

size_t OpenFileTree::Count() const {
  size_t count = 0;
  for (OpenFileMap* file = First(); file != nullptr; file = Next(file)) ++count;
  return count;
}

bool OpenFileTree::DropLeastRecentlyUsed() {
  OpenFileMap* oldest = First();
  for (OpenFileMap* file = oldest; file != nullptr; file = Next(file)) {
    if (file->lastUse < oldest->lastUse) oldest = file;
  }
  if (oldest == nullptr) return false;
  Remove(oldest);
  return true;
}

void OpenFileTree::DropAllBut(const OpenFileMap* keep) {
  OpenFileMap* next = nullptr;
  for (OpenFileMap* file = First(); file != nullptr; file = next) {
    next = Next(file);
    if (file == keep) continue;
    Remove(file);
  }
}

ReportFileOpen OpenReportFile(OpenFileTree& files, const std::string& folder, const std::string& path,
                              OpenFileMap** node) {
  *node = nullptr;
  OpenFileMap* file = files.Find(path);
  if (file == nullptr) {
    // The bound holds before the opening, so the tree never holds more
    // descriptors than it may.
    for (size_t held = files.Count(); held >= files.Kept() && files.DropLeastRecentlyUsed();) --held;
    file = new (std::nothrow) OpenFileMap(folder, path, Now() - 1);
    if (file == nullptr) ZEP_THROW(zepOutOfMemoryException, "no memory to open a report file");
    if (file->OutOfDescriptors() && !files.IsEmpty()) {
      // The descriptors this tree holds are the ones this request can give
      // back; the file is opened again once they are.
      delete file;
      files.DropAllBut(nullptr);
      file = new (std::nothrow) OpenFileMap(folder, path, Now() - 1);
      if (file == nullptr) ZEP_THROW(zepOutOfMemoryException, "no memory to open a report file");
    }
    files.Insert(file);
  }
  file->stamp = Now() - 1;
  file->lastUse = files.NextUse();
  if (!file->IsOpen()) return file->Outcome();
  file->stream.clear();
  *node = file;
  return kReportFileOpened;
}

namespace {

// The places of a date's fields, and of a time's: year, month and day;
// hour, minute and second.
struct FieldPlaces {
  size_t length;
  size_t places[3];
  size_t widths[3];
  // Units between the fields, none for a date of the window form.
  bool separated;
};
constexpr FieldPlaces kWindowDate = {8, {0, 4, 6}, {4, 2, 2}, false};
constexpr FieldPlaces kCsvDate = {10, {0, 5, 8}, {4, 2, 2}, true};
constexpr FieldPlaces kTimeOfDay = {8, {0, 3, 6}, {2, 2, 2}, true};

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The three fields of the text, each whole and within its bounds; false
// for a text of another length, a field that is not all digits or out of
// its bounds, or a separator that is a digit.
bool ReadFields(const std::u16string& text, const FieldPlaces& form, const uint64_t (&lowest)[3],
                const uint64_t (&highest)[3], int (&fields)[3]) {
  if (text.size() != form.length) return false;
  for (size_t i = 0; i < 3; ++i) {
    const size_t end = form.places[i] + form.widths[i];
    if (form.separated && end < form.length && IsDigit(text[end])) return false;
    uint64_t value = 0;
    if (zepValueText::ReadDigits(std::u16string_view(text).substr(form.places[i], form.widths[i]), lowest[i],
                                 highest[i], value) != zepValueText::Reading::whole)
      return false;
    fields[i] = static_cast<int>(value);
  }
  return true;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool ReadDate(const std::u16string& text, const FieldPlaces& form, std::tm& moment) {
  int fields[3];
  if (!ReadFields(text, form, {0, 1, 1}, {9999, 12, 31}, fields) || fields[2] > DaysInMonth(fields[0], fields[1]))
    return false;
  moment.tm_year = fields[0] - 1900;
  moment.tm_mon = fields[1] - 1;
  moment.tm_mday = fields[2];
  return true;
}

bool ReadTime(const std::u16string& text, std::tm& moment) {
  int fields[3];
  if (!ReadFields(text, kTimeOfDay, {0, 0, 0}, {23, 59, 59}, fields)) return false;
  moment.tm_hour = fields[0];
  moment.tm_min = fields[1];
  moment.tm_sec = fields[2];
  return true;
}

}  // namespace

MomentReading ReadMoment(const std::u16string& date, const std::u16string& time, DateTimeForm form,
                         int32_t& seconds) {
  const bool csv = form == kCsvValues;
  if (!csv && date.empty()) {
    if (!time.empty()) return MomentReading::timeWithoutDate;
    seconds = form == kWindowStart ? 0 : static_cast<int32_t>(radJixClock::Now());
    return MomentReading::whole;
  }
  std::tm moment{};
  if (!ReadDate(date, csv ? kCsvDate : kWindowDate, moment)) return MomentReading::dateNotWhole;
  if (!csv && time.empty()) {
    if (form == kWindowEnd) {
      moment.tm_hour = 23;
      moment.tm_min = 59;
      moment.tm_sec = 59;
    }
  } else if (!ReadTime(time, moment)) {
    return MomentReading::timeNotWhole;
  }
  moment.tm_isdst = -1;
  std::tm converted = moment;
  const std::time_t local = std::mktime(&converted);
  // mktime moves a time that the local clock skips to one it has: such a
  // text names no moment, and is not read as another.
  const bool same = converted.tm_year == moment.tm_year && converted.tm_mon == moment.tm_mon &&
                    converted.tm_mday == moment.tm_mday && converted.tm_hour == moment.tm_hour &&
                    converted.tm_min == moment.tm_min && converted.tm_sec == moment.tm_sec;
  if (local == static_cast<std::time_t>(-1) || !same || local < 0 || local > static_cast<std::time_t>(INT32_MAX))
    return MomentReading::noSuchMoment;
  seconds = static_cast<int32_t>(local);
  return MomentReading::whole;
}

int32_t ParseDateTime(const std::u16string& date, const std::u16string& time, int32_t form) {
  if (form != kWindowStart && form != kWindowEnd && form != kCsvValues) return -1;
  int32_t seconds = -1;
  return ReadMoment(date, time, static_cast<DateTimeForm>(form), seconds) == MomentReading::whole ? seconds : -1;
}

CRadJixAuthReportStringTokenizer::CRadJixAuthReportStringTokenizer(const std::u16string& line) : text(line) {
  // The first value: past the opening quotes at the start.
  while (index < text.size() && text[index] == u'"') ++index;
  MeasureToken();
}

std::u16string CRadJixAuthReportStringTokenizer::NextValue() {
  std::u16string value = text.substr(index, tokenLength);
  index += tokenLength;
  Advance();
  return value;
}

void CRadJixAuthReportStringTokenizer::Advance() {
  if (index >= text.size()) {
    tokenLength = 0;
    return;
  }
  size_t skip = 0;
  while (index + skip < text.size() && text[index + skip] == u'"') ++skip;
  // Past the closing quote, the comma and the next value's opening quote.
  if (index != 0 && index + skip + 2 < text.size()) skip += 2;
  index += skip;
  MeasureToken();
}

void CRadJixAuthReportStringTokenizer::MeasureToken() {
  size_t end = index;
  while (end < text.size() && text[end] != u'"') ++end;
  tokenLength = end - index;
}

}  // namespace radJixReport
