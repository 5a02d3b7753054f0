// The chunk cutter and the whole-body check of the import.
#include "importexport/radImportChunks.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "common/radBodyShape.h"
#include "content/zepXmlReader.h"
#include "zep/zepException.h"

namespace radImportChunks {

namespace {

// The position of the last occurrence of needle that lies wholly in text,
// or npos.
size_t LastOccurrence(std::string_view text, const std::string& needle) { return text.rfind(needle); }

// The zero test is needed because strchr also finds the terminating NUL of kSeparators, so a zero
// byte would otherwise count as a separator.
bool IsSeparator(unsigned char byte) { return byte != 0 && std::strchr(kSeparators, byte) != nullptr; }

// Remembers the root element's name and counts the elements below it.
class documentTopClient : public zepXmlParserClient {
 public:
  // parts is optional; when given, every parser event is passed on to it as well, so the body is
  // parsed once for both readers.
  documentTopClient(DocumentTop& top, radBodyShape::Reader* parts = nullptr) : top(top), parts(parts) {}

  void StartElement(zepXmlParser&, const char* name, const char** attributes) override {
    if (parts != nullptr) parts->StartElement(name, attributes);
    // Only the first element at depth 0 names the root; seen keeps any later depth-0 start from
    // replacing it.
    if (depth == 0 && !seen) top.root = name;
    // Depth 1 is a direct child of the root, that is, one record; records are counted from 1, so
    // the count after the increment is the record's position.
    if (depth == 1) {
      ++top.records;
      const char* id = IdOf(attributes);
      if (id != nullptr) {
        top.ids.push_back({top.records, name, id});
      } else if (top.withoutId == 0) {
        top.withoutId = top.records;
        top.withoutIdName = name;
      }
    }
    seen = true;
    ++depth;
  }
  void EndElement(zepXmlParser&, const char*) override {
    if (parts != nullptr) parts->EndElement();
    --depth;
  }
  void CharacterData(zepXmlParser&, const char* text, int length) override {
    if (parts != nullptr) parts->CharacterData(text, length);
  }

 private:
  // expat hands attributes as a flat null-ended array of name, value, name, value, so stepping by
  // 2 visits the names only; the first "id" wins.
  static const char* IdOf(const char** attributes) {
    for (const char** at = attributes; at != nullptr && *at != nullptr; at += 2)
      if (std::strcmp(*at, "id") == 0) return at[1];
    return nullptr;
  }

  DocumentTop& top;
  radBodyShape::Reader* const parts;
  bool seen = false;
  int depth = 0;
};

// Feeds the pieces to one parser in order, the last one final. False, with
// expat's text in *reason, when they are no well-formed document.
bool ParsePieces(zepXmlParserClient& client, const std::vector<std::string_view>& pieces, std::string* reason) {
  // One parser takes every piece, so the pieces are read as one concatenated document; with no
  // pieces nothing is parsed and true comes back.
  zepXmlParser parser(client);
  // Fed in parts so that a length beyond int is never handed to expat.
  constexpr size_t kPart = 1u << 20;
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view left = pieces[i];
    do {
      const std::string_view part = left.substr(0, kPart);
      left.remove_prefix(part.size());
      // Only the final part of the final piece is marked last, so an unclosed document is reported
      // only once every byte has been fed.
      const bool last = i + 1 == pieces.size() && left.empty();
      if (!parser.Parse(part.data(), static_cast<int>(part.size()), last)) {
        *reason = std::string("the body is not well-formed XML: ") + zepXmlParser::ErrorString(parser.GetErrorCode());
        return false;
      }
    } while (!left.empty());
  }
  return true;
}

}  // namespace

void Plan(const unsigned char* body, uint32_t size, const std::string& openTag, const std::string& closeTag,
          std::vector<Cut>& cuts, uint32_t limit) {
  cuts.clear();
  const std::string_view all(reinterpret_cast<const char*>(body), size);
  const std::string_view window = all.substr(0, kWrapperWindow);

  // The marker is the text from the first non-separator after the open tag up to the next
  // separator, plus a space: for "<list>\n<entry id=..." with open tag "<list>" it is "<entry ".
  size_t p = window.find(openTag);
  if (p == std::string_view::npos) ZEP_THROW(zepRunTimeException, szImportDataInvalid);
  p += openTag.size();
  while (p < window.size() && IsSeparator(static_cast<unsigned char>(window[p]))) ++p;
  if (p >= window.size()) ZEP_THROW(zepRunTimeException, szImportDataInvalid);
  size_t q = p;
  while (q < window.size() && !IsSeparator(static_cast<unsigned char>(window[q]))) ++q;
  if (q >= window.size()) ZEP_THROW(zepRunTimeException, szImportDataInvalid);
  const std::string marker = std::string(window.substr(p, q - p)) + " ";

  // Chunks begin at the first record, so the bytes before it belong to no chunk.
  size_t at = p;
  for (;;) {
    // When the rest fits under the limit, the last chunk ends before the last close tag; c is
    // relative to at, so it is the chunk's length, and c of 0 would be an empty chunk.
    if (size - at < limit) {
      const size_t c = LastOccurrence(all.substr(at), closeTag);
      if (c == std::string_view::npos || c < 1) ZEP_THROW(zepRunTimeException, szNoClosingTag);
      cuts.push_back(Cut{static_cast<uint32_t>(at), static_cast<uint32_t>(c)});
      return;
    }
    // With limit 100, at 10 and markers at offsets 0, 40 and 85 of the window, the cut is {10, 85}
    // and the next chunk starts at 95; a marker only at offset 0 means the record exceeds the
    // limit.
    const size_t c = LastOccurrence(all.substr(at, limit), marker);
    if (c == std::string_view::npos || c < 1) ZEP_THROW(zepRunTimeException, szRecordTooBig);
    cuts.push_back(Cut{static_cast<uint32_t>(at), static_cast<uint32_t>(c)});
    at += c;
  }
}

bool ReadDocument(const unsigned char* body, uint32_t size, DocumentTop* top, std::string* reason,
                  radBodyShape::Reader* parts) {
  *top = DocumentTop();
  documentTopClient client(*top, parts);
  return ParsePieces(client, {std::string_view(reinterpret_cast<const char*>(body), size)}, reason);
}

bool IsWrappedDocument(const unsigned char* body, uint32_t size, const std::string& wrapper, std::string* reason,
                       DocumentTop* read, radBodyShape::Reader* parts) {
  DocumentTop own;
  DocumentTop& top = read != nullptr ? *read : own;
  if (!ReadDocument(body, size, &top, reason, parts)) return false;
  if (top.root != wrapper) {
    *reason = "the body's root element is not <" + wrapper + ">";
    return false;
  }
  return true;
}

bool IsWholeChunk(const unsigned char* records, uint32_t length, const std::string& openTag,
                  const std::string& closeTag, std::string* reason, DocumentTop* read) {
  DocumentTop own;
  DocumentTop& top = read != nullptr ? *read : own;
  top = DocumentTop();
  documentTopClient client(top);
  // Wrapped in the open and close tags, the chunk's records lie at depth 1, so top counts them as
  // records.
  if (ParsePieces(client, {openTag, std::string_view(reinterpret_cast<const char*>(records), length), closeTag},
                  reason)) {
    return true;
  }
  *reason = "a chunk's cut falls inside a record (" + *reason + ")";
  return false;
}

bool IsXmlName(const std::string& text) {
  if (text.empty()) return false;
  // The parser that reads the answer decides: the text must make a start
  // tag of its own, not one with attributes or one that ends early.
  DocumentTop top;
  documentTopClient client(top);
  std::string reason;
  // Comparing the root with the text rejects text that parses only as a name with attributes, such
  // as "a x='1'", whose root is "a".
  return ParsePieces(client, {"<", text, "/>"}, &reason) && top.root == text;
}

}  // namespace radImportChunks
