// The import and export handler: query parsing, the import road with its
// chunks, and the creation of export posts.
#include "importexport/CRadImportExportHandler.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "clients/zepLogBuffer.h"
#include "common/CRadKymCollectionDocument.h"
#include "common/radBodyShape.h"
#include "common/radCallerFault.h"
#include "common/radLogText.h"
#include "common/radPostedRequest.h"
#include "common/radProviderUtility.h"
#include "common/radResourceFetch.h"
#include "content/zepDomUtility.h"
#include "host/jixlib.h"
#include "importexport/CRadExportPost.h"
#include "importexport/radImportExportAccess.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymCollectionHold.h"
#include "serializer/radKymFileJournal.h"
#include "serializer/radKymReplaceAllAnswer.h"
#include "serializer/radKymSerializer.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

constexpr std::u16string_view kExportUri = u"export_uri";
constexpr std::u16string_view kExportMode = u"export_mode";
constexpr std::u16string_view kImportUri = u"import_uri";
constexpr std::u16string_view kImportMode = u"import_mode";
constexpr std::u16string_view kAll = u"all";
constexpr std::u16string_view kItemDelimiter = u"&";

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
const char kNoBody[] = "a replace_all import needs a body: only an empty wrapper empties the collection";
const char kNoImportMode[] = "an import needs import_mode replace_all, merge_all or merge_nooverwrite";
const char kUnknownImportMode[] = "is none of replace_all, merge_all and merge_nooverwrite";
const char kNoRecords[] = "the body holds no record to import";
const char kNoImportBody[] = "an import needs a body: it neither imports nor deletes anything without one";
const char kNotAName[] = "the import URI's last segment is not an XML name";
const char kNoCollection[] = "the import URI names no collection of a configuration-database provider";
const char kStepRefused[] = "the target refused a step of the import";
const char kMaxPostLength[] = "max_post_length";
const char kWrite[] = "write";
const char kTextXml[] = "text/xml";

const zepBSTRConstant kSucceeded("Update resource succeeded");
const zepBSTRConstant kInternalException("CRadKymConfigurationProvider::UpdateResource:  Resource Server Internal Exception!");
const zepBSTRConstant kAccessDenied("CRadKymConfigurationProvider::UpdateResource:  Access denied");

constexpr int32_t kStatusSuccess = 200;
constexpr int32_t kStatusFailure = 300;
constexpr int32_t kStatusRefused = radCallerFault::kStatus;
constexpr int32_t kStatusKept = 402;
constexpr int32_t kStatusInternalError = 500;

using radProviderUtility::Tokens;

std::u16string WithoutTrailingSlashes(std::u16string text) {
  while (!text.empty() && text.back() == u'/') text.pop_back();
  return text;
}

void HandOut(weltPtr<weltObject<CRadJixResultObject>>& made, IZepResult** result) {
  *result = static_cast<zepResultImplementation*>(made.Detach());
}

// An empty document that carries XML to a provider.
weltPtr<weltObject<CRadKymCollectionDocument>> Document() {
  weltPtr<weltObject<CRadKymCollectionDocument>> document;
  zepCreateInstance(&document);
  document->contentType = kTextXml;
  return document;
}

// The first message of a failure, for the administrator's answer.
std::string FailureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (zepException& exception) {
    return exception.GetMessage(0);
  } catch (std::bad_alloc&) {
    return "out of memory";
  } catch (std::exception& exception) {
    return exception.what();
  } catch (...) {
  }
  return "an unexpected failure";
}

// The HRESULT that a failure is answered with, once reported to the runtime
// as taken over here.
HRESULT ReportedResult(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (zepException& exception) {
    zepReportException(exception, __FILE__, __LINE__);
    return zepReportedResult(exception);
  } catch (...) {
    return zepReportForeignException(__FILE__, __LINE__);
  }
}

// Orders the reports of failed steps: a higher class first, and within
// a class anything before the 402 of a record kept as it was, which a
// merge_nooverwrite answers by intent.
int Severity(int32_t status) { return (status / 100) * 2 + (status == kStatusKept ? 0 : 1); }

// The lines of a target's message on one line, for the step's report.
std::string OneLine(const std::string& message) {
  std::string line;
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find('\n', at);
    if (end == std::string::npos) end = message.size();
    if (end > at) line += (line.empty() ? "" : "; ") + message.substr(at, end - at);
    at = end + 1;
  }
  return line;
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
  // Each item is a name and its value: a value left empty is the caller's
  // empty value, never the next item taken for it.
  for (const std::u16string& item : Tokens(zepText::Units(tail.m_str), kItemDelimiter)) {
    const size_t equals = item.find(u'=');
    const std::u16string name = item.substr(0, equals);
    const std::u16string value = equals == std::u16string::npos ? std::u16string() : item.substr(equals + 1);
    weltUnicodeString* stored = nullptr;
    if (operation == Operation::read) {
      if (name == kExportMode && value == kAll) query.exportAll = true;
      if (name == kExportUri) stored = std::addressof(query.exportUri);
    } else if (name == kImportUri) {
      stored = std::addressof(query.importUri);
    } else if (name == kImportMode) {
      stored = std::addressof(query.importMode);
    }
    if (stored == nullptr) continue;
    if (stored->m_str != nullptr) ZEP_THROW(zepUnexpectedCallException, kAttachTwice);
    stored->Attach(zepText::Bstr(value).Detach());
  }
}

std::u16string CRadImportExportHandler::ExportUri(BSTR uri) {
  // A collection is exported from the one spelling that the resource server
  // routes, folded as an import folds its URI, and the rights are checked on
  // what is read; any other URI is read as the caller spelt it.
  radKymCollectionRegistry::Entry collection;
  if (!radKymCollectionRegistry::Find(uri, &collection)) return zepText::Units(uri);
  return u"/" + radKymCollectionRegistry::Fold(zepText::Units(uri)) + u"/";
}

HRESULT CRadImportExportHandler::AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) {
  if (answer == nullptr || second == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&] {
    Query query;
    ParseQuery(uri, Operation::read, query);
    if (query.exportUri.Length() == 0) ZEP_THROW(zepRunTimeException, kNoExportUri);
    const weltUnicodeString exportUri = zepText::Bstr(ExportUri(query.exportUri.m_str));
    weltPtr<weltObject<CRadExportPost>> post;
    zepCreateInstance(&post);
    const weltUnicodeString ownUrl = zepText::Bstr(radImportExportAccess::FullUrl(uriPrefix.m_str, uri));
    post->Bind(this, exportUri.m_str, query.exportAll, resourceProvider, ownUrl.m_str);
    *answer = static_cast<IRadPost*>(post.Detach());
  });
}

HRESULT CRadImportExportHandler::AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) {
  return ZEP_BOUNDARY([&]() -> HRESULT {
    if (result == nullptr) ZEP_THROW(zepRunTimeException, kNullResult);
    weltPtr<weltObject<CRadJixResultObject>> made;
    zepCreateInstance(&made);
    ImportOutcome outcome;
    // An import sends several requests to a certificate collection: the
    // journal of the certificate folder is settled before the first, never
    // between them.
    radKymJournalRequest certificateRequest(
        jixlib_get_gszPrivateDir(), [this](const std::string& line) { LogError(radProviderUtility::LogText(line)); });
    try {
      weltPtr<IZepMediaContent> content;
      if (body != nullptr) {
        const HRESULT hr = body->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content));
        if (FAILED(hr) || !content)
          ZEP_THROW_RESULT(zepRunTimeException, kNotMediaContent, FAILED(hr) ? hr : E_NOINTERFACE);
      }
      outcome = RunImport(uri, content, *made, certificateRequest);
    } catch (...) {
      // The cause is in the log; the caller sees the fixed text, the records
      // written so far and the failure's HRESULT.
      made->AddResult(kStatusInternalError, kInternalException);
      HandOut(made, result);
      throw;
    }
    if (outcome.refusal.Refused()) {
      made->AddResult(outcome.refusal.status, outcome.refusal.reason);
      LogError("import: " + radProviderUtility::LogText(outcome.refusal.reason));
      HandOut(made, result);
      return outcome.refusal.hr;
    }
    made->AddResult(kStatusSuccess, kSucceeded);
    int32_t status = 0;
    made->GetStatus(&status);
    HandOut(made, result);
    // A caller that looks only at the HRESULT must not take a refusal for
    // success.
    if (status >= kStatusRefused && SUCCEEDED(outcome.hr)) return E_FAIL;
    return outcome.hr;
  });
}

CRadImportExportHandler::ImportTarget CRadImportExportHandler::TargetOf(const Query& query) {
  ImportTarget where;
  const std::u16string mode = zepText::Units(query.importMode.m_str);
  const std::u16string uri = zepText::Units(query.importUri.m_str);
  int32_t operation = -1;
  const std::u16string_view* suffix = nullptr;
  if (mode == kReplaceAll) {
    operation = CRadJixResultObject::kImportReplace;
    suffix = &kMergeAllSuffix;
  } else if (mode == kMergeNoOverwrite) {
    operation = CRadJixResultObject::kImportNoOverwrite;
    suffix = &kMergeNoOverwriteSuffix;
  } else if (mode == kMergeAll) {
    operation = CRadJixResultObject::kImportMerge;
    suffix = &kMergeAllSuffix;
  }
  if (suffix == nullptr) {
    // The URI itself is the target, as the caller spelt it.
    where.collection = WithoutTrailingSlashes(uri);
    where.target = uri;
    return where;
  }
  // The modes name a collection, found whatever its slashes: it is sent to
  // in the one spelling that the resource server routes.
  where.operation = operation;
  where.replaceAll = mode == kReplaceAll;
  where.collection = u"/" + radKymCollectionRegistry::Fold(uri);
  where.target = where.collection + std::u16string(*suffix);
  if (where.replaceAll) where.deletion = where.collection + std::u16string(kDeleteAllSuffix);
  return where;
}

CRadImportExportHandler::Refusal CRadImportExportHandler::RefuseRequest(BSTR uri, Query& query) {
  // The request's own faults, told before anything is looked up or sent.
  const std::u16string url = zepText::Units(uri);
  if (url.empty() || url == u"/") return ImportRefusal(std::string(), kEmptyUrl, E_FAIL);
  try {
    ParseQuery(uri, Operation::update, query);
  } catch (zepUnexpectedCallException& exception) {
    return ImportRefusal(std::string(), exception.GetMessage(0), E_INVALIDARG);
  }
  if (query.importUri.Length() == 0) return ImportRefusal(std::string(), kNoImportUri, E_FAIL);
  const std::string into = zepText::Utf8(query.importUri.m_str);
  // The wrapper of the body is named after the URI's last segment.
  if (Tokens(zepText::Units(query.importUri.m_str), u"/").empty()) return ImportRefusal(into, kNoSegment, E_INVALIDARG);
  // Only the modes import: without one the body would go to the URI as a
  // plain update, which takes it for no import.
  if (TargetOf(query).operation < 0) {
    const std::string reason = query.importMode.m_str == nullptr
                                   ? std::string(kNoImportMode)
                                   : "import_mode '" + zepText::Utf8(query.importMode.m_str) + "' " + kUnknownImportMode;
    return ImportRefusal(into, reason, E_INVALIDARG);
  }
  // A target behind the handler's own prefix would come back to the handler,
  // which is busy with this very request.
  const std::u16string own = radKymCollectionRegistry::Fold(zepText::Units(uriPrefix.m_str));
  const std::u16string target = radKymCollectionRegistry::Fold(TargetOf(query).target);
  if (!own.empty() && (target == own || target.rfind(own + u"/", 0) == 0))
    return ImportRefusal(into, kLoopsBack, E_INVALIDARG);
  return {};
}

CRadImportExportHandler::Refusal CRadImportExportHandler::ImportRefusal(const std::string& into,
                                                                        const std::string& reason, HRESULT hr,
                                                                        int32_t status) {
  const std::string what = into.empty() ? "import" : "import into " + into;
  return {status, what + " refused (" + reason + "): nothing was changed", hr};
}

CRadImportExportHandler::ImportOutcome CRadImportExportHandler::RunImport(BSTR uri, IZepMediaContent* body,
                                                                          CRadJixResultObject& result,
                                                                          radKymJournalRequest& certificates) {
  ImportOutcome outcome;
  Query query;
  outcome.refusal = RefuseRequest(uri, query);
  if (outcome.refusal.Refused()) return outcome;
  if (!resourceProvider) ZEP_THROW(zepRunTimeException, kNoResourceServer);

  const ImportTarget where = TargetOf(query);
  const std::string into = zepText::Utf8(query.importUri.m_str);
  result.AuditItemChange(where.operation, into.c_str(), "", "");

  const auto refuse = [&](const std::string& reason, HRESULT hr, int32_t status = kStatusRefused) {
    outcome.refusal = ImportRefusal(into, reason, hr, status);
    return outcome;
  };
  // A merge without a body would change nothing: answering success would
  // tell of an import that was not made.
  if (body == nullptr && !where.replaceAll) return refuse(kNoImportBody, E_FAIL);
  // The modes are the bulk updates of a collection: a URI that names an
  // item, a brief or raw listing or a provider of the server's state would
  // take the body for something else, or could not be put back.
  radKymCollectionRegistry::Entry collection;
  if (!radKymCollectionRegistry::Find(query.importUri.m_str, &collection)) return refuse(kNoCollection, E_INVALIDARG);

  requestLock lock(*this);
  SetExportPath(query.importUri.m_str);
  if (where.replaceAll) return ReplaceAll(where, collection, body, result, certificates);
  ImportPlan plan;
  const radBodyShape::Element shape = CollectionShape(collection);
  const Refusal refused = PrepareImport(body, BodyRule::records, plan, collection.bodyShape ? &shape : nullptr);
  // The body's own fault, found before anything was sent.
  if (refused.Refused()) return refuse(refused.reason, refused.hr, refused.status);
  const weltUnicodeString target = zepText::Bstr(where.target);
  outcome.hr = SendAndAnswer(target.m_str, body, plan, result);
  return outcome;
}

CRadImportExportHandler::ImportOutcome CRadImportExportHandler::ReplaceAll(
    const ImportTarget& where, const radKymCollectionRegistry::Entry& collection, IZepMediaContent* body,
    CRadJixResultObject& result, radKymJournalRequest& certificates) {
  using radKymReplaceAllAnswer::Stage;
  const std::string name = zepText::Utf8(where.collection) + "/";
  ImportOutcome outcome;
  auto answer = [&](const radKymReplaceAllAnswer::Answer& given, HRESULT hr) {
    outcome.refusal = {given.status, given.text, hr};
    return outcome;
  };
  // Nothing is deleted before the body is known to be importable whole.
  ImportPlan plan;
  // No body asks for nothing: an empty collection is asked for by an empty
  // wrapper.
  if (body == nullptr)
    return answer(radKymReplaceAllAnswer::Refused(name, Stage::checkingBody, kNoBody, kStatusRefused), E_FAIL);
  try {
    const radBodyShape::Element shape = CollectionShape(collection);
    const Refusal refused =
        PrepareImport(body, BodyRule::wholeCollection, plan, collection.bodyShape ? &shape : nullptr);
    if (refused.Refused())
      return answer(radKymReplaceAllAnswer::Refused(name, Stage::checkingBody, refused.reason, refused.status),
                    refused.hr);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    return answer(
        radKymReplaceAllAnswer::Refused(name, Stage::checkingBody, FailureText(failure), kStatusInternalError),
        ReportedResult(failure));
  }
  if (plan.length <= 0)
    return answer(radKymReplaceAllAnswer::Refused(name, Stage::checkingBody, kNoBody, kStatusRefused), E_FAIL);

  // Every other write to the collection waits from the copy to the last
  // put-back, so that a put-back never undoes it; the updates sent below
  // reach the provider on this thread and take the same lock again.
  radKymCollectionHold hold(collection.mutex);
  // The folder's files are described and kept under its lock, held from
  // here to the request's end as on the provider's own write road. A busy
  // folder is the busy refusal of every other road, told by the hold's
  // outcome rather than found in a message.
  std::string held;
  if (collection.scope.privateFiles && !certificates.HoldForChanges(held)) {
    return answer(radKymReplaceAllAnswer::Refused(name, Stage::keepingCollection, radKymFolderJournal::kHeldText,
                                                  radKymFolderJournal::kBusyStatus),
                  E_FAIL);
  }
  radKymCollectionCopy copy(collection.scope);
  try {
    std::string unkept;
    if (!copy.Keep(&unkept))
      return answer(radKymReplaceAllAnswer::Refused(name, Stage::keepingCollection, unkept, kStatusInternalError),
                    E_FAIL);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    return answer(
        radKymReplaceAllAnswer::Refused(name, Stage::keepingCollection, FailureText(failure), kStatusInternalError),
        ReportedResult(failure));
  }
  std::vector<StepReport> reports;
  Stage stage = Stage::deletion;
  std::string cause;
  HRESULT failed = E_FAIL;
  // A step that the target refused keeps the status it gave, as the
  // provider's own replace_all does; anything else is the server's failure.
  int32_t status = kStatusInternalError;
  try {
    if (DeleteCollection(where, result, reports)) {
      stage = Stage::import;
      const weltUnicodeString target = zepText::Bstr(where.target);
      // The empty wrapper asks for the empty collection, which the deletion
      // has made: there is nothing to import.
      const HRESULT sent = plan.records == 0 ? S_OK : SendImport(target.m_str, body, plan, true, result, reports);
      // The import sets only what the collection's writes set: every other
      // property of an item written again under its key stays with it.
      bool carried = false;
      if (reports.empty() && (FAILED(sent) || copy.CarryUnwritten(&cause, &carried))) {
        if (carried && collection.afterPutBack) collection.afterPutBack();
        outcome.hr = sent;
        return outcome;
      }
    }
    if (cause.empty()) {
      cause = kStepRefused;
      status = WorstRefusal(reports);
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    cause = FailureText(failure);
    failed = ReportedResult(failure);
  }
  AnswerReports(reports, result);
  weltUnicodeString note;
  note = "putting the collection back";
  result.AuditSubResult(note, nullptr);
  std::string reason;
  const bool restored = copy.PutBack(&reason);
  // The failed steps ran the provider's own follow-up on what they left; the
  // server reads the collection again as it is now.
  if (collection.afterPutBack) collection.afterPutBack();
  if (!restored) LogError("import: putting " + name + " back failed: " + radProviderUtility::LogText(reason));
  return answer(radKymReplaceAllAnswer::Failed(name, stage, cause, status, restored, reason), failed);
}

bool CRadImportExportHandler::DeleteCollection(const ImportTarget& where, CRadJixResultObject& result,
                                               std::vector<StepReport>& reports) {
  const weltUnicodeString deleteUrl = zepText::Bstr(where.deletion);
  weltPtr<IZepResult> subResult;
  const HRESULT hr = resourceProvider->UpdateResource(deleteUrl.m_str, nullptr, &subResult);
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, kErrorDeletingAll, hr);
  return !RecordSubResult(deleteUrl.m_str, subResult, "the deletion", result, reports);
}

HRESULT CRadImportExportHandler::AnswerUpdateWithAccessCheck(BSTR uri, IUnknown* body, IZepResult** result,
                                                             IRadAccessCheck* accessCheck) {
  if (result == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&]() -> HRESULT {
    // The URL as the server handed it over, the handler's own full URL, and
    // what the import changes: the collection it is sent to and, for
    // replace_all, the deletion.
    std::vector<std::u16string> urls{zepText::Units(uri), radImportExportAccess::FullUrl(uriPrefix.m_str, uri)};
    Query query;
    bool parsed = true;
    try {
      ParseQuery(uri, Operation::update, query);
    } catch (zepException&) {
      parsed = false;  // AnswerUpdate reports the malformed query
    }
    if (parsed && query.importUri.Length() > 0) {
      const ImportTarget where = TargetOf(query);
      urls.push_back(where.target);
      if (where.replaceAll) urls.push_back(where.deletion);
    }
    if (radImportExportAccess::Holds(accessCheck, kWrite, urls)) return AnswerUpdate(uri, body, result);
    weltPtr<weltObject<CRadJixResultObject>> made;
    zepCreateInstance(&made);
    made->AddResult(kStatusInternalError, kAccessDenied);
    HandOut(made, result);
    return E_ACCESSDENIED;
  });
}

void CRadImportExportHandler::SetExportPath(BSTR uri) {
  uriSegments.clear();
  for (const std::u16string& segment : Tokens(zepText::Units(uri), u"/")) {
    const weltUnicodeString text = zepText::Bstr(segment);
    uriSegments.push_back(zepText::Utf8(text.m_str));
  }
  if (uriSegments.empty()) ZEP_THROW(zepRangeException, kNoSegment);
  openTag = "<" + uriSegments.back() + ">";
  closeTag = "</" + uriSegments.back() + ">";
}

bool CRadImportExportHandler::WrapperIsName() const {
  return !uriSegments.empty() && radImportChunks::IsXmlName(uriSegments.back());
}

HRESULT CRadImportExportHandler::ImportContent(BSTR target, IZepMediaContent* body, CRadJixResultObject& result,
                                               bool recordsNeedIds) {
  ImportPlan plan;
  const Refusal refused = PrepareImport(body, recordsNeedIds ? BodyRule::records : BodyRule::asItIs, plan);
  if (refused.Refused()) ZEP_THROW_RESULT(zepRangeException, refused.reason.c_str(), refused.hr);
  return SendAndAnswer(target, body, plan, result);
}

HRESULT CRadImportExportHandler::SendAndAnswer(BSTR target, IZepMediaContent* body, const ImportPlan& plan,
                                               CRadJixResultObject& result) {
  // The steps that the target refused are answered also when a later step
  // fails outright.
  std::vector<StepReport> reports;
  HRESULT last = S_OK;
  try {
    last = SendImport(target, body, plan, false, result, reports);
  } catch (...) {
    AnswerReports(reports, result);
    throw;
  }
  AnswerReports(reports, result);
  return last;
}

CRadImportExportHandler::Refusal CRadImportExportHandler::RefuseBody(const std::string& logged,
                                                                     const std::string& reason) {
  LogError("import of " + radProviderUtility::LogText(openTag) + " refused: " + radProviderUtility::LogText(logged));
  return {kStatusRefused, reason, E_FAIL};
}

CRadImportExportHandler::Refusal CRadImportExportHandler::RefuseRecordWithoutId(
    const radImportChunks::DocumentTop& top) {
  if (top.withoutId == 0) return {};
  // The provider would pass the record over, and a replacement would take
  // the collection for one without it.
  const std::string text = radKymCollectionCopy::RecordWithoutIdText(top.withoutId, top.withoutIdName);
  RefuseBody(text, text);
  return {kStatusRefused, text, E_INVALIDARG};
}

CRadImportExportHandler::Refusal CRadImportExportHandler::RefuseRepeatedId(const radImportChunks::DocumentTop& top) {
  // Ids are compared as the keys that the provider stores them under, so
  // two spellings of one key are one id here as they are there.
  std::map<std::string, uint32_t> first;
  for (const radImportChunks::DocumentTop::Record& record : top.ids) {
    weltUnicodeString id;
    id = zepText::BstrFromUtf8(record.id.c_str());
    const std::string key = radKymSerializer::ToItemKey(id.m_str);
    const bool nul = key.find('\0') != std::string::npos;
    const auto named = first.emplace(key, record.position);
    if (named.second && !nul) continue;
    const std::string text =
        nul ? radKymCollectionCopy::NulInIdText(record.position, record.name, key)
            : radKymCollectionCopy::RepeatedIdText(record.position, record.name, named.first->first,
                                                   named.first->second);
    RefuseBody(text, text);
    return {kStatusRefused, text, E_INVALIDARG};
  }
  return {};
}

void CRadImportExportHandler::MeasureBody(IZepMediaContent* body, ImportPlan& plan) {
  plan.lengthResult = body->GetContentLength(&plan.length);
  if (FAILED(plan.lengthResult)) ZEP_THROW_RESULT(zepRunTimeException, kLengthFailed, plan.lengthResult);
}

void CRadImportExportHandler::ReadBody(IZepMediaContent* body, ImportPlan& plan) {
  try {
    outputBuffer.Resize(static_cast<uint32_t>(plan.length));
  } catch (zepOutOfMemoryException&) {
    outputBuffer.Free();
    ZEP_THROW(zepOutOfMemoryException, kNoBuffer);
  }
  const HRESULT hr = body->GetContent(outputBuffer.Data(), plan.length);
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, kContentFailed, hr);
}

CRadImportExportHandler::Refusal CRadImportExportHandler::RefuseWrapper() {
  if (WrapperIsName()) return {};
  LogError("import of " + radProviderUtility::LogText(uriSegments.back()) + " refused: " + kNotAName);
  return {kStatusRefused, kNotAName, E_FAIL};
}

CRadImportExportHandler::Refusal CRadImportExportHandler::ReadCollection(radImportChunks::DocumentTop& top,
                                                                         radBodyShape::Reader* parts) {
  std::string reason;
  if (!radImportChunks::IsWrappedDocument(outputBuffer.Data(), outputBuffer.Size(), uriSegments.back(), &reason,
                                          &top, parts)) {
    return RefuseBody(reason, radImportChunks::szImportDataInvalid);
  }
  return {};
}

CRadImportExportHandler::Refusal CRadImportExportHandler::PlanChunks(ImportPlan& plan,
                                                                     radImportChunks::DocumentTop& records) {
  // Every cut that cannot be made is the body's: no marker where a record
  // should begin, a record too big for a chunk, no close tag.
  try {
    radImportChunks::Plan(outputBuffer.Data(), outputBuffer.Size(), openTag, closeTag, plan.cuts);
  } catch (zepException& exception) {
    const std::string reason = exception.GetMessage(0);
    return RefuseBody(reason, reason);
  }
  // A chunk whose cut fell inside a record would store the records before
  // the cut and lose the one cut in two; no chunk goes unless all are whole.
  records = radImportChunks::DocumentTop();
  for (const radImportChunks::Cut& cut : plan.cuts) {
    std::string reason;
    radImportChunks::DocumentTop top;
    if (!radImportChunks::IsWholeChunk(outputBuffer.Data() + cut.start, cut.length, openTag, closeTag, &reason,
                                       &top)) {
      return RefuseBody(reason, radImportChunks::szImportDataInvalid);
    }
    if (records.withoutId == 0 && top.withoutId != 0) {
      records.withoutId = records.records + top.withoutId;
      records.withoutIdName = top.withoutIdName;
    }
    records.records += top.records;
  }
  return {};
}

CRadImportExportHandler::Refusal CRadImportExportHandler::PrepareImport(IZepMediaContent* body, BodyRule rule,
                                                                        ImportPlan& plan,
                                                                        const radBodyShape::Element* shape) {
  outputBuffer.Clear();
  if (body == nullptr) return {};
  MeasureBody(body, plan);
  // A body of no bytes carries no record, as no body carries none: a merge
  // answered as done would tell of an import that was not made.
  if (plan.length <= 0) return rule == BodyRule::records ? RefuseBody(kNoImportBody, kNoImportBody) : Refusal{};
  const bool chunked = static_cast<uint32_t>(plan.length) > radImportChunks::kChunkLimit;
  // A body that goes whole as it is is the provider's to read; every other
  // is read here once.
  if (!chunked && rule == BodyRule::asItIs) return {};
  // The wrapper becomes markup of every chunk, and names the root of a
  // whole collection.
  if (chunked || rule == BodyRule::wholeCollection) {
    const Refusal refused = RefuseWrapper();
    if (refused.Refused()) return refused;
  }
  ReadBody(body, plan);
  // The parts are read once, in the one pass over the whole document.
  std::optional<radBodyShape::Reader> parts;
  if (shape != nullptr && rule != BodyRule::asItIs) parts.emplace(*shape, shape->name);
  radBodyShape::Reader* reader = parts ? &*parts : nullptr;
  // The records whose ids are checked: the whole document's when it is read
  // as one, else the chunks'.
  radImportChunks::DocumentTop records;
  if (rule == BodyRule::wholeCollection) {
    const Refusal refused = ReadCollection(records, reader);
    if (refused.Refused()) return refused;
    plan.records = records.records;
  }
  if (chunked) {
    radImportChunks::DocumentTop chunks;
    const Refusal refused = PlanChunks(plan, chunks);
    if (refused.Refused()) return refused;
    if (rule != BodyRule::wholeCollection) {
      records = chunks;
      // The chunks leave out what lies around the records (the wrapper's
      // own attributes among it): the parts are read in the whole.
      radImportChunks::DocumentTop whole;
      std::string reason;
      if (reader != nullptr &&
          !radImportChunks::IsWrappedDocument(outputBuffer.Data(), outputBuffer.Size(), uriSegments.back(), &reason,
                                              &whole, reader))
        return RefuseBody(reason, reason);
    }
  } else if (rule == BodyRule::records) {
    // A body that is not a document under the wrapper, or one without a
    // record, is the request's own fault, told before anything is sent: the
    // provider would take it for no merge at all.
    std::string reason;
    if (!radImportChunks::IsWrappedDocument(outputBuffer.Data(), outputBuffer.Size(), uriSegments.back(), &reason,
                                            &records, reader))
      return RefuseBody(reason, reason);
    if (records.records == 0) return RefuseBody(kNoRecords, kNoRecords);
  }
  if (rule == BodyRule::asItIs) return {};
  // The first record without an id is refused once the body is known to be
  // well-formed and cut whole, so a malformed body is told as such.
  const Refusal withoutId = RefuseRecordWithoutId(records);
  if (withoutId.Refused()) return withoutId;
  if (rule == BodyRule::wholeCollection) {
    const Refusal repeated = RefuseRepeatedId(records);
    if (repeated.Refused()) return repeated;
  }
  if (reader == nullptr) return {};
  // A part that the provider does not know, anywhere in the body, refuses
  // the whole import before its first chunk.
  const radBodyShape::Unknown unknown = reader->Found();
  if (unknown.Found()) return RefuseBody(radBodyShape::RefusalText(unknown), radBodyShape::RefusalText(unknown));
  plan.partsChecked = true;
  return {};
}

radBodyShape::Element CRadImportExportHandler::CollectionShape(const radKymCollectionRegistry::Entry& collection) {
  return collection.bodyShape ? collection.bodyShape() : radBodyShape::Element();
}

HRESULT CRadImportExportHandler::SendImport(BSTR target, IZepMediaContent* body, const ImportPlan& plan,
                                            bool stopAtRefusal, CRadJixResultObject& result,
                                            std::vector<StepReport>& reports) {
  if (plan.length <= 0) return plan.lengthResult;
  HRESULT last = S_OK;
  if (plan.cuts.empty()) {
    // A body within the limit goes as it came, whatever its root element.
    weltPtr<IZepResult> subResult;
    std::optional<radBodyShape::CheckedBody> checked;
    if (plan.partsChecked) checked.emplace(body);
    last = resourceProvider->UpdateResource(target, body, &subResult);
    if (FAILED(last)) ZEP_THROW_RESULT(zepRunTimeException, kErrorImportingWhole, last);
    RecordSubResult(target, subResult, "the import", result, reports);
  } else {
    last = SendChunks(target, plan.cuts, plan.partsChecked, stopAtRefusal, result, reports);
  }
  outputBuffer.Free();
  return last;
}

HRESULT CRadImportExportHandler::SendChunks(BSTR target, const std::vector<radImportChunks::Cut>& cuts,
                                            bool partsChecked, bool stopAtRefusal, CRadJixResultObject& result,
                                            std::vector<StepReport>& reports) {
  HRESULT last = S_OK;
  const unsigned char* bytes = outputBuffer.Data();
  weltPtr<weltObject<CRadKymCollectionDocument>> chunk = Document();
  std::optional<radBodyShape::CheckedBody> checked;
  if (partsChecked) checked.emplace(static_cast<IZepMediaContent*>(chunk));
  const std::string_view declaration = radProviderUtility::XmlNames::szXmlDeclaration;
  const size_t count = cuts.size();
  for (size_t i = 0; i < count; ++i) {
    const radImportChunks::Cut& cut = cuts[i];
    // One document serves every chunk; the provider has read it when its
    // update returns.
    chunk->body.Clear();
    chunk->AppendBody(declaration.data(), static_cast<uint32_t>(declaration.size()));
    chunk->AppendBody(openTag.data(), static_cast<uint32_t>(openTag.size()));
    chunk->AppendBody(bytes + cut.start, cut.length);
    chunk->AppendBody(closeTag.data(), static_cast<uint32_t>(closeTag.size()));
    weltPtr<IZepResult> subResult;
    last = resourceProvider->UpdateResource(target, static_cast<IZepMediaContent*>(chunk), &subResult);
    if (FAILED(last)) ZEP_THROW_RESULT(zepRunTimeException, kErrorImportingChunk, last);
    const std::string step = "chunk " + std::to_string(i + 1) + " of " + std::to_string(count);
    if (RecordSubResult(target, subResult, step, result, reports) && stopAtRefusal) break;
  }
  return last;
}

bool CRadImportExportHandler::RecordSubResult(BSTR target, IZepResult* subResult, const std::string& step,
                                              CRadJixResultObject& result, std::vector<StepReport>& reports) {
  weltUnicodeString text;
  text = target;
  result.AuditSubResult(text, subResult);
  if (subResult == nullptr) return false;
  int32_t status = 0;
  if (FAILED(subResult->GetStatus(&status)) || status < kStatusFailure) return false;
  // The target refused (part of) the step: the import is not a success,
  // whatever the steps after it do. Its message names what it refused.
  std::string report = step + " to " + zepText::Utf8(target) + " answered status " + std::to_string(status);
  weltUnicodeString message;
  if (SUCCEEDED(subResult->GetMessage(&message)) && message.Length() > 0) {
    const std::string said = OneLine(zepText::Utf8(message.m_str));
    if (!said.empty()) report += ": " + said;
  }
  LogError("import: " + radProviderUtility::LogText(report));
  reports.push_back({status, report});
  return true;
}

void CRadImportExportHandler::AnswerReports(std::vector<StepReport>& reports, CRadJixResultObject& result) {
  std::stable_sort(reports.begin(), reports.end(), [](const StepReport& a, const StepReport& b) {
    return Severity(a.status) > Severity(b.status);
  });
  for (const StepReport& report : reports) result.AddResult(report.status, report.text);
  reports.clear();
}

int32_t CRadImportExportHandler::WorstRefusal(const std::vector<StepReport>& reports) {
  int32_t worst = 0;
  for (const StepReport& report : reports)
    if (worst == 0 || Severity(report.status) > Severity(worst)) worst = report.status;
  return worst >= kStatusRefused ? worst : kStatusInternalError;
}

void CRadImportExportHandler::LogError(const std::string& text) {
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << text << "\n";
}
