// The raw list form: item writer and list assembly.
#include "common/RawList.h"

#include <cstdio>
#include <cstring>

#include "zep/zepException.h"

// The prefix holds the length big-endian in two bytes, so "abc" is written as 00 03 'a' 'b' 'c'
// and returns 5; a null text writes only 00 00.
uint32_t RawItem::Write(std::ostream& out, const char* text, size_t length) {
  if (text == nullptr) length = 0;
  // The throw comes before any byte is written, so the stream never holds half an item.
  if (length > kMaxTextLength) ZEP_THROW(zepRangeException, "raw list item longer than 65535 bytes");
  // Most significant byte first, whatever the host's byte order.
  const char prefix[2] = {static_cast<char>(length >> 8 & 0xFF), static_cast<char>(length & 0xFF)};
  out.write(prefix, 2);
  if (length != 0) out.write(text, static_cast<std::streamsize>(length));
  return static_cast<uint32_t>(2 + length);
}

uint32_t RawItem::Write(std::ostream& out, const char* text) {
  return Write(out, text, text != nullptr ? std::strlen(text) : 0);
}

uint32_t RawItem::WriteNumber(std::ostream& out, uint32_t number) {
  char digits[16];
  // A 32-bit unsigned number has at most 10 decimal digits, so 16 bytes always hold it with its
  // terminator.
  const int length = std::snprintf(digits, sizeof digits, "%u", number);
  return Write(out, digits, static_cast<size_t>(length));
}

RawList::RawList(const char* outerName, const char* innerName)
    : m_outerName(outerName != nullptr ? outerName : ""), m_innerName(innerName != nullptr ? innerName : "") {}

void RawList::AddColumn(const char* name) { m_columns.emplace_back(name != nullptr ? name : ""); }

void RawList::AddValue(const char* text) { AddValue(text, text != nullptr ? std::strlen(text) : 0); }

// CheckBody follows the write because a body that could not grow shows it only in the stream's
// failed state.
void RawList::AddValue(const char* text, size_t length) {
  const uint32_t size = RawItem::Write(m_body, text, length);
  CheckBody();
  // Comparing against the room left keeps the sum from wrapping: with 3 bytes left, an item of 5
  // throws.
  if (size > UINT32_MAX - m_nBodyLength) ZEP_THROW(zepRangeException, "raw list body longer than 4 GiB");
  m_nBodyLength += size;
}

void RawList::AddNumber(uint32_t number) {
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%u", number);
  AddValue(digits, static_cast<size_t>(length));
}

void RawList::EndRecord() { ++m_nRecords; }

void RawList::WriteHeader(std::ostream& out) const {
  RawItem::WriteNumber(out, m_nRecords);
  RawItem::WriteNumber(out, m_nBodyLength);
  RawItem::Write(out, m_outerName);
  RawItem::Write(out, m_innerName);
  RawItem::WriteNumber(out, static_cast<uint32_t>(m_columns.size()));
  for (const std::string& column : m_columns) RawItem::Write(out, column);
}

void RawList::WriteTo(std::ostream& out) const {
  WriteHeader(out);
  // A list with no values writes the header alone.
  if (m_nBodyLength != 0) out << m_body.str();
}

void RawList::CheckBody() const {
  if (!m_body) ZEP_THROW(zepOutOfMemoryException, "the raw list body could not grow");
}
