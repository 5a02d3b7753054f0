// Where a large import body is cut into the record-aligned chunks that go to
// the target provider one after another, and the checks that a body, a chunk
// and a wrapper name are what the provider will read.
#ifndef IMPORTEXPORT_RADIMPORTCHUNKS_H
#define IMPORTEXPORT_RADIMPORTCHUNKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/radBodyShape.h"

namespace radImportChunks {

// A body of at most this many bytes goes whole; a larger one is cut into
// chunks whose records take at most this many bytes.
inline constexpr uint32_t kChunkLimit = 0x80000;
// The wrapper's open tag must begin and end within the body's first bytes.
inline constexpr uint32_t kWrapperWindow = 0x400;

// Delimit the element name of the first record.
inline constexpr char kSeparators[] = "\r\n\t> ";

inline constexpr char szImportDataInvalid[] = "import data is invalid";
inline constexpr char szNoClosingTag[] = "error, no closing tag found";
inline constexpr char szRecordTooBig[] = "individual record is too big (bigger than 512k bytes)";

// The records of one chunk: bytes [start, start + length) of the body.
struct Cut {
  uint32_t start;
  uint32_t length;
};

// Cuts a body of more than `limit` bytes. The first record is found behind
// the open tag within the first kWrapperWindow bytes, and its "<name " is
// the record marker. Every chunk but the last ends just before the last
// marker within `limit` bytes of its start; the last one, which begins
// fewer than `limit` bytes before the end, ends just before the body's last
// close tag. The bytes before the first record and behind the last close tag
// belong to no chunk.
//
// Throws zepRunTimeException with szImportDataInvalid (no open tag or no
// first record in the window), szRecordTooBig (a full window whose only
// marker, if any, is at its start) or szNoClosingTag (no close tag after the
// start of the last chunk). `limit` other than kChunkLimit is for tests.
void Plan(const unsigned char* body, uint32_t size, const std::string& openTag, const std::string& closeTag,
          std::vector<Cut>& cuts, uint32_t limit = kChunkLimit);

// What a well-formed document holds at its top: the root element's name and
// how many elements lie directly below it.
struct DocumentTop {
  std::string root;
  uint32_t records = 0;
  // The first record without an "id" attribute: its position among the
  // records (from 1; 0 when every record has one) and its name.
  uint32_t withoutId = 0;
  std::string withoutIdName;
  // Every record that carries an "id", in order.
  struct Record {
    uint32_t position = 0;
    std::string name;
    std::string id;
  };
  std::vector<Record> ids;
};

// Whether the bytes are one well-formed XML document; *top receives its
// root's name and record count, *reason what is wrong when not. parts, when
// given, reads the document's parts in the same pass.
bool ReadDocument(const unsigned char* body, uint32_t size, DocumentTop* top, std::string* reason,
                  radBodyShape::Reader* parts = nullptr);

// Whether the bytes are one well-formed XML document whose root element is
// named `wrapper`. *reason says what is wrong when not.
bool IsWrappedDocument(const unsigned char* body, uint32_t size, const std::string& wrapper, std::string* reason,
                       DocumentTop* top = nullptr, radBodyShape::Reader* parts = nullptr);

// Whether the records of one chunk, between the open and the close tag, make
// a well-formed document: a cut that falls inside a record (its marker text
// in a comment or in text) breaks the record on both sides of the cut.
// *top, when given, receives what the chunk's records are.
bool IsWholeChunk(const unsigned char* records, uint32_t length, const std::string& openTag,
                  const std::string& closeTag, std::string* reason, DocumentTop* top = nullptr);

// Whether the text is an XML name, so that "<" text ">" is a start tag.
bool IsXmlName(const std::string& text);

}  // namespace radImportChunks

#endif
