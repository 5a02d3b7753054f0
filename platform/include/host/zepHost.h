// The host's objects that a component meets when it is started and stopped:
// the subsystem it runs in, that subsystem's object registry, and the
// completion interface of a start or stop.
#ifndef HOST_ZEPHOST_H
#define HOST_ZEPHOST_H

#include "welt/weltGuid.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// The host's components by name ("ResourceServer", "LoggingMgr", "ConfigId").
class IZepObjectRegistry : public IUnknown {
 public:
  // The named component as interface iid, with one reference for the
  // caller. A failure leaves *out untouched.
  virtual HRESULT GetEntry(BSTR name, const weltGuid& iid, void** out) = 0;
};
WELT_DEFINE_INTERFACE_ID(IZepObjectRegistry, "5E0C3C61-7D5B-4B1E-9C40-2A7F3D1B8E21");

// The subsystem in which a component runs.
class IZepSubsystem : public IUnknown {
 public:
  // The subsystem's object registry with one reference for the caller.
  virtual HRESULT get_ObjectRegistry(IZepObjectRegistry** out) = 0;
};
WELT_DEFINE_INTERFACE_ID(IZepSubsystem, "5E0C3C62-7D5B-4B1E-9C40-2A7F3D1B8E21");

// Where a component reports that its start or stop has completed. A negative
// result is a failure.
class IZepInitResponse : public IUnknown {
 public:
  virtual HRESULT StartResponse() = 0;
  virtual HRESULT StopResponse() = 0;
};
WELT_DEFINE_INTERFACE_ID(IZepInitResponse, "5E0C3C63-7D5B-4B1E-9C40-2A7F3D1B8E21");

#endif
