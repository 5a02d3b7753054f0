// XML reader throughput (events per second and bytes per second) on bodies
// of 1 MB and 10 MB, side by side with expat alone on the same bytes, fed in
// the same 4096-byte blocks and reporting the same events.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstring>
#include <istream>
#include <streambuf>
#include <string>

#include "content/zepContentHandler.h"
#include "content/zepXmlReader.h"
#include "welt/weltUnicodeString.h"

namespace {

// A body shaped like the posted documents: records with attributes, nested
// elements, text, entities and indentation.
const std::string& Body(size_t bytes) {
  static std::string bodies[2];
  std::string& body = bodies[bytes > (1u << 20) ? 1 : 0];
  if (!body.empty()) return body;
  body = "<?xml version=\"1.0\"?>\n<sessions>\n";
  for (unsigned i = 0; body.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    body += "  <session id=\"" + n + "\" user=\"user" + n + "@example.org\" nas=\"10.0." + std::to_string(i % 250) +
            ".1\" port=\"" + n + "\" state=\"active &amp; accounted\">\n"
            "    <attribute name=\"Framed-IP-Address\" value=\"192.168.1." + std::to_string(i % 250) + "\"/>\n"
            "    <attribute name=\"Reply-Message\" value=\"Welcome &lt;" + n + "&gt;\"/>\n"
            "    some text for record " + n + "\n"
            "  </session>\n";
  }
  body += "</sessions>\n";
  return body;
}

// An input stream over the body's bytes, without copying them.
class MemoryBuffer : public std::streambuf {
 public:
  explicit MemoryBuffer(const std::string& bytes) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
};

// Counts what the reader delivers; does nothing else.
class CountingHandler : public zepCharacterContentHandler {
 public:
  void OnStartElement(const char*, const char*, const char*) override { ++events; }
  void OnAttribute(const char*, const char*) override { ++events; }
  void EndAttributes() override { ++events; }
  void OnEndElement(const char*, const char*, const char*) override { ++events; }
  long events = 0;
};

// The same handler behind the 16-bit adapter, which widens every string.
class CountingBstrHandler : public zepBSTRContentHandler {
 public:
  void OnStartElement(BSTR, BSTR, BSTR) override { ++events; }
  void OnAttribute(BSTR, BSTR) override { ++events; }
  void EndAttributes() override { ++events; }
  void OnEndElement(BSTR, BSTR, BSTR) override { ++events; }
  long events = 0;
};

void Report(benchmark::State& state, size_t bytes, long events) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}

template <class Handler>
void BM_XmlReader(benchmark::State& state) {
  const std::string& body = Body(static_cast<size_t>(state.range(0)) << 20);
  long events = 0;
  for (auto _ : state) {
    MemoryBuffer buffer(body);
    std::istream stream(&buffer);
    Handler handler;
    weltUnicodeString error;
    zepXmlReader reader(handler, stream, error);
    if (!reader.Succeeded()) state.SkipWithError("parse failed");
    events += handler.events;
  }
  Report(state, body.size(), events);
}

// expat with element handlers only, reporting start tags, each attribute, the
// end of the attributes and end tags, as the reader does.
void BM_ExpatAlone(benchmark::State& state) {
  const std::string& body = Body(static_cast<size_t>(state.range(0)) << 20);
  long events = 0;
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    long count = 0;
    XML_SetUserData(parser, &count);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char*, const XML_Char** attributes) {
          long& n = *static_cast<long*>(data);
          n += 2;
          for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) ++n;
        },
        [](void* data, const XML_Char*) { ++*static_cast<long*>(data); });
    const char* next = body.data();
    size_t left = body.size();
    bool ok = true;
    for (;;) {
      const int block = static_cast<int>(left < 4096 ? left : 4096);
      left -= static_cast<size_t>(block);
      const bool isFinal = block < 4096;
      if (XML_Parse(parser, next, block, isFinal) != XML_STATUS_OK) ok = false;
      next += block;
      if (isFinal || !ok) break;
    }
    XML_ParserFree(parser);
    if (!ok) state.SkipWithError("parse failed");
    events += count;
  }
  Report(state, body.size(), events);
}

}  // namespace

BENCHMARK(BM_ExpatAlone)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_XmlReader, CountingHandler)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_XmlReader, CountingBstrHandler)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
