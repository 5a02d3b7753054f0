// The export request document as the export post reads it: every element
// on the second level names one child of the export URI, its attributes
// the predicates that pick the child.
#ifndef IMPORTEXPORT_RADEXPORTREQUEST_H
#define IMPORTEXPORT_RADEXPORTREQUEST_H

#include <cstdint>

#include "common/radProviderUtility.h"
#include "content/zepContentHandler.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"

// For the export URI /cfg/clients/ and the document
//   <r><client name="a"/><client name="b&amp;c" ip="10.0.0.1"/></r>
// the children are, in document order,
//   /cfg/clients/client[@name="a"]/no_xmldirective
//   /cfg/clients/client[@ip="10.0.0.1"][@name="b&amp;c"]/no_xmldirective
// (predicates in ascending order of their names, values XML-escaped). The
// root element, deeper elements and all text are not looked at.
class radExportRequestReader : public zepBSTRContentHandler {
 public:
  // The export URI (not copied) must outlive the reader.
  explicit radExportRequestReader(BSTR exportUri = nullptr) : exportUri(exportUri) {}
  virtual ~radExportRequestReader() = default;

  // Parses the document, calling OnChild at each child's end tag. False
  // when it is not well-formed; error then holds the reader's description
  // and the children before the error have been reported.
  bool Read(const unsigned char* data, uint32_t size, weltUnicodeString& error);

  // The path of one child: the export URI without its trailing "/", "/",
  // the child's name, one [@name="value"] per predicate in the map's order,
  // and "/no_xmldirective".
  static void ChildPath(BSTR exportUri, BSTR child, const radProviderUtility::XPathPredicateMap& predicates,
                        weltUnicodeString& path);

  void OnStartElement(BSTR uri, BSTR localName, BSTR qName) override;
  void OnEndElement(BSTR uri, BSTR localName, BSTR qName) override;
  void OnAttribute(BSTR name, BSTR value) override;

 protected:
  // One requested child, with its full path.
  virtual void OnChild(BSTR path) = 0;

  BSTR exportUri;

 private:
  int32_t depth = 0;
  weltUnicodeString childName;
  radProviderUtility::XPathPredicateMap predicates;
};

#endif
