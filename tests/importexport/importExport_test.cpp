// The import and export handler: query parsing, the import modes and their
// chunks, the checks made before anything is deleted, the caller's rights,
// and the export post's answers.
#include <string>
#include <vector>

#include "importExportFixture.h"
#include "importexport/CRadExportPost.h"
#include "importexport/radImportChunks.h"

namespace {

const std::string kDecl = "<?xml version = \"1.0\"?>";

// A body of records "<client name='N' ...>pad</client>" of about recordSize
// bytes each under <clients>, at least size bytes long.
std::string ClientsBody(size_t size, size_t recordSize = 1000, const char* recordOpen = "<client name='") {
  std::string body = "<?xml version='1.0'?><clients>";
  for (int i = 0; body.size() < size; ++i) {
    std::string record = std::string(recordOpen) + std::to_string(i) + "'>";
    record += std::string(recordSize > record.size() + 9 ? recordSize - record.size() - 9 : 1, 'x');
    body += record + "</client>";
  }
  return body + "</clients>";
}

// A media content whose length query fails.
class FailingContent final : public IZepMediaContent {
 public:
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepMediaContent>()) return E_NOINTERFACE;
    *ppv = static_cast<IZepMediaContent*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT GetContentType(BSTR* type) override {
    *type = SysAllocStringLen(u"text/xml", 8);
    return S_OK;
  }
  HRESULT GetContentLength(int32_t*) override { return static_cast<HRESULT>(0x80004005u); }
  HRESULT GetContent(uint8_t*, int32_t) override { return S_OK; }
};

}  // namespace

TEST(ImportExportQuery, ReadsTheKeysOfEachOperation) {
  struct Row {
    const char* url;
    CRadImportExportHandler::Operation operation;
    const char16_t* exportUri;  // or the import URI
    bool exportAll;
    const char16_t* importMode;
    bool throws;
  };
  using Op = CRadImportExportHandler::Operation;
  const Row rows[] = {
      {"?export_uri=/cfg/clients&export_mode=all", Op::read, u"/cfg/clients", true, nullptr, false},
      {"/export_uri=/cfg/clients", Op::read, u"/cfg/clients", false, nullptr, false},
      {"?export_mode=all", Op::read, nullptr, true, nullptr, false},
      {"?x&export_uri=/a", Op::read, u"/a", false, nullptr, false},
      {"?export_uri&export_mode=all", Op::read, u"export_mode", false, nullptr, false},
      {"?export_uri=/a&export_mode=x&export_mode=all", Op::read, u"/a", true, nullptr, false},
      {"?export_uri=/a&export_uri=/b", Op::read, nullptr, false, nullptr, true},
      {"?export_uri=/a&export_uri", Op::read, nullptr, false, nullptr, true},
      {"?import_uri=/cfg/clients/&import_mode=replace_all", Op::update, u"/cfg/clients/", false, u"replace_all", false},
      {"?import_uri=/a&import_mode=x&import_mode=y", Op::update, nullptr, false, nullptr, true},
      {"?import_uri=/n\u00e9", Op::update, u"/n\u00e9", false, nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const std::u16string url = jixhostFromUtf8(row.url);
    weltUnicodeString bstr;
    bstr.Attach(weltUnicodeString::AllocateCopy(url.data(), static_cast<uint32_t>(url.size())));
    CRadImportExportHandler::Query query;
    bool threw = false;
    try {
      CRadImportExportHandler::ParseQuery(bstr.m_str, row.operation, query);
    } catch (zepUnexpectedCallException& e) {
      threw = true;
      EXPECT_STREQ("attempt to attach to non-empty string object", e.GetMessage(0));
    }
    ASSERT_EQ(row.throws, threw);
    if (threw) continue;
    const weltUnicodeString& uri = row.operation == Op::read ? query.exportUri : query.importUri;
    EXPECT_EQ(std::u16string(row.exportUri != nullptr ? row.exportUri : u""),
              std::u16string(uri.m_str != nullptr ? uri.m_str : u"", uri.Length()));
    EXPECT_EQ(row.exportAll, query.exportAll);
    EXPECT_EQ(std::u16string(row.importMode != nullptr ? row.importMode : u""),
              std::u16string(query.importMode.m_str != nullptr ? query.importMode.m_str : u"", query.importMode.Length()));
  }
}

TEST_F(ImportExportTest, ImportRoutesByMode) {
  const std::string body = "<clients><client name='a'/></clients>";
  struct Row {
    const char* url;
    std::vector<std::string> updates;  // "url|body" or "url" without a body
    bool importRecord;
  };
  const Row rows[] = {
      {"/ie/?import_uri=/cfg/clients/&import_mode=replace_all",
       {"clients/mode=delete_all", "clients/mode=merge_all|" + body}, true},
      {"/ie/?import_uri=/cfg/clients&import_mode=merge_all", {"clients/mode=merge_all|" + body}, true},
      {"/ie/?import_uri=/cfg/clients//&import_mode=merge_nooverwrite", {"clients/mode=merge_nooverwrite|" + body}, true},
      {"/ie/?import_uri=/cfg/clients/&import_mode=REPLACE_ALL", {"clients/|" + body}, false},
      {"/ie/?import_uri=/cfg/clients/&import_mode=merge", {"clients/|" + body}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    target.updates.clear();
    const jixhostOutcome outcome = Put(row.url, body);
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    EXPECT_EQ(200, outcome.status);
    EXPECT_EQ("\nUpdate resource succeeded\n\n", outcome.message);
    std::vector<std::string> updates;
    for (const auto& update : target.updates) updates.push_back(update.url + (update.hasBody ? "|" + update.body : ""));
    EXPECT_EQ(row.updates, updates);
    EXPECT_EQ(row.importRecord, outcome.audit.rfind("<comment><op>Import</op> <type>/cfg/clients", 0) == 0) << outcome.audit;
  }
}

TEST_F(ImportExportTest, ImportFailuresAnswerStatus500) {
  struct Row {
    const char* url;
    HRESULT hr;
    const char* logged;
  };
  const Row rows[] = {
      {"/ie/", E_FAIL, "URL can't be empty for an import action"},
      {"/ie/?import_mode=merge_all", E_FAIL, "URL must have import uri specified"},
      {"/ie/?import_uri=/a&import_uri=/b", static_cast<HRESULT>(0x80070005u), "attempt to attach"},
      {"/ie/?import_uri=///&import_mode=merge_all", E_INVALIDARG, "the URI names no collection"},
      // A target that leads back to the handler is refused, not waited for.
      {"/ie/?import_uri=/ie/x/&import_mode=merge_all", E_FAIL, "Error importing whole"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    zepRuntimeTest_ClearHandledExceptions();
    const jixhostOutcome outcome = Put(row.url, "<x/>");
    EXPECT_EQ(row.hr, outcome.hr);
    EXPECT_EQ(500, outcome.status);
    EXPECT_NE(std::string::npos,
              outcome.message.find("CRadKymConfigurationProvider::UpdateResource:  Resource Server Internal Exception!"));
    EXPECT_NE(std::string::npos, LastHandled().find(row.logged)) << LastHandled();
  }
  EXPECT_TRUE(target.updates.empty());
}

TEST(ImportChunks, CutsAtTheLastRecordOfEachWindow) {
  struct Row {
    const char* name;
    std::string body;
    uint32_t limit;
    std::vector<std::string> chunks;  // the records of each chunk
    const char* error;
  };
  const Row rows[] = {
      {"two chunks", "<r><c a/><c b/><c c/></r>", 15, {"<c a/><c b/>", "<c c/>"}, nullptr},
      {"a cut before the record that only begins in the window", "<r><c a/><c b/><c c/></r>", 12,
       {"<c a/>", "<c b/>", "<c c/>"}, nullptr},
      {"white space before the first record", "<r>\n\t <c a/><c b/></r>", 12, {"<c a/>", "<c b/>"}, nullptr},
      {"a marker within a record's text", "<r><c a/><c b='<c '/></r>", 12, {"<c a/>", "<c b='", "<c '/>"}, nullptr},
      {"no open tag", "<q><c a/><c b/></q>", 8, {}, radImportChunks::szImportDataInvalid},
      {"no record behind the tag", "<r>   ", 2, {}, radImportChunks::szImportDataInvalid},
      {"no blank after the name", "<r><c><c><c></r>", 8, {}, radImportChunks::szRecordTooBig},
      {"a record bigger than the window", "<r><c aaaaaaaaaaaa/><c b/></r>", 8, {}, radImportChunks::szRecordTooBig},
      {"no close tag", "<r><c a/><c b/>", 20, {}, radImportChunks::szNoClosingTag},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<radImportChunks::Cut> cuts;
    const auto* bytes = reinterpret_cast<const unsigned char*>(row.body.data());
    try {
      radImportChunks::Plan(bytes, static_cast<uint32_t>(row.body.size()), "<r>", "</r>", cuts, row.limit);
      EXPECT_EQ(nullptr, row.error);
    } catch (zepRunTimeException& e) {
      ASSERT_NE(nullptr, row.error) << e.GetMessage(0);
      EXPECT_STREQ(row.error, e.GetMessage(0));
      continue;
    }
    std::vector<std::string> chunks;
    for (const auto& cut : cuts) chunks.push_back(row.body.substr(cut.start, cut.length));
    EXPECT_EQ(row.chunks, chunks);
  }
}

TEST_F(ImportExportTest, LargeBodiesGoInRecordAlignedChunks) {
  // Exactly the limit: whole and unchanged, whatever its root.
  std::string exact = "<anything>" + std::string(radImportChunks::kChunkLimit - 21, ' ') + "</anything>";
  ASSERT_EQ(radImportChunks::kChunkLimit, exact.size());
  EXPECT_EQ(S_OK, Put("/ie/?import_uri=/cfg/clients/&import_mode=merge_all", exact).hr);
  ASSERT_EQ(1u, target.updates.size());
  EXPECT_EQ(exact, target.updates[0].body);

  target.updates.clear();
  const std::string body = ClientsBody(2u << 20);
  const jixhostOutcome outcome = Put("/ie/?import_uri=/cfg/clients/&import_mode=merge_all", body);
  EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
  EXPECT_EQ(200, outcome.status);
  ASSERT_EQ(5u, target.updates.size());
  std::string records;
  for (const auto& update : target.updates) {
    EXPECT_EQ("clients/mode=merge_all", update.url);
    ASSERT_EQ(0u, update.body.find(kDecl + "<clients><client name='"));
    ASSERT_EQ(update.body.size() - 10, update.body.rfind("</clients>"));
    const std::string part = update.body.substr(kDecl.size() + 9, update.body.size() - kDecl.size() - 19);
    EXPECT_LE(part.size(), radImportChunks::kChunkLimit);
    records += part;
  }
  // Nothing lost, nothing added: the records between the wrapper tags.
  const size_t first = body.find("<client ");
  EXPECT_EQ(body.substr(first, body.rfind("</clients>") - first), records);
  size_t audited = 0;
  for (size_t at = 0; (at = outcome.audit.find("<comment>/cfg/clients/mode=merge_all", at)) != std::string::npos; ++at)
    ++audited;
  EXPECT_EQ(5u, audited);

  // The open tag must be within the first 1024 bytes.
  target.updates.clear();
  const std::string late = "<?xml version='1.0'?>" + std::string(1020 - 21, ' ') + body.substr(21);
  EXPECT_EQ(E_FAIL, Put("/ie/?import_uri=/cfg/clients/&import_mode=merge_all", late).hr);
  EXPECT_NE(std::string::npos, LastHandled().find("import data is invalid"));
  EXPECT_TRUE(target.updates.empty());
}

TEST_F(ImportExportTest, ReplaceAllDeletesNothingForABodyThatCannotBeImported) {
  struct Row {
    const char* name;
    std::string body;
    const char* logged;
  };
  const Row rows[] = {
      {"not well-formed", "<clients><client name='a'></clients>", "import data is invalid"},
      {"another wrapper", "<users><user name='a'/></users>", "import data is invalid"},
      {"blank", "   ", "import data is invalid"},
      {"a large body whose record is too big", ClientsBody(600000, 600000), "individual record is too big"},
      {"a large body without blanks after the names", ClientsBody(600000, 1000, "<client>") , "individual record is too big"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target.updates.clear();
    zepRuntimeTest_ClearHandledExceptions();
    const jixhostOutcome outcome = Put("/ie/?import_uri=/cfg/clients&import_mode=replace_all", row.body);
    EXPECT_EQ(E_FAIL, outcome.hr);
    EXPECT_EQ(500, outcome.status);
    EXPECT_NE(std::string::npos, LastHandled().find(row.logged)) << LastHandled();
    EXPECT_TRUE(target.updates.empty()) << target.updates.size();
  }
  // An empty body deletes everything and imports nothing.
  target.updates.clear();
  const jixhostOutcome outcome = Put("/ie/?import_uri=/cfg/clients&import_mode=replace_all", "");
  EXPECT_EQ(200, outcome.status);
  ASSERT_EQ(1u, target.updates.size());
  EXPECT_EQ("clients/mode=delete_all", target.updates[0].url);
}

TEST_F(ImportExportTest, AStepThatTheTargetRefusesIsNoSuccess) {
  struct Row {
    const char* name;
    std::string url;
    std::string body;
    std::vector<int32_t> statuses;
    std::vector<HRESULT> failures;
    HRESULT hr;
    int32_t status;
    const char* message;
  };
  const std::string large = ClientsBody(1200000);
  const Row rows[] = {
      {"a chunk answered 400", "/ie/?import_uri=/cfg/clients/&import_mode=merge_all", large, {200, 400, 200}, {},
       S_OK, 400, "chunk 2 of 3 to /cfg/clients/mode=merge_all answered status 400"},
      {"the whole body answered 402", "/ie/?import_uri=/cfg/clients/&import_mode=merge_nooverwrite",
       "<clients><client name='a'/></clients>", {402}, {}, S_OK, 402,
       "the import to /cfg/clients/mode=merge_nooverwrite answered status 402"},
      {"the deletion answered 500", "/ie/?import_uri=/cfg/clients/&import_mode=replace_all",
       "<clients><client name='a'/></clients>", {500, 200}, {}, S_OK, 500,
       "the deletion to /cfg/clients/mode=delete_all answered status 500"},
      {"a chunk refused", "/ie/?import_uri=/cfg/clients/&import_mode=merge_all", large, {}, {S_OK, E_INVALIDARG},
       E_INVALIDARG, 500, "Resource Server Internal Exception!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target.updates.clear();
    target.statuses = row.statuses;
    target.failures = row.failures;
    const jixhostOutcome outcome = Put(row.url, row.body);
    EXPECT_EQ(row.hr, outcome.hr);
    EXPECT_EQ(row.status, outcome.status);
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
  }
}

TEST_F(ImportExportTest, AccessCheckedImportNeedsWriteOnEveryUrlItTouches) {
  weltPtr<IRadAdminResourceProvider> admin;
  ASSERT_EQ(S_OK, handler->QueryInterface(weltUuidOf<IRadAdminResourceProvider>(), reinterpret_cast<void**>(&admin)));
  weltPtr<IZepResourceProvider> plain;
  EXPECT_EQ(E_NOINTERFACE, handler->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&plain)));

  struct Row {
    const char* name;
    const char* query;
    const char* denied;  // a URL prefix on which "write" is refused, or null
    bool withCheck;
    bool runs;
  };
  const Row rows[] = {
      {"everything granted", "?import_uri=/cfg/clients/&import_mode=replace_all", nullptr, true, true},
      {"no access check", "?import_uri=/cfg/clients/&import_mode=replace_all", nullptr, false, false},
      {"the handler's URL", "?import_uri=/cfg/clients/&import_mode=merge_all", "?import", true, false},
      {"the import URI", "?import_uri=/cfg/clients/&import_mode=merge_all", "/cfg/clients", true, false},
      {"the deletion of replace_all", "?import_uri=/cfg/clients/&import_mode=replace_all", "/cfg/clients/mode=delete",
       true, false},
      {"merge needs no deletion right", "?import_uri=/cfg/clients/&import_mode=merge_all", "/cfg/clients/mode=delete",
       true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target.updates.clear();
    weltPtr<jixhostAccessCheck> check;
    check.Attach(jixhostAccessCheck::Create());
    if (row.denied != nullptr) check->Deny("write", row.denied);
    const std::string body = "<clients><client name='a'/></clients>";
    const jixhostOutcome outcome = jixhostPutChecked(host.Server(), jixhostFromUtf8(std::string("/ie/") + row.query),
                                                     &body, row.withCheck ? static_cast<IRadAccessCheck*>(check) : nullptr);
    if (row.runs) {
      EXPECT_EQ(S_OK, outcome.hr);
      EXPECT_EQ(200, outcome.status);
      EXPECT_FALSE(target.updates.empty());
    } else {
      EXPECT_EQ(S_FALSE, outcome.hr);
      EXPECT_EQ(500, outcome.status);
      EXPECT_NE(std::string::npos,
                outcome.message.find("CRadKymConfigurationProvider::UpdateResource:  Access denied"));
      EXPECT_TRUE(target.updates.empty());
    }
  }
}

TEST_F(ImportExportTest, ExportAnswers) {
  using Answer = RecordingProvider::Answer;
  struct Row {
    const char* name;
    std::string url;
    std::string body;
    std::map<std::string, Answer> answers;
    HRESULT hr;
    std::string answer;
    std::vector<std::string> reads;
  };
  const std::string client1 = "clients/client[@name=\"a\"]/no_xmldirective";
  const std::string client2 = "clients/client[@ip=\"10.0.0.1\"][@name=\"b&amp;c\"]/no_xmldirective";
  const Row rows[] = {
      {"per child", "/ie/?export_uri=/cfg/clients/",
       "<r x='1'><client name='a'/><client name='b&amp;c' ip='10.0.0.1'><deep name='z'/></client></r>",
       {{client1, {S_OK, Answer::media, "<client name=\"a\"/>"}}, {client2, {S_OK, Answer::media, "<client b/>"}}},
       S_OK, kDecl + "<clients><client name=\"a\"/><client b/></clients>", {client1, client2}},
      {"an empty request", "/ie/?export_uri=/cfg/clients/", "", {}, S_OK, kDecl + "<clients></clients>", {}},
      {"a child without predicates and an empty answer", "/ie/?export_uri=/cfg/clients", "<r><client/></r>",
       {{"clients/client/no_xmldirective", {S_OK, Answer::media, ""}}}, S_OK, kDecl + "<clients></clients>",
       {"clients/client/no_xmldirective"}},
      {"a quotation mark in a value", "/ie/?export_uri=/cfg/clients", "<r><client name='q\"q'/></r>", {}, S_OK,
       kDecl + "<clients><clients/client[@name=\"q&quot;q\"]/no_xmldirective/></clients>",
       {"clients/client[@name=\"q&quot;q\"]/no_xmldirective"}},
      {"a non-ASCII value", "/ie/?export_uri=/cfg/clients", "<r><client name='n\xC3\xA9'/></r>", {}, S_OK,
       kDecl + "<clients><clients/client[@name=\"n\xC3\xA9\"]/no_xmldirective/></clients>",
       {"clients/client[@name=\"n\xC3\xA9\"]/no_xmldirective"}},
      {"export all", "/ie/?export_uri=/cfg/clients&export_mode=all", "<ignored", {{"clients", {S_OK, Answer::media, "<all/>"}}},
       S_OK, "<all/>", {"clients"}},
      {"a child without an answer", "/ie/?export_uri=/cfg/clients", "<r><client name='a'/><client name='x'/></r>",
       {{client1, {S_OK, Answer::none, ""}}}, S_OK,
       kDecl + "<exportResponse><error errMsg = \"can&apos;t get data from URI\" errSource = \"/cfg/clients/client[@name=&quot;a&quot;]/no_xmldirective\"/></exportResponse>",
       {client1}},
      {"a child that is no media content", "/ie/?export_uri=/cfg/clients&export_mode=all", "",
       {{"clients", {S_OK, Answer::other, ""}}}, S_OK,
       kDecl + "<exportResponse><error errMsg = \"can&apos;t get data from URI\" errSource = \"/cfg/clients\"/></exportResponse>",
       {"clients"}},
      {"a child whose read fails", "/ie/?export_uri=/cfg/clients", "<r><client name='a'/></r>",
       {{client1, {E_INVALIDARG, Answer::none, ""}}}, E_INVALIDARG,
       kDecl + "<exportResponse><error errMsg = \"error in IZepResourceProvider::GetResource\" errSource = \"/cfg/clients/client[@name=&quot;a&quot;]/no_xmldirective\"/></exportResponse>",
       {client1}},
      {"a request that does not parse", "/ie/?export_uri=/cfg/a<b", "<r><client name='a'/><client name/></r>", {}, S_OK,
       kDecl + "<exportResponse><error errMsg = \"XML Parsing error: code 4 line 1 column 33 byte 33\n\" errSource = \"/cfg/a&lt;b\"/></exportResponse>",
       {"a<b/client[@name=\"a\"]/no_xmldirective"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target.reads.clear();
    target.answers = row.answers;
    for (auto delivery : {jixhostPostDelivery::pieces, jixhostPostDelivery::mediaContent}) {
      target.reads.clear();
      const jixhostOutcome outcome = Post(row.url, row.body, nullptr, delivery);
      EXPECT_EQ(row.hr, outcome.hr) << LastHandled();
      EXPECT_EQ(row.answer, outcome.body);
      EXPECT_EQ(row.reads, target.reads);
    }
  }
}

TEST_F(ImportExportTest, ExportNeedsTheReadRight) {
  weltPtr<jixhostAccessCheck> check;
  check.Attach(jixhostAccessCheck::Create());
  check->Deny("read", "/cfg/");
  const jixhostOutcome refused = Post("/ie/?export_uri=/cfg/<x>\"", "<r><c/></r>", check);
  EXPECT_EQ(S_OK, refused.hr);
  EXPECT_EQ(kDecl + "<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/cfg/&lt;x&gt;&quot;\"/></exportResponse>",
            refused.body);
  EXPECT_EQ(std::vector<std::string>{"read /cfg/<x>\""}, check->Checks());
  EXPECT_TRUE(target.reads.empty());

  // A response that hands out no access check is a refusal too.
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  response->WithholdAccessCheck(true);
  const jixhostOutcome unknown =
      jixhostPost(host.Server(), u"/ie/?export_uri=/cfg/x", "", response, jixhostPostDelivery::pieces);
  EXPECT_EQ(kDecl + "<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/cfg/x\"/></exportResponse>",
            unknown.body);
}

TEST_F(ImportExportTest, PostedBodiesAreBounded) {
  host.StopAll();
  ASSERT_EQ(S_OK, StartHandler("max_post_length='16'"));
  const jixhostOutcome fits = Post("/ie/?export_uri=/cfg/x", "<r><c/></r>     ");
  EXPECT_EQ(S_OK, fits.hr);
  const jixhostOutcome tooLarge = Post("/ie/?export_uri=/cfg/x", "<r><c/></r>      ");
  EXPECT_EQ(E_INVALIDARG, tooLarge.hr);
  EXPECT_EQ(kDecl + "<exportResponse><error errMsg = \"the posted body is larger than the largest body accepted\"/></exportResponse>",
            tooLarge.body);
  const jixhostOutcome whole = Post("/ie/?export_uri=/cfg/x", std::string(17, ' '), nullptr, jixhostPostDelivery::mediaContent);
  EXPECT_EQ(E_INVALIDARG, whole.hr);

  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  weltUnicodeString url;
  url = "?export_uri=/cfg/x";
  ASSERT_EQ(S_OK, handler->GetResource(url.m_str, &answer, &second));
  weltPtr<IRadPost> post;
  ASSERT_EQ(S_OK, answer->QueryInterface(weltUuidOf<IRadPost>(), reinterpret_cast<void**>(&post)));
  EXPECT_EQ(S_OK, post->BeginPost(-1));
  EXPECT_EQ(S_OK, post->BeginPost(0x7FFFFFFF));  // reserves no more than the cap
  FailingContent failing;
  EXPECT_EQ(E_FAIL, post->PostMediaContent(&failing));
  EXPECT_NE(std::string::npos, LastHandled().find("error in IZepMediaContent::GetContentLength"));
  EXPECT_EQ(E_INVALIDARG, post->PostData(nullptr, -1));
  EXPECT_EQ(E_FAIL, post->EndPost(nullptr));
  EXPECT_NE(std::string::npos, LastHandled().find("IRadPostResponse interface is NULL"));
}

TEST_F(ImportExportTest, AnExportPostOutlivesItsHandlerButNeedsAResourceServer) {
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  weltUnicodeString url;
  url = "?export_uri=/cfg/x&export_mode=all";
  ASSERT_EQ(S_OK, handler->GetResource(url.m_str, &answer, &second));
  EXPECT_EQ(E_POINTER, handler->GetResource(url.m_str, nullptr, &second));
  url = "?export_mode=all";
  weltPtr<IUnknown> none;
  EXPECT_EQ(E_FAIL, handler->GetResource(url.m_str, &none, &second));
  EXPECT_FALSE(!!none);

  host.StopAll();
  weltPtr<IRadPost> post;
  ASSERT_EQ(S_OK, answer->QueryInterface(weltUuidOf<IRadPost>(), reinterpret_cast<void**>(&post)));
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  EXPECT_EQ(S_OK, post->EndPost(static_cast<IRadHttpPostResponse*>(response)));
  EXPECT_EQ("<x/>", response->Content());

  // A post made by a handler that holds no resource server.
  weltPtr<IUnknown> orphan;
  url = "?export_uri=/cfg/x";
  ASSERT_EQ(S_OK, handler->GetResource(url.m_str, &orphan, &second));
  weltPtr<IRadPost> orphanPost;
  ASSERT_EQ(S_OK, orphan->QueryInterface(weltUuidOf<IRadPost>(), reinterpret_cast<void**>(&orphanPost)));
  weltPtr<jixhostPostResponse> second_response;
  second_response.Attach(jixhostPostResponse::Create());
  EXPECT_EQ(E_FAIL, orphanPost->EndPost(static_cast<IRadHttpPostResponse*>(second_response)));
  EXPECT_EQ(kDecl + "<exportResponse><error errMsg = \"error executing POST\"/></exportResponse>",
            second_response->Content());
}

// A URI written to the log cannot end the log line early.
TEST_F(ImportExportTest, LoggedUrisKeepToOneLine) {
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  jixhostLoggingTest::ClearMessages();
  using Answer = RecordingProvider::Answer;
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  const std::u16string url = u"/ie/?export_uri=/cfg/a\r\nforged";
  target.answers["a\r\nforged/c/no_xmldirective"] = Answer{S_OK, Answer::none, ""};
  jixhostPost(host.Server(), url, "<r><c/></r>", response, jixhostPostDelivery::pieces);
  bool found = false;
  for (const auto& message : jixhostLoggingTest::Messages()) {
    if (message.text.find("can't get data from URI") == std::string::npos) continue;
    found = true;
    EXPECT_EQ("can't get data from URI /cfg/a\\r\\nforged/c/no_xmldirective\n", message.text);
  }
  EXPECT_TRUE(found);
}
