// Shared helpers of the content tests: handlers that record their events as
// text, owned 16-bit strings and the runtime's DOM.
#ifndef TESTS_CONTENT_CONTENTRECORDER_H
#define TESTS_CONTENT_CONTENTRECORDER_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "content/zepContentHandler.h"
#include "host/jixhostResourceServer.h"
#include "testSupport/testText.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/zepBstr.h"
#include "zep/zepCoCreate.h"

namespace contentTest {

using testSupport::Wide;

// 16-bit text shown as ASCII, other units as \uXXXX; "null" for no string.
inline std::string Show(const OLECHAR* text, uint32_t length) {
  // A null pointer shows as "null", whatever the length.
  if (text == nullptr) return "null";
  std::string shown;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] >= 0x20 && text[i] < 0x7F) {
      shown.push_back(static_cast<char>(text[i]));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(text[i]));
      shown += code;
    }
  }
  return shown;
}

// Uses the BSTR's stored length, so embedded NUL units are shown rather than ending the text.
inline std::string Show(BSTR text) { return Show(text, SysStringLen(text)); }

// Narrow text shown as ASCII, other bytes as \xHH; "null" for no text.
inline std::string Show(const char* text, size_t length) {
  return text != nullptr ? testSupport::ShowBytes(text, length, false) : "null";
}

// A null pointer gets length 0 and then shows as "null".
inline std::string Show(const char* text) { return Show(text, text != nullptr ? std::char_traits<char>::length(text) : 0); }

// Records what reaches the 16-bit implementation operations.
class BstrRecorder : public zepBSTRContentHandler {
 public:
  // events keeps every call in the order it arrived, so a test can compare the whole sequence.
  void StartDocument() override { events.push_back("StartDocument"); }
  void EndDocument() override { events.push_back("EndDocument"); }
  void EndAttributes() override { events.push_back("EndAttributes"); }
  void OnStartElement(BSTR uri, BSTR localName, BSTR qName) override {
    events.push_back("StartElement " + Show(uri) + " " + Show(localName) + " " + Show(qName));
  }
  void OnEndElement(BSTR uri, BSTR localName, BSTR qName) override {
    events.push_back("EndElement " + Show(uri) + " " + Show(localName) + " " + Show(qName));
  }
  void OnAttribute(BSTR name, BSTR value) override { events.push_back("Attribute " + Show(name) + " " + Show(value)); }
  // Shows the whole BSTR along with start and length, whereas the narrow recorder shows only the
  // slice they select.
  void OnCharacters(BSTR text, int32_t start, int32_t length) override {
    events.push_back("Characters " + Show(text) + " " + std::to_string(start) + " " + std::to_string(length));
  }
  void OnIgnorableWhitespace(BSTR text, int32_t start, int32_t length) override {
    events.push_back("IgnorableWhitespace " + Show(text) + " " + std::to_string(start) + " " +
                     std::to_string(length));
  }
  void OnProcessingInstruction(BSTR target, BSTR data) override {
    events.push_back("ProcessingInstruction " + Show(target) + " " + Show(data));
  }
  void OnSkippedEntity(BSTR name) override { events.push_back("SkippedEntity " + Show(name)); }

  std::vector<std::string> events;
};

// Records what reaches the narrow implementation operations.
class NarrowRecorder : public zepCharacterContentHandler {
 public:
  void StartDocument() override { events.push_back("StartDocument"); }
  void EndDocument() override { events.push_back("EndDocument"); }
  void EndAttributes() override { events.push_back("EndAttributes"); }
  void OnStartElement(const char* uri, const char* localName, const char* qName) override {
    events.push_back("StartElement " + Show(uri) + " " + Show(localName) + " " + Show(qName));
  }
  void OnEndElement(const char* uri, const char* localName, const char* qName) override {
    events.push_back("EndElement " + Show(uri) + " " + Show(localName) + " " + Show(qName));
  }
  void OnAttribute(const char* name, const char* value) override {
    events.push_back("Attribute " + Show(name) + " " + Show(value));
  }
  void OnCharacters(const char* text, int32_t start, int32_t length) override {
    // Only the length bytes from text + start are shown, so this event records just the characters
    // the call passes on.
    events.push_back("Characters " + Show(text + start, static_cast<size_t>(length)) + " " + std::to_string(start) +
                     " " + std::to_string(length));
  }
  void OnProcessingInstruction(const char* target, const char* data) override {
    events.push_back("ProcessingInstruction " + Show(target) + " " + Show(data));
  }
  void OnStartPrefixMapping(const char* prefix, const char* uri) override {
    events.push_back("StartPrefixMapping " + Show(prefix) + " " + Show(uri));
  }

  std::vector<std::string> events;
};

inline weltPtr<IDomFactory> NewDomFactory() {
  weltPtr<IDomFactory> factory;
  // A failed creation is reported as a test failure, and the returned pointer stays empty.
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_CDomFactory, nullptr, 3, weltUuidOf<IDomFactory>(),
                                   reinterpret_cast<void**>(&factory)));
  return factory;
}

// The document parsed by the runtime's DOM from the text.
inline weltPtr<IDomDocument> ParseDom(const std::string& xml) {
  weltPtr<IDomFactory> factory = NewDomFactory();
  weltUnicodeString name;
  // The document name passed to ParseDocument is always "test".
  name = "test";
  weltPtr<IDomDocument> document;
  // The whole string is handed over by its byte count, so embedded NUL bytes reach the parser.
  EXPECT_EQ(S_OK, factory->ParseDocument(name.m_str, xml.data(), static_cast<int32_t>(xml.size()), &document));
  return document;
}

// The host's text form of a node.
inline std::string DomText(IDomNode* node) {
  std::string text;
  // Returns whatever text was written even when the write fails, after recording the failure.
  EXPECT_EQ(S_OK, jixhostWriteXml(node, &text));
  return text;
}

}  // namespace contentTest

#endif
