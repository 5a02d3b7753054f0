// The raw list form of read answers: length-prefixed text items that a
// client walks without an XML parser.
#ifndef PROVIDERS_COMMON_RAWLIST_H
#define PROVIDERS_COMMON_RAWLIST_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "content/radKym_ostringstream.h"

// Stores source with its two bytes exchanged: on the little-endian host the
// bytes of the result, as they lie in memory, are the big-endian form.
inline void SwapBytes16(uint16_t& destination, uint16_t source) {
  destination = static_cast<uint16_t>(source << 8 | source >> 8);
}

// One item: the text's byte count as an unsigned 16-bit big-endian number,
// then the bytes as they are (UTF-8, not escaped, no terminator).
class RawItem {
 public:
  static constexpr size_t kMaxTextLength = 65535;

  // Each writes one item and returns its size in bytes (2 + the text
  // length). A null text is an item of length 0. A text longer than
  // kMaxTextLength would need a wrapped length: it raises zepRangeException
  // and nothing is written.
  static uint32_t Write(std::ostream& out, const char* text, size_t length);
  static uint32_t Write(std::ostream& out, const char* text);
  static uint32_t Write(std::ostream& out, const std::string& text) { return Write(out, text.data(), text.size()); }
  // The number as unsigned decimal digits.
  static uint32_t WriteNumber(std::ostream& out, uint32_t number);
};

// A whole list: a header of the record count, the body's byte length, the
// outer and inner element names, the column count and the column names,
// then one item per value, record after record. The body is collected first,
// so the header always describes exactly the body that follows it.
//
//   RawList list("clients", "client");
//   list.AddColumn("id"); list.AddColumn("address");
//   list.AddValue("nas1"); list.AddValue("10.0.0.1"); list.EndRecord();
//   list.WriteTo(out);
class RawList {
 public:
  RawList(const char* outerName, const char* innerName);

  RawList(const RawList&) = delete;
  RawList& operator=(const RawList&) = delete;

  // Columns, before the first value.
  void AddColumn(const char* name);

  // The next value of the current record; the caller gives one per column.
  void AddValue(const char* text);
  void AddValue(const char* text, size_t length);
  void AddNumber(uint32_t number);
  // Ends the current record.
  void EndRecord();

  uint32_t RecordCount() const { return m_nRecords; }
  uint32_t BodyLength() const { return m_nBodyLength; }

  // The header items alone.
  void WriteHeader(std::ostream& out) const;
  // The header and then the body.
  void WriteTo(std::ostream& out) const;

 private:
  // Raises zepOutOfMemoryException when the body could not grow.
  void CheckBody() const;

  std::string m_outerName;
  std::string m_innerName;
  std::vector<std::string> m_columns;
  radKym_ostringstream<char> m_body;
  uint32_t m_nBodyLength = 0;
  uint32_t m_nRecords = 0;
};

#endif
