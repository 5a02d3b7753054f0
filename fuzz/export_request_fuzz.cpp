// Fuzz target: any export URI and posted body through the export post of an
// import and export handler started on the stand-in host, with a provider
// under "/cfg/" whose reads answer, fail or give nothing as the URL says.
// Besides memory and undefined-behaviour errors it checks that every answer
// the post sends, error documents included, is a well-formed XML document
// as expat reads it.
//
// The same URI is then imported through the handler, with the body as the
// import body and a mode picked by the flags; the provider under "/cfg/"
// answers an import with a result object whose records repeat the URL it
// was sent. The update's audit log, every line of it, must read as XML too.
//
// The body also goes through the export request reader alone, for the
// export URI "/cfg/x/", which checks every child path it reports: "/cfg/x/",
// the child's name, a run of [@name="value"] with the names in ascending
// order and the values holding no quotation mark, "<" or ">" of their own,
// and "/no_xmldirective" last; and that a body that parses reports no more
// children than it has second-level start tags.
//
// Input: a byte of flags, a byte n, n bytes of export URI (one unit each,
// or byte pairs as little-endian units), and the body.
#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/CRadJixResultObject.h"
#include "common/CRadKymCollectionDocument.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostResourceServer.h"
#include "importexport/CRadImportExportHandler.h"
#include "importexport/radExportRequest.h"
#include "providerFuzz.h"
#include "testSupport/lastingProvider.h"
#include "zep/zepBstr.h"
#include "zep/zepRuntimeTesting.h"

namespace {

class collectingReader : public radExportRequestReader {
 public:
  using radExportRequestReader::radExportRequestReader;
  std::vector<std::u16string> paths;

 protected:
  void OnChild(BSTR path) override { paths.emplace_back(path, SysStringLen(path)); }
};

void Check(const std::u16string& path) {
  const std::u16string prefix = u"/cfg/x/";
  const std::u16string suffix = u"/no_xmldirective";
  if (path.compare(0, prefix.size(), prefix) != 0) std::abort();
  if (path.size() < prefix.size() + suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    std::abort();
  const std::u16string middle = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  size_t at = middle.find(u"[@");
  if (middle.substr(0, at).find_first_of(u"\"<>") != std::u16string::npos) std::abort();
  std::u16string previous;
  bool first = true;
  while (at != std::u16string::npos && at < middle.size()) {
    if (middle.compare(at, 2, u"[@") != 0) std::abort();
    const size_t equals = middle.find(u"=\"", at);
    if (equals == std::u16string::npos) std::abort();
    const std::u16string name = middle.substr(at + 2, equals - at - 2);
    if (!first && name < previous) std::abort();
    previous = name;
    first = false;
    const size_t end = middle.find(u"\"]", equals + 2);
    if (end == std::u16string::npos) std::abort();
    if (middle.substr(equals + 2, end - equals - 2).find_first_of(u"\"<>") != std::u16string::npos) std::abort();
    at = end + 2;
  }
}

void CheckReader(const uint8_t* data, size_t size) {
  BSTR uri = SysAllocStringLen(u"/cfg/x/", 7);
  collectingReader reader(uri);
  weltUnicodeString error;
  const bool parsed = reader.Read(data, static_cast<uint32_t>(size), error);
  for (const std::u16string& path : reader.paths) Check(path);
  if (parsed && error.Length() != 0) std::abort();
  if (!parsed && error.Length() == 0) std::abort();
  // Every child is a start tag: there cannot be more children than "<".
  size_t tags = 0;
  for (size_t i = 0; i < size; ++i) tags += data[i] == '<';
  if (reader.paths.size() > tags) std::abort();
  SysFreeString(uri);
}

// Answers a read by what its URL holds: "fail" fails, "none" gives no
// answer, anything else a small well-formed element.
class answeringProvider final : public testSupport::LastingProvider {
 public:

  HRESULT GetResource(BSTR uri, IUnknown** answer, BSTR* second) override {
    *answer = nullptr;
    *second = nullptr;
    const std::u16string url(uri != nullptr ? uri : u"", SysStringLen(uri));
    if (url.find(u"fail") != std::u16string::npos) return E_INVALIDARG;
    if (url.find(u"none") != std::u16string::npos) return S_OK;
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    document->contentType = "text/xml";
    const std::string body = "<item/>";
    document->AppendBody(body.data(), static_cast<uint32_t>(body.size()));
    *answer = static_cast<IZepMediaContent*>(document.Detach());
    return S_OK;
  }
  // "fail" fails; anything else is refused in a result object that records
  // the URL in every kind of record.
  HRESULT UpdateResource(BSTR uri, IUnknown*, IZepResult** result) override {
    const std::u16string url(uri != nullptr ? uri : u"", SysStringLen(uri));
    if (url.find(u"fail") != std::u16string::npos || result == nullptr) return E_NOTIMPL;
    weltPtr<weltObject<CRadJixResultObject>> answer;
    zepCreateInstance(&answer);
    answer->AddResult(400, uri);
    radProviderUtility::AuditItemChange(answer, CRadJixResultObject::kItemWritten, "cfg", "item", uri);
    const std::string narrow(url.begin(), url.end());
    answer->AuditPutRequest(narrow.c_str(), narrow.c_str());
    AuditReadFailure(static_cast<IZepAuditLog*>(answer.p), "item", uri, narrow.c_str());
    *result = static_cast<IZepResult*>(answer.Detach());
    return S_OK;
  }
};

IZepResourceProvider* Server() {
  static IZepResourceProvider* server = [] {
    static answeringProvider provider;
    BSTR prefix = SysAllocStringLen(u"/cfg/", 5);
    if (FAILED(FuzzHost().Server()->RegisterProvider(prefix, &provider))) FuzzFail("the provider cannot register");
    SysFreeString(prefix);
    static weltPtr<IUnknown> handler = FuzzStart<CRadImportExportHandler>(
        "<component><init resource_provider_uri='/ie/' xml_name_outer='ie' xml_name_inner='item'/></component>");
    return static_cast<IZepResourceProvider*>(FuzzHost().Server());
  }();
  return server;
}

// Empty when expat reads the whole text as one document.
bool WellFormed(const std::string& text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  const bool parsed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  // The import below logs what it refuses; the messages go with the input.
  const FuzzInput input;
  if (size < 2) {
    CheckReader(data, size);
    return 0;
  }
  const uint8_t flags = data[0];
  const size_t uriBytes = data[1] < size - 2 ? data[1] : size - 2;
  const uint8_t* uriData = data + 2;
  const uint8_t* bodyData = uriData + uriBytes;
  const size_t bodySize = size - 2 - uriBytes;
  CheckReader(bodyData, bodySize);

  // The URI as 16-bit text, and how the post is asked and answered.
  std::u16string uri;
  if ((flags & 1) != 0) {
    for (size_t i = 0; i + 1 < uriBytes; i += 2) uri += static_cast<char16_t>(uriData[i] | uriData[i + 1] << 8);
  } else {
    for (size_t i = 0; i < uriBytes; ++i) uri += static_cast<char16_t>(uriData[i]);
  }
  std::u16string url = u"/ie/?export_uri=" + uri;
  if ((flags & 2) != 0) url += u"&export_mode=all";
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  weltPtr<jixhostAccessCheck> check;
  check.Attach(jixhostAccessCheck::Create());
  // Reading refused on part of the tree, or everywhere.
  if ((flags & 4) != 0) check->Deny("read", "/cfg/d");
  if ((flags & 8) != 0) check->Deny("read", "");
  response->SetAccessCheck(check);
  const jixhostPostDelivery delivery = (flags & 16) != 0 ? jixhostPostDelivery::mediaContent : jixhostPostDelivery::pieces;
  const std::string body(reinterpret_cast<const char*>(bodyData), bodySize);
  const jixhostOutcome outcome = jixhostPost(Server(), url, body, response, delivery, 1 + (flags >> 5));
  // What the runtime keeps of failures is for tests to read; a run of
  // millions of inputs would only pile it up.
  zepRuntimeTest_ClearHandledExceptions();
  zepRuntimeTest_ClearParseErrors();
  // Whatever the post sent is one XML document; a post that sent nothing
  // failed before it could answer.
  if (!outcome.body.empty()) {
    FuzzCheck(WellFormed(outcome.body), "an export answer is not well-formed");
  } else {
    FuzzCheck(FAILED(outcome.hr), "an export succeeded without an answer");
  }

  // The same URI imported: whatever the update answers, its audit log reads
  // as XML.
  static const char16_t* const kModes[] = {u"", u"&import_mode=merge_all", u"&import_mode=replace_all",
                                           u"&import_mode=merge_nooverwrite"};
  const std::u16string importUrl = u"/ie/?import_uri=" + uri + kModes[(flags >> 1) & 3];
  const jixhostOutcome imported = jixhostPut(Server(), importUrl, &body);
  zepRuntimeTest_ClearHandledExceptions();
  zepRuntimeTest_ClearParseErrors();
  FuzzCheck(WellFormed("<log>" + imported.audit + "</log>"), "an update's audit log is not well-formed");
  return 0;
}
