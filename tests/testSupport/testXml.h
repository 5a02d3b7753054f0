// Reading an answer back with expat, as a client of the library would.
#ifndef TESTSUPPORT_TESTXML_H
#define TESTSUPPORT_TESTXML_H

#include <expat.h>

#include <string>

namespace testSupport {

// Whether the document parses; the value of the last attribute named name
// of any start tag goes to value.
inline bool ParsedAttribute(const std::string& document, const char* name, std::string& value) {
  struct Wanted {
    const char* name;
    std::string* value;
  } wanted{name, &value};
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &wanted);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char** attributes) {
    const Wanted& one = *static_cast<Wanted*>(data);
    for (size_t i = 0; attributes[i] != nullptr; i += 2)
      if (std::string(attributes[i]) == one.name) *one.value = attributes[i + 1];
  });
  const bool parsed = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return parsed;
}

// Whether `<a v="quoted"/>` parses, quoted standing as written between the
// quotes; the attribute's value goes to value.
inline bool ParsedQuotedValue(const std::string& quoted, std::string& value) {
  return ParsedAttribute("<a v=\"" + quoted + "\"/>", "v", value);
}

// Empty when expat reads the whole text as one XML document; otherwise
// expat's reason and where it stopped.
inline std::string XmlParseError(const std::string& xml) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::string error;
  if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_OK) {
    error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
            std::to_string(XML_GetCurrentColumnNumber(parser));
  }
  XML_ParserFree(parser);
  return error;
}

// The value of the last attribute named name of any start tag, as a client
// reads it (references resolved); "(none)" when no tag has one, and expat's
// reason when the document does not parse, so that neither can pass for a
// value.
inline std::string ParsedAttribute(const std::string& document, const char* name) {
  std::string value = "(none)";
  if (!ParsedAttribute(document, name, value)) return "(not XML: " + XmlParseError(document) + ")";
  return value;
}

}  // namespace testSupport

#endif
