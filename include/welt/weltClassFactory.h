// Class factories: IClassFactory makes aggregatable objects of a class,
// IZepDependencyList names the host components those objects look up when
// they start.
#ifndef WELT_WELTCLASSFACTORY_H
#define WELT_WELTCLASSFACTORY_H

#include <atomic>
#include <cstdint>
#include <iterator>
#include <new>

#include "welt/weltGuid.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "welt/weltUnknown.h"
#include "zep/weltSystemIDs.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

class IClassFactory : public IUnknown {
 public:
  virtual ~IClassFactory() {}
  // A new object of the class with outer recorded as its aggregating
  // object; the interface riid goes to *ppv with the one reference.
  virtual HRESULT CreateInstance(IUnknown* outer, const weltGuid& riid, void** ppv) = 0;
};

template <>
struct weltInterfaceId<IClassFactory> {
  static constexpr const weltGuid* Address() { return &weltSystemIDs::IClassFactory; }
};

class IZepDependencyList : public IUnknown {
 public:
  virtual HRESULT get_Count(int32_t* count) = 0;
  // A new string that the caller owns.
  virtual HRESULT get_Item(int32_t index, BSTR* name) = 0;

 protected:
  ~IZepDependencyList() = default;
};

WELT_DEFINE_INTERFACE_ID(IZepDependencyList, "CF059F64-CBCE-48E9-8280-EAD0C05ABC3D");

// The names under which a class's objects look host components up when they
// start, in order, as class data ending in a null pointer:
//
//   ZEP_DEPENDENCY_MAP(ZEP_DEPENDENCY_ENTRY("ResourceServer") ZEP_DEPENDENCY_ENTRY("LoggingMgr"))
#define ZEP_DEPENDENCY_ENTRY(name) name,
#define ZEP_DEPENDENCY_MAP(...) static constexpr const char* const zepDependencyMap[] = {__VA_ARGS__ nullptr};

// One factory template for every class of the object map; the factories of
// different classes differ only in the class they make and its dependency
// map. The factory owns nothing but itself. T declares ZEP_DEPENDENCY_MAP and
// SetOuterUnknown (zepAggregant's), through which the new object learns its
// aggregating object.
template <class T>
class weltSmartClassFactory : public weltNontrivialObjectBase<T>, public IClassFactory, public IZepDependencyList {
 public:
  weltSmartClassFactory() : cachedDependencyCount(-1) {}

  // IUnknown and IClassFactory: the IClassFactory part; IZepDependencyList:
  // its part. Each handed out with one reference.
  static HRESULT LookupInterfaceEntries(weltSmartClassFactory* factory, const weltGuid& riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    IUnknown* part = nullptr;
    if (riid == weltSystemIDs::IUnknown || riid == weltSystemIDs::IClassFactory) {
      part = static_cast<IClassFactory*>(factory);
    } else if (riid == weltUuidOf<IZepDependencyList>()) {
      part = static_cast<IZepDependencyList*>(factory);
    } else {
      return E_NOINTERFACE;
    }
    part->AddRef();
    *ppv = part;
    return S_OK;
  }
  virtual HRESULT LookupInterface(const weltGuid& riid, void** ppv) {
    return LookupInterfaceEntries(this, riid, ppv);
  }
  uint32_t AddRef() override = 0;
  uint32_t Release() override = 0;

  // Made with the caller's outer object recorded (no reference taken) and
  // answered from T's own map: the caller gets the one reference.
  HRESULT CreateInstance(IUnknown* outer, const weltGuid& riid, void** ppv) override {
    return ZEP_BOUNDARY([&]() -> HRESULT {
      return weltNewObject<T>(riid, ppv, [outer](weltObject<T>* object) { object->SetOuterUnknown(outer); });
    });
  }

  HRESULT get_Count(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    int32_t cached = cachedDependencyCount.load(std::memory_order_relaxed);
    if (cached == -1) {
      // Counted whole before the one store, so another thread sees -1 (and
      // counts for itself) or the final number.
      cached = 0;
      while (T::zepDependencyMap[cached] != nullptr) ++cached;
      cachedDependencyCount.store(cached, std::memory_order_relaxed);
    }
    *count = cached;
    return S_OK;
  }

  // E_POINTER at the map's null end, E_INVALIDARG for an index outside it;
  // nothing is read outside the map.
  HRESULT get_Item(int32_t index, BSTR* name) override {
    constexpr int32_t kEnd = static_cast<int32_t>(std::size(T::zepDependencyMap)) - 1;
    if (name == nullptr) return E_POINTER;
    if (index < 0 || index > kEnd) return E_INVALIDARG;
    if (index == kEnd) return E_POINTER;
    return ZEP_BOUNDARY([&]() -> HRESULT {
      weltUnicodeString item;
      item = T::zepDependencyMap[index];
      if (item.m_str == nullptr) return E_POINTER;
      *name = item.Detach();
      return S_OK;
    });
  }

  virtual HRESULT QueryInterface(const weltGuid& riid, void** ppv) override = 0;

 protected:
  // -1 until get_Count has counted the map.
  std::atomic<int32_t> cachedDependencyCount;
};

// A new class factory of T holding one reference, as its IClassFactory part.
// The runtime calls it, so a failure is reported to the runtime and answered
// with null rather than thrown.
template <class T>
IClassFactory* CreateClassFactory() noexcept {
  IClassFactory* result = nullptr;
  ZEP_REPORTING_HANDLER([&] {
    auto* pNew = new (std::nothrow) weltObject<weltSmartClassFactory<T>>;
    if (pNew != nullptr && FAILED(pNew->FinishConstruction())) {
      delete pNew;
      pNew = nullptr;
    }
    if (pNew == NULL) ZEP_THROW(zepOutOfMemoryException, "pNew != NULL");
    pNew->AddRef();
    result = pNew;
  });
  return result;
}

#endif
