// Every answer of an export post is a well-formed XML document, whatever
// bytes the caller put in the export URI or the request document: the text
// taken from the request reaches the error documents only through the
// escape of host text.
#include <gtest/gtest.h>

#include <string>

#include "importExportFixture.h"
#include "testSupport/testXml.h"

namespace {

// Every error document starts with this declaration, with spaces around "=" as the answers write
// it.
const std::string kDecl = "<?xml version = \"1.0\"?>";

// The message and the source are put in as given, so the rows pass them already escaped.
std::string ErrorDocument(const std::string& message, const std::string& source) {
  return kDecl + "<exportResponse><error errMsg = \"" + message + "\" errSource = \"" + source + "\"/></exportResponse>";
}

TEST_F(ImportExportTest, RequestTextInErrorDocumentsIsEscaped) {
  typedef RecordingProvider::Answer Answer;
  // A failing child read: E_INVALIDARG with no body.
  const Answer fails{E_INVALIDARG, Answer::none, ""};
  struct Row {
    const char* name;
    std::u16string url;
    std::string body;
    // The URL prefix on which "read" is refused, or null.
    const char* denied;
    std::map<std::string, Answer> answers;
    HRESULT hr;
    std::string answer;
  };
  const std::string notAName = "the export URI&apos;s last segment is not an XML name";
  const std::string getFailed = "error in IZepResourceProvider::GetResource";
  // The resource server hands the recording provider the path below its
  // prefix "/cfg/".
  const Row rows[] = {
      {"a control byte, refused the right", u"/ie/?export_uri=/cfg/a\x01" u"b/", "<r><c/></r>", "/cfg/", {}, S_OK,
       ErrorDocument("Unauthorized", "/cfg/a%01b/")},
      {"DEL and an escape's own percent sign, refused the right", u"/ie/?export_uri=/cfg/a%01\x7F/", "<r><c/></r>",
       "/cfg/", {}, S_OK, ErrorDocument("Unauthorized", "/cfg/a%2501%7f/")},
      {"markup and a line end, refused the right", u"/ie/?export_uri=/cfg/<a>\n\"'/", "<r><c/></r>", "/cfg/", {},
       S_OK, ErrorDocument("Unauthorized", "/cfg/&lt;a&gt;%0a&quot;&apos;/")},
      {"text beyond ASCII stays as it is", u"/ie/?export_uri=/cfg/n\xE9/", "<r><c/></r>", "/cfg/", {}, S_OK,
       ErrorDocument("Unauthorized", "/cfg/n\xC3\xA9/")},
      {"a wrapper that is no name", u"/ie/?export_uri=/cfg/a\x01" u"b/", "<r><c/></r>", nullptr, {}, E_INVALIDARG,
       ErrorDocument(notAName, "/cfg/a%01b/")},
      {"a child read that fails", u"/ie/?export_uri=/cfg/a\x01" u"b/x/", "<r><c/></r>", nullptr,
       {{"a\x01" "b/x/c/no_xmldirective", fails}}, E_INVALIDARG,
       ErrorDocument(getFailed, "/cfg/a%01b/x/c/no_xmldirective")},
      {"a tab from the request document", u"/ie/?export_uri=/cfg/x/", "<r><c n='a&#9;b'/></r>", nullptr,
       {{"x/c[@n=\"a\tb\"]/no_xmldirective", fails}}, E_INVALIDARG,
       ErrorDocument(getFailed, "/cfg/x/c[@n=&quot;a%09b&quot;]/no_xmldirective")},
      {"a control byte in the request document", u"/ie/?export_uri=/cfg/x/", "<r><c\x01/></r>", nullptr, {}, S_OK,
       ErrorDocument("XML Parsing error: code 4 line 1 column 5 byte 5\n", "/cfg/x/")},
      {"a request document that does not parse", u"/ie/?export_uri=/cfg/\x02/x/", "<r<", nullptr, {}, S_OK,
       ErrorDocument("XML Parsing error: code 4 line 1 column 2 byte 2\n", "/cfg/%02/x/")},
  };
  // The rows show how host text is escaped. Control bytes, DEL, "%", tab and line end become
  // %-escapes in lowercase hex. Markup characters become XML entities. Text beyond ASCII stays as
  // its UTF-8 bytes. For example, "a%01\x7F" comes out as "a%2501%7f".
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reads and answers are reset so that each row sees only its own.
    target.reads.clear();
    target.answers = row.answers;
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    // A new check is made for each row. When denied is null the check holds no rule, and reads are
    // granted.
    weltPtr<jixhostAccessCheck> check;
    check.Attach(jixhostAccessCheck::Create());
    if (row.denied != nullptr) check->Deny("read", row.denied);
    response->SetAccessCheck(check);
    const jixhostOutcome outcome = jixhostPost(host.Server(), row.url, row.body, response, jixhostPostDelivery::pieces);
    EXPECT_EQ(row.hr, outcome.hr) << LastHandled();
    EXPECT_EQ(row.answer, outcome.body);
    // An empty parse error means the answer, whatever it says, is well-formed XML.
    EXPECT_EQ("", testSupport::XmlParseError(outcome.body)) << outcome.body;
  }
}

}  // namespace
