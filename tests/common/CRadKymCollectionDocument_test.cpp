// The read answer document: its media content, refused fetches, and the
// audit log that readers write into.
#include "common/CRadKymCollectionDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/CRadJixResultObject.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepRuntimeTesting.h"

namespace {

using Document = weltPtr<weltObject<CRadKymCollectionDocument>>;

// Each test takes a document of its own from zepCreateInstance, so no body, tail or type written
// in one test is seen by another.
Document NewDocument() {
  Document document;
  zepCreateInstance(&document);
  return document;
}

// Answers the newest handled-exception text, or an empty string when none was recorded, so a
// find() on it then fails the check instead of reading past an empty vector.
std::string LastHandled() {
  const std::vector<std::string> handled = zepRuntimeTest_HandledExceptions();
  return handled.empty() ? std::string() : handled.back();
}

// An empty document gives length 0 and a type that is an allocated empty string rather than a null
// one. Asking for 0 bytes succeeds and leaves the buffer alone, which the 0x5A byte shows.
TEST(CRadKymCollectionDocument, ANewDocumentIsEmpty) {
  Document document = NewDocument();
  int32_t length = -1;
  EXPECT_EQ(S_OK, document->GetContentLength(&length));
  EXPECT_EQ(0, length);
  weltUnicodeString type;
  EXPECT_EQ(S_OK, document->GetContentType(&type));
  ASSERT_NE(nullptr, type.m_str);
  EXPECT_EQ(0u, type.Length());
  uint8_t byte = 0x5A;
  EXPECT_EQ(S_OK, document->GetContent(&byte, 0));
  EXPECT_EQ(0x5A, byte);
}

// The body is the appended pieces joined in order, NUL bytes included: 3 + 6 gives the length 9
// checked below.
TEST(CRadKymCollectionDocument, TheBodyReadsBackAsWritten) {
  Document document = NewDocument();
  document->contentType = "text/plain";
  document->AppendBody("<a>", 3);
  document->AppendBody("\0b</a>", 6);
  int32_t length = 0;
  EXPECT_EQ(S_OK, document->GetContentLength(&length));
  ASSERT_EQ(9, length);
  char bytes[16] = {};
  EXPECT_EQ(S_OK, document->GetContent(reinterpret_cast<uint8_t*>(bytes), length));
  EXPECT_EQ(std::string("<a>\0b</a>", 9), std::string(bytes, 9));
  weltUnicodeString type;
  EXPECT_EQ(S_OK, document->GetContentType(&type));
  EXPECT_EQ(std::u16string(u"text/plain"), std::u16string(type.m_str));
  // A part of the body may be read.
  std::memset(bytes, 0, sizeof bytes);
  // The buffer was zeroed first, so std::string(bytes) stops after the three bytes read and shows
  // that no more were written.
  EXPECT_EQ(S_OK, document->GetContent(reinterpret_cast<uint8_t*>(bytes), 3));
  EXPECT_EQ("<a>", std::string(bytes));
}

// The tail's bytes, across blocks and regions, read back whole after the
// body, also when the length was asked (which gives back the pages after
// the end) before more was written.
TEST(CRadKymCollectionDocument, TheTailReadsBackAfterTheBodyWhateverTheLengthAsks) {
  // One block is 64 KiB and one region is 64 blocks. The cases sit just below, on and just past
  // each boundary, with the length asked while the tail ends there.
  const size_t kBlock = 64 * 1024;
  const size_t kRegion = 64 * kBlock;
  const struct {
    size_t first;   // written before the length is asked
    size_t second;  // written after it
  } cases[] = {{1, 0}, {kBlock - 1, 2}, {kBlock, 1}, {kBlock + 4097, kBlock}, {kRegion - 3, 7}, {kRegion + 1, kRegion}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    Document document = NewDocument();
    document->AppendBody("head", 4);
    std::string expected = "head";
    std::string piece;
    // The letters step by 7 modulo 26, and 7 and 26 share no factor, so neighbouring bytes always
    // differ. A block read back in the wrong place then shows as a mismatch.
    for (size_t i = 0; i < c.first + c.second; ++i) piece.push_back(static_cast<char>('a' + i * 7 % 26));
    document->Tail().write(piece.data(), static_cast<std::streamsize>(c.first));
    int32_t length = 0;
    ASSERT_EQ(S_OK, document->GetContentLength(&length));
    // The length asked between the two writes already counts the 4 body bytes and the first part
    // of the tail.
    EXPECT_EQ(static_cast<int32_t>(4 + c.first), length);
    document->Tail().write(piece.data() + c.first, static_cast<std::streamsize>(c.second));
    ASSERT_TRUE(document->Tail().good());
    expected += piece;
    ASSERT_EQ(S_OK, document->GetContentLength(&length));
    ASSERT_EQ(static_cast<int32_t>(expected.size()), length);
    std::string bytes(expected.size(), '\0');
    ASSERT_EQ(S_OK, document->GetContent(reinterpret_cast<uint8_t*>(&bytes[0]), length));
    // EXPECT_TRUE on the comparison keeps a failure from printing both strings, which run to
    // megabytes here.
    EXPECT_TRUE(bytes == expected);
  }
}

TEST(CRadKymCollectionDocument, FetchesThatCannotBeServedAreRefused) {
  Document document = NewDocument();
  document->contentType = "text/xml";
  document->AppendBody("abc", 3);
  // Clears the handled exceptions, so that LastHandled only sees those raised by the calls below.
  zepRuntimeTest_ClearHandledExceptions();

  EXPECT_EQ(E_INVALIDARG, document->GetContentType(nullptr));
  EXPECT_NE(std::string::npos, LastHandled().find("cannot fetch into NULL pointer"));
  weltUnicodeString type;
  EXPECT_EQ(S_OK, document->GetContentType(&type));
  BSTR held = type.m_str;
  // A second fetch into a BSTR that already holds a string is refused. The held pointer stays as
  // it was, so nothing overwrites or drops the earlier string.
  EXPECT_EQ(E_INVALIDARG, document->GetContentType(&type));
  EXPECT_NE(std::string::npos, LastHandled().find("cannot fetch into existing BSTR"));
  EXPECT_EQ(held, type.m_str);

  EXPECT_EQ(E_INVALIDARG, document->GetContentLength(nullptr));
  EXPECT_EQ(E_INVALIDARG, document->GetContent(nullptr, 1));
  uint8_t bytes[8] = {};
  // The body holds 3 bytes, so a request for 4 is refused. A negative count is refused too, and
  // neither call touches the buffer.
  EXPECT_EQ(E_INVALIDARG, document->GetContent(bytes, 4));
  EXPECT_EQ(E_INVALIDARG, document->GetContent(bytes, -1));
  EXPECT_EQ(0, bytes[0]);
}

TEST(CRadKymCollectionDocument, AnswersMediaContentAndItsAuditLog) {
  Document document = NewDocument();
  // QueryInterface for IUnknown gives back the same pointer. Each successful query adds a
  // reference, which is released again so the count stays balanced.
  IUnknown* unknown = static_cast<IZepMediaContent*>(document.p);
  void* out = nullptr;
  ASSERT_EQ(S_OK, unknown->QueryInterface(weltSystemIDs::IUnknown, &out));
  EXPECT_EQ(unknown, out);
  static_cast<IUnknown*>(out)->Release();
  ASSERT_EQ(S_OK, unknown->QueryInterface(weltUuidOf<IZepAuditLog>(), &out));
  static_cast<IUnknown*>(out)->Release();
  out = nullptr;
  // An interface the document does not answer gives E_NOINTERFACE and leaves the out pointer null.
  EXPECT_EQ(E_NOINTERFACE, unknown->QueryInterface(weltUuidOf<IZepResult>(), &out));
  EXPECT_EQ(nullptr, out);

  // The audit line is written through the IUnknown. In Render's text the id's '<' and '>' come
  // back escaped as &lt; and &gt;.
  AuditReadFailure(unknown, "Clients", "nas<1>", "Item could not be retrieved from the database");
  weltUnicodeString text;
  EXPECT_EQ(S_OK, document->Render(0, &text));
  EXPECT_EQ(std::u16string(u"<comment><Read success='0' type='Clients' id='nas&lt;1&gt;' "
                           u"Comment='Item could not be retrieved from the database'/></comment>\n"),
            std::u16string(text.m_str));
}

}  // namespace
