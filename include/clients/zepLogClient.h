// Log clients: a component's registration with the host's logging manager
// for one (category, level) pair, and the module-wide log names.
#ifndef CLIENTS_ZEPLOGCLIENT_H
#define CLIENTS_ZEPLOGCLIENT_H

#include <atomic>

#include "strings/zepBSTRConstant.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "welt/weltUnknown.h"
#include "zep/logging.h"

// The names of the logging manager's categories and levels, built when the
// library is loaded.
namespace zepLogCategory {
extern const zepBSTRConstant System;
extern const zepBSTRConstant Configuration;
extern const zepBSTRConstant AuthAccept;
extern const zepBSTRConstant AuthReject;
extern const zepBSTRConstant Accounting;
extern const zepBSTRConstant MobileIP;
extern const zepBSTRConstant Administration;
extern const zepBSTRConstant Packet;
extern const zepBSTRConstant PacketTrace;
extern const zepBSTRConstant PacketTraceRaw;
extern const zepBSTRConstant TransactionTrace;
extern const zepBSTRConstant XTL;
}  // namespace zepLogCategory

namespace zepLogLevel {
extern const zepBSTRConstant Error;
extern const zepBSTRConstant Warning;
extern const zepBSTRConstant Standard;
extern const zepBSTRConstant Detail;
extern const zepBSTRConstant Debug;
}  // namespace zepLogLevel

// The observer that a log channel holds: it keeps the channel, the writer
// the channel handed out and the enabled flag that the channel switches.
// While advised, the channel holds a reference on it; Detach (Unadvise)
// breaks that cycle.
class CZepLogClient : public weltNontrivialObjectBase<CComMultiThreadModel>, public IZepLogObserver {
 public:
  WELT_INTERFACE_MAP_BEGIN(CZepLogClient)
    WELT_INTERFACE_ENTRY(IZepLogObserver)
  WELT_INTERFACE_MAP_END()

  CZepLogClient() : enabled(false) {}

  // Only VARIANT_TRUE (-1) enables; every other value disables. The channel
  // calls it from its own thread, so the flag is atomic.
  HRESULT SetEnabled(VARIANT_BOOL value) override;

  // Detaches, then, with a manager, gets the channel of this category and
  // level from it and advises the channel. The manager is an
  // IZepLoggingMgr; without one the client stays unattached and silent.
  // Throws zepRunTimeException with the failing result.
  void Attach(IUnknown* manager);
  // Unadvises the channel and lets go of it and of the writer; the enabled
  // flag stays as it is.
  void Detach() noexcept;

  bool IsEnabled() const { return enabled.load(std::memory_order_acquire); }
  // Hands one message to the writer while the client is enabled and has
  // one; the writer's result is ignored.
  void Send(BSTR message);

  weltUnicodeString category;
  weltUnicodeString level;
  weltPtr<IZepLogWriter> writer;
  weltPtr<IZepLogChannel> channel;

 private:
  std::atomic<bool> enabled;
};

// A component's registration for one (category, level) pair, held by value
// for the life of the component. It registers at once with the runtime's
// logging manager; the component's start attaches it again to the manager
// of its dependencies (zepConnectLogClient).
class zepLogClient {
 public:
  // Throws zepRunTimeException "Can't register new log client." carrying
  // the result of a failed registration.
  zepLogClient(BSTR category, BSTR level);
  virtual ~zepLogClient();
  zepLogClient(const zepLogClient&) = delete;
  zepLogClient& operator=(const zepLogClient&) = delete;

  // Creates the client object and attaches it to the runtime's logging
  // manager; a failure is reported and answered, never thrown.
  HRESULT Register();
  // Whether a message would be sent now; callers test it before composing
  // one that would be dropped.
  bool IsEnabled() const;

  weltPtr<CZepLogClient> client;
  weltUnicodeString category;
  weltUnicodeString level;
};

#endif
