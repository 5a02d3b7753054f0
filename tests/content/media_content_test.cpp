// Media-content documents: the committed body, its content type, and the
// refusals of the three read operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content/CZepIndexDocument.h"
#include "content/IZepMediaContent.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepRuntimeTesting.h"

namespace {

// Each test gets its own document from zepCreateInstance, so text committed in one test never
// shows up in another.
weltPtr<weltObject<CZepIndexDocument>> NewDocument() {
  weltPtr<weltObject<CZepIndexDocument>> document;
  zepCreateInstance(&document);
  return document;
}

// The body as a reader takes it: the length, then that many bytes.
std::string BodyOf(IZepMediaContent* content) {
  // The length starts at -1 as a mark that nothing has been written yet; the S_OK check on the
  // next line is what shows the call filled it in.
  int32_t length = -1;
  EXPECT_EQ(content->GetContentLength(&length), S_OK);
  // One guard byte past the body is filled with 0xEE; if GetContent writes more than length bytes,
  // the check below sees the change. For example, a body of "first" gives a six-byte buffer whose
  // last byte must still be 0xEE.
  std::vector<uint8_t> bytes(static_cast<size_t>(length) + 1, 0xEE);
  EXPECT_EQ(content->GetContent(bytes.data(), length), S_OK);
  EXPECT_EQ(bytes.back(), 0xEE);
  // The guard byte is cut off, and the string is built from iterators so embedded NUL bytes stay
  // in the result.
  return std::string(bytes.begin(), bytes.end() - 1);
}

std::u16string ContentTypeOf(IZepMediaContent* content) {
  weltUnicodeString type;
  EXPECT_EQ(content->GetContentType(&type), S_OK);
  // A null string becomes the marker "<null>" so a missing type can be told from an empty one; the
  // copy uses Length(), not a terminator.
  return type.m_str == nullptr ? u"<null>" : std::u16string(type.m_str, type.Length());
}

class MediaContentTest : public ::testing::Test {
 protected:
  // Clears the record of handled exceptions so the report counts a test checks come only from its
  // own calls.
  void SetUp() override { zepRuntimeTest_ClearHandledExceptions(); }
};

TEST_F(MediaContentTest, NewDocumentIsEmptyHtml) {
  auto document = NewDocument();
  EXPECT_EQ(ContentTypeOf(document), u"text/html");
  EXPECT_EQ(BodyOf(document), "");
}

TEST_F(MediaContentTest, CommittedBodyKeepsNulBytes) {
  auto document = NewDocument();
  // The three-character std::string keeps its NUL, which a plain char pointer would stop at; put
  // then adds a trailing NUL.
  document->stream << "<html>" << std::string("a\0b", 3) << "</html>";
  document->stream.put('\0');
  document->CommitStream();
  // sizeof minus one drops only the literal's own terminator: 6 + 3 + 7 + 1 = 17 bytes, keeping
  // both the inner and the trailing NUL.
  static const char kExpected[] = "<html>a\0b</html>\0";
  EXPECT_EQ(BodyOf(document), std::string(kExpected, sizeof kExpected - 1));
}

TEST_F(MediaContentTest, LaterTextWaitsForTheNextCommit) {
  auto document = NewDocument();
  document->stream << "first";
  document->CommitStream();
  document->stream << " second";
  // " second" was written after the only commit, so the body still holds just "first".
  EXPECT_EQ(BodyOf(document), "first");
  document->CommitStream();
  // A second commit adds to the committed body instead of replacing it.
  EXPECT_EQ(BodyOf(document), "first second");
}

TEST_F(MediaContentTest, ContentTypeIsACopyOrNone) {
  auto document = NewDocument();
  document->contentType = "application/octet-stream";
  EXPECT_EQ(ContentTypeOf(document), u"application/octet-stream");
  // With no content type set, GetContentType still succeeds but hands back a null string.
  document->contentType = nullptr;
  EXPECT_EQ(ContentTypeOf(document), u"<null>");
}

TEST_F(MediaContentTest, ContentTypeIntoAHeldStringIsRefused) {
  auto document = NewDocument();
  weltUnicodeString type;
  ASSERT_EQ(document->GetContentType(&type), S_OK);
  BSTR first = type.m_str;
  // The target already holds a string, so the call is refused and the held pointer stays as it
  // was.
  EXPECT_EQ(document->GetContentType(&type), E_INVALIDARG);
  EXPECT_EQ(type.m_str, first);
  std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("cannot fetch into existing BSTR"), std::string::npos);
  EXPECT_NE(reports[0].find("Exception Handled"), std::string::npos);
  // Once the string is freed, the same target is accepted again.
  type.Free();
  EXPECT_EQ(document->GetContentType(&type), S_OK);
}

TEST_F(MediaContentTest, NullTargetsAreRefused) {
  auto document = NewDocument();
  EXPECT_EQ(document->GetContentType(nullptr), E_INVALIDARG);
  EXPECT_EQ(document->GetContentLength(nullptr), E_INVALIDARG);
  EXPECT_EQ(document->GetContent(nullptr, 0), E_INVALIDARG);
  std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  // Each of the three refusals produces exactly one handled-exception report.
  ASSERT_EQ(reports.size(), 3u);
  for (const std::string& report : reports) {
    EXPECT_NE(report.find("zepRangeException"), std::string::npos);
    EXPECT_NE(report.find("cannot fetch into NULL pointer"), std::string::npos);
  }
}

// A count is taken from the start of the body; one the body cannot give is
// refused and the destination is left alone.
TEST_F(MediaContentTest, CountsWithinTheBodyOnly) {
  // The body is the six bytes "abcdef". The destination has eight '.' bytes, so the rows can show
  // which bytes were written. A count of 3 gives "abc.....". A count of 7 is more than the body
  // holds, so it is refused and every byte stays '.'. Negative counts and the int32 limits are
  // refused the same way.
  auto document = NewDocument();
  document->stream << "abcdef";
  document->CommitStream();
  struct Row {
    int32_t count;
    HRESULT result;
    std::string destination;
  } rows[] = {
      {0, S_OK, "........"},  {3, S_OK, "abc....."},         {6, S_OK, "abcdef.."},
      {7, E_INVALIDARG, "........"}, {-1, E_INVALIDARG, "........"},
      {INT32_MIN, E_INVALIDARG, "........"}, {INT32_MAX, E_INVALIDARG, "........"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    std::string destination(8, '.');
    EXPECT_EQ(document->GetContent(reinterpret_cast<uint8_t*>(&destination[0]), row.count), row.result);
    EXPECT_EQ(destination, row.destination);
  }
}

TEST_F(MediaContentTest, AnswersMediaContentAndIUnknownOnly) {
  auto document = NewDocument();
  IZepMediaContent* content = nullptr;
  ASSERT_EQ(document->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content)), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(document->QueryInterface(weltUuidOf<IUnknown>(), reinterpret_cast<void**>(&unknown)), S_OK);
  // An IUnknown asked for directly is the same pointer as the IZepMediaContent one seen as
  // IUnknown, so both requests reach one object.
  EXPECT_EQ(static_cast<IUnknown*>(content), unknown);
  void* other = nullptr;
  EXPECT_EQ(document->QueryInterface(weltGuid::FromText("00000000-0000-0000-0000-0000000000AA"), &other),
            E_NOINTERFACE);
  // Each successful QueryInterface added a reference, so each one is released here.
  content->Release();
  unknown->Release();
}

}  // namespace
