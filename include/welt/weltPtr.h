// The owning interface pointer: holds one reference, so a missing Release
// cannot be written.
#ifndef WELT_WELTPTR_H
#define WELT_WELTPTR_H

#include <cstddef>
#include <memory>

#include "welt/weltGuid.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"
#include "zep/zepCoCreate.h"
#include "zep/zepTrace.h"

// T is any interface or object whose first operations are QueryInterface,
// AddRef and Release. A non-null p always holds one reference of its own.
template <class T>
class weltPtr {
 public:
  weltPtr() : p(nullptr) {}
  weltPtr(T* other) : p(other) {
    if (p != nullptr) p->AddRef();
  }
  weltPtr(const weltPtr& other) : weltPtr(other.p) {}
  weltPtr(weltPtr&& other) noexcept : p(other.Detach()) {}
  ~weltPtr() {
    if (p != nullptr) p->Release();
  }

  // The new reference is taken before the old one goes, so assigning the
  // pointer already held keeps its object alive.
  weltPtr& operator=(T* other) {
    if (other != nullptr) other->AddRef();
    T* old = p;
    p = other;
    if (old != nullptr) old->Release();
    return *this;
  }
  weltPtr& operator=(const weltPtr& other) { return *this = other.p; }
  weltPtr& operator=(weltPtr&& other) noexcept {
    if (std::addressof(other) != this) Attach(other.Detach());
    return *this;
  }

  operator T*() const { return p; }
  T* operator->() const {
    ZEP_ASSERT(p != NULL);
    return p;
  }
  // For out-parameters that fill an empty pointer; a held one is not
  // released.
  T** operator&() { return &p; }
  bool operator!() const { return p == nullptr; }
  bool operator!=(T* other) const { return p != other; }

  // Takes over a reference without adding one; the old one is released.
  void Attach(T* other) {
    T* old = p;
    p = other;
    if (old != nullptr) old->Release();
  }
  // Hands the reference out and leaves this empty.
  T* Detach() {
    T* held = p;
    p = nullptr;
    return held;
  }
  // Empty first, then the old reference goes: code that runs during its
  // Release finds this pointer already empty.
  void Release() {
    T* held = p;
    p = nullptr;
    if (held != nullptr) held->Release();
  }

  template <class Q>
  HRESULT QueryInterface(Q** out) const {
    return (*this)->QueryInterface(weltUuidOf<Q>(), reinterpret_cast<void**>(out));
  }

  // A new object of the class, asked for T, into this empty pointer.
  HRESULT CoCreateInstance(const weltGuid& clsid, IUnknown* outer, teInstanceCreationOptions options) {
    return ::CoCreateInstance(clsid, outer, options, weltUuidOf<T>(), reinterpret_cast<void**>(&p));
  }

  // A borrowed pointer, stored and cleared without touching the count, for
  // code that works on an owning pointer over an object it does not own.
  void AssignNoAddRef(T* other) { p = other; }
  void ClearNoRelease() { p = nullptr; }

  T* p;
};

#endif
