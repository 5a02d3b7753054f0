// The host's logging manager as components see it: channels per (category, level), observers, writers.
#ifndef ZEP_LOGGING_H
#define ZEP_LOGGING_H

#include <cstdint>

#include "welt/weltGuid.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// Told by a channel whether its messages are wanted; the channel calls it at
// Advise and whenever the channel is switched, from whichever thread switches
// it.
class IZepLogObserver : public IUnknown {
 public:
  virtual HRESULT SetEnabled(VARIANT_BOOL enabled) = 0;

 protected:
  ~IZepLogObserver() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepLogObserver, "F0772ABB-19D9-11D3-A286-00C04F8C947B");

// Takes one message at a time for the channel that handed it out.
class IZepLogWriter : public IUnknown {
 public:
  virtual HRESULT Write(BSTR message) = 0;

 protected:
  ~IZepLogWriter() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepLogWriter, "EF563F0D-644B-4557-8B3C-F97AB48017E0");

// One (category, level) pair. It holds each advised observer, with a
// reference, until Unadvise.
class IZepLogChannel : public IUnknown {
 public:
  // Registers the observer, tells it the channel's current state and hands
  // out the channel's writer.
  virtual HRESULT Advise(IZepLogObserver* observer, IZepLogWriter** writer) = 0;
  // S_FALSE when the observer was not advised.
  virtual HRESULT Unadvise(IZepLogObserver* observer) = 0;

 protected:
  ~IZepLogChannel() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepLogChannel, "FB3E3EFC-D90F-479C-93D7-7B8F89CF960D");

class IZepLoggingMgr : public IUnknown {
 public:
  // Switches a channel (creating it when new) and tells its observers.
  virtual HRESULT SetChannelEnabled(BSTR category, BSTR level, VARIANT_BOOL enabled) = 0;
  // The one channel of the pair, created on first request. Names are
  // compared exactly; a null or empty name is E_INVALIDARG.
  virtual HRESULT GetChannel(BSTR category, BSTR level, IZepLogChannel** channel) = 0;

 protected:
  ~IZepLoggingMgr() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepLoggingMgr, "32BADE15-1851-11D3-A286-00C04F8C947B");

// Runtime exports. The host installs its logging manager into the runtime
// when it starts and removes it when it stops; components ask the runtime.

// The installed manager with one reference for the caller (it is an
// IZepLoggingMgr); S_FALSE and null when none is installed.
HRESULT zepGetLoggingMgr(IUnknown** manager);
// Installs a manager (null removes it); the runtime holds one reference.
void zepSetLoggingMgr(IUnknown* manager);

#endif
