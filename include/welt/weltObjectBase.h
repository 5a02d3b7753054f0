// The reference-count root and the aggregatable base under every component
// object of the library.
#ifndef WELT_WELTOBJECTBASE_H
#define WELT_WELTOBJECTBASE_H

#include <cstdint>

#include "threads/os.h"
#include "welt/weltGuid.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// The threading-model tag of every ordinary component object.
class CComMultiThreadModel {};

// Every count change goes through the runtime's one process-wide lock, held
// for a single read-modify-write, so two racing Releases from 2 see 1 and 0
// and the object is destroyed exactly once.
class weltReferenceCountImplementation {
 public:
  weltReferenceCountImplementation() : count(0) {}
  virtual ~weltReferenceCountImplementation() {}
  weltReferenceCountImplementation(const weltReferenceCountImplementation&) = delete;
  weltReferenceCountImplementation& operator=(const weltReferenceCountImplementation&) = delete;

  // The count after the change. Neither destroys the object: Release does.
  virtual int32_t AddReference() { return os_atomic_increment(&count); }
  virtual int32_t ReleaseReference() { return os_atomic_decrement(&count); }

 protected:
  int32_t count;
};

// T only tells the instances apart (one per class factory); it changes no
// behaviour.
template <class T>
class weltNontrivialObjectBase : public weltReferenceCountImplementation {
 public:
  weltNontrivialObjectBase() : outer(nullptr) {}

  // Runs first in the destruction, with the count held at 1.
  virtual void BeginDestruction() {}
  // Runs after the constructor and before the object is handed out; a
  // failure makes the creator destroy the object.
  virtual HRESULT FinishConstruction() { return S_OK; }

  // Reach the aggregating object; only while it is set.
  virtual uint32_t OuterAddRef() { return outer->AddRef(); }
  virtual uint32_t OuterRelease() { return outer->Release(); }
  virtual HRESULT OuterQueryInterface(const weltGuid& riid, void** ppv) {
    return outer->QueryInterface(riid, ppv);
  }

  // Where an interface lookup turns when the class's own map has no entry.
  // A base that aggregates an inner object hides this with its own.
  IUnknown* InterfaceFallback() const { return nullptr; }

 protected:
  // The aggregating object's IUnknown. Not owned: it outlives this object.
  IUnknown* outer;
};

#endif
