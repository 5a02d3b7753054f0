// Reading an export request document into child paths.
#include "importexport/radExportRequest.h"

#include <istream>
#include <streambuf>

#include "content/zepXmlReader.h"
#include "strings/zepStringUtility.h"
#include "strings/zepText.h"
#include "zep/zepException.h"

namespace {

const char kPredicateOutOfMemory[] = "pXPathPredicate";
const char kPathOutOfMemory[] = "the export child's path";

// Reads the body in place.
class bodyStreamBuffer : public std::streambuf {
 public:
  // The get area points at the caller's bytes without copying them, so the data must stay alive
  // while the reader runs.
  bodyStreamBuffer(const unsigned char* data, uint32_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }
};

}  // namespace

// Feeds the body to this reader's own content-handler callbacks; EndDocument is sent only when the
// XML parsed, and a parse failure returns false with its text in error.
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

// Joins exportUri without trailing slashes, "/", the child name, one [@name="value"] per predicate
// with the value XML-escaped, then "/no_xmldirective". For example, "/users//" with child "user"
// and id 7 gives /users/user[@id="7"]/no_xmldirective.
void radExportRequestReader::ChildPath(BSTR exportUri, BSTR child,
                                       const radProviderUtility::XPathPredicateMap& predicates,
                                       weltUnicodeString& path) {
  std::u16string text;
  text += zepText::Units(exportUri);
  while (!text.empty() && text.back() == u'/') text.pop_back();
  text.push_back(u'/');
  text += zepText::Units(child);
  for (radProviderUtility::XPathPredicate* p = predicates.First(); p != nullptr; p = predicates.Next(p)) {
    CComBSTR value;
    value = p->value.m_str;
    radProviderUtility::EscapeXml(value);
    text += u"[@";
    text += zepText::Units(p->name.m_str);
    text += u"=\"";
    text += zepText::Units(value.m_str);
    text += u"\"]";
  }
  text += u"/no_xmldirective";
  // Frees the string path held before taking the new copy; a failed allocation throws.
  path.Free();
  path.Attach(weltUnicodeString::AllocateCopy(text.data(), static_cast<uint32_t>(text.size())));
  if (path.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, kPathOutOfMemory);
}

// Depth counts nesting, so only elements at depth 2, the root's direct children, name an export
// child.
void radExportRequestReader::OnStartElement(BSTR /*uri*/, BSTR localName, BSTR /*qName*/) {
  ++depth;
  if (depth != 2) return;
  // A child without a local name leaves childName empty.
  childName.Free();
  if (localName != nullptr) {
    childName.Attach(weltUnicodeString::AllocateCopy(localName, weltUnicodeString::LengthOf(localName)));
    if (childName.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, kPathOutOfMemory);
  }
}

// Attributes that arrive while depth is 2 become predicates of the current child; those of the
// root or deeper elements are dropped.
void radExportRequestReader::OnAttribute(BSTR name, BSTR value) {
  if (depth != 2) return;
  auto* predicate = new (std::nothrow) radProviderUtility::XPathPredicate;
  if (predicate == nullptr) ZEP_THROW(zepOutOfMemoryException, kPredicateOutOfMemory);
  // Both strings are present, an empty text as an empty string.
  predicate->name.Attach(weltUnicodeString::AllocateCopy(name, weltUnicodeString::LengthOf(name)));
  predicate->value.Attach(weltUnicodeString::AllocateCopy(value, weltUnicodeString::LengthOf(value)));
  if (predicate->name.m_str == nullptr || predicate->value.m_str == nullptr) {
    // The predicate is not in the list yet, so it is freed here before throwing.
    delete predicate;
    ZEP_THROW(zepOutOfMemoryException, kPredicateOutOfMemory);
  }
  predicates.Insert(predicate);
}

// Closing a child emits its path and clears the predicates, so the next child starts with none;
// depth drops on every end tag.
void radExportRequestReader::OnEndElement(BSTR /*uri*/, BSTR /*localName*/, BSTR /*qName*/) {
  if (depth == 2) {
    weltUnicodeString path;
    ChildPath(exportUri, childName.m_str, predicates, path);
    predicates.DeleteAll();
    OnChild(path.m_str);
  }
  --depth;
}
