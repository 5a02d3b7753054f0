// The update context of the configuration-database serializer.
#include "serializer/radKymSerializerUpdateContext.h"

#include "serializer/radKymSerializer.h"
#include "strings/zepBSTRConstant.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepUpdateResourceErrorResult.h"

namespace {

// The update that a kept body stands for.
const zepBSTRConstant kReplaceAll("mode=replace_all");
const char kNullBody[] = "NULL argument in GetProvider call";
const char kTryCommitOk[] = "radKymSerializerUpdateContext::TryCommitUpdates OK!\n";

}  // namespace

// A null out-pointer returns E_POINTER before anything is created. Otherwise the new context is
// bound to this serializer, and its reference is detached into *context, so the caller holds the
// only one.
HRESULT radKymSerializer::CreateUpdateContext(IZepResourceProviderUpdateContext** context) {
  if (context == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&] {
    weltPtr<weltObject<radKymSerializerUpdateContext>> created;
    zepCreateInstance(&created);
    // Bind must come before the context is handed out, since CommitUpdates calls through provider
    // without a null check.
    created->Bind(this);
    *context = static_cast<weltObject<radKymSerializerUpdateContext>*>(created.Detach());
  });
}

void radKymSerializerUpdateContext::Bind(radKymSerializer* serializer) { provider = serializer; }

HRESULT radKymSerializerUpdateContext::CommitUpdates() {
  return ZEP_BOUNDARY([&]() -> HRESULT {
    weltPtr<IZepResult> result;
    // Through the provider's own slot, so an override takes part.
    const HRESULT hr = provider->UpdateResource(kReplaceAll, keptBody, &result);
    // A failing hr is passed on as it is. A success that yields no result object becomes E_FAIL.
    if (FAILED(hr) || !result) return FAILED(hr) ? hr : E_FAIL;
    // An update that was refused or failed in part is not a commit.
    weltPtr<IZepResultRetrieval> retrieval;
    if (FAILED(result.QueryInterface(&retrieval))) return E_FAIL;
    int32_t status = 0;
    // A status of 300 or more, such as 404 or 500, turns a completed call into E_FAIL. A status of
    // 200 returns the call's own hr.
    if (FAILED(retrieval->GetStatus(&status)) || status >= 300) return E_FAIL;
    return hr;
  });
}

HRESULT radKymSerializerUpdateContext::RollbackUpdates() { return S_OK; }

HRESULT radKymSerializerUpdateContext::GetProvider(BSTR /*reserved*/, IUnknown* body, IZepResult** /*result*/) {
  return ZEP_BOUNDARY([&] {
    if (body == nullptr) ZEP_THROW(zepTargetDoesNotExistException, kNullBody);
    // Each call replaces the body kept before, so only the last body given is committed.
    keptBody = body;
  });
}

HRESULT radKymSerializerUpdateContext::TryCommitUpdates(IZepResult** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  return ZEP_BOUNDARY([&] {
    weltUnicodeString text;
    text = kTryCommitOk;
    weltPtr<IZepResultRetrieval> made;
    // The object is built as IZepResultRetrieval and then queried for IZepResult. If that query
    // fails, the failing hr is thrown and *result stays null.
    zepUpdateResourceErrorResult::MakeErrorResult(200, text.m_str, &made);
    weltPtr<IZepResult> answer;
    const HRESULT hr = made.QueryInterface(&answer);
    if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "result object does not offer IZepResult", hr);
    *result = answer.Detach();
  });
}
