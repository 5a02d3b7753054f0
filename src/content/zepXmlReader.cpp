// The expat parser wrapper and the XML reader.
#include "content/zepXmlReader.h"

#include <expat.h>

#include <cstdio>

#include "zep/zepException.h"
#include "zep/zepTrace.h"

namespace {

// The block fed to expat at a time; a body of any size is parsed holding no
// more than this besides expat's own buffers.
constexpr int kBlockSize = 4096;

// The wrapper keeps expat's parser as void*, and this turns it back.
XML_Parser ParserOf(void* parser) { return static_cast<XML_Parser>(parser); }

}  // namespace

// zepXmlParserClient defaults

void zepXmlParserClient::StartElement(zepXmlParser&, const char*, const char**) {}
// The client's default callbacks do nothing, so a client overrides only the events it needs.
void zepXmlParserClient::EndElement(zepXmlParser&, const char*) {}
void zepXmlParserClient::CharacterData(zepXmlParser&, const char*, int) {}
void zepXmlParserClient::ProcessingInstruction(zepXmlParser&, const char*, const char*) {}
void zepXmlParserClient::Comment(zepXmlParser&, const char*) {}
void zepXmlParserClient::StartCdataSection(zepXmlParser&) {}
void zepXmlParserClient::EndCdataSection(zepXmlParser&) {}
void zepXmlParserClient::Default(zepXmlParser&, const char*, int) {}
void zepXmlParserClient::UnparsedEntityDecl(zepXmlParser&, const char*, const char*, const char*, const char*,
                                            const char*) {}
// A nonzero result lets expat parse on past the reference without reading the entity.
int zepXmlParserClient::ExternalEntityRef(zepXmlParser&, const char*, const char*, const char*) { return 1; }
void zepXmlParserClient::NotationDecl(zepXmlParser&, const char*, const char*, const char*, const char*) {}
void zepXmlParserClient::StartNamespaceDecl(zepXmlParser&, const char*, const char*) {}
void zepXmlParserClient::EndNamespaceDecl(zepXmlParser&, const char*) {}
// A nonzero result lets expat go on with a document that is not standalone; 0 would stop it with a
// not-standalone error.
int zepXmlParserClient::NotStandalone(zepXmlParser&) { return 1; }
// The default ignores the report.
void zepXmlParserClient::ParseError(zepXmlParser&, int, int, int, int) {}

// zepXmlParser

template <class Call>
void zepXmlParser::Forward(Call call) {
  // expat may still deliver a few callbacks after it was told to stop.
  if (clientException) return;
  // A C++ exception must not unwind through expat's C frames: it is kept
  // and thrown again once expat has returned.
  try {
    call();
  } catch (...) {
    // Only the first exception is kept, because the early return above skips the client on every
    // later callback.
    clientException = std::current_exception();
    // XML_FALSE makes the stop final rather than resumable, so the pending XML_Parse returns an
    // error instead of suspending.
    XML_StopParser(ParserOf(parser), XML_FALSE);
  }
}

// expat's callbacks; the user data is the wrapper.
struct zepXmlParser::Callbacks {
  static zepXmlParser& Of(void* userData) { return *static_cast<zepXmlParser*>(userData); }

  static void XMLCALL StartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.StartElement(p, name, attributes); });
  }
  static void XMLCALL EndElement(void* userData, const XML_Char* name) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.EndElement(p, name); });
  }
  static void XMLCALL CharacterData(void* userData, const XML_Char* text, int length) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.CharacterData(p, text, length); });
  }
  static void XMLCALL ProcessingInstruction(void* userData, const XML_Char* target, const XML_Char* data) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.ProcessingInstruction(p, target, data); });
  }
  static void XMLCALL Comment(void* userData, const XML_Char* text) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.Comment(p, text); });
  }
  static void XMLCALL StartCdataSection(void* userData) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.StartCdataSection(p); });
  }
  static void XMLCALL EndCdataSection(void* userData) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.EndCdataSection(p); });
  }
  static void XMLCALL Default(void* userData, const XML_Char* text, int length) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.Default(p, text, length); });
  }
  static void XMLCALL UnparsedEntityDecl(void* userData, const XML_Char* entityName, const XML_Char* base,
                                         const XML_Char* systemId, const XML_Char* publicId,
                                         const XML_Char* notationName) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.UnparsedEntityDecl(p, entityName, base, systemId, publicId, notationName); });
  }
  static void XMLCALL NotationDecl(void* userData, const XML_Char* notationName, const XML_Char* base,
                                   const XML_Char* systemId, const XML_Char* publicId) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.NotationDecl(p, notationName, base, systemId, publicId); });
  }
  static void XMLCALL StartNamespaceDecl(void* userData, const XML_Char* prefix, const XML_Char* uri) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.StartNamespaceDecl(p, prefix, uri); });
  }
  static void XMLCALL EndNamespaceDecl(void* userData, const XML_Char* prefix) {
    zepXmlParser& p = Of(userData);
    p.Forward([&] { p.client.EndNamespaceDecl(p, prefix); });
  }
  static int XMLCALL NotStandalone(void* userData) {
    zepXmlParser& p = Of(userData);
    // result starts at 1, so when the client is skipped or throws, expat still continues until the
    // stop takes effect.
    int result = 1;
    p.Forward([&] { result = p.client.NotStandalone(p); });
    return result;
  }
  // expat hands the parser here, not the user data.
  static int XMLCALL ExternalEntityRef(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                                       const XML_Char* systemId, const XML_Char* publicId) {
    zepXmlParser& p = Of(XML_GetUserData(parser));
    int result = 1;
    // The context pointer is exposed only while the client runs. It is cleared afterwards even
    // when the client threw, since Forward catches the exception.
    p.entityContext = context;
    p.Forward([&] { result = p.client.ExternalEntityRef(p, base, systemId, publicId); });
    p.entityContext = nullptr;
    return result;
  }
};

// A null encoding lets expat take the encoding from the document's declaration.
zepXmlParser::zepXmlParser(zepXmlParserClient& client) : client(client), parser(XML_ParserCreate(nullptr)) {
  if (parser == nullptr) ZEP_THROW(zepOutOfMemoryException, "Out of memory");
  XML_Parser p = ParserOf(parser);
  // expat keeps this address as user data, so the wrapper must stay in one place for as long as
  // the parser lives.
  XML_SetUserData(p, this);
  XML_SetElementHandler(p, Callbacks::StartElement, Callbacks::EndElement);
  XML_SetCharacterDataHandler(p, Callbacks::CharacterData);
  XML_SetProcessingInstructionHandler(p, Callbacks::ProcessingInstruction);
  XML_SetCommentHandler(p, Callbacks::Comment);
  XML_SetCdataSectionHandler(p, Callbacks::StartCdataSection, Callbacks::EndCdataSection);
  // The Expand form sets the default handler without stopping internal entities from being
  // expanded.
  XML_SetDefaultHandlerExpand(p, Callbacks::Default);
  XML_SetUnparsedEntityDeclHandler(p, Callbacks::UnparsedEntityDecl);
  XML_SetNotationDeclHandler(p, Callbacks::NotationDecl);
  XML_SetNamespaceDeclHandler(p, Callbacks::StartNamespaceDecl, Callbacks::EndNamespaceDecl);
  XML_SetNotStandaloneHandler(p, Callbacks::NotStandalone);
  XML_SetExternalEntityRefHandler(p, Callbacks::ExternalEntityRef);
  // Parameter entities and the external DTD subset are never read, so no
  // external entity reaches expat's loader from the DTD side either.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

zepXmlParser::~zepXmlParser() { XML_ParserFree(ParserOf(parser)); }

// Only XML_STATUS_OK counts as success; an error and a stop by Forward both give false.
bool zepXmlParser::Parse(const char* data, int length, bool isFinal) {
  return XML_Parse(ParserOf(parser), data, length, isFinal ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
}

// The pending exception is cleared before the rethrow, so a second call does nothing.
void zepXmlParser::RethrowClientException() {
  if (!clientException) return;
  std::exception_ptr pending = clientException;
  clientException = nullptr;
  std::rethrow_exception(pending);
}

int zepXmlParser::GetErrorCode() const { return static_cast<int>(XML_GetErrorCode(ParserOf(parser))); }

int zepXmlParser::GetCurrentLineNumber() const {
  return static_cast<int>(XML_GetCurrentLineNumber(ParserOf(parser)));
}

int zepXmlParser::GetCurrentColumnNumber() const {
  return static_cast<int>(XML_GetCurrentColumnNumber(ParserOf(parser)));
}

int zepXmlParser::GetCurrentByteIndex() const { return static_cast<int>(XML_GetCurrentByteIndex(ParserOf(parser))); }

// An unknown code gives an empty string, so the result can go straight into a format.
const char* zepXmlParser::ErrorString(int code) {
  const XML_LChar* text = XML_ErrorString(static_cast<XML_Error>(code));
  return text != nullptr ? text : "";
}

// zepXmlReader

zepXmlReader::zepXmlReader(zepContentHandler& handler, std::istream& stream, weltUnicodeString& error)
    : handler(handler), error(error) {
  // The whole stream is parsed in the constructor. succeeded holds the result, and an exception
  // thrown by the handler leaves the constructor.
  succeeded = Parse(stream);
}

bool zepXmlReader::Parse(std::istream& stream) {
  // The parser lives only for this call, with this reader as its client.
  zepXmlParser parser(*this);
  char block[kBlockSize];
  // Example: a 5000-byte stream is fed as 4096 bytes that are not final, then as 904 bytes that
  // reach eof and are final. A stream of exactly 4096 bytes is fed as one full block and then as
  // an empty final block once the second read hits eof.
  for (;;) {
    stream.read(block, kBlockSize);
    const std::streamsize count = stream.gcount();
    // A read error is no end of the document: what went before may be cut
    // off anywhere, so the parse fails. It also ends the input, so a stream
    // that cannot be read is never asked again.
    const bool readFailed = stream.bad() || (stream.fail() && !stream.eof());
    // A read of zero bytes also ends the input, so expat receives an empty final block.
    const bool isFinal = readFailed || count <= 0 || stream.eof();
    const bool parsed = parser.Parse(block, count > 0 ? static_cast<int>(count) : 0, isFinal);
    // This is checked before the result, so a handler exception takes the place of the aborted
    // status it caused.
    parser.RethrowClientException();
    if (parsed && !readFailed) {
      if (isFinal) return true;
      continue;
    }
    // A successful parse that reaches this point means the read failed, which is reported as an
    // aborted parse.
    const int code = parsed ? static_cast<int>(XML_ERROR_ABORTED) : parser.GetErrorCode();
    // "No element found" is an empty input only when no element was started;
    // otherwise the input ended inside one.
    if (code == XML_ERROR_NO_ELEMENTS && !elementStarted && !readFailed) {
      zepTrace("parsing warning: empty content (LWS)\n");
      return true;
    }
    const int line = parser.GetCurrentLineNumber();
    const int column = parser.GetCurrentColumnNumber();
    const int byteIndex = parser.GetCurrentByteIndex();
    zepTrace("Parsing error %d (line %d col %d pos %d): %s\n", code, line, column, byteIndex,
             zepXmlParser::ErrorString(code));
    ParseError(parser, code, line, column, byteIndex);
    return false;
  }
}

void zepXmlReader::StartElement(zepXmlParser&, const char* name, const char** attributes) {
  elementStarted = true;
  handler.StartElement(static_cast<const char*>(nullptr), name, static_cast<const char*>(nullptr));
  // expat passes attributes as name and value pairs ending in a null name; the loop also stops on
  // a null value or a null array.
  for (const char** pair = attributes; pair != nullptr && pair[0] != nullptr && pair[1] != nullptr; pair += 2) {
    handler.Attribute(pair[0], pair[1]);
  }
  handler.EndAttributes();
}

void zepXmlReader::EndElement(zepXmlParser&, const char* name) {
  handler.EndElement(static_cast<const char*>(nullptr), name, static_cast<const char*>(nullptr));
}

void zepXmlReader::ParseError(zepXmlParser&, int code, int line, int column, int byteIndex) {
  // The message is cut to fit 512 bytes if it is longer.
  char text[512] = {};
  std::snprintf(text, sizeof text, "XML Parsing error: code %d line %d column %d byte %d\n", code, line, column,
                byteIndex);
  zepTrace("%s", text);
  // The caller's error string receives the message, and this is how a failed parse reports its
  // position.
  error = text;
}
