// The import and export handler: query parsing, the import road with its
// chunks, and the creation of export posts.
#include "importexport/CRadImportExportHandler.h"

#include <string>
#include <string_view>

#include "clients/zepLogBuffer.h"
#include "common/CRadKymCollectionDocument.h"
#include "common/radLogText.h"
#include "common/radPostedRequest.h"
#include "common/radProviderUtility.h"
#include "content/zepDomUtility.h"
#include "encodings/zepUtf.h"
#include "importexport/CRadExportPost.h"
#include "strings/zepBSTRConstant.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

constexpr std::u16string_view kExportUri = u"export_uri";
constexpr std::u16string_view kExportMode = u"export_mode";
constexpr std::u16string_view kImportUri = u"import_uri";
constexpr std::u16string_view kImportMode = u"import_mode";
constexpr std::u16string_view kAll = u"all";
constexpr std::u16string_view kQueryDelimiters = u"=&";

constexpr std::u16string_view kReplaceAll = u"replace_all";
constexpr std::u16string_view kMergeAll = u"merge_all";
constexpr std::u16string_view kMergeNoOverwrite = u"merge_nooverwrite";
constexpr std::u16string_view kDeleteAllSuffix = u"/mode=delete_all";
constexpr std::u16string_view kMergeAllSuffix = u"/mode=merge_all";
constexpr std::u16string_view kMergeNoOverwriteSuffix = u"/mode=merge_nooverwrite";

const char kNoExportUri[] = "URL must have export uri specified";
const char kNullResult[] = "Can't fetch to a NULL pointer";
const char kEmptyUrl[] = "URL can't be empty for an import action";
const char kNoImportUri[] = "URL must have import uri specified";
const char kErrorDeletingAll[] = "Error deleting all";
const char kErrorImportingWhole[] = "Error importing whole";
const char kErrorImportingChunk[] = "Error importing chunk";
const char kLengthFailed[] = "error in IZepMediaContent::GetContentLength";
const char kContentFailed[] = "error in IZepMediaContent::GetContent";
const char kNoBuffer[] = "could not allocate buffer of the size of the media content";
const char kNotMediaContent[] = "the update body is not media content";
const char kNoResourceServer[] = "the import and export handler holds no resource server";
const char kNoSegment[] = "the URI names no collection";
const char kLoopsBack[] = "the request leads back to the import and export handler";
const char kAttachTwice[] = "attempt to attach to non-empty string object";
const char kMaxPostLength[] = "max_post_length";
const char kWrite[] = "write";
const char kTextXml[] = "text/xml";

const zepBSTRConstant kSucceeded("Update resource succeeded");
const zepBSTRConstant kInternalException("CRadKymConfigurationProvider::UpdateResource:  Resource Server Internal Exception!");
const zepBSTRConstant kAccessDenied("CRadKymConfigurationProvider::UpdateResource:  Access denied");

constexpr int32_t kStatusSuccess = 200;
constexpr int32_t kStatusFailure = 300;
constexpr int32_t kStatusInternalError = 500;

std::u16string Units(BSTR text) {
  return text != nullptr ? std::u16string(text, weltUnicodeString::LengthOf(text)) : std::u16string();
}

weltUnicodeString ToBstr(std::u16string_view text) {
  weltUnicodeString bstr;
  bstr.Attach(weltUnicodeString::AllocateCopy(text.data(), static_cast<uint32_t>(text.size())));
  if (bstr.m_str == nullptr) ZEP_THROW(zepOutOfMemoryException, "bstrResult != NULL");
  return bstr;
}

// The UTF-16 form of UTF-8 text; invalid input ends it.
weltUnicodeString FromUtf8(const std::string& text) {
  std::u16string units(text.size() + 1, u'\0');
  const uint32_t written = zepUtf::Utf8ToUtf16(text.data(), static_cast<uint32_t>(text.size()), units.data(),
                                               static_cast<uint32_t>(units.size()));
  return ToBstr(std::u16string_view(units.data(), written > 0 ? written - 1 : 0));
}

std::string Utf8(BSTR text) {
  zepBuffer<char> narrow;
  narrow.AssignUtf16(text);
  return narrow.Data();
}

using radProviderUtility::Tokens;

std::u16string WithoutTrailingSlashes(std::u16string text) {
  while (!text.empty() && text.back() == u'/') text.pop_back();
  return text;
}

// What a mode does: the audit operation (-1: none), whether the collection
// is deleted first, and the suffix of the target (none: the import URI).
struct ModeStep {
  int32_t operation;
  bool deleteFirst;
  std::u16string_view suffix;
};

ModeStep StepOf(BSTR mode) {
  const std::u16string text = Units(mode);
  if (text == kReplaceAll) return {CRadJixResultObject::kImportReplace, true, kMergeAllSuffix};
  if (text == kMergeNoOverwrite) return {CRadJixResultObject::kImportNoOverwrite, false, kMergeNoOverwriteSuffix};
  if (text == kMergeAll) return {CRadJixResultObject::kImportMerge, false, kMergeAllSuffix};
  return {-1, false, std::u16string_view()};
}

void HandOut(weltPtr<weltObject<CRadJixResultObject>>& made, IZepResult** result) {
  *result = static_cast<zepResultImplementation*>(made.Detach());
}

bool Holds(IRadAccessCheck* accessCheck, BSTR url) {
  weltUnicodeString right;
  right = kWrite;
  VARIANT_BOOL granted = VARIANT_FALSE;
  // The check's own result is not looked at: only a grant counts.
  accessCheck->CheckAccess(right.m_str, url, 0, &granted);
  return granted == VARIANT_TRUE;
}

}  // namespace

CRadImportExportHandler::CRadImportExportHandler()
    : radJixProviderShell(zepDependencyMap), maxPostLength(radProviderUtility::PostedBody::kDefaultMaxLength) {}

CRadImportExportHandler::~CRadImportExportHandler() { outputBuffer.Free(); }

void CRadImportExportHandler::SerializeResource(BSTR /*tail*/, zepContentHandler& /*handler*/) {}

void CRadImportExportHandler::StartOwnSteps(zepInitUtility& utility) {
  resourceProvider.Release();
  zepGetProvider(zepDependencyMap, utility, "ResourceServer", &resourceProvider);
  maxPostLength = radProviderUtility::PostedBody::kDefaultMaxLength;
  const weltPtr<IDomElement>& init = utility.GetInitElement();
  uint32_t configured = 0;
  const zepBSTRConstant name(kMaxPostLength);
  if (!!init && zepDataElement(init).GetUnsignedAttribute(name, configured)) {
    maxPostLength = configured > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(configured);
  }
}

void CRadImportExportHandler::StopOwnSteps() { resourceProvider.Release(); }

CRadImportExportHandler::requestLock::requestLock(CRadImportExportHandler& handler) : handler(handler) {
  if (handler.lockHolder.load() == std::this_thread::get_id()) ZEP_THROW(zepRunTimeException, kLoopsBack);
  handler.mutex.Lock();
  handler.lockHolder.store(std::this_thread::get_id());
}

CRadImportExportHandler::requestLock::~requestLock() {
  // The buffer may hold a whole import body; it is kept by no request.
  handler.outputBuffer.Free();
  handler.lockHolder.store(std::thread::id());
  handler.mutex.Unlock();
}

void CRadImportExportHandler::ParseQuery(BSTR url, Operation operation, Query& query) {
  weltUnicodeString tail;
  UriTail(url, tail);
  const std::vector<std::u16string> tokens = Tokens(Units(tail.m_str), kQueryDelimiters);
  auto store = [&](weltUnicodeString& target, size_t& i) {
    if (target.m_str != nullptr) ZEP_THROW(zepUnexpectedCallException, kAttachTwice);
    if (i + 1 < tokens.size()) target.Attach(ToBstr(tokens[++i]).Detach());
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::u16string& token = tokens[i];
    if (operation == Operation::read) {
      if (token == kExportUri) {
        store(query.exportUri, i);
      } else if (token == kExportMode) {
        if (i + 1 < tokens.size() && tokens[++i] == kAll) query.exportAll = true;
      }
    } else if (token == kImportUri) {
      store(query.importUri, i);
    } else if (token == kImportMode) {
      store(query.importMode, i);
    }
  }
}

HRESULT CRadImportExportHandler::GetResource(BSTR uri, IUnknown** answer, BSTR* second) {
  if (answer == nullptr || second == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&] {
    Query query;
    ParseQuery(uri, Operation::read, query);
    if (query.exportUri.Length() == 0) ZEP_THROW(zepRunTimeException, kNoExportUri);
    weltPtr<weltObject<CRadExportPost>> post;
    zepCreateInstance(&post);
    post->Bind(this, query.exportUri.m_str, query.exportAll, resourceProvider);
    *answer = static_cast<IRadPost*>(post.Detach());
  });
}

HRESULT CRadImportExportHandler::UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) {
  return ZEP_BOUNDARY([&]() -> HRESULT {
    if (result == nullptr) ZEP_THROW(zepRunTimeException, kNullResult);
    weltPtr<weltObject<CRadJixResultObject>> made;
    zepCreateInstance(&made);
    HRESULT importResult = S_OK;
    try {
      weltPtr<IZepMediaContent> content;
      if (body != nullptr) {
        const HRESULT hr = body->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content));
        if (FAILED(hr) || !content) ZEP_THROW_RESULT(zepRunTimeException, kNotMediaContent, FAILED(hr) ? hr : E_NOINTERFACE);
      }
      RunImport(uri, content, *made, importResult);
    } catch (...) {
      // The cause is in the log; the caller sees the fixed text, the records
      // written so far and the failure's HRESULT.
      made->AddResult(kStatusInternalError, kInternalException);
      HandOut(made, result);
      throw;
    }
    made->AddResult(kStatusSuccess, kSucceeded);
    HandOut(made, result);
    return importResult;
  });
}

void CRadImportExportHandler::RunImport(BSTR uri, IZepMediaContent* body, CRadJixResultObject& result,
                                        HRESULT& importResult) {
  const std::u16string url = Units(uri);
  if (url.empty() || url == u"/") ZEP_THROW(zepRunTimeException, kEmptyUrl);
  Query query;
  ParseQuery(uri, Operation::update, query);
  if (query.importUri.Length() == 0) ZEP_THROW(zepRunTimeException, kNoImportUri);
  if (!resourceProvider) ZEP_THROW(zepRunTimeException, kNoResourceServer);

  const ModeStep step = StepOf(query.importMode.m_str);
  const std::u16string base = WithoutTrailingSlashes(Units(query.importUri.m_str));
  const weltUnicodeString target =
      step.operation < 0 ? ToBstr(Units(query.importUri.m_str)) : ToBstr(base + std::u16string(step.suffix));
  if (step.operation >= 0) {
    const std::string collection = Utf8(query.importUri.m_str);
    result.AuditItemChange(step.operation, collection.c_str(), "", "");
  }

  requestLock lock(*this);
  SetExportPath(query.importUri.m_str);
  // Nothing is deleted before the whole body is known to be importable.
  ImportPlan plan;
  PrepareImport(body, step.deleteFirst, plan);
  if (step.deleteFirst) {
    const weltUnicodeString deleteUrl = ToBstr(base + std::u16string(kDeleteAllSuffix));
    weltPtr<IZepResult> subResult;
    const HRESULT hr = resourceProvider->UpdateResource(deleteUrl.m_str, nullptr, &subResult);
    if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, kErrorDeletingAll, hr);
    RecordSubResult(deleteUrl.m_str, subResult, "the deletion", result);
  }
  importResult = SendImport(target.m_str, body, plan, result);
}

HRESULT CRadImportExportHandler::UpdateResourceWithAccessCheck(BSTR uri, IUnknown* body, IZepResult** result,
                                                               IRadAccessCheck* accessCheck) {
  if (result == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&]() -> HRESULT {
    bool granted = accessCheck != nullptr && Holds(accessCheck, uri);
    if (granted) {
      // The import changes the collection it names, and replace_all deletes
      // it first: the caller needs the right on those as well, not only on
      // the handler's own URL.
      Query query;
      bool parsed = true;
      try {
        ParseQuery(uri, Operation::update, query);
      } catch (zepException&) {
        parsed = false;  // UpdateResource reports the malformed query
      }
      if (parsed && query.importUri.Length() > 0) {
        granted = Holds(accessCheck, query.importUri.m_str);
        if (granted && StepOf(query.importMode.m_str).deleteFirst) {
          const weltUnicodeString deleteUrl =
              ToBstr(WithoutTrailingSlashes(Units(query.importUri.m_str)) + std::u16string(kDeleteAllSuffix));
          granted = Holds(accessCheck, deleteUrl.m_str);
        }
      }
    }
    if (granted) return UpdateResource(uri, body, result);
    weltPtr<weltObject<CRadJixResultObject>> made;
    zepCreateInstance(&made);
    made->AddResult(kStatusInternalError, kAccessDenied);
    HandOut(made, result);
    return S_FALSE;
  });
}

void CRadImportExportHandler::SetExportPath(BSTR uri) {
  uriSegments.clear();
  for (const std::u16string& segment : Tokens(Units(uri), u"/")) {
    const weltUnicodeString text = ToBstr(segment);
    uriSegments.push_back(Utf8(text.m_str));
  }
  if (uriSegments.empty()) ZEP_THROW(zepRangeException, kNoSegment);
  openTag = "<" + uriSegments.back() + ">";
  closeTag = "</" + uriSegments.back() + ">";
}

HRESULT CRadImportExportHandler::ImportContent(BSTR target, IZepMediaContent* body, CRadJixResultObject& result) {
  ImportPlan plan;
  PrepareImport(body, false, plan);
  return SendImport(target, body, plan, result);
}

void CRadImportExportHandler::ReadBody(IZepMediaContent* body, ImportPlan& plan) {
  if (plan.bodyRead) return;
  try {
    outputBuffer.Resize(static_cast<uint32_t>(plan.length));
  } catch (zepOutOfMemoryException&) {
    outputBuffer.Free();
    ZEP_THROW(zepOutOfMemoryException, kNoBuffer);
  }
  const HRESULT hr = body->GetContent(outputBuffer.Data(), plan.length);
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, kContentFailed, hr);
  plan.bodyRead = true;
}

void CRadImportExportHandler::PrepareImport(IZepMediaContent* body, bool wholeDocumentRequired, ImportPlan& plan) {
  outputBuffer.Clear();
  if (body == nullptr) return;
  plan.lengthResult = body->GetContentLength(&plan.length);
  if (FAILED(plan.lengthResult)) ZEP_THROW_RESULT(zepRunTimeException, kLengthFailed, plan.lengthResult);
  if (plan.length <= 0) return;
  if (wholeDocumentRequired) {
    ReadBody(body, plan);
    std::string reason;
    if (!radImportChunks::IsWrappedDocument(outputBuffer.Data(), outputBuffer.Size(),
                                            uriSegments.back(), &reason)) {
      LogError("import of " + radProviderUtility::LogText(openTag) + " refused: " + reason);
      ZEP_THROW(zepRunTimeException, radImportChunks::szImportDataInvalid);
    }
  }
  if (static_cast<uint32_t>(plan.length) <= radImportChunks::kChunkLimit) return;
  ReadBody(body, plan);
  radImportChunks::Plan(outputBuffer.Data(), outputBuffer.Size(), openTag, closeTag, plan.cuts);
}

HRESULT CRadImportExportHandler::SendImport(BSTR target, IZepMediaContent* body, const ImportPlan& plan,
                                            CRadJixResultObject& result) {
  if (plan.length <= 0) return plan.lengthResult;
  HRESULT last = S_OK;
  if (plan.cuts.empty()) {
    // A body within the limit goes as it came, whatever its root element.
    weltPtr<IZepResult> subResult;
    last = resourceProvider->UpdateResource(target, body, &subResult);
    if (FAILED(last)) ZEP_THROW_RESULT(zepRunTimeException, kErrorImportingWhole, last);
    RecordSubResult(target, subResult, "the import", result);
  } else {
    weltPtr<weltObject<CRadKymCollectionDocument>> chunk;
    zepCreateInstance(&chunk);
    chunk->contentType = kTextXml;
    const std::string_view declaration = radProviderUtility::XmlNames::szXmlDeclaration;
    const size_t count = plan.cuts.size();
    for (size_t i = 0; i < count; ++i) {
      const radImportChunks::Cut& cut = plan.cuts[i];
      // One document serves every chunk; the provider has read it when its
      // update returns.
      chunk->body.Clear();
      chunk->AppendBody(declaration.data(), static_cast<uint32_t>(declaration.size()));
      chunk->AppendBody(openTag.data(), static_cast<uint32_t>(openTag.size()));
      chunk->AppendBody(outputBuffer.Data() + cut.start, cut.length);
      chunk->AppendBody(closeTag.data(), static_cast<uint32_t>(closeTag.size()));
      weltPtr<IZepResult> subResult;
      last = resourceProvider->UpdateResource(target, static_cast<IZepMediaContent*>(chunk), &subResult);
      if (FAILED(last)) ZEP_THROW_RESULT(zepRunTimeException, kErrorImportingChunk, last);
      RecordSubResult(target, subResult,
                      "chunk " + std::to_string(i + 1) + " of " + std::to_string(count), result);
    }
  }
  outputBuffer.Free();
  return last;
}

void CRadImportExportHandler::RecordSubResult(BSTR target, IZepResult* subResult, const std::string& step,
                                              CRadJixResultObject& result) {
  weltUnicodeString text;
  text = target;
  result.AuditSubResult(text, subResult);
  if (subResult == nullptr) return;
  int32_t status = 0;
  if (FAILED(subResult->GetStatus(&status)) || status < kStatusFailure) return;
  // The target refused (part of) the step: the import is not a success,
  // whatever the steps after it do.
  const std::string report = step + " to " + Utf8(target) + " answered status " + std::to_string(status);
  result.AddResult(status, FromUtf8(report).m_str);
  LogError("import: " + radProviderUtility::LogText(report));
}

void CRadImportExportHandler::LogError(const std::string& text) {
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << text << "\n";
}
