// XML writer throughput in bytes of output per second: narrow events written
// straight to a string stream, and a whole DOM replayed through the walk
// (16-bit strings encoded to UTF-8 on the way).
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "content/zepDomUtility.h"
#include "content/zepXmlBuilder.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/zepCoCreate.h"

namespace {

// Each record is a session element with four attributes and one nested attribute element.
constexpr int kRecords = 20000;

// Every StartElement is followed by its Attribute calls and then EndAttributes, even when there
// are none, as for the root element.
void WriteRecords(zepContentHandler& handler) {
  handler.StartDocument();
  handler.StartElement(nullptr, "sessions", "sessions");
  handler.EndAttributes();
  for (int i = 0; i < kRecords; ++i) {
    const std::string n = std::to_string(i);
    const std::string user = "user" + n + "@example.org";
    handler.StartElement(nullptr, "session", "session");
    handler.Attribute("id", n.c_str());
    handler.Attribute("user", user.c_str());
    // These two values contain & and <, and the second also contains bytes above 0x7F, so the
    // writer's handling of such text is timed too.
    handler.Attribute("state", "active & accounted");
    handler.Attribute("message", "Welcome <caf\xC3\xA9>");
    handler.EndAttributes();
    handler.StartElement(nullptr, "attribute", "attribute");
    handler.Attribute("name", "Framed-IP-Address");
    handler.Attribute("value", "192.168.1.1");
    handler.EndAttributes();
    handler.EndElement(nullptr, "attribute", "attribute");
    handler.EndElement(nullptr, "session", "session");
  }
  handler.EndElement(nullptr, "sessions", "sessions");
  handler.EndDocument();
}

void BM_XmlBuilderNarrowEvents(benchmark::State& state) {
  // Output sizes are summed over all iterations, so SetBytesProcessed reports the total bytes of
  // output. A fresh stream and builder are made for each iteration.
  size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    zepXmlBuilder builder(out);
    WriteRecords(builder);
    bytes += out.str().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The same records as a DOM of the runtime, written through the walk.
weltPtr<IDomDocument> RecordsAsDom() {
  // The DOM is built by writing the same records through the builder and parsing the resulting
  // text, so both benchmarks write the same content.
  std::ostringstream text;
  zepXmlBuilder builder(text);
  WriteRecords(builder);
  const std::string xml = text.str();
  weltPtr<IDomFactory> factory;
  CoCreateInstance(CLSID_CDomFactory, nullptr, 3, weltUuidOf<IDomFactory>(), reinterpret_cast<void**>(&factory));
  weltUnicodeString name;
  name = "bench";
  weltPtr<IDomDocument> document;
  // The text length is passed as int32_t.
  factory->ParseDocument(name.m_str, xml.data(), static_cast<int32_t>(xml.size()), &document);
  return document;
}

void BM_XmlBuilderDomWalk(benchmark::State& state) {
  weltPtr<IDomDocument> document = RecordsAsDom();
  // If no document was produced, the benchmark is skipped before the timed loop starts.
  if (!document) {
    state.SkipWithError("no document");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    zepXmlBuilder builder(out);
    // Each iteration replays the whole document through a new builder.
    zepDomUtility::WriteNode(builder, document);
    bytes += out.str().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

// No arguments are given, so each benchmark is registered as a single run.
BENCHMARK(BM_XmlBuilderNarrowEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlBuilderDomWalk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
