// The chunk cutter and the whole-body check of the import.
#include "importexport/radImportChunks.h"

#include <cstring>
#include <string_view>

#include "content/zepXmlReader.h"
#include "zep/zepException.h"

namespace radImportChunks {

namespace {

// The position of the last occurrence of needle that lies wholly in text,
// or npos.
size_t LastOccurrence(std::string_view text, const std::string& needle) { return text.rfind(needle); }

bool IsSeparator(unsigned char byte) { return byte != 0 && std::strchr(kSeparators, byte) != nullptr; }

// Remembers the root element's name and nothing else.
class rootNameClient : public zepXmlParserClient {
 public:
  void StartElement(zepXmlParser&, const char* name, const char**) override {
    if (!seen) root = name;
    seen = true;
  }

  bool seen = false;
  std::string root;
};

}  // namespace

void Plan(const unsigned char* body, uint32_t size, const std::string& openTag, const std::string& closeTag,
          std::vector<Cut>& cuts, uint32_t limit) {
  cuts.clear();
  const std::string_view all(reinterpret_cast<const char*>(body), size);
  const std::string_view window = all.substr(0, kWrapperWindow);

  size_t p = window.find(openTag);
  if (p == std::string_view::npos) ZEP_THROW(zepRunTimeException, szImportDataInvalid);
  p += openTag.size();
  while (p < window.size() && IsSeparator(static_cast<unsigned char>(window[p]))) ++p;
  if (p >= window.size()) ZEP_THROW(zepRunTimeException, szImportDataInvalid);
  size_t q = p;
  while (q < window.size() && !IsSeparator(static_cast<unsigned char>(window[q]))) ++q;
  if (q >= window.size()) ZEP_THROW(zepRunTimeException, szImportDataInvalid);
  const std::string marker = std::string(window.substr(p, q - p)) + " ";

  size_t at = p;
  for (;;) {
    if (size - at < limit) {
      const size_t c = LastOccurrence(all.substr(at), closeTag);
      if (c == std::string_view::npos || c < 1) ZEP_THROW(zepRunTimeException, szNoClosingTag);
      cuts.push_back(Cut{static_cast<uint32_t>(at), static_cast<uint32_t>(c)});
      return;
    }
    const size_t c = LastOccurrence(all.substr(at, limit), marker);
    if (c == std::string_view::npos || c < 1) ZEP_THROW(zepRunTimeException, szRecordTooBig);
    cuts.push_back(Cut{static_cast<uint32_t>(at), static_cast<uint32_t>(c)});
    at += c;
  }
}

bool IsWrappedDocument(const unsigned char* body, uint32_t size, const std::string& wrapper, std::string* reason) {
  rootNameClient client;
  zepXmlParser parser(client);
  const char* next = reinterpret_cast<const char*>(body);
  // Fed in pieces so that a length beyond int is never handed to expat.
  constexpr uint32_t kPiece = 1u << 20;
  uint32_t left = size;
  bool parsed = true;
  do {
    const uint32_t piece = left < kPiece ? left : kPiece;
    left -= piece;
    parsed = parser.Parse(next, static_cast<int>(piece), left == 0);
    next += piece;
  } while (parsed && left > 0);
  if (!parsed) {
    *reason = std::string("the body is not well-formed XML: ") + zepXmlParser::ErrorString(parser.GetErrorCode());
    return false;
  }
  if (client.root != wrapper) {
    *reason = "the body's root element is not <" + wrapper + ">";
    return false;
  }
  return true;
}

}  // namespace radImportChunks
