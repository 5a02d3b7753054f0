// IZepInit for every provider: each interface operation runs a hook that the
// provider overrides, inside the boundary, and a start or stop completes
// through the host's IZepInitResponse.
#ifndef ZEP_ZEPINITIMPLEMENTATION_H
#define ZEP_ZEPINITIMPLEMENTATION_H

#include <cstdint>
#include <functional>

#include "host/zepHost.h"
#include "welt/weltGuid.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"
#include "zep/dom.h"
#include "zep/zepAggregant.h"

class zepInitUtility;

class IZepInit : public IUnknown {
 public:
  virtual HRESULT Start(IZepSubsystem* host, IZepInitResponse* response) = 0;
  // The argument is passed to the hook unchanged; nothing reads it.
  virtual HRESULT Suspend(int32_t argument) = 0;
  virtual HRESULT Resume(int32_t argument) = 0;
  virtual HRESULT Stop(IZepSubsystem* host, IZepInitResponse* response) = 0;
  // The IZepInit of the next inner object, null when there is none or it
  // has none. The first argument is not read.
  virtual HRESULT get_NextInit(int32_t unused, IZepInit** out) = 0;

 protected:
  ~IZepInit() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepInit, "562B0E57-2C0C-457B-BEDC-1C644D750735");

// A provider overrides the hooks OnStart, OnSuspend, OnResume and OnStop,
// never the interface operations. A hook reports failure by throwing; a
// Start or Stop hook ends with CompleteStart or CompleteStop, so a hook that
// throws sends the host no response.
class zepInitImplementation : public IZepInit {
 public:
  HRESULT Start(IZepSubsystem* host, IZepInitResponse* response) override;
  HRESULT Suspend(int32_t argument) override;
  HRESULT Resume(int32_t argument) override;
  HRESULT Stop(IZepSubsystem* host, IZepInitResponse* response) override;
  HRESULT get_NextInit(int32_t unused, IZepInit** out) override;

  // Reports a completed start to the host. Throws
  // zepTargetDoesNotExistException for a null response and
  // zepRunTimeException carrying the response's result when it fails.
  static void CompleteStart(IZepInitResponse* response);
  static void CompleteStop(IZepInitResponse* response);
  // A shared base's start: its own steps, then the provider's (when there
  // are any), over one reading of the initialisation node, and the start
  // completed; when anything throws, undo runs before the exception goes
  // on, so that a provider that did not start receives no requests.
  static void StartOrUndo(IZepSubsystem* host, IDomNode* xml, IZepInitResponse* response,
                          const std::function<void(zepInitUtility&)>& baseSteps,
                          const std::function<void(zepInitUtility&)>& ownSteps, const std::function<void()>& undo);

 protected:
  // owner: the component's own zepAggregant base (for a provider, the
  // object itself); not owned.
  explicit zepInitImplementation(zepAggregant* owner) : owner(owner) {}
  ~zepInitImplementation() = default;

  // The defaults complete at once (start, stop) or do nothing.
  virtual void OnStart(IZepSubsystem* host, IZepInitResponse* response);
  virtual void OnSuspend(int32_t argument);
  virtual void OnResume(int32_t argument);
  virtual void OnStop(IZepSubsystem* host, IZepInitResponse* response);

  zepAggregant* owner;
};

#endif
