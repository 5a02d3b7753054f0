// The authentication report files as the report provider reads them: the
// configured reports, the list of a report's files, the files held open
// between the steps of a request, the splitting of a CSV line into its
// values and the date and time parser of the request grammar and the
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

namespace radJixReport {

// Report ids, file names and paths travel as 8-bit text: a 16-bit string
// keeps the low byte of each unit, 8-bit text sign-extends each byte back.
std::string Narrow(const std::u16string& text);
std::u16string Widen(const std::string& text);

struct ReportColumn {
  std::string source;
  // Empty when the definition item had no "=".
  std::string attribute;
};

// One configured report, keyed by its id in byte order.
class ReportMap : public zepBBTNode<zepBBTNull> {
 public:
  explicit ReportMap(const std::u16string& reportId) : id(Narrow(reportId)) {}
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

// One file of the current report, keyed by its date part.
class LogListMap : public zepBBTNode<zepBBTNull> {
 public:
  LogListMap(const std::string& datePart, const std::string& fileName) : datePart(datePart), fileName(fileName) {}
  static const std::string& GetKey(const LogListMap& file) { return file.datePart; }

  std::string datePart;
  std::string fileName;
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

// One report file open for reading, keyed by its path. Deleting the node
// closes the file and unlinks it from its tree.
class OpenFileMap : public zepBBTNode<zepBBTNull> {
 public:
  // Opens the file only when it lies in the folder (radJixFile::OpenInFolder).
  OpenFileMap(const std::string& folder, const std::string& path, int32_t stamp);
  virtual ~OpenFileMap();
  static const std::string& GetKey(const OpenFileMap& file) { return file.path; }

  bool IsOpen() const { return buffer.IsOpen(); }

  // Measures the data anew: after a first line holding "Date" the data
  // start behind it; the end is the file's end now.
  void ReadHeader();

  std::string path;

 private:
  descriptorBuffer buffer;

 public:
  std::istream stream{&buffer};
  int32_t stamp;
  int32_t dataStart = 0;
  int32_t dataEnd = 0;
};

typedef zepOwningBBT<zepBBTNull, std::string, ReportMap, ReportMap, CompareCNotBSTR> ReportTree;
typedef zepOwningBBT<zepBBTNull, std::string, LogListMap, LogListMap, ReverseCompareCNotBSTR> LogListTree;
typedef zepOwningBBT<zepBBTNull, std::string, OpenFileMap, OpenFileMap, CompareCNotBSTR> OpenFileTree;

// Adds to the tree the files of the directory whose names are the report id,
// one separator, a date part of 8 or 13 characters and ".csv" (the id and
// the suffix compared without regard to ASCII case); names of another
// length share the empty date part. The first file of a date part in
// directory order is kept. A directory that cannot be read adds nothing,
// and neither does an entry whose real path (links resolved) leaves it.
void ScanReportDirectory(const std::string& directory, const std::string& reportId, LogListTree& files);

// The open node of the path in the tree, opened on first use and stamped so
// that the next maintenance pass closes it; null when the file cannot be
// opened or does not lie in the folder (the failed node stays until that
// pass).
OpenFileMap* OpenReportFile(OpenFileTree& files, const std::string& folder, const std::string& path);

// Forms of ParseDateTime.
enum DateTimeForm : int32_t {
  kWindowStart = 1,
  kWindowEnd = 2,
  kCsvValues = 3,
};

// Seconds since the epoch in local time, or -1 for a form or shape that does
// not fit. Forms 1 and 2 take "YYYYMMDD" and "HH?MM?SS" (or no time; both
// empty give 0 or now); form 3 takes a CSV line's 10-character date and
// 8-character time.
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
