// The update result: status rule, message lines, and the audit records that
// providers write into it, escaped and carried as UTF-8.
#include "common/CRadJixResultObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clients/zepAuditLog.h"
#include "common/radProviderUtility.h"
#include "strings/zepBuffer.h"
#include "strings/zepText.h"
#include "testSupport/testXml.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"
#include "zep/zepCoCreate.h"
#include "zep/zepRuntimeTesting.h"

// An object with an audit log, as the read answers are.
class CTestAuditedAnswer : public weltNontrivialObjectBase<CComMultiThreadModel>, public zepAuditLogImplementation {
 public:
  WELT_INTERFACE_MAP_BEGIN(CTestAuditedAnswer)
    WELT_INTERFACE_ENTRY(IZepAuditLog)
  WELT_INTERFACE_MAP_END()
};

namespace {

using Result = weltPtr<weltObject<CRadJixResultObject>>;

Result NewResult() {
  Result result;
  zepCreateInstance(&result);
  return result;
}

weltUnicodeString Wide(const std::u16string& text) {
  weltUnicodeString string;
  string.m_str = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  return string;
}

std::string Utf8(const OLECHAR* text) {
  if (text == nullptr) return "<null>";
  const zepBuffer<char> utf8(text);
  return std::string(utf8.Data(), utf8.Length());
}

// The log as the caller renders it, as UTF-8; "" when it is empty.
std::string Rendered(IZepAuditLog* log, int32_t level = 0) {
  weltUnicodeString text;
  EXPECT_EQ(S_OK, log->Render(level, &text));
  return text.m_str == nullptr ? std::string() : Utf8(text.m_str);
}

std::string MessageOf(IZepResultRetrieval* result) {
  weltUnicodeString message;
  EXPECT_EQ(S_OK, result->GetMessage(&message));
  return Utf8(message.m_str);
}

int32_t StatusOf(IZepResultRetrieval* result) {
  int32_t status = -1;
  EXPECT_EQ(S_OK, result->GetStatus(&status));
  return status;
}

TEST(CRadJixResultObject, NewObjectHasNoStatusNoMessageAndAnEmptyLog) {
  Result result = NewResult();
  EXPECT_EQ(0, StatusOf(result));
  EXPECT_EQ("<null>", MessageOf(result));
  EXPECT_EQ("", Rendered(result));
}

// Callers hold the result as IZepResultRetrieval and read its log through
// IZepAuditLog; the producer's write interface is not handed out by QI.
TEST(CRadJixResultObject, AnswersRetrievalAndAuditLogOnly) {
  Result result = NewResult();
  IUnknown* unknown = static_cast<IZepResultRetrieval*>(static_cast<zepResultImplementation*>(result.p));
  void* out = nullptr;
  EXPECT_EQ(S_OK, unknown->QueryInterface(weltUuidOf<IZepResultRetrieval>(), &out));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(S_OK, unknown->QueryInterface(weltUuidOf<IZepAuditLog>(), &out));
  static_cast<IUnknown*>(out)->Release();
  out = nullptr;
  EXPECT_EQ(E_NOINTERFACE, unknown->QueryInterface(weltUuidOf<IZepResult>(), &out));
  EXPECT_EQ(nullptr, out);
}

// One result object followed through a whole update: each row adds one
// result and shows the status and the message's growth and the record.
TEST(CRadJixResultObject, AddResultKeepsTheWorstStatusAndDropsLateSuccess) {
  struct Row {
    int32_t code;
    const char16_t* text;
    int32_t status;
    const char* added;   // to the message
    const char* record;  // "" for none
  };
  const Row rows[] = {
      // The record is one line: a line break in the text is escaped there,
      // as any control byte is.
      {200, u"Success!\n", 200, "\nSuccess!\n\n", "<comment><result>200 Success!%0a</result></comment>\n"},
      {200, u"again", 200, "", ""},
      {400, u"bad", 400, "\nbad\n\n", "<comment><result>400 bad</result></comment>\n"},
      {500, u"broken", 500, "\nbroken\n\n", "<comment><result>500 broken</result></comment>\n"},
      {404, u"gone", 500, "\ngone\n\n", "<comment><result>404 gone</result></comment>\n"},
      {200, u"late", 500, "", ""},
  };
  Result result = NewResult();
  std::string message;
  std::string log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    weltUnicodeString text = Wide(row.text);
    result->AddResult(row.code, text.m_str);
    message += row.added;
    log += row.record;
    EXPECT_EQ(row.status, StatusOf(result));
    EXPECT_EQ(message, MessageOf(result));
    EXPECT_EQ(log, Rendered(result));
  }
}

// Without a text the record carries the status's standard text and the
// message gets two line feeds.
TEST(CRadJixResultObject, AddResultWithoutTextUsesTheStandardText) {
  struct Row {
    int32_t code;
    const char* text;
  };
  const Row rows[] = {
      {200, "OK"},           {303, "Not modified"},          {400, "Bad request"},
      {401, "Unauthorized"}, {402, "Forbidden"},             {403, "Not found"},
      {500, "Internal server error"}, {501, "Not implemented"}, {502, "Bad gateway"},
      {503, "Service unavailable"},   {250, "Success"},         {298, "Success"},
      {299, "Failure"},      {404, "Failure"},               {0, "Success"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    for (bool empty : {false, true}) {
      Result result = NewResult();
      weltUnicodeString text;
      if (empty) text = Wide(u"");
      result->AddResult(row.code, text.m_str);
      EXPECT_EQ("\n\n", MessageOf(result));
      EXPECT_EQ(std::string("<comment><result>") + std::to_string(row.code) + " " + row.text + "</result></comment>\n",
                Rendered(result));
    }
  }
}

TEST(CRadJixResultObject, SetStatusRecordsEveryCodeButKeepsTheRule) {
  Result result = NewResult();
  const int32_t codes[] = {400, 450, 200, 500};
  const int32_t statuses[] = {400, 400, 400, 500};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(S_OK, result->SetStatus(codes[i]));
    EXPECT_EQ(statuses[i], StatusOf(result));
  }
  EXPECT_EQ(
      "<comment>Result 400</comment>\n<comment>Result 450</comment>\n"
      "<comment>Result 200</comment>\n<comment>Result 500</comment>\n",
      Rendered(result));
}

// Texts from the administrator's request reach comments: they are escaped so
// they cannot close the comment, and carried as UTF-8, not cut to bytes.
TEST(CRadJixResultObject, TextsInRecordsAreEscapedAndKeepTheirCharacters) {
  Result result = NewResult();
  weltUnicodeString text = Wide(u"</comment><x a='1'>&\u00e9\u20ac");
  EXPECT_EQ(S_OK, result->AppendMessage(text.m_str));
  weltUnicodeString empty = Wide(u"");
  EXPECT_EQ(S_OK, result->AppendMessage(empty.m_str));
  result->AddResult(403, text.m_str);
  const std::string escaped = "&lt;/comment&gt;&lt;x a=&apos;1&apos;&gt;&amp;\xC3\xA9\xE2\x82\xAC";
  EXPECT_EQ("<comment>Result " + escaped + "</comment>\n<comment>Result </comment>\n<comment><result>403 " + escaped +
                "</result></comment>\n",
            Rendered(result));
  // The message is the administrator's text, unchanged.
  const std::string raw = "</comment><x a='1'>&\xC3\xA9\xE2\x82\xAC";
  EXPECT_EQ(raw + "\n" + raw + "\n\n", MessageOf(result));
}

TEST(CRadJixResultObject, AuditItemChangeNamesTheTypeAndTheEscapedId) {
  struct Row {
    int32_t operation;
    const char* collection;
    const char* item;
    const char* id;
    const char* record;
  };
  const Row rows[] = {
      {0, "radiusClients", "radiusClient", "nas1",
       "<op>Add/Modify</op> <type>RADIUS client</type> <id>nas1</id>"},
      {1, "win_users", "domains", "d", "<op>Delete</op> <type>Windows domain</type> <id>d</id>"},
      {2, "/radiusClients/", "", nullptr, "<op>Add/Modify</op> <type>RADIUS clients</type>"},
      {3, "/addressPools/IP/", "pool", "", "<op>Add/Modify</op> <type>IP address poolspool</type>"},
      {4, "things", "thing", "a<b", "<op>Import</op> <type>things thing</type> <id>a&lt;b</id>"},
      {5, "things", "", "", "<op>Import</op> <type>things</type>"},
      {6, "RadiusClients", "radiusClient", "x", "<op>Import</op> <type>RadiusClients radiusClient</type> <id>x</id>"},
      // The import passes its URL as the collection: it is escaped too.
      {4, "/import/?u='<x>&y'", "", "", "<op>Import</op> <type>/import/?u=&apos;&lt;x&gt;&amp;y&apos;</type>"},
      {7, "IP", "pool", "\xC3\xA9", "<op></op> <type>IP address pool</type> <id>\xC3\xA9</id>"},
      // A control byte or a broken UTF-8 sequence from a request never
      // reaches the log raw, which would no longer parse.
      {4, "/prof\x01iles/", "", "", "<op>Import</op> <type>/prof%01iles/</type>"},
      {0, "things", "thing", "a\xFF%b\tc", "<op>Add/Modify</op> <type>things thing</type> <id>a%ff%25b%09c</id>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record);
    Result result = NewResult();
    result->AuditItemChange(row.operation, row.collection, row.item, row.id);
    EXPECT_EQ(std::string("<comment>") + row.record + "</comment>\n", Rendered(result));
  }
}

// The copy is one comment of the result: a log that renders as comments
// alone loses its outer comment tags, so a single comment copies as itself.
// The providers' wrapper takes the id as a 16-bit string too.
TEST(CRadJixResultObject, AuditItemChangeWrapperCarriesA16BitIdAsUtf8) {
  Result result = NewResult();
  weltUnicodeString id = Wide(u"\u00e9&");
  radProviderUtility::AuditItemChange(result, 1, "radiusClients", "radiusClient", id);
  radProviderUtility::AuditItemChange(result, 0, "tunnels", "tunnel", "t1");
  radProviderUtility::AuditItemChange(nullptr, 0, "tunnels", "tunnel", "t1");
  EXPECT_EQ(
      "<comment><op>Delete</op> <type>RADIUS client</type> <id>\xC3\xA9&amp;</id></comment>\n"
      "<comment><op>Add/Modify</op> <type>tunnel</type> <id>t1</id></comment>\n",
      Rendered(result));
}

TEST(CRadJixResultObject, CopyAuditLogUnwrapsTheOuterComment) {
  struct Row {
    const char* name;
    std::vector<const char16_t*> comments;
    bool withRead;
    const char* copied;  // what the result renders; "" for no record
  };
  const Row rows[] = {
      {"one comment", {u"hello"}, false, "<comment>hello</comment>\n"},
      {"two comments", {u"a", u"b"}, false, "<comment>a</comment>\n<comment>b</comment>\n"},
      {"comment and read",
       {u"a"},
       true,
       "<comment><comment>a</comment>\n<readEvent object='o'>r</readEvent></comment>\n"},
      {"empty comment", {u""}, false, ""},
      {"nothing at level 1", {}, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    weltPtr<weltObject<CTestAuditedAnswer>> other;
    zepCreateInstance(&other);
    for (const char16_t* comment : row.comments) {
      weltUnicodeString text = Wide(comment);
      other->AddComment(nullptr, text.m_str, 0);
    }
    if (row.withRead) {
      weltUnicodeString object = Wide(u"o");
      weltUnicodeString text = Wide(u"r");
      other->AddReadEvent(nullptr, object.m_str, text.m_str);
    }
    // A comment above level 1 is not copied.
    weltUnicodeString deep = Wide(u"deep");
    other->AddComment(nullptr, deep.m_str, 2);
    Result result = NewResult();
    result->CopyAuditLog(other);
    EXPECT_EQ(row.copied, Rendered(result));
  }
  Result result = NewResult();
  result->CopyAuditLog(nullptr);
  EXPECT_EQ("", Rendered(result));
}

TEST(CRadJixResultObject, AuditSubResultRecordsTheTextAndTheSubLog) {
  Result sub = NewResult();
  weltUnicodeString failure = Wide(u"bad <item>");
  sub->AddResult(400, failure.m_str);
  Result result = NewResult();
  weltUnicodeString url = Wide(u"/radiusClients/mode=merge_all&x=<y>");
  result->AuditSubResult(url, static_cast<IZepAuditLog*>(sub.p));
  result->AuditSubResult(url, nullptr);
  EXPECT_EQ(
      "<comment>/radiusClients/mode=merge_all&amp;x=&lt;y&gt;</comment>\n"
      "<comment><result>400 bad &lt;item&gt;</result></comment>\n"
      "<comment>/radiusClients/mode=merge_all&amp;x=&lt;y&gt;</comment>\n",
      Rendered(result));
  // The sub-result's status is its own.
  EXPECT_EQ(0, StatusOf(result));
}

weltPtr<IDomDocument> Parse(const char* text) {
  weltPtr<IDomFactory> factory;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_CDomFactory, nullptr, 3, weltUuidOf<IDomFactory>(),
                                   reinterpret_cast<void**>(&factory)));
  weltPtr<IDomDocument> document;
  EXPECT_EQ(S_OK, factory->ParseDocument(nullptr, text, static_cast<int32_t>(std::strlen(text)), &document));
  return document;
}

TEST(CRadJixResultObject, AuditXmlNodeRecordsElementsWithoutTheDeclaration) {
  weltPtr<IDomDocument> document = Parse("<realm id=\"r&amp;1\"><m text=\"it's\">body text</m></realm>");
  weltPtr<IDomElement> root;
  ASSERT_EQ(S_OK, document->get_documentElement(&root));
  Result result = NewResult();
  result->AuditXmlNode(root);
  // A whole document starts with its declaration, which is left out.
  result->AuditXmlNode(document);
  const std::string element =
      "<realm id = 'r&amp;1'>\n<m text = 'it&apos;s'>\n</m>\n</realm>\n";
  const std::string rendered = Rendered(result);
  EXPECT_EQ("<comment>" + element + "</comment>\n<comment>" + element + "</comment>\n", rendered)
      << rendered;
  result->AuditXmlNode(nullptr);
  EXPECT_EQ(rendered, Rendered(result));
}

TEST(CRadJixResultObject, AuditPutRequestIsAWriteEventWithEscapedKeyAndUri) {
  Result result = NewResult();
  result->AuditPutRequest("radiusClients/", "radiusClients/?child='radiusClient[@id='a&b']'");
  EXPECT_EQ(
      "<writeEvent object='radiusClients/'>PUT radiusClients/?child=&apos;radiusClient[@id=&apos;a&amp;b&apos;]&apos;"
      "</writeEvent>\n",
      Rendered(result, -1));
  Result raw = NewResult();
  raw->AuditPutRequest("a\x01/", "a\x01/?mode=add\xC3");
  EXPECT_EQ("<writeEvent object='a%01/'>PUT a%01/?mode=add%c3</writeEvent>\n", Rendered(raw, -1));
}

TEST(CRadJixResultObject, AuditReadAccessWritesIntoTheAuditedObject) {
  struct Row {
    bool success;
    const char* id;
    const char* comment;
    const char* record;
  };
  const Row rows[] = {
      {false, "x", nullptr, "<Read success='0' type='radiusClient' id='x'/>"},
      {true, "a'b", "", "<Read success='1' type='radiusClient' id='a&apos;b'/>"},
      {false, "k", "Item could not be retrieved from the database",
       "<Read success='0' type='radiusClient' id='k' Comment='Item could not be retrieved from the database'/>"},
      {false, nullptr, "<&>", "<Read success='0' type='radiusClient' id='' Comment='&lt;&amp;&gt;'/>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.record);
    weltPtr<weltObject<CTestAuditedAnswer>> answer;
    zepCreateInstance(&answer);
    IZepAuditLog* audited = answer;
    if (row.success)
      AuditReadSuccess(audited, "radiusClient", row.id, row.comment);
    else
      AuditReadFailure(audited, "radiusClient", row.id, row.comment);
    EXPECT_EQ(std::string("<comment>") + row.record + "</comment>\n", Rendered(audited));
  }
  // A 16-bit id is carried as UTF-8.
  weltPtr<weltObject<CTestAuditedAnswer>> answer;
  zepCreateInstance(&answer);
  IZepAuditLog* audited = answer;
  weltUnicodeString id = Wide(u"\u00e9<");
  AuditReadFailure(audited, "t", id.m_str);
  EXPECT_EQ("<comment><Read success='0' type='t' id='\xC3\xA9&lt;'/></comment>\n", Rendered(audited));
  // An object without a log gets nothing, and nothing breaks.
  AuditReadFailure(nullptr, "t", "x");
}

// Whatever a record's values hold (a URI with a control byte, U+FFFE or an
// escape sequence; bytes of no UTF-8 sequence), every writer's record reads
// as XML, and the value comes back escaped as host text: a log that does not
// parse would hide every change recorded with it.
TEST(CRadJixResultObject, EveryRecordParsesWhateverItsValuesHold) {
  using Writer = void (*)(CRadJixResultObject*, const std::string&);
  struct Row {
    const char* name;
    Writer write;
  };
  const Row writers[] = {
      {"AddResult as UTF-8", [](CRadJixResultObject* r, const std::string& v) { r->AddResult(500, "import of " + v); }},
      {"AddResult as 16-bit",
       [](CRadJixResultObject* r, const std::string& v) {
         weltUnicodeString text;
         text = zepText::BstrFromUtf8(v.c_str());
         r->AddResult(403, text.m_str);
       }},
      {"AppendMessage",
       [](CRadJixResultObject* r, const std::string& v) {
         weltUnicodeString text;
         text = zepText::BstrFromUtf8(v.c_str());
         r->AppendMessage(text.m_str);
       }},
      {"AuditItemChange", [](CRadJixResultObject* r, const std::string& v) { r->AuditItemChange(4, v.c_str(), "", v.c_str()); }},
      {"AuditSubResult",
       [](CRadJixResultObject* r, const std::string& v) {
         weltUnicodeString text;
         text = zepText::BstrFromUtf8(v.c_str());
         r->AuditSubResult(text, nullptr);
       }},
      {"AuditPutRequest", [](CRadJixResultObject* r, const std::string& v) { r->AuditPutRequest(v.c_str(), v.c_str()); }},
      {"AuditReadAccess",
       [](CRadJixResultObject* r, const std::string& v) {
         AuditReadFailure(static_cast<IZepAuditLog*>(r), v, v.c_str(), v.c_str());
       }},
      {"CopyAuditLog of a log that holds the value raw",
       [](CRadJixResultObject* r, const std::string& v) {
         weltPtr<weltObject<CTestAuditedAnswer>> other;
         zepCreateInstance(&other);
         weltUnicodeString text;
         text = zepText::BstrFromUtf8(("<x>" + v + "</x>").c_str());
         other->AddComment(nullptr, text.m_str, 0);
         other->AddComment(nullptr, text.m_str, 0);
         r->CopyAuditLog(other);
       }},
  };
  struct Value {
    const char* text;
    const char* escaped;  // how the record carries it ("" when it is not shown whole)
  };
  const Value values[] = {
      {"/profiles\x01\xEF\xBF\xBE/", "/profiles%01%ef%bf%be/"},
      {"/profiles/\x1B[2J", "/profiles/%1b[2J"},
      {"/a\xEF\xBF\xBF\xED\xA0\x80%\x7F\xC2\x85/", "/a%ef%bf%bf%ed%a0%80%25%7f%c2%85/"},
  };
  for (const Row& writer : writers) {
    for (const Value& value : values) {
      SCOPED_TRACE(std::string(writer.name) + " of " + value.escaped);
      Result result = NewResult();
      writer.write(result, value.text);
      const std::string log = Rendered(result, 2);
      EXPECT_EQ("", testSupport::XmlParseError("<log>" + log + "</log>")) << log;
      EXPECT_EQ(std::string::npos, log.find('\x01')) << log;
    }
  }
  // The record carries the whole value escaped.
  for (const Value& value : values) {
    SCOPED_TRACE(value.escaped);
    Result result = NewResult();
    result->AuditPutRequest("k", value.text);
    EXPECT_EQ(std::string("<writeEvent object='k'>PUT ") + value.escaped + "</writeEvent>\n", Rendered(result, -1));
  }
}

// Narrow text enters a result as UTF-8: the record carries all of it, and
// the message too, a byte that starts no well-formed sequence standing for
// its own value.
TEST(CRadJixResultObject, AddResultTakesUtf8Text) {
  Result result = NewResult();
  result->AddResult(403, std::string("refused: caf\xC3\xA9 <x>"));
  result->AddResult(500, std::string("cut \xFF here"));
  EXPECT_EQ(500, StatusOf(result));
  EXPECT_EQ("<comment><result>403 refused: caf\xC3\xA9 &lt;x&gt;</result></comment>\n"
            "<comment><result>500 cut %ff here</result></comment>\n",
            Rendered(result));
  EXPECT_EQ("\nrefused: caf\xC3\xA9 <x>\n\n\ncut \xC3\xBF here\n\n", MessageOf(result));
  // A late success is dropped whole, as with 16-bit text.
  result->AddResult(200, std::string("fine"));
  EXPECT_EQ(std::string::npos, Rendered(result).find("fine"));
}

TEST(CRadJixResultObject, WaitReturnsAfterSignalFromAnotherThread) {
  Result result = NewResult();
  IZepResult* producer = result;
  std::thread signaller([producer] { producer->Signal(); });
  EXPECT_EQ(S_OK, result->Wait(-1));
  signaller.join();
  EXPECT_EQ(S_OK, result->Wait(0));
}

}  // namespace
