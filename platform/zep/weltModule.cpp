// The runtime's module object: holds a loaded library's object map and makes
// class factories through it.
#include "zep/weltModule.h"

#include <new>

#include "welt/weltClassFactory.h"

// m_state is null until Init succeeds and again after Term. GetObjectMap and GetClassObject both
// test it, so a module that was never initialised answers with a null map or
// CLASS_E_CLASSNOTAVAILABLE.
struct weltModule::State {
  weltObjectMapEntry* map;
  void* hInstance;
  weltGuid libid;
};

weltModule::weltModule() : m_state(nullptr) {}

weltModule::~weltModule() { delete m_state; }

HRESULT weltModule::Init(weltObjectMapEntry* map, void* hInstance, const weltGuid* libid) {
  if (map == nullptr) return E_INVALIDARG;
  // A null libid is stored as a value-initialised weltGuid. The nothrow allocation turns a lack of
  // memory into E_OUTOFMEMORY instead of an exception.
  State* state = new (std::nothrow) State{map, hInstance, libid != nullptr ? *libid : weltGuid{}};
  if (state == nullptr) return E_OUTOFMEMORY;
  // The old state is freed only once the new one exists, so an Init that fails leaves any earlier
  // map in place.
  delete m_state;
  m_state = state;
  return S_OK;
}

HRESULT weltModule::Term() {
  delete m_state;
  m_state = nullptr;
  return S_OK;
}

const weltObjectMapEntry* weltModule::GetObjectMap() const { return m_state != nullptr ? m_state->map : nullptr; }

HRESULT weltModule::GetClassObject(const weltGuid& clsid, const weltGuid& iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (m_state == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  // The map is read until weltIsObjectMapEnd. The first entry with the clsid decides the answer,
  // and later entries with the same clsid are never reached.
  for (const weltObjectMapEntry* entry = m_state->map; !weltIsObjectMapEnd(*entry); ++entry) {
    if (entry->clsid != clsid) continue;
    if (entry->pfnCreateClassFactory == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    // The library's creator may throw; nothing of the library's passes into
    // the runtime's caller.
    IClassFactory* factory = nullptr;
    try {
      factory = entry->pfnCreateClassFactory();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    if (factory == nullptr) return E_OUTOFMEMORY;
    // The creator's reference is released whatever QueryInterface returns. On success *ppv holds
    // the reference that QueryInterface added.
    HRESULT hr = factory->QueryInterface(iid, ppv);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}
