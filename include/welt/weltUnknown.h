// IUnknown, the interface with which every interface begins, and the way an
// interface names its identifier.
#ifndef WELT_WELTUNKNOWN_H
#define WELT_WELTUNKNOWN_H

#include <cstdint>

#include "welt/weltGuid.h"
#include "welt/weltTypes.h"
#include "zep/weltSystemIDs.h"

// QueryInterface hands out the asked-for interface with one reference taken;
// AddRef and Release answer the object's count after the change.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const weltGuid& riid, void** ppv) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // Objects end only through their own Release, never by a delete through
  // an interface pointer.
  ~IUnknown() = default;
};

// The identifier of an interface, found from its type: weltUuidOf<IZepInit>().
// Each interface states its own with WELT_DEFINE_INTERFACE_ID next to its
// declaration, at global scope.
template <class Interface>
struct weltInterfaceId;

template <>
struct weltInterfaceId<IUnknown> {
  static constexpr const weltGuid* Address() { return &weltSystemIDs::IUnknown; }
};

template <class Interface>
constexpr const weltGuid& weltUuidOf() {
  return *weltInterfaceId<Interface>::Address();
}

#define WELT_DEFINE_INTERFACE_ID(Interface, text)                            \
  template <>                                                                \
  struct weltInterfaceId<Interface> {                                        \
    static constexpr weltGuid kId = weltGuid::FromText(text);                \
    static constexpr const weltGuid* Address() { return &kId; }              \
  }

#endif
