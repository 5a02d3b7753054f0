// The content-handler adapters: how narrow and 16-bit arguments cross to the
// implementation operations, and the default error handling.
#include "content/zepContentHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contentRecorder.h"
#include "zep/zepException.h"
#include "zep/zepRuntimeTesting.h"

using contentTest::BstrRecorder;
using contentTest::NarrowRecorder;
using contentTest::Wide;

namespace {

// name labels a failed row, event drives the handler through its base-class reference, and
// expected is the single line the recorder should log.
struct Row {
  const char* name;
  std::function<void(zepContentHandler&)> event;
  std::string expected;
};

template <class Recorder>
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // A new recorder is made for each row, so events from earlier rows never count against this
    // one.
    Recorder recorder;
    row.event(recorder);
    // ASSERT returns from RunRows at the first row that logs a different number of events, so the
    // rows after it are skipped.
    ASSERT_EQ(1u, recorder.events.size()) << row.name;
    EXPECT_EQ(row.expected, recorder.events[0]) << row.name;
  }
}

}  // namespace

// Narrow events reach a 16-bit consumer decoded from UTF-8, each byte that
// begins no well-formed sequence widened to the unit of the same value,
// nulls kept, and character data cut to its own string.
TEST(zepBSTRContentHandler, DecodesNarrowArguments) {
  const char sixLetters[] = "abcdef";
  // The Characters rows show how a range is cut out. Offset 3 with length 2 of "abcdef" reaches
  // the consumer as "de", offset 0, length 2. Length -1 from offset 4 runs to the terminator and
  // gives "ef" with length 2. Length 0 gives a null string. Five UTF-8 bytes decoding to three
  // units are reported with length 3.
  RunRows<BstrRecorder>({
      {"start tag", [](zepContentHandler& h) { h.StartElement(nullptr, "a", nullptr); }, "StartElement null a null"},
      {"all names", [](zepContentHandler& h) { h.EndElement("u", "l", "q"); }, "EndElement u l q"},
      {"high byte in a value", [](zepContentHandler& h) { h.Attribute("x", "caf\xE9"); },
       "Attribute x caf\\u00E9"},
      {"two-byte sequence", [](zepContentHandler& h) { h.Attribute("x", "n\xC3\xA9"); }, "Attribute x n\\u00E9"},
      {"three-byte sequence", [](zepContentHandler& h) { h.Attribute("x", "\xE2\x98\xBA"); },
       "Attribute x \\u263A"},
      {"four bytes give a surrogate pair", [](zepContentHandler& h) { h.Attribute("x", "\xF0\x9F\x98\x80"); },
       "Attribute x \\uD83D\\uDE00"},
      {"decoded names", [](zepContentHandler& h) { h.StartElement(nullptr, "\xC3\xA9l", nullptr); },
       "StartElement null \\u00E9l null"},
      {"a cut sequence is widened", [](zepContentHandler& h) { h.Attribute("x", "\xC3"); }, "Attribute x \\u00C3"},
      {"a lone continuation byte is widened", [](zepContentHandler& h) { h.Attribute("x", "\xA9" "a"); },
       "Attribute x \\u00A9a"},
      {"an overlong form is widened", [](zepContentHandler& h) { h.Attribute("x", "\xC0\xAF"); },
       "Attribute x \\u00C0\\u00AF"},
      {"an encoded surrogate is widened", [](zepContentHandler& h) { h.Attribute("x", "\xED\xA0\x80"); },
       "Attribute x \\u00ED\\u00A0\\u0080"},
      {"beyond U+10FFFF is widened", [](zepContentHandler& h) { h.Attribute("x", "\xF4\x90\x80\x80"); },
       "Attribute x \\u00F4\\u0090\\u0080\\u0080"},
      {"a long value leaves the inline storage", [](zepContentHandler& h) {
         // The temporary std::string lives until the end of the full expression, so the pointer
         // from c_str stays valid for the whole call.
         h.Attribute("x", (std::string(300, 'a') + "\xC3\xA9").c_str()); },
       "Attribute x " + std::string(300, 'a') + "\\u00E9"},
      {"decoded text counts units", [](zepContentHandler& h) { h.Characters("\xC3\xA9t\xC3\xA9", 0, 5); },
       "Characters \\u00E9t\\u00E9 0 3"},
      {"empty stays empty", [](zepContentHandler& h) { h.Attribute("", ""); }, "Attribute  "},
      {"null stays null", [](zepContentHandler& h) { h.ProcessingInstruction("t", nullptr); },
       "ProcessingInstruction t null"},
      {"high byte in text", [](zepContentHandler& h) { h.Characters("\xE9", 0, 1); }, "Characters \\u00E9 0 1"},
      {"offset and length", [&](zepContentHandler& h) { h.Characters(sixLetters, 3, 2); }, "Characters de 0 2"},
      {"length 0", [&](zepContentHandler& h) { h.Characters(sixLetters, 3, 0); }, "Characters null 0 0"},
      {"length -1", [&](zepContentHandler& h) { h.Characters(sixLetters, 4, -1); }, "Characters ef 0 2"},
      {"whitespace", [](zepContentHandler& h) { h.IgnorableWhitespace(" \t", 0, 2); },
       "IgnorableWhitespace  \\u0009 0 2"},
  });
}

// 16-bit events reach a narrow consumer with the low byte of each unit; the
// namespace URI and qualified name stay null, every other null becomes "".
TEST(zepCharacterContentHandler, NarrowsWideArguments) {
  weltUnicodeString a = Wide(u"a");
  weltUnicodeString x = Wide(u"x");
  weltUnicodeString smiley = Wide(u"\u263A");
  weltUnicodeString eAcute = Wide(u"\u00E9");
  weltUnicodeString letters = Wide(u"abcdef");
  // The stored count of 3 keeps the embedded NUL, which the "length from the stored count" row
  // relies on.
  weltUnicodeString withZero = Wide(std::u16string(u"a\0b", 3));
  // Narrowing keeps only the low byte of each unit: U+263A becomes 0x3A, which is ':', and U+00E9
  // becomes 0xE9.
  RunRows<NarrowRecorder>({
      {"start tag", [&](zepContentHandler& h) { h.StartElement(nullptr, a.m_str, nullptr); },
       "StartElement null a null"},
      {"null local name", [&](zepContentHandler& h) { h.EndElement(nullptr, static_cast<BSTR>(nullptr), nullptr); },
       "EndElement null  null"},
      {"unit above 0xFF keeps its low byte", [&](zepContentHandler& h) { h.Attribute(x.m_str, smiley.m_str); },
       "Attribute x :"},
      {"unit 0xE9", [&](zepContentHandler& h) { h.Attribute(x.m_str, eAcute.m_str); }, "Attribute x \\xE9"},
      {"null value", [&](zepContentHandler& h) { h.Attribute(x.m_str, static_cast<BSTR>(nullptr)); },
       "Attribute x "},
      {"null prefix", [&](zepContentHandler& h) { h.StartPrefixMapping(static_cast<BSTR>(nullptr), x.m_str); },
       "StartPrefixMapping  x"},
      {"offset and length", [&](zepContentHandler& h) { h.Characters(letters.m_str, 3, 2); }, "Characters de 0 2"},
      {"length from the stored count", [&](zepContentHandler& h) { h.Characters(withZero.m_str, 0, 3); },
       "Characters a\\x00b 0 3"},
  });
}

TEST(zepContentHandler, NarrowEntryPointsOfANarrowConsumerPassUnchanged) {
  const char text[] = "abcdef";
  NarrowRecorder recorder;
  zepContentHandler& handler = recorder;
  // A narrow call on a narrow consumer is not cut, so offset 1 and length 3 arrive unchanged,
  // unlike the rows where the range is cut out.
  handler.Characters(text, 1, 3);
  handler.StartElement("u", "l", nullptr);
  EXPECT_EQ((std::vector<std::string>{"Characters bcd 1 3", "StartElement u l null"}), recorder.events);
}

namespace {

// Throws from its implementation operation, so the temporary strings of the
// entry point must be freed on the way out.
class ThrowingHandler : public zepBSTRContentHandler {
 public:
  // Throwing here checks that Attribute passes the exception on to its caller.
  void OnAttribute(BSTR, BSTR) override { ZEP_THROW(zepRangeException, "refused"); }
};

}  // namespace

TEST(zepBSTRContentHandler, ExceptionOfTheImplementationPassesToTheProducer) {
  ThrowingHandler handler;
  // The exception reaches the caller with its type unchanged, so the adapter does not swallow or
  // rewrap it.
  EXPECT_THROW(handler.Attribute("name", "value"), zepRangeException);
}

// Error and Warning report the exception and let the producer go on;
// FatalError adds its level and rethrows.
TEST(zepContentHandler, ErrorDefaults) {
  BstrRecorder bstrHandler;
  NarrowRecorder narrowHandler;
  // Both kinds of consumer run the same checks through the base pointer, and the report record is
  // cleared at the start of each pass.
  for (zepContentHandler* handler : std::vector<zepContentHandler*>{&bstrHandler, &narrowHandler}) {
    zepRuntimeTest_ClearHandledExceptions();
    zepRangeException warning("something odd");
    handler->Warning(warning);
    zepRangeException error("something wrong");
    handler->Error(error);
    std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
    ASSERT_EQ(2u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("something odd"));
    EXPECT_NE(std::string::npos, reports[0].find("Exception Handled"));
    // The report names zepContentHandler.h, so the default Warning and Error handling is the
    // header's own.
    EXPECT_NE(std::string::npos, reports[0].find("zepContentHandler.h"));
    EXPECT_NE(std::string::npos, reports[1].find("something wrong"));

    // The inner try throws and hands the caught exception to FatalError. The outer catch expects
    // it to come back as the same type with a level added.
    try {
      try {
        ZEP_THROW(zepRangeException, "fatal");
      } catch (zepException& caught) {
        handler->FatalError(caught);
      }
      // This line is reached only if FatalError returns instead of rethrowing.
      FAIL() << "FatalError returned";
    } catch (zepRangeException& rethrown) {
      // After rethrow the level is 1, message 0 is the original "fatal", and the top message is
      // kZepFatalErrorInContentHandler.
      EXPECT_EQ(1, rethrown.GetLevel());
      EXPECT_STREQ("fatal", rethrown.GetMessage(0));
      EXPECT_STREQ(kZepFatalErrorInContentHandler, rethrown.GetMessage());
    }
    // FatalError adds no handled report, so the count stays at the two from Warning and Error.
    EXPECT_EQ(2u, zepRuntimeTest_HandledExceptions().size());
  }
}
