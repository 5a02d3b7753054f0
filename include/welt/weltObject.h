// The creatable component object: weltObject<T> answers IUnknown for every
// interface part of T from T's interface map, and is made only through the
// creators below.
#ifndef WELT_WELTOBJECT_H
#define WELT_WELTOBJECT_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "threads/os.h"
#include "welt/weltGuid.h"
#include "welt/weltObjectBase.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"
#include "zep/weltSystemIDs.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

// One row of an interface map: an identifier and the part of the object that
// answers it.
template <class T>
struct weltInterfaceMapEntry {
  const weltGuid* id;
  IUnknown* (*part)(T* object);
};

// The part of the object that answers Interface, reached through Part when
// the class carries Interface more than once.
template <class T, class Part, class Interface>
IUnknown* weltInterfacePart(T* object) {
  return static_cast<Interface*>(static_cast<Part*>(object));
}

// The lookup behind every map. IUnknown is the first entry's part; otherwise
// the first entry with an equal identifier. The part is handed out with one
// reference on the whole object. With no entry, the aggregated inner object
// answers when there is one; else E_NOINTERFACE and *ppv is left alone.
template <class T, size_t N>
HRESULT weltLookupInterface(T* object, const weltInterfaceMapEntry<T> (&entries)[N],
                            const weltGuid& riid, void** ppv) {
  static_assert(N > 0, "an interface map names at least one interface");
  if (ppv == nullptr) return E_POINTER;
  const weltInterfaceMapEntry<T>* taken = nullptr;
  if (riid == weltSystemIDs::IUnknown) {
    taken = &entries[0];
  } else {
    for (const weltInterfaceMapEntry<T>& entry : entries) {
      if (riid == *entry.id) {
        taken = &entry;
        break;
      }
    }
  }
  if (taken != nullptr) {
    IUnknown* part = taken->part(object);
    part->AddRef();
    *ppv = part;
    return S_OK;
  }
  if (IUnknown* inner = object->InterfaceFallback()) return inner->QueryInterface(riid, ppv);
  return E_NOINTERFACE;
}

// A class's interface map, written inside the class; the first entry also
// answers IUnknown:
//
//   WELT_INTERFACE_MAP_BEGIN(CRadJixResultObject)
//     WELT_INTERFACE_ENTRY_PART(IZepResultRetrieval, zepResultImplementation)
//     WELT_INTERFACE_ENTRY(IZepAuditLog)
//   WELT_INTERFACE_MAP_END()
//
// WELT_INTERFACE_ENTRY(I) answers I with the class's I part;
// WELT_INTERFACE_ENTRY_PART(I, Part) with the I inside its Part base. The map
// also declares QueryInterface, AddRef and Release, which only weltObject<T>
// implements, and leaves the access public.
#define WELT_INTERFACE_MAP_BEGIN(Class)                                                    \
 public:                                                                                   \
  virtual HRESULT LookupInterface(const weltGuid& riid, void** ppv) {                      \
    return LookupInterfaceEntries(this, riid, ppv);                                        \
  }                                                                                        \
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override = 0;                   \
  uint32_t AddRef() override = 0;                                                          \
  uint32_t Release() override = 0;                                                         \
  static HRESULT LookupInterfaceEntries(Class* object, const weltGuid& riid, void** ppv) { \
    using weltMapClass_ = Class;                                                           \
    static constexpr weltInterfaceMapEntry<Class> entries[] = {
#define WELT_INTERFACE_ENTRY_PART(Interface, Part) \
  {&weltUuidOf<Interface>(), &weltInterfacePart<weltMapClass_, Part, Interface>},
#define WELT_INTERFACE_ENTRY(Interface) WELT_INTERFACE_ENTRY_PART(Interface, Interface)
#define WELT_INTERFACE_MAP_END()                                 \
  };                                                             \
  return weltLookupInterface(object, entries, riid, ppv);        \
  }

// Stands between T and weltObject<T>; adds nothing but its place in the
// chain, so that neither T nor it can be created on its own.
template <class T>
class weltInterfaceMapImplementation : public T {
 protected:
  weltInterfaceMapImplementation() = default;
  ~weltInterfaceMapImplementation() override = default;
};

// The object that is actually created. Its count starts at 0; the creators
// run FinishConstruction and take the first reference.
template <class T>
class weltObject : public weltInterfaceMapImplementation<T> {
 public:
  weltObject() = default;

  // The count is held at 1 while the object is taken down, so an AddRef and
  // Release pair made during the destruction (by T's destructor, or by the
  // inner object that BeginDestruction releases) cannot start it again.
  ~weltObject() override {
    os_atomic_set(&this->count, 1);
    this->BeginDestruction();
  }

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    return T::LookupInterfaceEntries(this, riid, ppv);
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(this->AddReference()); }
  // The Release that brings the count to 0 destroys the object on its thread.
  uint32_t Release() override {
    int32_t n = this->ReleaseReference();
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
  }
};

// Makes a weltObject<T>, finishes its construction, lets prepare work on it
// and hands out riid with the object's one reference. Nothing else refers to
// the object yet: when a step fails, it goes at once. What the constructor
// throws passes to the caller.
template <class T, class Prepare>
HRESULT weltNewObject(const weltGuid& riid, void** ppv, Prepare&& prepare) {
  weltObject<T>* object = new (std::nothrow) weltObject<T>;
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = object->FinishConstruction();
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  prepare(object);
  hr = object->QueryInterface(riid, ppv);
  if (FAILED(hr)) delete object;
  return hr;
}

// The object map's creator for class T: a new object's IUnknown with exactly
// one reference, which the caller owns. The runtime calls it, so nothing is
// thrown out of it.
template <class T>
HRESULT CreateObjectInstance(void** ppv) noexcept {
  return ZEP_BOUNDARY([&]() -> HRESULT {
    return weltNewObject<T>(weltSystemIDs::IUnknown, ppv, [](weltObject<T>*) {});
  });
}

// The library's creator of its own objects: stores a new object holding one
// reference at *target, over whatever stood there (it is not released). Pass
// the address of an empty owning pointer. Throws zepRunTimeException with the
// failing result; a throwing constructor's exception passes unchanged.
template <class T>
void zepCreateInstance(weltObject<T>** target) {
  weltObject<T>* object = new (std::nothrow) weltObject<T>;
  HRESULT hr = E_OUTOFMEMORY;
  if (object != nullptr) {
    hr = object->FinishConstruction();
    if (FAILED(hr)) {
      delete object;
      object = nullptr;
    }
  }
  if (object == nullptr) {
    ZEP_THROW_RESULT(zepRunTimeException, "zepCreateInstance: Error on CreateInstance()", hr);
  }
  object->AddRef();
  *target = object;
}

#endif
