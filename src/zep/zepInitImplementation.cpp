// Component start and stop around the provider's hooks.
#include "zep/zepInitImplementation.h"

#include "welt/weltPtr.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepInitUtility.h"

HRESULT zepInitImplementation::Start(IZepSubsystem* host, IZepInitResponse* response) {
  // Each IZepInit entry point runs its hook inside ZEP_BOUNDARY, so an exception from an override
  // is returned as an HRESULT.
  return ZEP_BOUNDARY([&] { OnStart(host, response); });
}

HRESULT zepInitImplementation::Suspend(int32_t argument) {
  return ZEP_BOUNDARY([&] { OnSuspend(argument); });
}

HRESULT zepInitImplementation::Resume(int32_t argument) {
  return ZEP_BOUNDARY([&] { OnResume(argument); });
}

HRESULT zepInitImplementation::Stop(IZepSubsystem* host, IZepInitResponse* response) {
  return ZEP_BOUNDARY([&] { OnStop(host, response); });
}

// Finds the next IZepInit in the aggregation chain through the owner's fallback inner unknown. No
// owner, no fallback, or E_NOINTERFACE all return S_OK with *out null, which marks the end of the
// chain. Any other failure throws with its HRESULT.
HRESULT zepInitImplementation::get_NextInit(int32_t /*unused*/, IZepInit** out) {
  return ZEP_BOUNDARY([&]() -> HRESULT {
    if (out == nullptr) ZEP_THROW(zepTargetDoesNotExistException, "cannot fetch into a NULL pointer");
    *out = nullptr;
    IUnknown* inner = owner != nullptr ? owner->InterfaceFallback() : nullptr;
    if (inner == nullptr) return S_OK;
    weltPtr<IZepInit> next;
    HRESULT hr = inner->QueryInterface(weltUuidOf<IZepInit>(), reinterpret_cast<void**>(&next));
    if (hr == E_NOINTERFACE) return S_OK;
    if (FAILED(hr)) {
      ZEP_THROW_RESULT(zepRunTimeException,
                       "QueryInterface implementation of aggregant appears broken, error other than E_NOINTERFACE",
                       hr);
    }
    *out = next.Detach();
    return S_OK;
  });
}

// Reports to the host through the response that the start has finished. A null response or a
// failing StartResponse throws, and the failure's HRESULT is attached.
void zepInitImplementation::CompleteStart(IZepInitResponse* response) {
  if (response == nullptr) {
    ZEP_THROW(zepTargetDoesNotExistException, "must have non-NULL IZepInitResponse to complete the Start of a component");
  }
  HRESULT hr = response->StartResponse();
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "error return from IZepInitResponse::StartResponse", hr);
}

void zepInitImplementation::StartOrUndo(IZepSubsystem* host, IDomNode* xml, IZepInitResponse* response,
                                        const std::function<void(zepInitUtility&)>& baseSteps,
                                        const std::function<void(zepInitUtility&)>& ownSteps,
                                        const std::function<void()>& undo) {
  // The utility is built before the try block. A null host or XML therefore throws without running
  // undo.
  zepInitUtility utility(host, xml);
  try {
    // Base steps run first, then the optional own steps, then completion. If any of them throws,
    // including CompleteStart, undo runs and the same exception propagates.
    baseSteps(utility);
    if (ownSteps) ownSteps(utility);
    CompleteStart(response);
  } catch (...) {
    undo();
    throw;
  }
}

void zepInitImplementation::CompleteStop(IZepInitResponse* response) {
  if (response == nullptr) {
    ZEP_THROW(zepTargetDoesNotExistException, "must have non-NULL IZepInitResponse to complete the Stop of a component");
  }
  HRESULT hr = response->StopResponse();
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "error return from IZepInitResponse::StopResponse", hr);
}

// Default hooks: start and stop complete at once, while suspend and resume do nothing.
void zepInitImplementation::OnStart(IZepSubsystem* /*host*/, IZepInitResponse* response) { CompleteStart(response); }

void zepInitImplementation::OnSuspend(int32_t /*argument*/) {}

void zepInitImplementation::OnResume(int32_t /*argument*/) {}

void zepInitImplementation::OnStop(IZepSubsystem* /*host*/, IZepInitResponse* response) { CompleteStop(response); }
