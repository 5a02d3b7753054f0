// Small component classes and foreign objects shared by the object-layer
// tests.
#ifndef TESTS_WELT_WELT_FAKES_H
#define TESTS_WELT_WELT_FAKES_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "welt/weltClassFactory.h"
#include "welt/weltGuid.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltUnknown.h"
#include "zep/zepException.h"

class IAlpha : public IUnknown {
 public:
  virtual int Alpha() = 0;

 protected:
  ~IAlpha() = default;
};
WELT_DEFINE_INTERFACE_ID(IAlpha, "7FCEDF8A-03E9-4E9C-BE22-D88D43220152");

class IBeta : public IUnknown {
 public:
  virtual int Beta() = 0;

 protected:
  ~IBeta() = default;
};
WELT_DEFINE_INTERFACE_ID(IBeta, "7FCEDF8A-03E9-4E9C-BE22-D88D43220153");

// Extends IAlpha, so a class carrying both an IAlpha base and an IGamma base
// holds two IAlpha parts (as a handler whose admin interface extends the
// provider interface of its serializer base).
class IGamma : public IAlpha {
 public:
  virtual int Gamma() = 0;

 protected:
  ~IGamma() = default;
};
WELT_DEFINE_INTERFACE_ID(IGamma, "7FCEDF8A-03E9-4E9C-BE22-D88D43220154");

// An identifier that no fake answers.
constexpr weltGuid kUnknownId = weltGuid::FromText("7FCEDF8A-03E9-4E9C-BE22-D88D432201FF");

// What the fake classes record of their life.
struct weltLifeLog {
  int constructed = 0;
  int destroyed = 0;
  // AddRef and Release results seen during the destruction.
  uint32_t addRefInDestruction = 0;
  uint32_t releaseInDestruction = 0;
  int beginDestructionCalls = 0;
  // How many destructors had run when BeginDestruction ran.
  int destroyedBeforeBegin = -1;
};

// A plain object with two interfaces and a map without fallback.
class CTwoFaces : public weltNontrivialObjectBase<CComMultiThreadModel>, public IAlpha, public IBeta {
 public:
  static weltLifeLog log;
  static HRESULT finishResult;
  static bool throwInConstructor;
  static bool touchCountInDestruction;

  // Back to a clean log and no planted faults, for the next test.
  static void Reset() {
    log = weltLifeLog();
    finishResult = S_OK;
    throwInConstructor = false;
    touchCountInDestruction = false;
  }

  CTwoFaces() {
    if (throwInConstructor) ZEP_THROW(zepRangeException, "constructor refuses");
    ++log.constructed;
  }
  ~CTwoFaces() override { ++log.destroyed; }
  // Stands for an inner object that, while being released by the
  // destruction, takes and drops a reference on this one.
  void BeginDestruction() override {
    if (touchCountInDestruction) {
      IAlpha* self = this;
      log.addRefInDestruction = self->AddRef();
      log.releaseInDestruction = self->Release();
    }
  }
  HRESULT FinishConstruction() override { return finishResult; }
  void SetOuterUnknown(IUnknown* outerUnknown) { outer = outerUnknown; }
  IUnknown* GetOuter() const { return outer; }

  int Alpha() override { return 1; }
  int Beta() override { return 2; }

  ZEP_DEPENDENCY_MAP(ZEP_DEPENDENCY_ENTRY("ResourceServer") ZEP_DEPENDENCY_ENTRY("LoggingMgr"))

  WELT_INTERFACE_MAP_BEGIN(CTwoFaces)
    WELT_INTERFACE_ENTRY(IAlpha)
    WELT_INTERFACE_ENTRY(IBeta)
  WELT_INTERFACE_MAP_END()
};

// A foreign object that only counts what is done to it, standing for an
// aggregating outer object or an aggregated inner one.
class CCountingUnknown : public IUnknown {
 public:
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    ++queries;
    lastRiid = &riid;
    lastPpv = ppv;
    if (answer == S_OK) {
      ++count;
      *ppv = &token;
    }
    return answer;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
  uint32_t Release() override { return static_cast<uint32_t>(--count); }

  int32_t count = 1;
  int queries = 0;
  HRESULT answer = S_OK;
  const weltGuid* lastRiid = nullptr;
  void** lastPpv = nullptr;
  int token = 0;
};

// A base that carries one IAlpha part (as a serializer base carries its
// provider interface).
class CAlphaPart : public IAlpha {
 protected:
  ~CAlphaPart() = default;
};

// A provider-shaped object: its own map first, then an aggregated inner
// object, which it owns and gives back when it is destroyed.
class CAggregating : public weltNontrivialObjectBase<CComMultiThreadModel>, public IBeta, public CAlphaPart, public IGamma {
 public:
  static weltLifeLog log;

  ~CAggregating() override { ++log.destroyed; }
  void BeginDestruction() override {
    ++log.beginDestructionCalls;
    log.destroyedBeforeBegin = log.destroyed;
    if (inner != nullptr) {
      inner->Release();
      inner = nullptr;
    }
  }
  IUnknown* InterfaceFallback() const { return inner; }

  int Alpha() override { return 10; }
  int Beta() override { return 20; }
  int Gamma() override { return 30; }

  IUnknown* inner = nullptr;

  ZEP_DEPENDENCY_MAP(ZEP_DEPENDENCY_ENTRY("ResourceServer"))

  // The IAlpha identifier is answered by the IAlpha of CAlphaPart, not by
  // the one inside IGamma.
  WELT_INTERFACE_MAP_BEGIN(CAggregating)
    WELT_INTERFACE_ENTRY(IBeta)
    WELT_INTERFACE_ENTRY_PART(IAlpha, CAlphaPart)
    WELT_INTERFACE_ENTRY(IGamma)
  WELT_INTERFACE_MAP_END()

  void SetOuterUnknown(IUnknown* outerUnknown) { outer = outerUnknown; }
};

// A class with three dependencies and no storage to be had.
class CNoStorage : public weltNontrivialObjectBase<CComMultiThreadModel>, public IAlpha {
 public:
  static void* operator new(size_t, const std::nothrow_t&) noexcept { return nullptr; }
  static void operator delete(void* p) noexcept { ::operator delete(p); }

  int Alpha() override { return 0; }
  void SetOuterUnknown(IUnknown* outerUnknown) { outer = outerUnknown; }

  ZEP_DEPENDENCY_MAP(ZEP_DEPENDENCY_ENTRY("ResourceServer") ZEP_DEPENDENCY_ENTRY("LoggingMgr")
                         ZEP_DEPENDENCY_ENTRY("ConfigId"))

  WELT_INTERFACE_MAP_BEGIN(CNoStorage)
    WELT_INTERFACE_ENTRY(IAlpha)
  WELT_INTERFACE_MAP_END()
};

// The count of an object, read through one of its interfaces.
inline int32_t CountOf(IUnknown* unknown) {
  unknown->AddRef();
  return static_cast<int32_t>(unknown->Release());
}

#endif
