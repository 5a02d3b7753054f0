// The XML reader: a narrow byte stream holding an XML document turned into
// content-handler events, over one expat parser.
#ifndef CONTENT_ZEPXMLREADER_H
#define CONTENT_ZEPXMLREADER_H

#include <exception>
#include <istream>

#include "content/zepContentHandler.h"
#include "welt/weltUnicodeString.h"

class zepXmlParser;

// Receives every callback of a zepXmlParser, the parser first. Strings are
// expat's narrow UTF-8 strings; each operation does nothing by default.
class zepXmlParserClient {
 public:
  // attributes: name, value, name, value, ..., null.
  virtual void StartElement(zepXmlParser& parser, const char* name, const char** attributes);
  virtual void EndElement(zepXmlParser& parser, const char* name);
  // text is not terminated.
  virtual void CharacterData(zepXmlParser& parser, const char* text, int length);
  virtual void ProcessingInstruction(zepXmlParser& parser, const char* target, const char* data);
  virtual void Comment(zepXmlParser& parser, const char* text);
  virtual void StartCdataSection(zepXmlParser& parser);
  virtual void EndCdataSection(zepXmlParser& parser);
  // text is not terminated.
  virtual void Default(zepXmlParser& parser, const char* text, int length);
  virtual void UnparsedEntityDecl(zepXmlParser& parser, const char* entityName, const char* base,
                                  const char* systemId, const char* publicId, const char* notationName);
  // Non-zero to go on. The default accepts the reference without loading
  // anything, so the entity contributes nothing.
  virtual int ExternalEntityRef(zepXmlParser& parser, const char* base, const char* systemId,
                                const char* publicId);
  virtual void NotationDecl(zepXmlParser& parser, const char* notationName, const char* base,
                            const char* systemId, const char* publicId);
  virtual void StartNamespaceDecl(zepXmlParser& parser, const char* prefix, const char* uri);
  virtual void EndNamespaceDecl(zepXmlParser& parser, const char* prefix);
  // Non-zero to go on; the default goes on.
  virtual int NotStandalone(zepXmlParser& parser);
  virtual void ParseError(zepXmlParser& parser, int code, int line, int column, int byteIndex);

 protected:
  ~zepXmlParserClient() = default;
};

// One expat parser, created without namespace processing (names arrive as
// written, a prefix and its colon included) and without an encoding of its
// own (the document's declaration or byte-order mark decides, UTF-8 by
// default). It forwards every callback to its client; internal entity
// references arrive expanded.
//
// An exception thrown by the client stops the parser at once: Parse then
// fails, no further callback reaches the client, and RethrowClientException
// throws it again after expat has returned.
class zepXmlParser {
 public:
  // Throws zepOutOfMemoryException "Out of memory" when expat cannot create
  // its parser.
  explicit zepXmlParser(zepXmlParserClient& client);
  ~zepXmlParser();

  zepXmlParser(const zepXmlParser&) = delete;
  zepXmlParser& operator=(const zepXmlParser&) = delete;

  // Feeds one block; isFinal marks the last one. False on a parse error.
  bool Parse(const char* data, int length, bool isFinal);
  // Throws what a client callback threw, if anything did.
  void RethrowClientException();

  int GetErrorCode() const;
  int GetCurrentLineNumber() const;
  int GetCurrentColumnNumber() const;
  int GetCurrentByteIndex() const;
  static const char* ErrorString(int code);

  // The expat context of the external-entity reference being handled; null
  // outside that callback.
  const char* GetEntityContext() const { return entityContext; }

 private:
  struct Callbacks;

  // Runs a client callback unless one has failed before; an exception is
  // kept and stops the parse.
  template <class Call>
  void Forward(Call call);

  zepXmlParserClient& client;
  void* parser;  // the expat parser
  const char* entityContext = nullptr;
  std::exception_ptr clientException;
};

// Parses a whole stream into a content handler in its constructor: each
// start tag becomes the narrow StartElement (no namespace URI, the element
// name as local name, no qualified name), one Attribute per attribute in
// document order and EndAttributes; each end tag the narrow EndElement. Text,
// comments, CDATA sections, processing instructions and declarations give no
// event. External entities are never loaded.
//
// The stream is read in blocks of 4096 bytes until it reaches its end or a
// read returns nothing; it is never read again after that.
//
// An input without any element (empty or blank) succeeds with no events. A
// malformed input, an input that ends inside an element included, fails: the
// error string then holds "XML Parsing error: code %d line %d column %d byte
// %d" and a line feed with expat's error code and position, and the handler
// has received the events before the error (callers send no EndDocument
// then). A stream that fails to read (not its end) fails the parse too, with
// expat's code for an aborted parse unless expat found an error first. An
// exception of the handler passes on to the caller.
class zepXmlReader : private zepXmlParserClient {
 public:
  zepXmlReader(zepContentHandler& handler, std::istream& stream, weltUnicodeString& error);

  zepXmlReader(const zepXmlReader&) = delete;
  zepXmlReader& operator=(const zepXmlReader&) = delete;

  bool Succeeded() const { return succeeded; }

 private:
  void StartElement(zepXmlParser& parser, const char* name, const char** attributes) override;
  void EndElement(zepXmlParser& parser, const char* name) override;
  void ParseError(zepXmlParser& parser, int code, int line, int column, int byteIndex) override;

  bool Parse(std::istream& stream);

  zepContentHandler& handler;
  weltUnicodeString& error;
  bool succeeded = false;
  // Whether any element was started: "no element found" at the end of the
  // input is then a truncated document, not an empty one.
  bool elementStarted = false;
};

#endif
