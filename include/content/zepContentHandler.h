// The stream of XML events through which documents travel inside the
// library, and the two adapters that fold its narrow and 16-bit forms into
// one set of operations.
#ifndef CONTENT_ZEPCONTENTHANDLER_H
#define CONTENT_ZEPCONTENTHANDLER_H

#include <cstdint>
#include <string>

#include "welt/weltTypes.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

// The level that FatalError adds before it rethrows.
constexpr const char kZepFatalErrorInContentHandler[] = "fatal error in content handler, rethrowing";

// Every event exists twice, with narrow and with 16-bit strings, so that a
// producer hands over whichever it holds. An element arrives as StartElement,
// its Attribute events, EndAttributes, its content and EndElement; a document
// is framed by StartDocument and EndDocument. Strings may be null.
//
// Characters and IgnorableWhitespace carry a text, a start offset and a
// length: the handler uses length characters from text + start.
//
// Handlers are plain objects held by value or on the stack, never reference
// counted; one handler serves one producer on one thread at a time.
class zepContentHandler {
 public:
  virtual void EndDocument() = 0;
  virtual void Error(zepException& exception) = 0;
  // Called only from inside a catch handler of the exception.
  virtual void FatalError(zepException& exception) = 0;
  virtual void StartDocument() = 0;
  virtual void Warning(zepException& exception) = 0;
  // All attributes of the open start tag have been delivered.
  virtual void EndAttributes() = 0;

  virtual void Characters(const char* text, int32_t start, int32_t length) = 0;
  virtual void EndElement(const char* uri, const char* localName, const char* qName) = 0;
  virtual void EndPrefixMapping(const char* prefix) = 0;
  virtual void IgnorableWhitespace(const char* text, int32_t start, int32_t length) = 0;
  virtual void NotationDecl(const char* name, const char* publicId, const char* systemId) = 0;
  virtual void ProcessingInstruction(const char* target, const char* data) = 0;
  virtual void SkippedEntity(const char* name) = 0;
  virtual void StartElement(const char* uri, const char* localName, const char* qName) = 0;
  virtual void Attribute(const char* name, const char* value) = 0;
  virtual void StartPrefixMapping(const char* prefix, const char* uri) = 0;
  virtual void UnparsedEntityDecl(const char* name, const char* publicId, const char* systemId,
                                  const char* notationName) = 0;

  virtual void Characters(BSTR text, int32_t start, int32_t length) = 0;
  virtual void EndElement(BSTR uri, BSTR localName, BSTR qName) = 0;
  virtual void EndPrefixMapping(BSTR prefix) = 0;
  virtual void IgnorableWhitespace(BSTR text, int32_t start, int32_t length) = 0;
  virtual void NotationDecl(BSTR name, BSTR publicId, BSTR systemId) = 0;
  virtual void ProcessingInstruction(BSTR target, BSTR data) = 0;
  virtual void SkippedEntity(BSTR name) = 0;
  virtual void StartElement(BSTR uri, BSTR localName, BSTR qName) = 0;
  virtual void Attribute(BSTR name, BSTR value) = 0;
  virtual void StartPrefixMapping(BSTR prefix, BSTR uri) = 0;
  virtual void UnparsedEntityDecl(BSTR name, BSTR publicId, BSTR systemId, BSTR notationName) = 0;

 protected:
  ~zepContentHandler() = default;
};

// For consumers that want 16-bit strings (the DOM builder, the posted-request
// objects). The narrow entry points decode their arguments with
// zepUtf::DecodeUtf8 and keep null strings null; the strings live
// only while the event is handled, so a consumer copies what it keeps. The
// 16-bit entry points pass their arguments on unchanged. Both end in the
// On... operation of the event. A length below 0 means up to the first 0.
class zepBSTRContentHandler : public zepContentHandler {
 public:
  void EndDocument() override {}
  // Reports the exception to the runtime and lets the producer go on.
  void Error(zepException& exception) override { ZEP_REPORT_EXCEPTION(exception); }
  void FatalError(zepException& exception) override {
    ZEP_ADD_LEVEL(exception, kZepFatalErrorInContentHandler);
    throw;
  }
  void StartDocument() override {}
  void Warning(zepException& exception) override { ZEP_REPORT_EXCEPTION(exception); }
  void EndAttributes() override {}

  // Character data arrives as a new string of exactly length units with
  // start offset 0; length 0 passes a null string.
  void Characters(const char* text, int32_t start, int32_t length) override;
  void EndElement(const char* uri, const char* localName, const char* qName) override;
  void EndPrefixMapping(const char* prefix) override;
  void IgnorableWhitespace(const char* text, int32_t start, int32_t length) override;
  void NotationDecl(const char* name, const char* publicId, const char* systemId) override;
  void ProcessingInstruction(const char* target, const char* data) override;
  void SkippedEntity(const char* name) override;
  void StartElement(const char* uri, const char* localName, const char* qName) override;
  void Attribute(const char* name, const char* value) override;
  void StartPrefixMapping(const char* prefix, const char* uri) override;
  void UnparsedEntityDecl(const char* name, const char* publicId, const char* systemId,
                          const char* notationName) override;

  void Characters(BSTR text, int32_t start, int32_t length) override { OnCharacters(text, start, length); }
  void EndElement(BSTR uri, BSTR localName, BSTR qName) override { OnEndElement(uri, localName, qName); }
  void EndPrefixMapping(BSTR prefix) override { OnEndPrefixMapping(prefix); }
  void IgnorableWhitespace(BSTR text, int32_t start, int32_t length) override {
    OnIgnorableWhitespace(text, start, length);
  }
  void NotationDecl(BSTR name, BSTR publicId, BSTR systemId) override { OnNotationDecl(name, publicId, systemId); }
  void ProcessingInstruction(BSTR target, BSTR data) override { OnProcessingInstruction(target, data); }
  void SkippedEntity(BSTR name) override { OnSkippedEntity(name); }
  void StartElement(BSTR uri, BSTR localName, BSTR qName) override { OnStartElement(uri, localName, qName); }
  void Attribute(BSTR name, BSTR value) override { OnAttribute(name, value); }
  void StartPrefixMapping(BSTR prefix, BSTR uri) override { OnStartPrefixMapping(prefix, uri); }
  void UnparsedEntityDecl(BSTR name, BSTR publicId, BSTR systemId, BSTR notationName) override {
    OnUnparsedEntityDecl(name, publicId, systemId, notationName);
  }

  virtual void OnCharacters(BSTR /*text*/, int32_t /*start*/, int32_t /*length*/) {}
  virtual void OnEndElement(BSTR /*uri*/, BSTR /*localName*/, BSTR /*qName*/) {}
  virtual void OnEndPrefixMapping(BSTR /*prefix*/) {}
  virtual void OnIgnorableWhitespace(BSTR /*text*/, int32_t /*start*/, int32_t /*length*/) {}
  virtual void OnNotationDecl(BSTR /*name*/, BSTR /*publicId*/, BSTR /*systemId*/) {}
  virtual void OnProcessingInstruction(BSTR /*target*/, BSTR /*data*/) {}
  virtual void OnSkippedEntity(BSTR /*name*/) {}
  virtual void OnStartElement(BSTR /*uri*/, BSTR /*localName*/, BSTR /*qName*/) {}
  virtual void OnAttribute(BSTR /*name*/, BSTR /*value*/) {}
  virtual void OnStartPrefixMapping(BSTR /*prefix*/, BSTR /*uri*/) {}
  virtual void OnUnparsedEntityDecl(BSTR /*name*/, BSTR /*publicId*/, BSTR /*systemId*/,
                                    BSTR /*notationName*/) {}

 protected:
  ~zepBSTRContentHandler() = default;
};

// For consumers that want narrow strings (the XML writer). The 16-bit entry
// points turn each string of SysStringLen units into narrow text through
// NarrowText; the narrow ones pass their arguments on unchanged. Null
// strings become "", except the namespace URI and qualified name of
// StartElement and EndElement, which stay null. A length below 0 means up to
// the first 0.
class zepCharacterContentHandler : public zepContentHandler {
 public:
  void EndDocument() override {}
  void Error(zepException& exception) override { ZEP_REPORT_EXCEPTION(exception); }
  void FatalError(zepException& exception) override {
    ZEP_ADD_LEVEL(exception, kZepFatalErrorInContentHandler);
    throw;
  }
  void StartDocument() override {}
  void Warning(zepException& exception) override { ZEP_REPORT_EXCEPTION(exception); }
  void EndAttributes() override {}

  void Characters(const char* text, int32_t start, int32_t length) override { OnCharacters(text, start, length); }
  void EndElement(const char* uri, const char* localName, const char* qName) override {
    OnEndElement(uri, localName, qName);
  }
  void EndPrefixMapping(const char* prefix) override { OnEndPrefixMapping(prefix); }
  void IgnorableWhitespace(const char* text, int32_t start, int32_t length) override {
    OnIgnorableWhitespace(text, start, length);
  }
  void NotationDecl(const char* name, const char* publicId, const char* systemId) override {
    OnNotationDecl(name, publicId, systemId);
  }
  void ProcessingInstruction(const char* target, const char* data) override { OnProcessingInstruction(target, data); }
  void SkippedEntity(const char* name) override { OnSkippedEntity(name); }
  void StartElement(const char* uri, const char* localName, const char* qName) override {
    OnStartElement(uri, localName, qName);
  }
  void Attribute(const char* name, const char* value) override { OnAttribute(name, value); }
  void StartPrefixMapping(const char* prefix, const char* uri) override { OnStartPrefixMapping(prefix, uri); }
  void UnparsedEntityDecl(const char* name, const char* publicId, const char* systemId,
                          const char* notationName) override {
    OnUnparsedEntityDecl(name, publicId, systemId, notationName);
  }

  // Character data arrives narrowed with start offset 0 and the narrow
  // length.
  void Characters(BSTR text, int32_t start, int32_t length) override;
  void EndElement(BSTR uri, BSTR localName, BSTR qName) override;
  void EndPrefixMapping(BSTR prefix) override;
  void IgnorableWhitespace(BSTR text, int32_t start, int32_t length) override;
  void NotationDecl(BSTR name, BSTR publicId, BSTR systemId) override;
  void ProcessingInstruction(BSTR target, BSTR data) override;
  void SkippedEntity(BSTR name) override;
  void StartElement(BSTR uri, BSTR localName, BSTR qName) override;
  void Attribute(BSTR name, BSTR value) override;
  void StartPrefixMapping(BSTR prefix, BSTR uri) override;
  void UnparsedEntityDecl(BSTR name, BSTR publicId, BSTR systemId, BSTR notationName) override;

  virtual void OnCharacters(const char* /*text*/, int32_t /*start*/, int32_t /*length*/) {}
  virtual void OnEndElement(const char* /*uri*/, const char* /*localName*/, const char* /*qName*/) {}
  virtual void OnEndPrefixMapping(const char* /*prefix*/) {}
  virtual void OnIgnorableWhitespace(const char* /*text*/, int32_t /*start*/, int32_t /*length*/) {}
  virtual void OnNotationDecl(const char* /*name*/, const char* /*publicId*/, const char* /*systemId*/) {}
  virtual void OnProcessingInstruction(const char* /*target*/, const char* /*data*/) {}
  virtual void OnSkippedEntity(const char* /*name*/) {}
  virtual void OnStartElement(const char* /*uri*/, const char* /*localName*/, const char* /*qName*/) {}
  virtual void OnAttribute(const char* /*name*/, const char* /*value*/) {}
  virtual void OnStartPrefixMapping(const char* /*prefix*/, const char* /*uri*/) {}
  virtual void OnUnparsedEntityDecl(const char* /*name*/, const char* /*publicId*/, const char* /*systemId*/,
                                    const char* /*notationName*/) {}

 protected:
  ~zepCharacterContentHandler() = default;

  // Makes narrow text of length units: by default the low byte of each unit
  // (units above 0xFF lose their high byte). A consumer whose output is
  // UTF-8 encodes instead.
  virtual void NarrowText(const OLECHAR* text, uint32_t length, std::string& narrow);

 private:
  // The narrow form of a whole 16-bit argument, held in storage; null stays
  // null only when keepNull is set, else it becomes "".
  const char* Narrow(BSTR text, std::string& storage, bool keepNull);
  // The narrow form of the character data [start, start + length).
  void NarrowCharacters(BSTR text, int32_t start, int32_t length, std::string& storage);
};

#endif
