// The authentication report files as the report provider reads them: the
// configured reports, the list of a report's files, the files held open
// between the steps of a request, the splitting of a CSV line into its
// values and the date and time reader of the request grammar and the
// search filter.
#ifndef JIX_RADJIXREPORTFILES_H
#define JIX_RADJIXREPORTFILES_H

#include <cstdint>
#include <ctime>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "collections/zepBBT.h"
#include "jix/radJixFileContent.h"
#include "strings/zepText.h"

namespace radJixReport {

// Report ids, file names and paths travel as 8-bit text: a configured
// 16-bit string keeps the low byte of each unit (zepText::LowBytes), 8-bit
// text sign-extends each byte back (zepText::SignExtended). A request's
// text is narrowed only to its exact bytes (zepText::ExactBytes), or names
// nothing.

struct ReportColumn {
  std::string source;
  // Empty when the definition item had no "=".
  std::string attribute;
};

// One configured report, keyed by its id in byte order.
class ReportMap : public zepBBTNode<zepBBTNull> {
 public:
  explicit ReportMap(const std::u16string& reportId) : id(zepText::LowBytes(reportId)) {}
  static const std::string& GetKey(const ReportMap& report) { return report.id; }

  // Appends the column and remembers the position of the columns that
  // searching and the answers treat specially; a later column of one kind
  // wins.
  void AddColumn(const std::u16string& source, const std::u16string& attribute);

  std::string id;
  std::vector<ReportColumn> columns;
  int32_t userColumn = -1;
  int32_t clientColumn = -1;
  int32_t dateColumn = -1;
  int32_t timeColumn = -1;
};

// Byte order, and the same reversed so that the newest date part comes
// first.
struct CompareCNotBSTR {
  static int Compare(const std::string& a, const std::string& b) { return a.compare(b); }
};
struct ReverseCompareCNotBSTR {
  static int Compare(const std::string& a, const std::string& b) { return b.compare(a); }
};

// One file of the current report, keyed by its date part; files of one
// date part (names that differ in case, names of no date part) are all
// kept, as the tree allows equal keys.
class LogListMap : public zepBBTNode<zepBBTNull> {
 public:
  LogListMap(const std::string& datePart, const std::string& fileName, const std::string& logFile)
      : datePart(datePart), fileName(fileName), logFile(logFile) {}
  static const std::string& GetKey(const LogListMap& file) { return file.datePart; }

  std::string datePart;
  std::string fileName;
  // The name between the id's separator and the suffix: what a request
  // passes as logFile to read this file, never empty.
  std::string logFile;
};

// Reads an open file through a buffer of its own, with seeking; the file
// is closed with the buffer. A report file is opened as the folder's files
// are (radJixFile::OpenInFolder), which hands out a descriptor, not a
// stream.
class descriptorBuffer : public std::streambuf {
 public:
  descriptorBuffer() = default;
  descriptorBuffer(const descriptorBuffer&) = delete;
  descriptorBuffer& operator=(const descriptorBuffer&) = delete;
  ~descriptorBuffer() override { Close(); }

  // Takes over the open descriptor, read from its start.
  void Attach(int descriptor);
  bool IsOpen() const { return file >= 0; }
  void Close();

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* bytes, std::streamsize count) override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  // The file offset of the next byte the reader takes.
  int64_t Position() const { return bufferStart + (gptr() - eback()); }
  // Reads at the offset until count bytes or the end of the file; the count
  // read, -1 on an error.
  int64_t ReadAt(int64_t offset, char* bytes, int64_t count) const;

  int file = -1;
  // The file offset of the buffer's first byte.
  int64_t bufferStart = 0;
  char bytes[8192];
};

// How a report file came to be open, or why it is not.
enum ReportFileOpen {
  kReportFileOpened,
  // Not a report file of the folder: gone, a link that leads out of it, a
  // directory or a device. Such a name is passed over like a missing one.
  kReportFileAbsent,
  // A report file that is there but cannot be read now (no descriptor left,
  // a read error, a size beyond 32-bit positions): what it holds is unknown,
  // so an answer without it would be incomplete.
  kReportFileUnreadable,
};

// What an opening of a file of the folder (radJixFile::OpenInFolder, with
// the errno it left) means for a report: a name that no longer leads to a
// report file of the folder is passed over; one that is there but cannot
// be read leaves the answer incomplete.
ReportFileOpen ReportFileOutcome(radJixFile::OpenResult result, int error);

// One report file open for reading, keyed by its path. Deleting the node
// closes the file and unlinks it from its tree.
class OpenFileMap : public zepBBTNode<zepBBTNull> {
 public:
  // Opens the file only when it lies in the folder (radJixFile::OpenInFolder).
  OpenFileMap(const std::string& folder, const std::string& path, int32_t stamp);
  virtual ~OpenFileMap();
  static const std::string& GetKey(const OpenFileMap& file) { return file.path; }

  bool IsOpen() const { return buffer.IsOpen(); }
  ReportFileOpen Outcome() const { return outcome; }
  // Whether the opening failed for want of a descriptor.
  bool OutOfDescriptors() const { return outOfDescriptors; }

  // Measures the data anew: after a first line holding "Date" the data
  // start behind it; the end is the file's end now.
  void ReadHeader();

  std::string path;

 private:
  descriptorBuffer buffer;
  ReportFileOpen outcome = kReportFileAbsent;
  bool outOfDescriptors = false;

 public:
  std::istream stream{&buffer};
  int32_t stamp;
  int32_t dataStart = 0;
  int32_t dataEnd = 0;
  // When the node was last looked up, in its tree's count of lookups.
  uint64_t lastUse = 0;
};

// The files of a tree that may stay open at once. A search goes through a
// report's files one after the other, so a few suffice; the rest of the
// process keeps its descriptors whatever the number of report files.
constexpr size_t kOpenFilesKept = 16;

typedef zepOwningBBT<zepBBTNull, std::string, ReportMap, ReportMap, CompareCNotBSTR> ReportTree;
typedef zepOwningBBT<zepBBTNull, std::string, LogListMap, LogListMap, ReverseCompareCNotBSTR> LogListTree;

// The open report files of one kind of request, keyed by path, at most
// Kept() of them: before one more is opened the least recently used one is
// closed.
class OpenFileTree : public zepOwningBBT<zepBBTNull, std::string, OpenFileMap, OpenFileMap, CompareCNotBSTR> {
 public:
  explicit OpenFileTree(size_t kept = kOpenFilesKept) : kept(kept > 0 ? kept : 1) {}

  size_t Kept() const { return kept; }
  // The nodes held, open or not.
  size_t Count() const;
  // The next value of the lookup count.
  uint64_t NextUse() { return ++uses; }
  // Deletes the least recently used node; false when the tree is empty.
  bool DropLeastRecentlyUsed();
  // Deletes every node but the one given (which may be null).
  void DropAllBut(const OpenFileMap* keep);

 private:
  size_t kept;
  uint64_t uses = 0;
};

// How a scan of the report folder went.
enum ReportFolderScan {
  kFolderListed,
  // There is no such folder: a report without files.
  kFolderMissing,
  // The folder is there but could not be read (no descriptor left, a read
  // error): its files are unknown.
  kFolderUnreadable,
};

// Adds to the tree the files of the directory whose names are the report id,
// one separator, a date part of 8 or 13 characters and ".csv" (the id and
// the suffix compared without regard to ASCII case); names of another
// length share the empty date part. Every such file is kept. The directory
// is listed by the runtime's directory search; a missing directory adds
// nothing, and neither does an entry whose real path (links resolved)
// leaves it. A listing that breaks off is kFolderUnreadable.
ReportFolderScan ScanReportDirectory(const std::string& directory, const std::string& reportId, LogListTree& files);

// The node of the path in the tree, opened on first use and stamped so that
// the next maintenance pass closes it. Before a file is opened the tree is
// brought below its bound, and when the process has no descriptor left the
// tree's other files are closed and the opening is tried once more. *node
// is the open node on kReportFileOpened, null otherwise. A node that could
// not be opened stays until that pass, and answers the same outcome.
ReportFileOpen OpenReportFile(OpenFileTree& files, const std::string& folder, const std::string& path,
                              OpenFileMap** node);

// Forms of ParseDateTime.
enum DateTimeForm : int32_t {
  kWindowStart = 1,
  kWindowEnd = 2,
  kCsvValues = 3,
};

// How a date and a time read as one moment of the server's clock; callers
// decide on this, never on a message.
enum class MomentReading : int32_t {
  whole = 0,
  // The date is not wholly a date of the calendar in its form.
  dateNotWhole,
  // The time is not wholly a time of day in its form.
  timeNotWhole,
  // A window's time without its date: a time of no day.
  timeWithoutDate,
  // A date and a time, each whole, that name no moment the reports can
  // hold: a time that the local clock skips (the hour a change to summer
  // time leaves out), or one before 1970-01-01 00:00:00 UTC or after
  // 2038-01-19 03:14:07 UTC, beyond 32-bit seconds. A line whose time
  // cannot be read is thus never inside a window.
  noSuchMoment,
};

// The moment of a date and a time, each read whole or not at all, with no
// field moved into the next (no month 13, no February 30th, no hour 24,
// no second 60). Forms 1 and 2 (a search window's bounds) take the date
// "yyyymmdd" and the time "hh?mm?ss" or none (the start or the end of the
// day); both empty give 0 for form 1 and now for form 2. Form 3 takes a
// CSV line's date "yyyy?mm?dd" and time "hh?mm?ss". Each "?" is one unit
// that is not a digit, so that a run of digits is never read as fields
// other than it shows; every other place is an ASCII digit. seconds is
// written only for MomentReading::whole.
MomentReading ReadMoment(const std::u16string& date, const std::u16string& time, DateTimeForm form,
                         int32_t& seconds);

// The same as seconds since the epoch, or -1 for a text ReadMoment does not
// read whole and for a form other than 1, 2 and 3.
int32_t ParseDateTime(const std::u16string& date, const std::u16string& time, int32_t form);

// Splits one data line, whose values are each enclosed in double quotes and
// joined by single commas, into its values. A line without quotes is one
// value.
class CRadJixAuthReportStringTokenizer {
 public:
  explicit CRadJixAuthReportStringTokenizer(const std::u16string& line);
  virtual ~CRadJixAuthReportStringTokenizer() = default;

  bool AtEnd() const { return index >= text.size(); }
  // The current value; then steps to the next one.
  std::u16string NextValue();

 protected:
  virtual void Advance();

 private:
  void MeasureToken();

  std::u16string text;
  size_t index = 0;
  size_t tokenLength = 0;
};

}  // namespace radJixReport

#endif
