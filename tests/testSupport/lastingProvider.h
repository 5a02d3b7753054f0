// A test's COM object that outlives every holder (on a test's stack, in a
// fixture, for a whole run): it answers IUnknown and its one interface,
// and its counts do nothing.
#ifndef TESTS_TESTSUPPORT_LASTINGPROVIDER_H
#define TESTS_TESTSUPPORT_LASTINGPROVIDER_H

#include "zep/resource.h"

namespace testSupport {

template <class Interface>
class Lasting : public Interface {
 public:
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<Interface>()) return E_NOINTERFACE;
    *ppv = static_cast<Interface*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
};

// A resource provider of a test's own.
using LastingProvider = Lasting<IZepResourceProvider>;

}  // namespace testSupport

#endif
