// The XML reader: the events of a document, empty and malformed input,
// block boundaries, entities, streams that fail and handlers that throw.
#include "content/zepXmlReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "content/zepDomBuilder.h"
#include "contentRecorder.h"
#include "zep/zepException.h"
#include "testSupport/scratchFolder.h"

using contentTest::BstrRecorder;
using contentTest::NarrowRecorder;
using contentTest::Show;

namespace {

struct Outcome {
  bool succeeded;
  std::vector<std::string> events;
  std::string error;  // "(untouched)" when the reader left it alone
};

template <class Recorder = NarrowRecorder>
Outcome Read(std::istream& stream) {
  Recorder recorder;
  weltUnicodeString error = contentTest::Wide(u"(untouched)");
  zepXmlReader reader(recorder, stream, error);
  return {reader.Succeeded(), recorder.events, Show(error.m_str)};
}

template <class Recorder = NarrowRecorder>
Outcome Read(const std::string& body) {
  std::istringstream stream(body);
  return Read<Recorder>(stream);
}

}  // namespace

// Only start tags with their attributes and end tags become events.
TEST(zepXmlReader, EventsOfADocument) {
  Outcome outcome = Read(
      "<?xml version='1.0'?>\n<!DOCTYPE a [<!ENTITY in 'inside'>]>\n"
      "<a x='1' y=\"2\"><b/>some text &in; <!-- comment --><?pi data?><![CDATA[<raw>]]></a>\n");
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ((std::vector<std::string>{
                "StartElement null a null", "Attribute x 1", "Attribute y 2", "EndAttributes",
                "StartElement null b null", "EndAttributes", "EndElement null b null", "EndElement null a null"}),
            outcome.events);
  EXPECT_EQ("(untouched)", outcome.error);
}

TEST(zepXmlReader, InputWithoutElementsSucceeds) {
  for (const char* body : {"", "   \r\n\t ", "<?xml version='1.0'?>", "<!-- only a comment -->"}) {
    Outcome outcome = Read(body);
    EXPECT_TRUE(outcome.succeeded) << body;
    EXPECT_TRUE(outcome.events.empty()) << body;
    EXPECT_EQ("(untouched)", outcome.error) << body;
  }
}

// Malformed input fails with expat's code and position; a body that ends
// inside an element is malformed, not empty.
TEST(zepXmlReader, MalformedInputFails) {
  struct Case {
    const char* body;
    std::string error;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"<a>", "XML Parsing error: code 3 line 1 column 3 byte 3\\u000A",
       {"StartElement null a null", "EndAttributes"}},
      {"<a>\n<b>\n", "XML Parsing error: code 3 line 3 column 0 byte 8\\u000A",
       {"StartElement null a null", "EndAttributes", "StartElement null b null", "EndAttributes"}},
      {"<a x='1'", "XML Parsing error: code 5 line 1 column 0 byte 0\\u000A", {}},
      {"<a></b>", "XML Parsing error: code 7 line 1 column 5 byte 5\\u000A",
       {"StartElement null a null", "EndAttributes"}},
      {"junk", "XML Parsing error: code 2 line 1 column 0 byte 0\\u000A", {}},
      {"<a/><b/>", "XML Parsing error: code 9 line 1 column 4 byte 4\\u000A",
       {"StartElement null a null", "EndAttributes", "EndElement null a null"}},
      {"<a>&undefined;</a>", "XML Parsing error: code 11 line 1 column 3 byte 3\\u000A",
       {"StartElement null a null", "EndAttributes"}},
  };
  for (const Case& c : cases) {
    Outcome outcome = Read(c.body);
    EXPECT_FALSE(outcome.succeeded) << c.body;
    EXPECT_EQ(c.error, outcome.error) << c.body;
    EXPECT_EQ(c.events, outcome.events) << c.body;
  }
}

// Blocks of 4096 bytes: a body of exactly one block, and names and values
// that straddle a block boundary.
TEST(zepXmlReader, BlockBoundaries) {
  const std::string value(4096 - std::string("<a v=''/>").size(), 'x');
  const std::string exact = "<a v='" + value + "'/>";
  ASSERT_EQ(4096u, exact.size());
  Outcome one = Read(exact);
  EXPECT_TRUE(one.succeeded);
  ASSERT_EQ(4u, one.events.size());
  EXPECT_TRUE("Attribute v " + value == one.events[1]);

  std::string straddling = "<root>" + std::string(4090, ' ') + "<element attribute='value'/></root>";
  Outcome two = Read(straddling);
  EXPECT_TRUE(two.succeeded);
  EXPECT_EQ((std::vector<std::string>{"StartElement null root null", "EndAttributes",
                                      "StartElement null element null", "Attribute attribute value",
                                      "EndAttributes", "EndElement null element null",
                                      "EndElement null root null"}),
            two.events);
}

// Attribute values arrive expanded and normalised, as expat's UTF-8 bytes;
// a 16-bit consumer gets them decoded.
TEST(zepXmlReader, AttributeValues) {
  Outcome narrow = Read("<a amp='x&amp;y' tab='p\tq' e='\xC3\xA9'/>");
  EXPECT_EQ((std::vector<std::string>{"StartElement null a null", "Attribute amp x&y", "Attribute tab p q",
                                      "Attribute e \\xC3\\xA9", "EndAttributes", "EndElement null a null"}),
            narrow.events);
  Outcome wide = Read<BstrRecorder>("<a e='\xC3\xA9'/>");
  EXPECT_EQ((std::vector<std::string>{"StartElement null a null", "Attribute e \\u00E9", "EndAttributes",
                                      "EndElement null a null"}),
            wide.events);
}

// A reference to an external entity is accepted and loads nothing: the
// element in the named file never shows up.
TEST(zepXmlReader, ExternalEntitiesAreNeverLoaded) {
  const testSupport::ScratchFile scratch("radkym-xml-external");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string path = scratch.Path();
  {
    std::ofstream file(path);
    file << "<loaded/>";
  }
  for (const std::string& reference : {"SYSTEM '" + path + "'", "SYSTEM 'file://" + path + "'",
                                       "PUBLIC '-//x//y' '" + path + "'"}) {
    const std::string body = "<!DOCTYPE a [<!ENTITY e " + reference + ">]><a>&e;</a>";
    Outcome outcome = Read(body);
    EXPECT_TRUE(outcome.succeeded) << body;
    EXPECT_EQ((std::vector<std::string>{"StartElement null a null", "EndAttributes", "EndElement null a null"}),
              outcome.events)
        << body;
  }
  // An external DTD subset is not read either.
  Outcome dtd = Read("<!DOCTYPE a SYSTEM '" + path + "'><a/>");
  EXPECT_TRUE(dtd.succeeded);
  EXPECT_EQ(3u, dtd.events.size());
}

namespace {

// A stream that hands out its text in one piece and then fails with a read
// error.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : text(std::move(text)) {}

 protected:
  int_type underflow() override {
    if (given || text.empty()) throw std::ios_base::failure("device gone");
    given = true;
    setg(text.data(), text.data(), text.data() + text.size());
    return traits_type::to_int_type(text[0]);
  }

 private:
  std::string text;
  bool given = false;
};

}  // namespace

// A read error fails the parse, whatever was read before it: the stream
// may have lost data. The stream is not read again.
TEST(zepXmlReader, StreamThatFails) {
  // A whole first block, then the error: the document looks complete.
  std::string whole = "<a v='";
  whole += std::string(4096 - whole.size() - 3, 'x') + "'/>";
  // A first block that ends inside the element.
  std::string cut = "<a>" + std::string(4093, ' ');
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {whole, "XML Parsing error: code 35 line 1 column 4096 byte 4096\\u000A"},
      {cut, "XML Parsing error: code 3 line 1 column 4096 byte 4096\\u000A"},
      {"", "XML Parsing error: code 3 line 1 column 0 byte 0\\u000A"},
  };
  for (const Case& c : cases) {
    FailingBuffer buffer(c.text);
    std::istream stream(&buffer);
    Outcome outcome = Read(stream);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(c.error, outcome.error);
  }
  std::istringstream failed("<a/>");
  failed.setstate(std::ios_base::failbit);
  Outcome outcome = Read(failed);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_TRUE(outcome.events.empty());
}

namespace {

class ThrowingRecorder : public NarrowRecorder {
 public:
  void OnStartElement(const char* uri, const char* localName, const char* qName) override {
    if (std::string(localName) == "stop") ZEP_THROW(zepRangeException, "handler refused");
    NarrowRecorder::OnStartElement(uri, localName, qName);
  }
};

}  // namespace

// An exception of the handler stops the parse and reaches the caller; no
// event follows it.
TEST(zepXmlReader, HandlerExceptionPassesOn) {
  ThrowingRecorder recorder;
  weltUnicodeString error;
  std::istringstream stream("<a><b/><stop/><c/></a>");
  try {
    zepXmlReader reader(recorder, stream, error);
    FAIL();
  } catch (zepRangeException& e) {
    EXPECT_STREQ("handler refused", e.GetMessage());
  }
  EXPECT_EQ((std::vector<std::string>{"StartElement null a null", "EndAttributes", "StartElement null b null",
                                      "EndAttributes", "EndElement null b null"}),
            recorder.events);
  EXPECT_EQ(nullptr, error.m_str);
}

// How posted bodies are read into a DOM.
TEST(zepXmlReader, IntoTheDomBuilder) {
  weltPtr<IDomFactory> factory = contentTest::NewDomFactory();
  zepDomBuilder builder(factory);
  weltUnicodeString error;
  std::istringstream stream("<sessions><session id='7' user='a&amp;b'/>text</sessions>");
  builder.StartDocument();
  zepXmlReader reader(builder, stream, error);
  ASSERT_TRUE(reader.Succeeded());
  builder.EndDocument();
  weltPtr<IDomDocument> document;
  builder.GetDocument(&document);
  EXPECT_EQ("<sessions><session id=\"7\" user=\"a&amp;b\"/></sessions>", contentTest::DomText(document));
}
