// The import and export handler: query parsing, the import modes and their
// chunks, the checks made before anything is deleted, the caller's rights,
// and the export post's answers.
#include <pthread.h>

#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "importExportFixture.h"
#include "serializer/radKymCollectionHold.h"
#include "serializer/radKymSerializer.h"
#include "importexport/CRadExportPost.h"
#include "importexport/radImportChunks.h"
#include "zep/zepPlatformText.h"

namespace {

// The XML declaration exactly as the handler writes it: the chunks of a chunked import and every
// per-child or error export answer start with it, so the tests build their expected bodies on it.
const std::string kDecl = "<?xml version = \"1.0\"?>";

// A body of records "<client id='N' ...>pad</client>" of about recordSize
// bytes each under <clients>, at least size bytes long.
std::string ClientsBody(size_t size, size_t recordSize = 1000, const char* recordOpen = "<client id='") {
  // The header is 30 bytes, 21 for the declaration and 9 for "<clients>"; MarkerInAComment and the
  // late-tag case in LargeBodiesGoInRecordAlignedChunks cut it off by those counts.
  std::string body = "<?xml version='1.0'?><clients>";
  // The size is checked before each record, so the body stops at the first record that takes it to
  // size or past it. Ids count up from 0, so the record with id N is the (N+1)th record of the
  // body.
  for (int i = 0; body.size() < size; ++i) {
    std::string record = std::string(recordOpen) + std::to_string(i) + "'>";
    // The pad fills the record out to recordSize: with the default opening, record 0 is "<client
    // id='0'>" (15 bytes), the pad is 1000 - 15 - 9 = 976 bytes and "</client>" adds 9, giving
    // 1000. When the opening and tags alone reach recordSize, the pad is one byte.
    record += std::string(recordSize > record.size() + 9 ? recordSize - record.size() - 9 : 1, 'x');
    body += record + "</client>";
  }
  // The closing wrapper goes on after the loop, so the result is up to one record plus ten bytes
  // longer than size.
  return body + "</clients>";
}

// A media content whose length query fails.
class FailingContent final : public IZepMediaContent {
 public:
  // Only IUnknown and IZepMediaContent are answered; the same pointer serves both.
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepMediaContent>()) return E_NOINTERFACE;
    *ppv = static_cast<IZepMediaContent*>(this);
    return S_OK;
  }
  // The counts are constants and nothing is freed: the object lives on the test's stack and must
  // outlast every reference the post takes.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT GetContentType(BSTR* type) override {
    *type = SysAllocStringLen(u"text/xml", 8);
    return S_OK;
  }
  // Every length query fails with a failing HRESULT, so a post fed this content fails before it
  // asks for any bytes.
  HRESULT GetContentLength(int32_t*) override { return static_cast<HRESULT>(0x80004005u); }
  HRESULT GetContent(uint8_t*, int32_t) override { return S_OK; }
};

}  // namespace

// ParseQuery is called directly, without a host, so each row shows only what the parser makes of
// one query string.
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
  // The rows show that a "/" in place of "?" still starts the query, that unknown items are
  // skipped, that only the first "=" of an item splits key from value, that a repeated export_mode
  // is harmless while a repeated URI or import_mode throws, and that a non-ASCII value is kept.
  const Row rows[] = {
      {"?export_uri=/cfg/clients&export_mode=all", Op::read, u"/cfg/clients", true, nullptr, false},
      {"/export_uri=/cfg/clients", Op::read, u"/cfg/clients", false, nullptr, false},
      {"?export_mode=all", Op::read, nullptr, true, nullptr, false},
      {"?x&export_uri=/a", Op::read, u"/a", false, nullptr, false},
      // An item without a value gives its key the empty value, never the
      // next item.
      {"?export_uri&export_mode=all", Op::read, u"", true, nullptr, false},
      {"?export_uri=&export_mode=all", Op::read, u"", true, nullptr, false},
      {"?export_uri=/a[@id='b=c']", Op::read, u"/a[@id='b=c']", false, nullptr, false},
      {"?import_uri=/a&import_mode==replace_all", Op::update, u"/a", false, u"=replace_all", false},
      {"?import_uri=/a&import_mode&replace_all", Op::update, u"/a", false, u"", false},
      {"?export_uri=/a&export_mode=x&export_mode=all", Op::read, u"/a", true, nullptr, false},
      {"?export_uri=/a&export_uri=/b", Op::read, nullptr, false, nullptr, true},
      {"?export_uri=/a&export_uri", Op::read, nullptr, false, nullptr, true},
      {"?import_uri=/cfg/clients/&import_mode=replace_all", Op::update, u"/cfg/clients/", false, u"replace_all", false},
      {"?import_uri=/a&import_mode=x&import_mode=y", Op::update, nullptr, false, nullptr, true},
      {"?import_uri=/n\u00e9", Op::update, u"/n\u00e9", false, nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // The UTF-8 literal is turned into UTF-16 and copied into a string the test owns, as the
    // server would hand it over.
    const std::u16string url = zepTextFromUtf8(row.url);
    weltUnicodeString bstr;
    bstr.Attach(weltUnicodeString::AllocateCopy(url.data(), static_cast<uint32_t>(url.size())));
    CRadImportExportHandler::Query query;
    bool threw = false;
    try {
      // A repeated key makes the parser attach a second value to a string that already holds one,
      // which throws.
      CRadImportExportHandler::ParseQuery(bstr.m_str, row.operation, query);
    } catch (zepUnexpectedCallException& e) {
      threw = true;
      // Every throwing row throws with this one message, which the refusals in
      // ARequestsOwnFaultIsRefused pass on to the caller.
      EXPECT_STREQ("attempt to attach to non-empty string object", e.GetMessage(0));
    }
    // An assertion, not an expectation: a row whose throw was not foreseen ends the test, so no
    // later check reads a half-filled query.
    ASSERT_EQ(row.throws, threw);
    if (threw) continue;
    // The operation decides which field takes the URI: a read fills exportUri and an update fills
    // importUri.
    const weltUnicodeString& uri = row.operation == Op::read ? query.exportUri : query.importUri;
    // A null string is compared as empty, so these checks do not tell an absent key from one with
    // an empty value.
    EXPECT_EQ(std::u16string(row.exportUri != nullptr ? row.exportUri : u""),
              std::u16string(uri.m_str != nullptr ? uri.m_str : u"", uri.Length()));
    EXPECT_EQ(row.exportAll, query.exportAll);
    EXPECT_EQ(std::u16string(row.importMode != nullptr ? row.importMode : u""),
              std::u16string(query.importMode.m_str != nullptr ? query.importMode.m_str : u"", query.importMode.Length()));
  }
}

// Each row is put through the started host, so the handler, its routing and the recording provider
// all take part.
TEST_F(ImportExportTest, ImportRoutesByMode) {
  const std::string body = "<clients><client id='a'/></clients>";
  struct Row {
    const char* url;
    std::vector<std::string> updates;  // "url|body" or "url" without a body
    bool importRecord;
  };
  // replace_all sends a bodiless delete_all and then the body as merge_all; each merge sends one
  // update under its own mode. The URLs the provider sees are relative to its "/cfg/" prefix, and
  // every spelling of the collection's slashes reaches "clients/".
  const Row rows[] = {
      {"/ie/?import_uri=/cfg/clients/&import_mode=replace_all",
       {"clients/mode=delete_all", "clients/mode=merge_all|" + body}, true},
      {"/ie/?import_uri=/cfg/clients&import_mode=merge_all", {"clients/mode=merge_all|" + body}, true},
      {"/ie/?import_uri=/cfg/clients//&import_mode=merge_nooverwrite", {"clients/mode=merge_nooverwrite|" + body}, true},
      // Any spelling of the collection's slashes is sent to the collection.
      {"/ie/?import_uri=cfg/clients&import_mode=merge_all", {"clients/mode=merge_all|" + body}, true},
      {"/ie/?import_uri=cfg/clients/&import_mode=merge_nooverwrite", {"clients/mode=merge_nooverwrite|" + body}, true},
      {"/ie/?import_uri=//cfg/clients/&import_mode=merge_all", {"clients/mode=merge_all|" + body}, true},
      {"/ie/?import_uri=///cfg//clients&import_mode=replace_all",
       {"clients/mode=delete_all", "clients/mode=merge_all|" + body}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // The provider keeps updates across rows, so each row starts from an empty record.
    target.updates.clear();
    const jixhostOutcome outcome = Put(row.url, body);
    // On failure the last exception the runtime handled is printed, which names the step that
    // failed.
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    EXPECT_EQ(200, outcome.status);
    // Every answer message is framed by a leading newline and two trailing ones.
    EXPECT_EQ("\nUpdate resource succeeded\n\n", outcome.message);
    std::vector<std::string> updates;
    // Each update is turned into the row's "url|body" form; an update without a body shows only
    // its URL.
    for (const auto& update : target.updates) updates.push_back(update.url + (update.hasBody ? "|" + update.body : ""));
    EXPECT_EQ(row.updates, updates);
    // rfind at position 0 is a starts-with test: the audit must open with the import's own record.
    EXPECT_EQ(row.importRecord, outcome.audit.rfind("<comment><op>Import</op> <type>", 0) == 0) << outcome.audit;
  }
}

// A request's own fault is refused with 400 and its reason, whatever the
// fault; nothing is sent.
TEST_F(ImportExportTest, ARequestsOwnFaultIsRefused) {
  struct Row {
    const char* url;
    HRESULT hr;
    const char* message;
  };
  // Faults of the query itself (no URL, no import_uri, an empty import_uri) answer E_FAIL; a
  // repeated key, a URI that names no collection or leads back to the handler, and a missing or
  // unknown mode answer E_INVALIDARG. All are 400.
  const Row rows[] = {
      {"/ie/", E_FAIL, "import refused (URL can't be empty for an import action): nothing was changed"},
      {"/ie/?import_mode=merge_all", E_FAIL, "import refused (URL must have import uri specified): nothing was changed"},
      {"/ie/?import_uri=", E_FAIL, "import refused (URL must have import uri specified): nothing was changed"},
      {"/ie/?import_uri=/a&import_uri=/b", E_INVALIDARG,
       "import refused (attempt to attach to non-empty string object): nothing was changed"},
      {"/ie/?import_uri=/cfg/clients/&import_mode=merge_all&import_mode=replace_all", E_INVALIDARG,
       "import refused (attempt to attach to non-empty string object): nothing was changed"},
      {"/ie/?import_uri=///", E_INVALIDARG, "import into /// refused (the URI names no collection): nothing was changed"},
      // A target that leads back to the handler is refused, not waited for.
      {"/ie/?import_uri=/ie/x/&import_mode=merge_all", E_INVALIDARG,
       "import into /ie/x/ refused (the request leads back to the import and export handler): nothing was changed"},
      {"/ie/?import_uri=//ie&import_mode=merge_all", E_INVALIDARG,
       "import into //ie refused (the request leads back to the import and export handler): nothing was changed"},
      // Only the modes import; the body is never sent as a plain update.
      {"/ie/?import_uri=/cfg/clients/", E_INVALIDARG,
       "import into /cfg/clients/ refused (an import needs import_mode replace_all, merge_all or merge_nooverwrite): "
       "nothing was changed"},
      {"/ie/?import_uri=/cfg/clients/&import_mode", E_INVALIDARG,
       "import into /cfg/clients/ refused (import_mode '' is none of replace_all, merge_all and merge_nooverwrite): "
       "nothing was changed"},
      {"/ie/?import_uri=/cfg/clients/&import_mode=REPLACE_ALL", E_INVALIDARG,
       "import into /cfg/clients/ refused (import_mode 'REPLACE_ALL' is none of replace_all, merge_all and "
       "merge_nooverwrite): nothing was changed"},
      {"/ie/?import_uri=/cfg/clients/&import_mode==replace_all", E_INVALIDARG,
       "import into /cfg/clients/ refused (import_mode '=replace_all' is none of replace_all, merge_all and "
       "merge_nooverwrite): nothing was changed"},
      // An empty value is the caller's, not the next item's name.
      {"/ie/?import_uri=&import_mode=merge_all", E_FAIL,
       "import refused (URL must have import uri specified): nothing was changed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // The same small body goes with every row; each refusal comes from the query, whatever the
    // body.
    const jixhostOutcome outcome = Put(row.url, "<x/>");
    EXPECT_EQ(row.hr, outcome.hr);
    EXPECT_EQ(400, outcome.status);
    // The reason is the one the handler gives; for a repeated key it is the parser's exception
    // message, passed on as it stands.
    EXPECT_EQ("\n" + std::string(row.message) + "\n\n", outcome.message);
  }
  // The updates are never cleared in the loop, so this one check covers every row.
  EXPECT_TRUE(target.updates.empty());
}

// Plan is called directly on raw bytes, with the wrapper's open and close tags and a window limit,
// and returns cuts as start and length into the body.
TEST(ImportChunks, CutsAtTheLastRecordOfEachWindow) {
  struct Row {
    const char* name;
    std::string body;
    uint32_t limit;
    std::vector<std::string> chunks;  // the records of each chunk
    const char* error;
  };
  // A chunk ends at the last record opening ("<c " here) that the window holds, unless the rest up
  // to the close tag fits. With limit 15 the window from offset 3 holds openings at 3, 9 and 15,
  // so the first chunk is [3,15); with 12 it holds 3 and 9 only, so each chunk is one record. The
  // opening is found as text, so one inside an attribute value splits a record.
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
      // The open and close tags are passed in as they are, so a body under any other wrapper is
      // invalid data.
      radImportChunks::Plan(bytes, static_cast<uint32_t>(row.body.size()), "<r>", "</r>", cuts, row.limit);
      // Reaching this line means Plan returned, which a row is right to do only when it names no
      // error.
      EXPECT_EQ(nullptr, row.error);
    } catch (zepRunTimeException& e) {
      // A throw the row did not foresee fails here and shows the exception's own message.
      ASSERT_NE(nullptr, row.error) << e.GetMessage(0);
      EXPECT_STREQ(row.error, e.GetMessage(0));
      continue;
    }
    std::vector<std::string> chunks;
    // The cuts are offsets into the body, so each chunk is read back from the body itself.
    for (const auto& cut : cuts) chunks.push_back(row.body.substr(cut.start, cut.length));
    EXPECT_EQ(row.chunks, chunks);
  }
}

// IsWholeChunk is the check that catches what Plan's text matching cannot: a cut that falls inside
// a record.
TEST(ImportChunks, AChunkIsWholeOnlyWhenItsRecordsAre) {
  struct Row {
    const char* records;
    bool whole;
  };
  // A comment may hold a record's opening without harm; an unfinished attribute or comment, a
  // stray close tag, a malformed attribute or wrapper tags within the chunk make it not whole. An
  // empty chunk is whole.
  const Row rows[] = {
      {"<c a='1'/><c b='2'>text</c>", true},
      {"", true},
      {"<c a='1'/><!-- <c x -->", true},
      {"<c a='1'/><c b='", false},
      {"<c x'/><c b='2'/>", false},
      {"<c a='1'><!-- ", false},
      {"<c a='1'>", false},
      {"</c><c a='1'/>", false},
      {"<c a='1'/></r><r>", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.records);
    // The reason is only filled for a chunk that is not whole; it is printed whenever the
    // expectation fails.
    std::string reason;
    const std::string records = row.records;
    EXPECT_EQ(row.whole, radImportChunks::IsWholeChunk(reinterpret_cast<const unsigned char*>(records.data()),
                                                       static_cast<uint32_t>(records.size()), "<r>", "</r>", &reason))
        << reason;
    if (!row.whole) {
      // find returning 0 means the reason starts with this text, whatever detail follows it.
      EXPECT_EQ(0u, reason.find("a chunk's cut falls inside a record")) << reason;
    }
  }
}

// IsXmlName decides whether a text may stand as a wrapper element's name in a written document.
TEST(ImportChunks, AWrapperIsAnXmlName) {
  struct Row {
    const char* text;
    bool name;
  };
  // Letters, an underscore, dots, dashes, colons and a two-byte UTF-8 letter make names; an empty
  // text, a leading digit or dash, blanks, slashes, quotes, brackets, ampersands, question marks,
  // predicates and the byte 0xFF, which UTF-8 never uses, do not.
  const Row rows[] = {
      {"clients", true}, {"_x", true}, {"a.b-c", true}, {"a:b", true}, {"n\xC3\xA9", true}, {"IP", true},
      {"", false}, {"1a", false}, {"-a", false}, {"a b", false}, {"a x='1'", false}, {"a/", false},
      {"x\"><evil a=\"", false}, {"a>", false}, {"a&b", false}, {"a?b", false}, {"a[@id='1']", false},
      {"\xFF", false}, {"a/><b", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.name, radImportChunks::IsXmlName(row.text));
  }
}

TEST_F(ImportExportTest, LargeBodiesGoInRecordAlignedChunks) {
  // Exactly the limit: whole and unchanged.
  std::string exact =
      "<clients><client id='a'/>" + std::string(radImportChunks::kChunkLimit - 35, ' ') + "</clients>";
  ASSERT_EQ(radImportChunks::kChunkLimit, exact.size());
  // A body of exactly the limit is sent as one update, byte for byte, with no declaration added.
  EXPECT_EQ(S_OK, Put("/ie/?import_uri=/cfg/clients/&import_mode=merge_all", exact).hr);
  ASSERT_EQ(1u, target.updates.size());
  EXPECT_EQ(exact, target.updates[0].body);

  target.updates.clear();
  // Two MiB of 1000-byte records; the assertion below expects five chunks for this size.
  const std::string body = ClientsBody(2u << 20);
  const jixhostOutcome outcome = Put("/ie/?import_uri=/cfg/clients/&import_mode=merge_all", body);
  EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
  EXPECT_EQ(200, outcome.status);
  ASSERT_EQ(5u, target.updates.size());
  std::string records;
  for (const auto& update : target.updates) {
    EXPECT_EQ("clients/mode=merge_all", update.url);
    // Each chunk is rewrapped: the declaration, "<clients>", its records and "</clients>", and it
    // starts with a record.
    ASSERT_EQ(0u, update.body.find(kDecl + "<clients><client id='"));
    ASSERT_EQ(update.body.size() - 10, update.body.rfind("</clients>"));
    // The start skips the declaration and the 9 bytes of "<clients>"; the length also drops the 10
    // bytes of "</clients>", 19 in all.
    const std::string part = update.body.substr(kDecl.size() + 9, update.body.size() - kDecl.size() - 19);
    // The limit holds for the records alone; the declaration and wrapper tags added around them
    // are not counted.
    EXPECT_LE(part.size(), radImportChunks::kChunkLimit);
    records += part;
  }
  // Nothing lost, nothing added: the records between the wrapper tags.
  const size_t first = body.find("<client ");
  // The chunks' records joined together must be exactly the body from the first record opening up
  // to the closing wrapper.
  EXPECT_EQ(body.substr(first, body.rfind("</clients>") - first), records);
  size_t audited = 0;
  // Each match moves the search one byte on, so each audit record of a chunk is counted once.
  for (size_t at = 0; (at = outcome.audit.find("<comment>/cfg/clients/mode=merge_all", at)) != std::string::npos; ++at)
    ++audited;
  EXPECT_EQ(5u, audited);

  // The open tag must be within the first 1024 bytes.
  target.updates.clear();
  // The padding puts "<clients>" at offset 1020, so its last byte lies at 1028, past the first
  // 1024 bytes; substr(21) drops ClientsBody's own 21-byte declaration.
  const std::string late = "<?xml version='1.0'?>" + std::string(1020 - 21, ' ') + body.substr(21);
  const jixhostOutcome refused = Put("/ie/?import_uri=/cfg/clients/&import_mode=merge_all", late);
  EXPECT_EQ(E_FAIL, refused.hr);
  EXPECT_EQ(400, refused.status);
  EXPECT_NE(std::string::npos, refused.message.find("import data is invalid")) << refused.message;
  // A body refused for its open tag sends nothing to the provider.
  EXPECT_TRUE(target.updates.empty());
}

// A large body of records under <clients> in which the record marker text
// "<client " also stands inside a comment just before the place where the
// cut of the first chunk would fall, so that the cut lands inside a record.
std::string MarkerInAComment() {
  // Records of about 925 bytes fill the body to 2000 bytes short of the chunk limit, so the record
  // appended next spans the point where the first window ends.
  std::string body = "<clients>";
  for (int i = 0; body.size() < radImportChunks::kChunkLimit - 2000; ++i) {
    body += "<client id='" + std::to_string(i) + "'>" + std::string(900, 'x') + "</client>";
  }
  // Its comment holds a record opening and is followed by 4000 bytes, so the last opening the
  // first window holds is the one in the comment and the cut lands inside this record.
  body += "<client id='last'><!-- <client id='z'> -->" + std::string(4000, 'y') + "</client>";
  // substr(30) drops ClientsBody's declaration and opening wrapper, leaving its records and the
  // closing "</clients>".
  body += ClientsBody(300000).substr(30);  // more records and </clients>
  return body;
}

TEST_F(ImportExportTest, ReplaceAllDeletesNothingForABodyThatCannotBeImported) {
  struct Row {
    const char* name;
    std::string body;
    bool absent;
    const char* logged;
  };
  const Row rows[] = {
      {"not well-formed", "<clients><client id='a'></clients>", false, "import data is invalid"},
      {"another wrapper", "<users><user name='a'/></users>", false, "import data is invalid"},
      {"blank", "   ", false, "import data is invalid"},
      {"empty", "", false, "a replace_all import needs a body"},
      {"absent", "", true, "a replace_all import needs a body"},
      {"a large body whose record is too big", ClientsBody(600000, 600000), false, "individual record is too big"},
      {"a large body without blanks after the names", ClientsBody(600000, 1000, "<client>"), false,
       "individual record is too big"},
      {"a cut inside a record", MarkerInAComment(), false, "import data is invalid"},
  };
  // The collection reads as holding one old record; no row may get as far as sending its deletion.
  target.answers["clients/"] = {S_OK, RecordingProvider::Answer::media, "<clients><client id='old'/></clients>"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target.updates.clear();
    // Handled exceptions are cleared per row so that each row's failure is its own.
    zepRuntimeTest_ClearHandledExceptions();
    const std::string url = "/ie/?import_uri=/cfg/clients&import_mode=replace_all";
    // An absent body is put with a null body through the host, which differs from an empty string;
    // both are refused for wanting a body.
    const jixhostOutcome outcome = row.absent ? jixhostPut(host.Server(), zepTextFromUtf8(url), nullptr)
                                              : Put(url, row.body);
    EXPECT_EQ(E_FAIL, outcome.hr);
    EXPECT_EQ(400, outcome.status);
    EXPECT_NE(std::string::npos, Logged().find(row.logged)) << Logged();
    // replace_all names the collection as "/cfg/clients/", with its trailing slash, although the
    // request spelled it without.
    EXPECT_NE(std::string::npos, outcome.message.find(std::string("replace_all into /cfg/clients/ refused at the "
                                                                  "check of the body (") + row.logged))
        << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find("nothing was changed")) << outcome.message;
    // Nothing was sent, so the deletion never happened.
    EXPECT_TRUE(target.updates.empty()) << target.updates.size();
  }
  // Only an empty wrapper asks for an empty collection: the deletion makes
  // it, and nothing is left to import.
  for (const char* empty : {"<clients/>", "<clients></clients>", "<?xml version='1.0'?>\n<clients>\n  <!-- none -->\n</clients>"}) {
    SCOPED_TRACE(empty);
    target.updates.clear();
    const jixhostOutcome outcome = Put("/ie/?import_uri=/cfg/clients&import_mode=replace_all", empty);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(200, outcome.status);
    // The deletion is the only update; no merge follows it.
    ASSERT_EQ(1u, target.updates.size());
    EXPECT_EQ("clients/mode=delete_all", target.updates[0].url);
  }
}

// A merge's body that is not the collection's document is the request's own
// fault: refused with 400 and its reason, nothing sent.
TEST_F(ImportExportTest, AMergeSendsNothingForABodyThatIsNoCollection) {
  const struct {
    const char* name;
    const char* body;
    const char* reason;
  } rows[] = {
      {"no XML", "not xml <", "the body is not well-formed XML: syntax error"},
      {"not well-formed", "<clients><client id='a'></clients>", "the body is not well-formed XML: mismatched tag"},
      {"another wrapper", "<users><user id='a'/></users>", "the body's root element is not <clients>"},
      {"no record", "<clients/>", "the body holds no record to import"},
  };
  // Both merge modes refuse each body alike.
  for (const char* mode : {"merge_all", "merge_nooverwrite"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(mode) + ": " + row.name);
      target.updates.clear();
      const jixhostOutcome outcome = Put(std::string("/ie/?import_uri=/cfg/clients&import_mode=") + mode, row.body);
      EXPECT_EQ(E_FAIL, outcome.hr);
      EXPECT_EQ(400, outcome.status);
      // Unlike replace_all, the merges name the import URI as the request spelled it, without the
      // trailing slash.
      EXPECT_EQ("\nimport into /cfg/clients refused (" + std::string(row.reason) + "): nothing was changed\n\n",
                outcome.message);
      EXPECT_TRUE(target.updates.empty()) << target.updates.size();
    }
  }
}

// A merge sends no chunk before all are known to be whole.
TEST_F(ImportExportTest, AMergeSendsNoChunkThatCutsARecord) {
  // The marker in a comment makes Plan cut inside a record; both merges check every chunk for
  // wholeness before the first is sent.
  for (const char* mode : {"merge_all", "merge_nooverwrite"}) {
    SCOPED_TRACE(mode);
    target.updates.clear();
    zepRuntimeTest_ClearHandledExceptions();
    const jixhostOutcome outcome =
        Put(std::string("/ie/?import_uri=/cfg/clients&import_mode=") + mode, MarkerInAComment());
    EXPECT_EQ(E_FAIL, outcome.hr);
    EXPECT_EQ(400, outcome.status);
    // The refusal is reported both in the answer and in the log.
    EXPECT_NE(std::string::npos, outcome.message.find("import data is invalid")) << outcome.message;
    EXPECT_NE(std::string::npos, Logged().find("import data is invalid")) << Logged();
    EXPECT_TRUE(target.updates.empty()) << target.updates.size();
  }
}

// The import modes update a collection of a configuration-database
// provider as a whole; any other URI is refused before anything is sent.
TEST_F(ImportExportTest, TheModesNeedACollectionOfAConfigurationDatabaseProvider) {
  // Every URI here is something other than the registered collection "/cfg/clients/": parts of it,
  // predicates, the provider's root, the handler itself, an unregistered prefix or slashes only.
  for (const char* mode : {"replace_all", "merge_all", "merge_nooverwrite"}) {
    for (const char* uri : {"/cfg/clients/brief", "/cfg/clients/raw", "/cfg/clients[@id='a']", "/cfg/",
                            "/cfg/clients/client[@id='a']", "/ie/", "/sessions/", "///"}) {
      const std::string url = std::string("/ie/?import_uri=") + uri + "&import_mode=" + mode;
      SCOPED_TRACE(url);
      target.updates.clear();
      zepRuntimeTest_ClearHandledExceptions();
      const jixhostOutcome outcome = Put(url, "<clients><client id='a'/></clients>");
      EXPECT_EQ(E_INVALIDARG, outcome.hr);
      EXPECT_EQ(400, outcome.status);
      // The URI is named as it was written in the request.
      const std::string named = uri;
      // The handler's own URI and one without a segment are the request's
      // faults of their own.
      const std::string reason =
          named == "/ie/"  ? "the request leads back to the import and export handler"
          : named == "///" ? "the URI names no collection"
                           : "the import URI names no collection of a configuration-database provider";
      // find returning 0 pins the message's start; the handler may add more after the first line.
      EXPECT_EQ(0u, outcome.message.find("\nimport into " + named + " refused (" + reason + "): nothing was changed\n"))
          << outcome.message;
      EXPECT_NE(std::string::npos, Logged().find(reason)) << Logged();
      EXPECT_TRUE(target.updates.empty()) << target.updates.size();
    }
  }
}

// A record without an id would be passed over by the provider: the body is
// refused, naming the record, before anything is deleted or sent.
TEST_F(ImportExportTest, ARecordWithoutAnIdIsRefusedBeforeAnythingIsSent) {
  // Large enough to be sent in several chunks, so the missing id lies past the first chunk.
  const std::string large = ClientsBody(1200000) ;
  std::string largeWithout = large;
  // The third chunk's first record loses its id.
  const size_t cut = largeWithout.find("<client id='1100'");
  // The replacement has the same 17 bytes, so every later offset stays as it was; attribute names
  // match by case, so "ID" is not "id".
  largeWithout.replace(cut, 17, "<client ID='1100'");
  struct Row {
    const char* mode;
    std::string body;
    const char* said;  // the text of the refusal
  };
  // Records are numbered from 1 across the whole body, chunks or not, and each refusal names the
  // record's element.
  const Row rows[] = {
      {"replace_all", "<clients><client id='a'/><client ID='b'/></clients>", "the record 2 of the body, <client>, has no id"},
      {"replace_all", "<clients><profile name='x'/></clients>", "the record 1 of the body, <profile>, has no id"},
      {"replace_all", largeWithout, "the record 1101 of the body, <client>, has no id"},
      {"merge_all", largeWithout, "the record 1101 of the body, <client>, has no id"},
      {"merge_nooverwrite", largeWithout, "the record 1101 of the body, <client>, has no id"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + " " + row.body.substr(0, 60));
    target.updates.clear();
    zepRuntimeTest_ClearHandledExceptions();
    const jixhostOutcome outcome = Put(std::string("/ie/?import_uri=/cfg/clients/&import_mode=") + row.mode, row.body);
    // Only failure is required here; the HRESULT of a missing id is not pinned.
    EXPECT_TRUE(FAILED(outcome.hr));
    EXPECT_EQ(400, outcome.status);
    EXPECT_NE(std::string::npos, outcome.message.find(row.said)) << outcome.message;
    EXPECT_NE(std::string::npos, Logged().find(row.said)) << Logged();
    EXPECT_TRUE(target.updates.empty()) << target.updates.size();
  }
  // Only the empty wrapper asks for an empty collection.
  target.updates.clear();
  // An empty wrapper holds no record to lack an id, so it goes through and sends the deletion
  // alone.
  EXPECT_EQ(200, Put("/ie/?import_uri=/cfg/clients/&import_mode=replace_all", "<clients/>").status);
  EXPECT_EQ(1u, target.updates.size());
}

// A collection holds one item per id: a replace_all body that names one id
// twice is refused, naming both records, before anything is deleted or sent.
// The ids are compared as the keys they are stored under.
TEST_F(ImportExportTest, AReplaceAllBodyNamingOneIdTwiceIsRefused) {
  std::string large = ClientsBody(1200000);
  // The third chunk's first record takes the id of the first.
  large.replace(large.find("<client id='1100'"), 17, "<client id='0'   ");
  struct Row {
    const char* name;
    std::string body;
    const char* said;
  };
  // In the second row the two attribute texts differ, yet the message shows both naming the key
  // 'x&y'; the third row puts the repeat far into the body, past the first chunk.
  const Row rows[] = {
      {"one id twice", "<clients><client id='a' type='x'/><client id='b'/><client id='a' type='y'/></clients>",
       "the record 3 of the body, <client>, repeats the id 'a' of the record 1"},
      {"two spellings of one key", "<clients><client id='x&amp;amp;y'/><client id='x&amp;y'/></clients>",
       "the record 2 of the body, <client>, repeats the id 'x&y' of the record 1"},
      {"across chunks", large, "the record 1101 of the body, <client>, repeats the id '0' of the record 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target.updates.clear();
    const jixhostOutcome outcome = Put("/ie/?import_uri=/cfg/clients/&import_mode=replace_all", row.body);
    // A repeated id answers E_INVALIDARG, a request fault, and the message gives the reason in
    // full.
    EXPECT_EQ(E_INVALIDARG, outcome.hr);
    EXPECT_EQ(400, outcome.status);
    EXPECT_EQ("\nreplace_all into /cfg/clients/ refused at the check of the body (" + std::string(row.said) +
                  "): nothing was changed\n\n",
              outcome.message);
    EXPECT_TRUE(target.updates.empty()) << target.updates.size();
  }
  // The merges take their records one after another, the last one last.
  target.updates.clear();
  // The same body under merge_all is one update with status 200: the merge does not check ids for
  // repeats.
  EXPECT_EQ(200, Put("/ie/?import_uri=/cfg/clients/&import_mode=merge_all", rows[0].body).status);
  EXPECT_EQ(1u, target.updates.size());
}

// When the collection cannot be kept exactly as it is stored, it could not
// be put back either: nothing is deleted.
TEST_F(ImportExportTest, ReplaceAllNeedsAnExactCopyOfTheCollection) {
  // Two properties of this size make item 'a' too large to be read whole.
  const std::string big(40000, 'b');
  struct Row {
    const char* name;
    std::function<void()> arrange;
    const char* cause;
    // The host's failure is injected after the snapshot below, so Stored() itself is never hit by
    // it.
    std::function<void()> inject = [] {};  // the host's failure, once the collection is there
  };
  const Row rows[] = {
      {"an item too large to be read whole",
       [&] {
         Store("a", "One", big);
         Store("a", "Two", big);
       },
       "the item 'a' of Test-Clients is too large to be read whole"},
      {"the scratch item", [&] { Store(radKymSerializer::ScratchItemName, "Name", "x"); },
       "the database Test-Clients holds an item under the name of the scratch item, which cannot be put back"},
      {"an item that cannot be read", [&] { Store("a", "Name", "alice"); },
       "the item 'a' of Test-Clients cannot be read (status 7)",
       [] { jixhostFailCall(jixhostCall::kymEnumerateBlob); }},
      {"keys that cannot be listed", [&] { Store("a", "Name", "alice"); },
       "the keys of the database Test-Clients cannot be listed whole",
       [] { jixhostFailCall(jixhostCall::kymEnumerate); }},
      {"an enumeration that does not move on", [&] { Store("a", "Name", "alice"); },
       "the keys of the database Test-Clients cannot be listed whole", [] { jixhostSetEnumerateStuck(true); }},
      // As another writer of the database may leave them: the put-back's own
      // store would refuse the nameless property. Every such item is named.
      {"items that could not be stored again",
       [&] {
         // Items 'a' and 'c' get a property with an empty name, stored past the host's usual
         // checks; 'b' stays normal and goes unnamed in the cause.
         Store("a", "Name", "alice");
         Store("b", "Name", "bob");
         ASSERT_TRUE(jixhostStoreUnchecked(kCollectionDatabase, "a", "", "odd"));
         ASSERT_TRUE(jixhostStoreUnchecked(kCollectionDatabase, "c", "", ""));
       },
       "the item 'a' of Test-Clients cannot be put back: its property '' cannot be stored again (status 3); "
       "the item 'c' of Test-Clients cannot be put back: its property '' cannot be stored again (status 3)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty database.
    Clear();
    row.arrange();
    // The snapshot is taken before the failure is injected and before the request, so it is the
    // state that must remain.
    const std::string before = Stored();
    row.inject();
    target.updates.clear();
    const jixhostOutcome outcome =
        Put("/ie/?import_uri=/cfg/clients/&import_mode=replace_all", "<clients><client id='n'/></clients>");
    // The injected failures are cleared before the database is read again below.
    jixhostResetTesting();
    EXPECT_TRUE(FAILED(outcome.hr));
    // Failing to keep the collection is the server's fault, not the request's: 500.
    EXPECT_EQ(500, outcome.status);
    EXPECT_EQ(0u, outcome.message.find(std::string("\nreplace_all into /cfg/clients/ refused at keeping the collection (") +
                                       row.cause + "): nothing was changed\n"))
        << outcome.message;
    // The collection was never deleted because nothing was sent to the provider.
    EXPECT_TRUE(target.updates.empty());
    EXPECT_EQ(before, Stored());
  }
}

// Whatever step of a replace_all fails, the collection is stored again as
// it was kept, every property with its bytes, whether the mapping shows it
// or not; the answer says so only when it reads back so.
TEST_F(ImportExportTest, AFailedReplaceAllPutsTheCollectionBack) {
  const std::string small = "<clients><client id='a'/></clients>";
  const std::string large = ClientsBody(1200000);
  struct Row {
    const char* name;
    std::string body;
    std::vector<int32_t> statuses;
    std::vector<HRESULT> failures;
    HRESULT hr;
    std::vector<std::string> updates;  // the URL of each update
    const char* message;
    std::function<void()> arrange = nullptr;
  };
  // The provider sees these URLs without its "/cfg/" prefix.
  const char* del = "clients/mode=delete_all";
  const char* merge = "clients/mode=merge_all";
  // statuses and failures are read per update in order: index 0 is the deletion, the rest are
  // chunks. In the failures rows a leading S_OK lets the deletion through so the import fails; the
  // arrange rows make the host's stores fail so the put-back itself falls short.
  const Row rows[] = {
      {"the deletion answered 500", small, {500}, {}, E_FAIL, {del},
       "failed at the deletion (the target refused a step of the import): the collection was put back as it was, "
       "nothing was changed"},
      {"the deletion failed", small, {}, {E_INVALIDARG}, E_INVALIDARG, {del},
       "failed at the deletion (Error deleting all): the collection was put back as it was, nothing was changed"},
      {"the import answered 403", small, {200, 403}, {}, E_FAIL, {del, merge},
       "failed at the import (the target refused a step of the import): the collection was put back as it was, "
       "nothing was changed"},
      {"the import failed", small, {}, {S_OK, E_INVALIDARG}, E_INVALIDARG, {del, merge},
       "failed at the import (Error importing whole): the collection was put back as it was, nothing was changed"},
      {"chunk 2 of 3 answered 400", large, {200, 200, 400}, {}, E_FAIL, {del, merge, merge},
       "failed at the import (the target refused a step of the import): the collection was put back as it was, "
       "nothing was changed"},
      // The put-back goes on past each item it cannot store, and names each.
      {"no item can be stored again", small, {200, 403}, {}, E_FAIL, {del, merge},
       "failed at the import (the target refused a step of the import): the collection could not be put back whole "
       "(after putting back, the item 'a' of Test-Clients is missing: it cannot be stored again (status 7); "
       "the item 'b' of Test-Clients is missing: it cannot be stored again (status 7); "
       "the item 'c' of Test-Clients is missing: it cannot be stored again (status 7))",
       [] { jixhostFailCall(jixhostCall::kymAdd); }},
      {"no property can be stored again", small, {200, 403}, {}, E_FAIL, {del, merge},
       "failed at the import (the target refused a step of the import): the collection could not be put back whole "
       "(after putting back, the item 'a' of Test-Clients is not as it was kept: its property 'Foo-Unknown-Attr' "
       "cannot be stored again (status 7); the item 'c' of Test-Clients is not as it was kept: its property 'Note' "
       "cannot be stored again (status 7))",
       [] { jixhostFailCall(jixhostCall::kymSetPropertyRaw); }},
      {"one item cannot be stored again", small, {200, 403}, {}, E_FAIL, {del, merge},
       "failed at the import (the target refused a step of the import): the collection could not be put back whole "
       "(after putting back, the item 'a' of Test-Clients is missing: it cannot be stored again (status 7))",
       [] { jixhostFailCall(jixhostCall::kymAdd, 1, 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear();
    // A text with its final NUL, bytes that no mapping shows, an item
    // without properties and a long text.
    Store("a", "Name", std::string("alice\0", 6));
    // Raw bytes under a property name that no mapping shows; the put-back must restore them as
    // they are.
    Store("a", "Foo-Unknown-Attr", std::string("\x01\x00\x00\x00\x01\x00\x04\x00", 8));
    // With an empty property name Store only adds the key, giving an item with no properties.
    Store("b", "", "");
    Store("c", "Note", std::string(600, 'n'));
    const std::string before = Stored();
    // The provider deletes what it is asked to and stores what it is sent,
    // whatever it answers.
    target.onUpdate = [&](const RecordingProvider::Update& update) {
      if (update.url == del) {
        for (const char* key : {"a", "b", "c"}) jixlib_kymDelete(kCollectionDatabase, key, nullptr, nullptr);
      } else {
        Store("new", "Name", "from the body");
      }
    };
    target.updates.clear();
    // The statuses and failures are indexed by update number, so both are set whole for each row.
    target.statuses = row.statuses;
    target.failures = row.failures;
    // The arrange step injects host failures after the snapshot, so they hit the put-back's
    // stores.
    if (row.arrange) row.arrange();
    // The follow-up registered in SetUp counts put-backs; it is reset so each row sees only its
    // own.
    putBackFollowUps = 0;
    const jixhostOutcome outcome = Put("/ie/?import_uri=/cfg/clients/&import_mode=replace_all", row.body);
    // Injected failures are cleared so that the reads of Stored() below succeed.
    jixhostResetTesting();
    target.onUpdate = nullptr;
    EXPECT_EQ(row.hr, outcome.hr) << LastHandled();
    // The server reads the collection again as it was put back.
    EXPECT_EQ(1, putBackFollowUps);
    // A step that the target refused keeps its status, as long as the
    // collection is as it was; anything else is the server's failure.
    const bool restored = std::string(row.message).find("was put back as it was") != std::string::npos;
    // The status of the last update is the one that refused; rows that fail by HRESULT have no
    // statuses and give 0.
    const int32_t refused = row.statuses.empty() ? 0 : row.statuses.back();
    // "the import answered 403" answers 403 and "the deletion answered 500" answers 500; "no item
    // can be stored again" answers 500 despite its 403, as do the HRESULT rows with their 0.
    EXPECT_EQ(restored && refused >= 400 ? refused : 500, outcome.status);
    EXPECT_NE(std::string::npos, outcome.message.find(std::string("replace_all into /cfg/clients/ ") + row.message))
        << outcome.message;
    std::vector<std::string> urls;
    for (const auto& update : target.updates) urls.push_back(update.url);
    EXPECT_EQ(row.updates, urls);
    // With no host failure the collection reads back exactly as before, "new" gone.
    if (row.arrange == nullptr) {
      EXPECT_EQ(before, Stored());
    } else {
      // Where stores were made to fail the collection cannot be as it was kept.
      EXPECT_NE(before, Stored());
    }
  }
  // The provider outlives the loop, so its tables are cleared for any later use.
  target.statuses.clear();
  target.failures.clear();
}

// Another request's write to the collection, made while a replace_all runs,
// waits for its end: the put-back of a failed replace_all never undoes it.
TEST_F(ImportExportTest, AWriteDuringAReplaceAllWaitsForItsEnd) {
  // One item exists before the replace_all, for the deletion to remove and the put-back to
  // restore.
  Clear();
  Store("a", "Name", "alice");
  const std::string del = "clients/mode=delete_all";
  os_event decided;
  bool waited = false;
  std::thread other;
  // The other writer starts only during the deletion, while the replace_all holds the collection.
  target.onUpdate = [&](const RecordingProvider::Update& update) {
    if (update.url != del) return;
    // The deletion is done as the provider would do it, so the put-back has something to restore.
    jixlib_kymDelete(kCollectionDatabase, "a", nullptr, nullptr);
    // The other request writes as the collection's provider does, under its
    // request lock; this one goes on once the other has written or waits.
    other = std::thread([&] {
      // A free lock would mean the replace_all does not hold the collection: the write would go in
      // during it and waited would stay false.
      if (pthread_mutex_trylock(targetMutex.GetHandle()) == 0) {
        Store("other", "Name", "written inside the replace_all");
        pthread_mutex_unlock(targetMutex.GetHandle());
        decided.Signal();
        return;
      }
      // The lock is held by the replace_all, so this thread must wait; it says so before it
      // blocks.
      waited = true;
      // The signal comes before the hold is taken, so the import goes on while this thread waits
      // for the lock.
      decided.Signal();
      radKymCollectionHold hold(&targetMutex);
      Store("other", "Name", "written after the replace_all");
    });
    // The deletion step waits until the other thread has either written or found the lock held, so
    // the order is fixed.
    decided.Wait(OS_WAIT_INFINITE);
  };
  // The deletion succeeds and the import is refused, which starts the put-back while the other
  // writer waits.
  target.statuses = {200, 403};
  const jixhostOutcome outcome =
      Put("/ie/?import_uri=/cfg/clients/&import_mode=replace_all", "<clients><client id='n'/></clients>");
  // The other thread can only end once the replace_all has released the lock.
  if (other.joinable()) other.join();
  target.onUpdate = nullptr;
  target.statuses.clear();
  EXPECT_TRUE(waited);
  // The put-back read back as kept, so the import's refusal keeps its status of 403.
  EXPECT_EQ(403, outcome.status);
  EXPECT_NE(std::string::npos, outcome.message.find(radKymCollectionCopy::kPutBackText)) << outcome.message;
  // 'a' is put back and the other write stands after it; the refused import stored nothing, so 'n'
  // is absent.
  EXPECT_EQ(std::vector<std::string>({"a", "other"}), Keys());
  EXPECT_NE(std::string::npos, Stored().find("written after the replace_all")) << Stored();
}

// A body whose length cannot be had because the server ran out of memory.
class BodyOutOfMemory final : public testSupport::Lasting<IZepMediaContent> {
 public:
  HRESULT GetContentType(BSTR*) override { return E_NOTIMPL; }
  // The length query throws instead of returning, as an allocation that failed would.
  HRESULT GetContentLength(int32_t*) override { throw std::bad_alloc(); }
  HRESULT GetContent(uint8_t*, int32_t) override { return E_NOTIMPL; }
};

// A failure without a message of its own is still named in the answer: the
// server running out of memory says so.
TEST_F(ImportExportTest, AnImportThatRunsOutOfMemorySaysSo) {
  // The body is on the stack and handed over as a plain pointer.
  BodyOutOfMemory body;
  weltPtr<IZepResult> result;
  weltUnicodeString url;
  // The URL is relative, as the server hands it to the handler under its prefix.
  url = "?import_uri=/cfg/clients/&import_mode=replace_all";
  // UpdateResource is called directly, with no host; an out-of-memory throw becomes E_OUTOFMEMORY.
  EXPECT_EQ(E_OUTOFMEMORY, handler->UpdateResource(url.m_str, static_cast<IZepMediaContent*>(&body), &result));
  // A result is still handed back, carrying the status and message.
  ASSERT_TRUE(!!result);
  int32_t status = 0;
  result->GetStatus(&status);
  EXPECT_EQ(500, status);
  weltUnicodeString message;
  result->GetMessage(&message);
  // The failure had no message of its own, so the reason names the lack of memory.
  EXPECT_EQ(u"\nreplace_all into /cfg/clients/ refused at the check of the body (out of memory): nothing was "
            u"changed\n\n",
            std::u16string(message.m_str, message.Length()));
  EXPECT_TRUE(target.updates.empty());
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
  // Large enough to be sent in three chunks, as the messages below count them.
  const std::string large = ClientsBody(1200000);
  // A chunk's refusal names the chunk and its count; a refusal of 402 gives way to a later 403; a
  // status below 400 keeps S_OK but is passed on; a chunk that fails with an HRESULT becomes 500
  // with the server's internal-exception message.
  const Row rows[] = {
      {"a chunk answered 400", "/ie/?import_uri=/cfg/clients/&import_mode=merge_all", large, {200, 400, 200}, {},
       E_FAIL, 400, "chunk 2 of 3 to /cfg/clients/mode=merge_all answered status 400"},
      {"the whole body answered 402", "/ie/?import_uri=/cfg/clients/&import_mode=merge_nooverwrite",
       "<clients><client id='a'/></clients>", {402}, {}, E_FAIL, 402,
       "the import to /cfg/clients/mode=merge_nooverwrite answered status 402"},
      // A kept duplicate's 402 gives way to a refusal in a later chunk.
      {"a chunk kept a duplicate, a later one refused a record", "/ie/?import_uri=/cfg/clients/&import_mode=merge_nooverwrite",
       large, {402, 403, 200}, {}, E_FAIL, 403,
       "chunk 2 of 3 to /cfg/clients/mode=merge_nooverwrite answered status 403"},
      {"the whole body answered 500", "/ie/?import_uri=/cfg/clients/&import_mode=merge_all",
       "<clients><client id='a'/></clients>", {500}, {}, E_FAIL, 500,
       "the import to /cfg/clients/mode=merge_all answered status 500"},
      {"a status below 400", "/ie/?import_uri=/cfg/clients/&import_mode=merge_all",
       "<clients><client id='a'/></clients>", {303}, {}, S_OK, 303,
       "the import to /cfg/clients/mode=merge_all answered status 303"},
      {"the deletion answered 500", "/ie/?import_uri=/cfg/clients/&import_mode=replace_all",
       "<clients><client id='a'/></clients>", {500, 200}, {}, E_FAIL, 500,
       "the deletion to /cfg/clients/mode=delete_all answered status 500"},
      {"a chunk refused", "/ie/?import_uri=/cfg/clients/&import_mode=merge_all", large, {}, {S_OK, E_INVALIDARG},
       E_INVALIDARG, 500, "Resource Server Internal Exception!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target.updates.clear();
    target.statuses = row.statuses;
    target.failures = row.failures;
    // Reset for every row, since the table is shared with other tests.
    target.answers["clients/"] = {S_OK, RecordingProvider::Answer::media, "<clients/>"};
    const jixhostOutcome outcome = Put(row.url, row.body);
    EXPECT_EQ(row.hr, outcome.hr);
    EXPECT_EQ(row.status, outcome.status);
    // Only part of the message is pinned; the handler frames it with its own text.
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
  }
  target.statuses.clear();
  target.failures.clear();
}

TEST_F(ImportExportTest, AccessCheckedImportNeedsWriteOnEveryUrlItTouches) {
  weltPtr<IRadAdminResourceProvider> admin;
  // The handler answers as an admin resource provider, which receives the caller's access check.
  ASSERT_EQ(S_OK, handler->QueryInterface(weltUuidOf<IRadAdminResourceProvider>(), reinterpret_cast<void**>(&admin)));
  weltPtr<IZepResourceProvider> plain;
  // It does not answer as a plain resource provider.
  EXPECT_EQ(E_NOINTERFACE, handler->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&plain)));

  // Each row refuses "write" on one URL prefix; no spelling of the URLs may
  // grant what the plain spelling refuses.
  struct Row {
    const char* url;
    const char* denied;  // a URL prefix on which "write" is refused, or null
    bool withCheck;
    bool runs;
  };
  // Without any access check nothing runs. A denied prefix refuses the import whether it matches
  // the relative URL, the collection in any spelling, the deletion of replace_all or the handler's
  // own URL; prefixes that only look alike refuse nothing.
  const Row rows[] = {
      {"/ie/?import_uri=/cfg/clients/&import_mode=replace_all", nullptr, true, true},
      {"/ie/?import_uri=/cfg/clients/&import_mode=replace_all", nullptr, false, false},
      // The URL as the server hands it to the handler.
      {"/ie/?import_uri=/cfg/clients/&import_mode=merge_all", "?import", true, false},
      // The collection the import goes to, however its URI is spelled.
      {"/ie/?import_uri=/cfg/clients/&import_mode=merge_all", "/cfg/clients", true, false},
      {"/ie/?import_uri=/cfg/clients&import_mode=merge_all", "/cfg/clients/", true, false},
      {"/ie/?import_uri=/cfg/clients//&import_mode=merge_nooverwrite", "/cfg/clients/", true, false},
      {"/ie/?import_uri=//cfg//clients&import_mode=merge_all", "/cfg/clients/", true, false},
      {"/ie/?import_uri=cfg/clients&import_mode=merge_all", "/cfg/clients/", true, false},
      {"/ie/?import_uri=/cfg/clients", "/cfg/clients/", true, false},
      {"/ie/?import_uri=/cfg/clients&import_mode=replace_all", "/cfg/clients/", true, false},
      // The deletion of replace_all, which a merge does not send.
      {"/ie/?import_uri=/cfg/clients/&import_mode=replace_all", "/cfg/clients/mode=delete", true, false},
      {"/ie/?import_uri=/cfg/clients&import_mode=replace_all", "/cfg/clients/mode=delete", true, false},
      {"/ie/?import_uri=/cfg/clients/&import_mode=merge_all", "/cfg/clients/mode=delete", true, true},
      // The handler's own full URL, which the server hands over only below
      // the handler's prefix.
      {"/ie/?import_uri=/cfg/clients/&import_mode=merge_all", "/ie/", true, false},
      {"/ie/?import_uri=/cfg/clients/&import_mode=merge_all", "/ie", true, false},
      {"/ie?import_uri=/cfg/clients/&import_mode=merge_all", "/ie/", true, false},
      {"/ie//?import_uri=/cfg/clients/&import_mode=merge_all", "/ie/", true, false},
      // Rights on other URLs refuse nothing here.
      {"/ie/?import_uri=/cfg/clients&import_mode=replace_all", "/cfg/clientsX", true, true},
      {"/ie/?import_uri=/cfg/clients&import_mode=merge_all", "/cfg/clientGroups/", true, true},
      {"/ie/?import_uri=/cfg/clients&import_mode=merge_all", "/iex/", true, true},
  };
  target.answers["clients/"] = {S_OK, RecordingProvider::Answer::media, "<clients><client id='old'/></clients>"};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url) + " refused on " + (row.denied != nullptr ? row.denied : "nothing") +
                 (row.withCheck ? "" : ", no access check"));
    target.updates.clear();
    weltPtr<jixhostAccessCheck> check;
    check.Attach(jixhostAccessCheck::Create());
    // Each row refuses "write" on one prefix at most; every other right is granted.
    if (row.denied != nullptr) check->Deny("write", row.denied);
    const std::string body = "<clients><client id='a'/></clients>";
    // The check is passed with the put, or none at all for the row that has no check.
    const jixhostOutcome outcome = jixhostPutChecked(host.Server(), zepTextFromUtf8(row.url), &body,
                                                     row.withCheck ? static_cast<IRadAccessCheck*>(check) : nullptr);
    if (row.runs) {
      EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
      EXPECT_EQ(200, outcome.status);
      EXPECT_FALSE(target.updates.empty());
    } else {
      // A refusal answers E_ACCESSDENIED with 500 and sends nothing.
      EXPECT_EQ(E_ACCESSDENIED, outcome.hr);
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
  // Each child of the request is read as the collection, the child's element, a predicate per
  // attribute and "/no_xmldirective".
  const std::string client1 = "clients/client[@name=\"a\"]/no_xmldirective";
  // The predicates appear with ip before name although the request lists name first; the decoded
  // value "b&c" is escaped again.
  const std::string client2 = "clients/client[@ip=\"10.0.0.1\"][@name=\"b&amp;c\"]/no_xmldirective";
  // Only the root's children are read, never deeper ones. A child missing from the table gets the
  // provider's default answer "<url/>". Export-all reads "clients/" alone and answers its bytes
  // unwrapped. The first child with no answer, no media content or a failed read ends the export
  // with an error document, and no later child is read.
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
      {"export all", "/ie/?export_uri=/cfg/clients&export_mode=all", "<ignored", {{"clients/", {S_OK, Answer::media, "<all/>"}}},
       S_OK, "<all/>", {"clients/"}},
      {"a child without an answer", "/ie/?export_uri=/cfg/clients", "<r><client name='a'/><client name='x'/></r>",
       {{client1, {S_OK, Answer::none, ""}}}, S_OK,
       kDecl + "<exportResponse><error errMsg = \"can&apos;t get data from URI\" errSource = \"/cfg/clients/client[@name=&quot;a&quot;]/no_xmldirective\"/></exportResponse>",
       {client1}},
      {"a child that is no media content", "/ie/?export_uri=/cfg/clients&export_mode=all", "",
       {{"clients/", {S_OK, Answer::other, ""}}}, S_OK,
       kDecl + "<exportResponse><error errMsg = \"can&apos;t get data from URI\" errSource = \"/cfg/clients/\"/></exportResponse>",
       {"clients/"}},
      {"a child whose read fails", "/ie/?export_uri=/cfg/clients", "<r><client name='a'/></r>",
       {{client1, {E_INVALIDARG, Answer::none, ""}}}, E_INVALIDARG,
       kDecl + "<exportResponse><error errMsg = \"error in IZepResourceProvider::GetResource\" errSource = \"/cfg/clients/client[@name=&quot;a&quot;]/no_xmldirective\"/></exportResponse>",
       {client1}},
      {"a request that does not parse", "/ie/?export_uri=/cfg/a<b/c", "<r><client name='a'/><client name/></r>", {}, S_OK,
       kDecl + "<exportResponse><error errMsg = \"XML Parsing error: code 4 line 1 column 33 byte 33\n\" errSource = \"/cfg/a&lt;b/c\"/></exportResponse>",
       {"a<b/c/client[@name=\"a\"]/no_xmldirective"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target.reads.clear();
    // The answers apply to both deliveries below.
    target.answers = row.answers;
    // Each row runs once with the body sent in pieces and once as whole media content; both must
    // give one answer.
    for (auto delivery : {jixhostPostDelivery::pieces, jixhostPostDelivery::mediaContent}) {
      // Reads are cleared per delivery so each must read the same URLs.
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
  // Refusing "read" on "/cfg/" covers the export URI below.
  check->Deny("read", "/cfg/");
  const jixhostOutcome refused = Post("/ie/?export_uri=/cfg/<x>\"", "<r><c/></r>", check);
  // A refused export still answers S_OK; the refusal is in the error document, with its source
  // escaped.
  EXPECT_EQ(S_OK, refused.hr);
  EXPECT_EQ(kDecl + "<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/cfg/&lt;x&gt;&quot;\"/></exportResponse>",
            refused.body);
  // Exactly one check is made, on the export URI as written, and no child is read.
  EXPECT_EQ(std::vector<std::string>{"read /cfg/<x>\""}, check->Checks());
  EXPECT_TRUE(target.reads.empty());

  // A response that hands out no access check is a refusal too.
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  // The response withholds its access check, which the handler treats as a refusal too.
  response->WithholdAccessCheck(true);
  const jixhostOutcome unknown =
      jixhostPost(host.Server(), u"/ie/?export_uri=/cfg/x", "", response, jixhostPostDelivery::pieces);
  EXPECT_EQ(kDecl + "<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/cfg/x\"/></exportResponse>",
            unknown.body);
}

// The wrapper of a per-child export is the export URI's last segment: one
// that is no XML name is refused with the escaped error document, and every
// name is written as it is.
TEST_F(ImportExportTest, TheExportWrapperIsAlwaysAName) {
  struct Row {
    std::string exportUri;
    bool all;
    std::string answer;  // the whole answer for the request <r><c/></r>
  };
  // The prefix of every refusal, which the rows complete with their escaped source.
  const std::string refused = "<exportResponse><error errMsg = \"the export URI&apos;s last segment is not an XML name\"";
  const Row rows[] = {
      // The query ends the URI at "=".
      {"/cfg/profiles/x\"><evil a=\"", false,
       kDecl + refused + " errSource = \"/cfg/profiles/x&quot;&gt;&lt;evil a=&quot;\"/></exportResponse>"},
      {"/<script>alert(1)</script>/", false,
       kDecl + refused + " errSource = \"/&lt;script&gt;alert(1)&lt;/script&gt;/\"/></exportResponse>"},
      {"/cfg/a b", false, kDecl + refused + " errSource = \"/cfg/a b\"/></exportResponse>"},
      {"/cfg/1abc", false, kDecl + refused + " errSource = \"/cfg/1abc\"/></exportResponse>"},
      {"/cfg/x?y", false, kDecl + refused + " errSource = \"/cfg/x?y\"/></exportResponse>"},
      // Names stay as they are.
      {"/cfg/clients", false, kDecl + "<clients><clients/c/no_xmldirective/></clients>"},
      {"/cfg/n\xC3\xA9_x.y-z:w/", false,
       kDecl + "<n\xC3\xA9_x.y-z:w><n\xC3\xA9_x.y-z:w/c/no_xmldirective/></n\xC3\xA9_x.y-z:w>"},
      {"/cfg/_p", false, kDecl + "<_p><_p/c/no_xmldirective/></_p>"},
      // Export-all answers the provider's bytes and writes no wrapper.
      {"/cfg/a b", true, "<a b/>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exportUri + (row.all ? " (all)" : ""));
    target.reads.clear();
    const jixhostOutcome outcome =
        Post("/ie/?export_uri=" + row.exportUri + (row.all ? "&export_mode=all" : ""), "<r><c/></r>");
    // The whole answer is compared, so a name is written exactly as it stands in the URI.
    EXPECT_EQ(row.answer, outcome.body);
    const bool isRefused = outcome.body.find(refused) != std::string::npos;
    // A refused wrapper answers E_INVALIDARG, unlike the error documents of ExportAnswers, which
    // come with S_OK.
    EXPECT_EQ(isRefused ? E_INVALIDARG : S_OK, outcome.hr);
    if (isRefused) {
      // The wrapper is checked before any child is read.
      EXPECT_TRUE(target.reads.empty());
    }
  }
}

// Each right is checked on the URL the export fetches and on the post's own
// URL, in the spelling sent and in the plain one.
TEST_F(ImportExportTest, ExportRightsWhicheverTheSpelling) {
  struct Row {
    std::string url;
    const char* request;
    const char* denied;  // a URL prefix on which "read" is refused
    const char* source;  // errSource of the refusal, or null: the export runs
  };
  // A refusal's source is the URI as exported: the collection in its routed spelling
  // "/cfg/clients/", or the child's full URL. Denying the handler's own "/ie/" refuses whatever
  // its spelling; prefixes that only look alike refuse nothing.
  const Row rows[] = {
      {"/ie/?export_uri=/cfg/clients/&export_mode=all", "", "/cfg/clients/", "/cfg/clients/"},
      // A collection is exported, and checked, in the spelling that routes.
      {"/ie/?export_uri=/cfg/clients&export_mode=all", "", "/cfg/clients/", "/cfg/clients/"},
      {"/ie/?export_uri=/cfg//clients&export_mode=all", "", "/cfg/clients/", "/cfg/clients/"},
      {"/ie/?export_uri=cfg/clients&export_mode=all", "", "/cfg/clients/", "/cfg/clients/"},
      {"/ie/?export_uri=/cfg/clients", "<r><c/></r>", "/cfg/clients/", "/cfg/clients/"},
      // A child that the caller may not read, in a collection it may.
      {"/ie/?export_uri=/cfg/clients", "<r><c/><secret/></r>", "/cfg/clients/secret",
       "/cfg/clients/secret/no_xmldirective"},
      {"/ie/?export_uri=/cfg/clients//", "<r><secret/></r>", "/cfg/clients/secret/",
       "/cfg/clients/secret/no_xmldirective"},
      // The handler's own URL.
      {"/ie/?export_uri=/cfg/clients&export_mode=all", "", "/ie/", "/cfg/clients/"},
      {"/ie?export_uri=/cfg/clients&export_mode=all", "", "/ie/", "/cfg/clients/"},
      {"/ie//?export_uri=/cfg/clients&export_mode=all", "", "/ie/", "/cfg/clients/"},
      // Rights on other URLs refuse nothing here.
      {"/ie/?export_uri=/cfg/clients&export_mode=all", "", "/cfg/clientsX", nullptr},
      {"/ie/?export_uri=/cfg/clients", "<r><c/></r>", "/cfg/clients/secret", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url + " " + row.request + " refused on " + row.denied);
    target.reads.clear();
    weltPtr<jixhostAccessCheck> check;
    check.Attach(jixhostAccessCheck::Create());
    // Each row denies "read" on one prefix and grants everything else.
    check->Deny("read", row.denied);
    const jixhostOutcome outcome = Post(row.url, row.request, check);
    // Refusals come back in the body, so the HRESULT is always S_OK here.
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    if (row.source == nullptr) {
      EXPECT_EQ(std::string::npos, outcome.body.find("Unauthorized")) << outcome.body;
      // The export ran, so something was read.
      EXPECT_FALSE(target.reads.empty());
      continue;
    }
    EXPECT_EQ(kDecl + "<exportResponse><error errMsg = \"Unauthorized\" errSource = \"" + row.source +
                  "\"/></exportResponse>",
              outcome.body);
    // Children that came before the refused one may have been read, but the refused one never was.
    for (const std::string& read : target.reads) EXPECT_EQ(std::string::npos, read.find("secret")) << read;
  }
}

TEST_F(ImportExportTest, PostedBodiesAreBounded) {
  // The handler is started again with a cap of 16 bytes on posted bodies.
  host.StopAll();
  ASSERT_EQ(S_OK, StartHandler("max_post_length='16'"));
  // "<r><c/></r>" is 11 bytes and five blanks make 16, exactly the cap.
  const jixhostOutcome fits = Post("/ie/?export_uri=/cfg/x", "<r><c/></r>     ");
  EXPECT_EQ(S_OK, fits.hr);
  // Six blanks make 17 bytes, one past the cap: refused with its own error document.
  const jixhostOutcome tooLarge = Post("/ie/?export_uri=/cfg/x", "<r><c/></r>      ");
  EXPECT_EQ(E_INVALIDARG, tooLarge.hr);
  EXPECT_EQ(kDecl + "<exportResponse><error errMsg = \"the posted body is larger than the largest body accepted\"/></exportResponse>",
            tooLarge.body);
  // Sending the body whole as media content is held to the cap as well.
  const jixhostOutcome whole = Post("/ie/?export_uri=/cfg/x", std::string(17, ' '), nullptr, jixhostPostDelivery::mediaContent);
  EXPECT_EQ(E_INVALIDARG, whole.hr);

  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  weltUnicodeString url;
  url = "?export_uri=/cfg/x";
  // GetResource hands back the post object without a host in between, so its methods can be called
  // one by one.
  ASSERT_EQ(S_OK, handler->GetResource(url.m_str, &answer, &second));
  weltPtr<IRadPost> post;
  ASSERT_EQ(S_OK, answer->QueryInterface(weltUuidOf<IRadPost>(), reinterpret_cast<void**>(&post)));
  // A negative length is taken without complaint.
  EXPECT_EQ(S_OK, post->BeginPost(-1));
  EXPECT_EQ(S_OK, post->BeginPost(0x7FFFFFFF));  // reserves no more than the cap
  FailingContent failing;
  // The content's failed length query makes the post fail, and the handled exception names the
  // call.
  EXPECT_EQ(E_FAIL, post->PostMediaContent(&failing));
  EXPECT_NE(std::string::npos, LastHandled().find("error in IZepMediaContent::GetContentLength"));
  // A negative length with no data is refused as an argument fault.
  EXPECT_EQ(E_INVALIDARG, post->PostData(nullptr, -1));
  // Ending a post with no response fails and says why.
  EXPECT_EQ(E_FAIL, post->EndPost(nullptr));
  EXPECT_NE(std::string::npos, LastHandled().find("IRadPostResponse interface is NULL"));
}

TEST_F(ImportExportTest, AnExportPostOutlivesItsHandlerButNeedsAResourceServer) {
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  weltUnicodeString url;
  url = "?export_uri=/cfg/x&export_mode=all";
  // The post is made while the host runs.
  ASSERT_EQ(S_OK, handler->GetResource(url.m_str, &answer, &second));
  // A null place for the answer is refused before anything is made.
  EXPECT_EQ(E_POINTER, handler->GetResource(url.m_str, nullptr, &second));
  url = "?export_mode=all";
  weltPtr<IUnknown> none;
  // Without an export URI no post is made and nothing is handed back.
  EXPECT_EQ(E_FAIL, handler->GetResource(url.m_str, &none, &second));
  EXPECT_FALSE(!!none);

  // The host stops before the post ends; the post keeps what it needs to reach the provider.
  host.StopAll();
  weltPtr<IRadPost> post;
  ASSERT_EQ(S_OK, answer->QueryInterface(weltUuidOf<IRadPost>(), reinterpret_cast<void**>(&post)));
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  EXPECT_EQ(S_OK, post->EndPost(static_cast<IRadHttpPostResponse*>(response)));
  // "<x/>" is the provider's default answer for the read "x": export-all answered the provider's
  // bytes unwrapped.
  EXPECT_EQ("<x/>", response->Content());

  // A post made by a handler that holds no resource server.
  weltPtr<IUnknown> orphan;
  url = "?export_uri=/cfg/x";
  // This post is made after the host stopped, so the handler gives it no resource server.
  ASSERT_EQ(S_OK, handler->GetResource(url.m_str, &orphan, &second));
  weltPtr<IRadPost> orphanPost;
  ASSERT_EQ(S_OK, orphan->QueryInterface(weltUuidOf<IRadPost>(), reinterpret_cast<void**>(&orphanPost)));
  weltPtr<jixhostPostResponse> second_response;
  second_response.Attach(jixhostPostResponse::Create());
  // Without a resource server the post fails at its end and writes its error document.
  EXPECT_EQ(E_FAIL, orphanPost->EndPost(static_cast<IRadHttpPostResponse*>(second_response)));
  EXPECT_EQ(kDecl + "<exportResponse><error errMsg = \"error executing POST\"/></exportResponse>",
            second_response->Content());
}

// The host holds an export answer once: the posted request's outcome takes
// the bytes that the post sent over from the response, which keeps none.
TEST_F(ImportExportTest, TheHostHoldsAnExportAnswerOnce) {
  using Answer = RecordingProvider::Answer;
  struct Row {
    std::string query;
    std::string answer;
  };
  // The collection's bytes for export-all, and the one child the request "<r><c/></r>" names.
  target.answers["clients/"] = Answer{S_OK, Answer::media, "<clients><client name='a'/></clients>"};
  target.answers["clients/c/no_xmldirective"] = Answer{S_OK, Answer::media, "<c/>"};
  const Row rows[] = {
      {"export_uri=/cfg/clients&export_mode=all", "<clients><client name='a'/></clients>"},
      {"export_uri=/cfg/clients", kDecl + "<clients><c/></clients>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    // The response is made here so that its counts can be read after the post.
    const jixhostOutcome outcome = jixhostPost(host.Server(), zepTextFromUtf8("/ie/?" + row.query), "<r><c/></r>",
                                               response, jixhostPostDelivery::pieces);
    EXPECT_EQ(S_OK, outcome.hr) << LastHandled();
    EXPECT_EQ(row.answer, outcome.body);
    // One content length is given, equal to the whole answer's size.
    EXPECT_EQ(std::vector<int32_t>{static_cast<int32_t>(row.answer.size())}, response->ContentLengths());
    // The answer went over in a single send.
    EXPECT_EQ(1, response->SendCalls());
    // The outcome took the bytes, so the response keeps none.
    EXPECT_EQ("", response->Content());
  }
}

// A URI written to the log cannot end the log line early.
TEST_F(ImportExportTest, LoggedUrisKeepToOneLine) {
  // Error messages of "Provider" are enabled so the failed read below is logged.
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  jixhostLoggingTest::ClearMessages();
  using Answer = RecordingProvider::Answer;
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  // The export URI holds a carriage return and a line feed.
  const std::u16string url = u"/ie/?export_uri=/cfg/a\r\nforged/clients";
  // The child's read gives no object, which is logged as "can't get data from URI" with the URL.
  target.answers["a\r\nforged/clients/c/no_xmldirective"] = Answer{S_OK, Answer::none, ""};
  jixhostPost(host.Server(), url, "<r><c/></r>", response, jixhostPostDelivery::pieces);
  bool found = false;
  for (const auto& message : jixhostLoggingTest::Messages()) {
    // Only the message about the failed read is checked.
    if (message.text.find("can't get data from URI") == std::string::npos) continue;
    found = true;
    // The CR and LF are written as the two-character escapes \r and \n, so the message keeps to
    // one line and ends with its own newline.
    EXPECT_EQ("can't get data from URI /cfg/a\\r\\nforged/clients/c/no_xmldirective\n", message.text);
  }
  // The failed read must have been logged at least once.
  EXPECT_TRUE(found);
}
