// The XML text writer: content-handler events written as plain,
// line-oriented UTF-8 XML to a narrow output stream.
#ifndef CONTENT_ZEPXMLBUILDER_H
#define CONTENT_ZEPXMLBUILDER_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "content/zepContentHandler.h"
#include "welt/weltTypes.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

// How a DOM becomes text inside the library: build a writer on a stream and
// replay a node into it with zepDomUtility::WriteNode.
//
// Layout: no indentation; every start tag and every end tag on a line of its
// own, a line being ended by a line feed and a flush; attributes as a blank,
// the name, " = '", the escaped value and "'"; character data escaped, on
// the line of the tag that follows it. The empty-element form is never
// written. The writer checks no balance or order of events.
//
// Every piece (name, escaped value, text) is written only up to its first
// NUL or invalid UTF-8 sequence. Values and character data are escaped with
// the five entities &quot; &amp; &apos; &lt; &gt;; names are written as they
// come. 16-bit text is encoded as UTF-8.
class zepXmlBuilder : public zepCharacterContentHandler {
 public:
  // The stream is not owned and must outlive the writer.
  explicit zepXmlBuilder(std::ostream& stream) : stream(stream) {}

  // The declaration <?xml version="1.0"?> and a line end.
  void StartDocument() override;
  // Flushes the stream.
  void EndDocument() override;
  // ">" and a line end.
  void EndAttributes() override;
  void Error(zepException& exception) override { ZEP_REPORT_EXCEPTION(exception); }
  void Warning(zepException& exception) override { ZEP_REPORT_EXCEPTION(exception); }
  void FatalError(zepException& exception) override {
    ZEP_ADD_LEVEL(exception, kZepFatalErrorInContentHandler);
    throw;
  }

  // "<" and the local name; the namespace URI and qualified name are unused.
  void OnStartElement(const char* uri, const char* localName, const char* qName) override;
  void OnAttribute(const char* name, const char* value) override;
  // The escaped text; nothing for empty text. A length below 0 means up to
  // the first NUL.
  void OnCharacters(const char* text, int32_t start, int32_t length) override;
  // The text unescaped.
  void OnIgnorableWhitespace(const char* text, int32_t start, int32_t length) override;
  // "</", the local name, ">" and a line end.
  void OnEndElement(const char* uri, const char* localName, const char* qName) override;
  void OnSkippedEntity(const char* /*name*/) override {}

  // Not supported by the writer: each reports an unimplemented-method
  // exception to the runtime, writes nothing and returns.
  void OnProcessingInstruction(const char* /*target*/, const char* /*data*/) override { ReportUnimplemented(); }
  void OnNotationDecl(const char* /*name*/, const char* /*publicId*/, const char* /*systemId*/) override {
    ReportUnimplemented();
  }
  void OnUnparsedEntityDecl(const char* /*name*/, const char* /*publicId*/, const char* /*systemId*/,
                            const char* /*notationName*/) override {
    ReportUnimplemented();
  }
  void OnStartPrefixMapping(const char* /*prefix*/, const char* /*uri*/) override { ReportUnimplemented(); }
  void OnEndPrefixMapping(const char* /*prefix*/) override { ReportUnimplemented(); }

 protected:
  // The output is UTF-8, so 16-bit text is encoded rather than cut to its
  // low bytes; an unpaired surrogate or a 0 unit ends the text.
  void NarrowText(const OLECHAR* text, uint32_t length, std::string& narrow) override;

 private:
  void ReportUnimplemented() {
    zepUnimplementedException exception("unimplemented method called ");
    ZEP_REPORT_EXCEPTION(exception);
  }

  // Writes the valid UTF-8 prefix of the first length bytes of text, up to
  // any NUL.
  void WritePiece(const char* text, size_t length);
  void WriteName(const char* name);
  // Escapes the bytes into the scratch piece and writes it.
  void WriteEscaped(const char* text, size_t length);
  void WriteLiteral(const char* literal, size_t length) { stream.write(literal, static_cast<std::streamsize>(length)); }
  void EndLine();

  std::ostream& stream;
  // Reused for every escaped piece, so writing a document allocates only
  // while its longest piece grows.
  std::string scratch;
};

#endif
