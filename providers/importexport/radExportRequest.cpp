// Reading an export request document into child paths.
#include "importexport/radExportRequest.h"

#include <istream>
#include <streambuf>

#include "content/zepXmlReader.h"
#include "strings/zepStringUtility.h"
#include "zep/zepException.h"

namespace {

const char kPredicateOutOfMemory[] = "pXPathPredicate";
const char kPathOutOfMemory[] = "the export child's path";

// Reads the body in place.
class bodyStreamBuffer : public std::streambuf {
 public:
  bodyStreamBuffer(const unsigned char* data, uint32_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }
};

void Append(std::u16string& path, const char* ascii) {
  for (; *ascii != 0; ++ascii) path.push_back(static_cast<char16_t>(*ascii));
}

void Append(std::u16string& path, BSTR text) {
  if (text != nullptr) path.append(text, weltUnicodeString::LengthOf(text));
}

}  // namespace

bool radExportRequestReader::Read(const unsigned char* data, uint32_t size, weltUnicodeString& error) {
  bodyStreamBuffer buffer(data, size);
  std::istream stream(&buffer);
  zepContentHandler& handler = *this;
  handler.StartDocument();
  zepXmlReader reader(handler, stream, error);
  if (!reader.Succeeded()) return false;
  handler.EndDocument();
  return true;
}

void radExportRequestReader::ChildPath(BSTR exportUri, BSTR child,
                                       const radProviderUtility::XPathPredicateMap& predicates,
                                       weltUnicodeString& path) {
  std::u16string text;
  Append(text, exportUri);
  while (!text.empty() && text.back() == u'/') text.pop_back();
  text.push_back(u'/');
  Append(text, child);
  for (radProviderUtility::XPathPredicate* p = predicates.First(); p != nullptr; p = predicates.Next(p)) {
    CComBSTR value;
    value = p->value.m_str;
    radProviderUtility::EscapeXml(value);
    Append(text, "[@");
    Append(text, p->name.m_str);
    Append(text, "=\"");
    Append(text, value.m_str);
    Append(text, "\"]");
  }
  Append(text, "/no_xmldirective");
  path.Free();
  path.Attach(weltUnicodeString::AllocateCopy(text.data(), static_cast<uint32_t>(text.size())));
  if (path.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, kPathOutOfMemory);
}

void radExportRequestReader::OnStartElement(BSTR /*uri*/, BSTR localName, BSTR /*qName*/) {
  ++depth;
  if (depth != 2) return;
  childName.Free();
  if (localName != nullptr) {
    childName.Attach(weltUnicodeString::AllocateCopy(localName, weltUnicodeString::LengthOf(localName)));
    if (childName.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, kPathOutOfMemory);
  }
}

void radExportRequestReader::OnAttribute(BSTR name, BSTR value) {
  if (depth != 2) return;
  auto* predicate = new (std::nothrow) radProviderUtility::XPathPredicate;
  if (predicate == nullptr) ZEP_THROW(zepOutOfMemoryException, kPredicateOutOfMemory);
  // Both strings are present, an empty text as an empty string.
  predicate->name.Attach(weltUnicodeString::AllocateCopy(name, weltUnicodeString::LengthOf(name)));
  predicate->value.Attach(weltUnicodeString::AllocateCopy(value, weltUnicodeString::LengthOf(value)));
  if (predicate->name.m_str == nullptr || predicate->value.m_str == nullptr) {
    delete predicate;
    ZEP_THROW(zepOutOfMemoryException, kPredicateOutOfMemory);
  }
  predicates.Insert(predicate);
}

void radExportRequestReader::OnEndElement(BSTR /*uri*/, BSTR /*localName*/, BSTR /*qName*/) {
  if (depth == 2) {
    weltUnicodeString path;
    ChildPath(exportUri, childName.m_str, predicates, path);
    predicates.DeleteAll();
    OnChild(path.m_str);
  }
  --depth;
}
