// The audit log: level filter, groups by key, rendering and escaping, and
// records written through the record stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/zepVariant.h"
#include "clients/zepAuditLog.h"
#include "clients/zepUtf8Text.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"
#include "zep/zepRuntimeTesting.h"

// An answer object as the library's are: an object base and the audit log.
class CTestAudited : public weltNontrivialObjectBase<CComMultiThreadModel>, public zepAuditLogImplementation {
 public:
  WELT_INTERFACE_MAP_BEGIN(CTestAudited)
    WELT_INTERFACE_ENTRY(IZepAuditLog)
  WELT_INTERFACE_MAP_END()
};

// An object without an audit log.
class CTestUnaudited : public weltNontrivialObjectBase<CComMultiThreadModel>, public IZepAuditLog {
 public:
  // The map lists IUnknown only. RecordsWithoutLogOrTextSendNothing expects a record built on this
  // object to find no log, even though the class implements IZepAuditLog.
  WELT_INTERFACE_MAP_BEGIN(CTestUnaudited)
    WELT_INTERFACE_ENTRY_PART(IUnknown, IZepAuditLog)
  WELT_INTERFACE_MAP_END()
  HRESULT AddWriteEvent(const zepVariant*, BSTR, BSTR) override { return E_FAIL; }
  HRESULT AddReadEvent(const zepVariant*, BSTR, BSTR) override { return E_FAIL; }
  HRESULT AddComment(const zepVariant*, BSTR, int32_t) override { return E_FAIL; }
  HRESULT Synchronize() override { return E_FAIL; }
  HRESULT Render(int32_t, BSTR*) override { return E_FAIL; }
  HRESULT Clear() override { return E_FAIL; }
};

namespace {

weltPtr<weltObject<CTestAudited>> NewLog() {
  weltPtr<weltObject<CTestAudited>> log;
  // The result of zepCreateInstance is not checked; a failure would show up as a null log in the
  // test.
  zepCreateInstance(&log);
  return log;
}

// A counted 16-bit string for the calls; null stays null.
class Bstr {
 public:
  // A null text leaves p null, so the log receives a null BSTR. Otherwise the length runs up to
  // the first zero unit, because it comes from a u16string built from a C string.
  explicit Bstr(const char16_t* text) {
    if (text != nullptr) p = SysAllocStringLen(text, static_cast<uint32_t>(std::u16string(text).size()));
  }
  // Temporaries passed to the log are freed at the end of the calling statement. Since later
  // renderings still show their text, the log keeps its own copies.
  ~Bstr() { SysFreeString(p); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return p; }

 private:
  BSTR p = nullptr;
};

zepVariant StringKey(const char16_t* text) {
  zepVariant key;
  key.m_nType = zepVariant::kBstr;
  // The caller's variant owns this string and releases it.
  key.m_value.bstrVal = SysAllocStringLen(text, static_cast<uint32_t>(std::u16string(text).size()));
  return key;
}

zepVariant NumberKey(int32_t value) {
  zepVariant key;
  key.m_nType = zepVariant::kInt32;
  key.m_value.lVal = value;
  return key;
}

// The rendered text, "<null>" for no string.
std::u16string Rendered(IZepAuditLog* log, int32_t maxLevel) {
  weltUnicodeString text;
  EXPECT_EQ(log->Render(maxLevel, &text), S_OK);
  return text.m_str == nullptr ? u"<null>" : std::u16string(text.m_str, text.Length());
}

void Comment(IZepAuditLog* log, const char16_t* text, int32_t level, const zepVariant* key = nullptr) {
  EXPECT_EQ(log->AddComment(key, Bstr(text), level), S_OK);
}

class AuditLogTest : public ::testing::Test {
 protected:
  // The record of handled exceptions is cleared before each test, so a test that reads it sees
  // only what its own calls reported.
  void SetUp() override { zepRuntimeTest_ClearHandledExceptions(); }
};

// An empty log renders as a null string, not an empty one. Clear makes it render that way again,
// and Synchronize still succeeds afterwards.
TEST_F(AuditLogTest, EmptyAndClearedLogsRenderNothing) {
  auto log = NewLog();
  EXPECT_EQ(Rendered(log, 5), u"<null>");
  Comment(log, u"c", 0);
  EXPECT_EQ(log->AddWriteEvent(nullptr, Bstr(u"o"), Bstr(u"w")), S_OK);
  EXPECT_EQ(log->Clear(), S_OK);
  EXPECT_EQ(Rendered(log, 5), u"<null>");
  EXPECT_EQ(log->Synchronize(), S_OK);
}

// Comments pass with levels 0 to M, reads from M = 1 on, writes always.
TEST_F(AuditLogTest, LevelFilter) {
  auto log = NewLog();
  Comment(log, u"c0", 0);
  Comment(log, u"c1", 1);
  Comment(log, u"c2", 2);
  // A negative level is below every range 0 to M, so this comment appears in none of the
  // renderings.
  Comment(log, u"negative", -1);
  EXPECT_EQ(log->AddReadEvent(nullptr, Bstr(u"r"), Bstr(u"read")), S_OK);
  EXPECT_EQ(log->AddWriteEvent(nullptr, Bstr(u"w"), Bstr(u"write")), S_OK);
  // One log is rendered four times over, so rendering does not consume events. The rows show
  // events in the order added, because all of them share the null key.
  struct Row {
    int32_t maxLevel;
    std::u16string text;
  } rows[] = {
      {-1, u"<writeEvent object='w'>write</writeEvent>\n"},
      {0, u"<comment>c0</comment>\n<writeEvent object='w'>write</writeEvent>\n"},
      {1,
       u"<comment>c0</comment>\n<comment>c1</comment>\n<readEvent object='r'>read</readEvent>\n"
       u"<writeEvent object='w'>write</writeEvent>\n"},
      {2,
       u"<comment>c0</comment>\n<comment>c1</comment>\n<comment>c2</comment>\n"
       u"<readEvent object='r'>read</readEvent>\n<writeEvent object='w'>write</writeEvent>\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.maxLevel);
    EXPECT_EQ(Rendered(log, row.maxLevel), row.text);
  }
}

TEST_F(AuditLogTest, MissingAndEmptyTextsContributeNothing) {
  auto log = NewLog();
  // Null object and text render as an empty attribute and an empty element, exactly like empty
  // strings.
  EXPECT_EQ(log->AddWriteEvent(nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(log->AddReadEvent(nullptr, Bstr(u""), Bstr(u"")), S_OK);
  Comment(log, nullptr, 0);
  EXPECT_EQ(Rendered(log, 1),
            u"<writeEvent object=''></writeEvent>\n<readEvent object=''></readEvent>\n<comment></comment>\n");
}

// Groups render in key order, events within a group in the order added;
// keys equal but for the case of ASCII letters share a group, and so do a
// null key and the empty variant.
TEST_F(AuditLogTest, GroupsByKey) {
  auto log = NewLog();
  zepVariant upper = StringKey(u"Beta");
  zepVariant lower = StringKey(u"bETA");
  zepVariant alpha = StringKey(u"alpha");
  zepVariant number = NumberKey(7);
  zepVariant empty;
  // Groups follow zepVariant::Compare with case folding on. The empty key comes first, then alpha,
  // then Beta and bETA as one group, then the int32 key, matching TypesSortByTypeWord.
  Comment(log, u"beta 1", 0, &upper);
  Comment(log, u"number", 0, &number);
  Comment(log, u"alpha", 0, &alpha);
  Comment(log, u"empty 1", 0, &empty);
  Comment(log, u"beta 2", 0, &lower);
  Comment(log, u"empty 2", 0, nullptr);
  EXPECT_EQ(Rendered(log, 0),
            u"<comment>empty 1</comment>\n<comment>empty 2</comment>\n"
            u"<comment>alpha</comment>\n<comment>beta 1</comment>\n<comment>beta 2</comment>\n"
            u"<comment>number</comment>\n");
}

// A key that cannot be copied fails the add with the copy's result; what
// was added before stays.
TEST_F(AuditLogTest, UnsupportedKeyFailsTheAdd) {
  auto log = NewLog();
  Comment(log, u"kept", 0);
  zepVariant refused;
  // DeepCopy throws zepRangeException with E_INVALIDARG for a by-reference variant of this kind,
  // and AddComment returns that result. The log keeps the comment added earlier.
  refused.m_nType = zepVariant::kByRef | 0x7;
  int32_t cell = 0;
  refused.m_value.pRef = &cell;
  EXPECT_EQ(log->AddComment(&refused, Bstr(u"lost"), 0), E_INVALIDARG);
  // The type is reset so the variant's destructor leaves the borrowed cell alone.
  refused.m_nType = zepVariant::kEmpty;
  EXPECT_EQ(Rendered(log, 0), u"<comment>kept</comment>\n");
  // The log handles the exception itself and reports it exactly once, naming zepRangeException.
  std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("zepRangeException"), std::string::npos);
}

// The object and the text of reads and writes are values: escaped, without
// touching references already in them. A comment is its writer's markup.
TEST_F(AuditLogTest, EventValuesAreEscapedOnce) {
  struct Row {
    const char16_t* value;
    const char16_t* rendered;
  } rows[] = {
      {u"plain", u"plain"},
      {u"a<b & c>d", u"a&lt;b &amp; c&gt;d"},
      {u"it's \"q\"", u"it&apos;s &quot;q&quot;"},
      {u"x'>y</writeEvent>\n<writeEvent object='z", u"x&apos;&gt;y&lt;/writeEvent&gt;\n&lt;writeEvent object=&apos;z"},
      {u"/a?x=1&amp;y=&lt;2&gt;", u"/a?x=1&amp;y=&lt;2&gt;"},
      {u"&quot;&apos;&#60;&#x3C;&#X3c;", u"&quot;&apos;&#60;&#x3C;&#X3c;"},
      {u"&foo; &#; &#x; &#12 &", u"&amp;foo; &amp;#; &amp;#x; &amp;#12 &amp;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.value, row.value + std::u16string(row.value).size()));
    // A fresh log per row means each rendering holds just this row's two events.
    auto log = NewLog();
    EXPECT_EQ(log->AddWriteEvent(nullptr, Bstr(row.value), Bstr(row.value)), S_OK);
    EXPECT_EQ(log->AddReadEvent(nullptr, Bstr(row.value), Bstr(row.value)), S_OK);
    const std::u16string escaped = row.rendered;
    EXPECT_EQ(Rendered(log, 1), u"<writeEvent object='" + escaped + u"'>" + escaped + u"</writeEvent>\n" +
                                    u"<readEvent object='" + escaped + u"'>" + escaped + u"</readEvent>\n");
  }
  auto log = NewLog();
  // Comment text is not escaped, so the markup and &amp; come out verbatim.
  Comment(log, u"<result>200 O&amp;K</result>", 0);
  EXPECT_EQ(Rendered(log, 0), u"<comment><result>200 O&amp;K</result></comment>\n");
}

TEST_F(AuditLogTest, EveryUnitRendersAsItWasGiven) {
  // Units below 0x100 and above, surrogates alone and in pairs, an embedded
  // 0 unit, and texts longer than the blocks the log keeps its events in.
  const std::u16string rows[] = {
      u"",
      u"ascii",
      u"\u00e9\u00ff\u0080 Latin-1 only",
      u"\u0100 first unit past one byte",
      u"mixed \u00e9 and \u20ac",
      std::u16string(u"a\0b", 3),
      u"\xd800 alone, \xdc00 alone, \U0001D11E paired",
      std::u16string(70000, u'x') + u"\u00e9",
      std::u16string(40000, u'\u0141'),
  };
  for (const std::u16string& row : rows) {
    SCOPED_TRACE(std::string(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(row.size(), 40))));
    auto log = NewLog();
    // One BSTR serves all three calls and is freed before Render, so the renderings depend on the
    // log's own copies. The level-1 comment shows only at maxLevel 1.
    BSTR text = SysAllocStringLen(row.data(), static_cast<uint32_t>(row.size()));
    EXPECT_EQ(log->AddComment(nullptr, text, 0), S_OK);
    EXPECT_EQ(log->AddWriteEvent(nullptr, text, text), S_OK);
    EXPECT_EQ(log->AddComment(nullptr, text, 1), S_OK);
    SysFreeString(text);
    EXPECT_EQ(Rendered(log, 0), u"<comment>" + row + u"</comment>\n<writeEvent object='" + row + u"'>" + row +
                                    u"</writeEvent>\n");
    EXPECT_EQ(Rendered(log, 1), u"<comment>" + row + u"</comment>\n<writeEvent object='" + row + u"'>" + row +
                                    u"</writeEvent>\n<comment>" + row + u"</comment>\n");
  }
  // Many events, narrow and wide ones interleaved, in the order added.
  auto log = NewLog();
  std::u16string expected;
  // There are 20000 comments alternating between levels 0 and 1, with a euro sign added to every
  // third. Only even i, which get level 0, are expected at maxLevel 0.
  for (int i = 0; i < 20000; ++i) {
    std::u16string text = u"event ";
    // std::to_string yields ASCII digits, and each digit is widened to one unit.
    for (char c : std::to_string(i)) text += static_cast<char16_t>(c);
    if (i % 3 == 0) text += u" \u20ac";
    Comment(log, text.c_str(), i % 2);
    if (i % 2 == 0) expected += u"<comment>" + text + u"</comment>\n";
  }
  EXPECT_EQ(Rendered(log, 0), expected);
}

TEST_F(AuditLogTest, RenderTargetMustBeEmpty) {
  auto log = NewLog();
  Comment(log, u"c", 0);
  // A null target gives E_POINTER. A target already holding a string gives E_INVALIDARG and keeps
  // the same pointer.
  EXPECT_EQ(log->Render(0, nullptr), E_POINTER);
  weltUnicodeString held;
  held = u"held";
  BSTR before = held.m_str;
  EXPECT_EQ(log->Render(0, &held), E_INVALIDARG);
  EXPECT_EQ(held.m_str, before);
}

TEST_F(AuditLogTest, RecordRendersAsItsPiecesJoined) {
  auto log = NewLog();
  {
    // Each record's text has reached the log by the end of its block. Pieces are joined without
    // separators, so "PUT " and "t" give "PUT t".
    zepAuditRecord record(static_cast<IUnknown*>(static_cast<IZepAuditLog*>(log)));
    record.buffer.kind = zepAuditLogImplementation::kWrite;
    record.buffer.SetObject("k");
    record << "PUT " << "t";
  }
  {
    zepAuditRecord record(log);
    record.buffer.kind = zepAuditLogImplementation::kRead;
    // object takes UTF-16 directly, while SetObject takes narrow UTF-8 text.
    record.buffer.object = u"reader";
    record << "read";
  }
  {
    zepAuditRecord record(log);
    // The null char pointer contributes nothing. Numbers and chars streamed into buffer render as
    // "1/2". A record without a kind renders as a comment shown at maxLevel 1.
    record << "<result>" << static_cast<const char*>(nullptr) << "200 OK</result>";
    record.buffer << 1 << '/' << 2;
  }
  {
    zepAuditRecord record(log);
    // This level-2 comment appears only when rendering at maxLevel 2.
    record.buffer.level = 2;
    record << "detail";
  }
  EXPECT_EQ(Rendered(log, 1),
            u"<writeEvent object='k'>PUT t</writeEvent>\n<readEvent object='reader'>read</readEvent>\n"
            u"<comment><result>200 OK</result>1/2</comment>\n");
  // The level-2 rendering is the level-1 rendering followed by the detail comment, since that
  // comment was added last.
  EXPECT_EQ(Rendered(log, 2).substr(Rendered(log, 1).size()), u"<comment>detail</comment>\n");
}

TEST_F(AuditLogTest, RecordTextIsUtf8UpToItsFirstNul) {
  auto log = NewLog();
  {
    zepAuditRecord record(log);
    record.buffer.kind = zepAuditLogImplementation::kWrite;
    record.buffer.SetObject("Z\xC3\xBCrich");
    // The expected rendering shows the UTF-8 input decoded to UTF-16, including a character
    // outside the 16-bit range that becomes a surrogate pair.
    record << "\xE2\x82\xAC " << zepUtf8Text(u"\u0141\u00F3d\u017A \U0001D11E");
  }
  {
    zepAuditRecord record(log);
    // An 8-byte string with a zero at index 3 renders only "cut".
    record.buffer << std::string("cut\0here", 8);
  }
  EXPECT_EQ(Rendered(log, 0),
            u"<writeEvent object='Z\u00FCrich'>\u20AC \u0141\u00F3d\u017A \U0001D11E</writeEvent>\n"
            u"<comment>cut</comment>\n");
}

TEST_F(AuditLogTest, FlushSendsOneEventPerPiece) {
  auto log = NewLog();
  {
    zepAuditRecord record(log);
    // Each std::flush sends the text gathered so far as one event and starts over. The empty
    // remainder at destruction adds no event.
    record.buffer << "a longer first" << std::flush << "second" << std::flush;
  }
  EXPECT_EQ(Rendered(log, 0), u"<comment>a longer first</comment>\n<comment>second</comment>\n");
}

TEST_F(AuditLogTest, RecordsWithoutLogOrTextSendNothing) {
  weltPtr<weltObject<CTestUnaudited>> unaudited;
  zepCreateInstance(&unaudited);
  {
    // An object without the log interface, a null pointer and a default-constructed record all
    // swallow the text without reporting an exception.
    zepAuditRecord record(static_cast<IUnknown*>(static_cast<IZepAuditLog*>(unaudited)));
    EXPECT_TRUE(!record.target.log);
    record << "nowhere";
  }
  {
    zepAuditRecord record(nullptr);
    record << "nowhere";
  }
  {
    zepAuditRecord record;
    record << "nowhere";
  }
  auto log = NewLog();
  {
    zepAuditRecord record(log);
    // A record with a kind but no text sends nothing, so the log still renders as null.
    record.buffer.kind = zepAuditLogImplementation::kWrite;
  }
  EXPECT_EQ(Rendered(log, 5), u"<null>");
  EXPECT_TRUE(zepRuntimeTest_HandledExceptions().empty());
}

// Adds from several threads while another renders: every event arrives, and
// each thread's events keep their order.
TEST_F(AuditLogTest, ConcurrentAddsAndRenders) {
  auto log = NewLog();
  constexpr int kThreads = 4;
  constexpr int kEvents = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < kEvents; ++i) {
        zepAuditRecord record(log);
        // Each writer's records become separate default-level comments of the form "t:i".
        record.buffer << t << ':' << i;
      }
    });
  }
  std::thread reader([&log] {
    for (int i = 0; i < 50; ++i) {
      weltUnicodeString text;
      log->Render(0, &text);
    }
  });
  for (std::thread& writer : writers) writer.join();
  reader.join();
  const std::u16string text = Rendered(log, 0);
  std::vector<int> next(kThreads, 0);
  size_t lines = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find(u'\n', at);
    ASSERT_NE(end, std::u16string::npos);
    const std::u16string line = text.substr(at, end - at);
    const size_t colon = line.find(u':');
    // Each line reads "<comment>t:i</comment>". The thread digit sits at index 9, just past the
    // nine units of "<comment>", which works while kThreads stays at 10 or below. The number runs
    // from after the colon up to the ten units of "</comment>".
    const int t = line[9] - u'0';
    const int i = std::stoi(std::string(line.begin() + static_cast<long>(colon) + 1, line.end() - 10));
    // Per-thread counters must rise by exactly one per line, so threads may interleave but each
    // keeps its own order.
    EXPECT_EQ(i, next[static_cast<size_t>(t)]++);
    ++lines;
    at = end + 1;
  }
  // All 4 × 500 = 2000 events must arrive.
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kEvents));
}

}  // namespace
