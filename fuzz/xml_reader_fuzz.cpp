// Fuzz target: any bytes through the XML reader into the DOM builder, the
// built DOM through the walk into the XML writer, and the same bytes through
// the reader straight into the writer.
//
// Besides memory and undefined-behaviour errors it checks that a parse that
// succeeds leaves no element open (a truncated body must fail, never pass as
// whole), and that nothing else than a well-formed document's events reaches
// the builder: any exception escapes and is reported as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <streambuf>

#include "content/zepDomBuilder.h"
#include "content/zepDomUtility.h"
#include "content/zepXmlBuilder.h"
#include "content/zepXmlReader.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"

namespace {

// The input bytes as a stream, without copying them.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer(const uint8_t* data, size_t size) {
    char* begin = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    setg(begin, begin, begin + size);
  }
};

weltPtr<IDomFactory>& Factory() {
  static weltPtr<IDomFactory> factory = [] {
    weltPtr<IDomFactory> created;
    zepDomUtility::CreateDomFactory(created, CLSID_CDomFactory, nullptr, 3);
    return created;
  }();
  return factory;
}

void ReadIntoDom(const uint8_t* data, size_t size) {
  MemoryBuffer buffer(data, size);
  std::istream stream(&buffer);
  zepDomBuilder builder(Factory());
  weltUnicodeString error;
  builder.StartDocument();
  zepXmlReader reader(builder, stream, error);
  if (!reader.Succeeded()) {
    if (error.Length() == 0) std::abort();  // a failure always says why
    return;
  }
  if (!builder.IsStackEmpty()) std::abort();  // a truncated body passed as whole
  builder.EndDocument();

  weltPtr<IDomDocument> document;
  builder.GetDocument(&document);
  std::ostringstream text;
  zepXmlBuilder writer(text);
  zepDomUtility::WriteNode(writer, document);
}

void ReadIntoWriter(const uint8_t* data, size_t size) {
  MemoryBuffer buffer(data, size);
  std::istream stream(&buffer);
  std::ostringstream text;
  zepXmlBuilder writer(text);
  weltUnicodeString error;
  writer.StartDocument();
  zepXmlReader reader(writer, stream, error);
  if (reader.Succeeded()) writer.EndDocument();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadIntoDom(data, size);
  ReadIntoWriter(data, size);
  return 0;
}
