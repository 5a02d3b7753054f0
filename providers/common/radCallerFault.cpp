// The refusal of a request that the caller got wrong, shared by every
// provider that takes an update.
#include "common/radCallerFault.h"

#include "common/radResourceFetch.h"
#include "content/IZepMediaContent.h"
#include "zep/zepException.h"
#include "zep/zepUpdateResourceErrorResult.h"

namespace radCallerFault {

namespace {

const char kNoBody[] = "Invalid Request, the update has no body!";
const char kEmptyBody[] = "Invalid Request, the body is empty!";
const char kBodyNotXml[] = "Invalid Request, the body is not well-formed XML!";

}  // namespace

Body ReadBody(IUnknown* body, weltPtr<IDomElement>& root) {
  root.Release();
  if (body == nullptr) return Body::none;
  weltPtr<IZepMediaContent> content;
  const HRESULT hr = body->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content));
  if (FAILED(hr) || !content) {
    content.ClearNoRelease();
    ZEP_THROW_RESULT(zepRunTimeException, "the update body is not media content", FAILED(hr) ? hr : E_NOINTERFACE);
  }
  int32_t length = 0;
  const HRESULT measured = content->GetContentLength(&length);
  if (FAILED(measured)) ZEP_THROW_RESULT(zepRunTimeException, "error in IZepMediaContent::GetContentLength", measured);
  if (length <= 0) return Body::empty;
  try {
    radProviderUtility::MediaContentToDom(content, root);
  } catch (zepException& exception) {
    // The DOM names the bytes that are no document by a result of its own;
    // any other failure of the parse is the server's.
    if (exception.GetResult() != DOM_E_MALFORMED) throw;
    root.Release();
    return Body::notXml;
  }
  return root ? Body::parsed : Body::empty;
}

std::string BodyReason(Body body) {
  switch (body) {
    case Body::none:
      return kNoBody;
    case Body::empty:
      return kEmptyBody;
    case Body::notXml:
      return kBodyNotXml;
    case Body::parsed:
      break;
  }
  return std::string();
}

std::string WrongDocumentReason(std::string_view expected) {
  return "Invalid Request, the body is not a <" + std::string(expected) + "> document!";
}

void Refuse(CRadJixResultObject& result, const std::string& reason) { result.AddResult(kStatus, reason); }

void Refuse(const std::string& reason, IZepResult** result) {
  zepUpdateResourceErrorResult::MakeResult(kStatus, reason.c_str(), result);
}

}  // namespace radCallerFault
