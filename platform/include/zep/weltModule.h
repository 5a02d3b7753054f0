// The component runtime's module object: a loaded component library hands it
// its object map, through which the runtime reaches the library's classes.
#ifndef ZEP_WELTMODULE_H
#define ZEP_WELTMODULE_H

#include <cstddef>
#include <cstdint>

#include "welt/weltGuid.h"
#include "welt/weltTypes.h"

class IClassFactory;

// One row of a library's object map. The runtime reads the map as a binary
// record, so its layout is fixed: 36 bytes on the 32-bit target.
struct weltObjectMapEntry {
  weltGuid clsid;
  const char* pszClassName;
  const char* pszSourceFile;
  // A new object's IUnknown with one reference for the caller.
  HRESULT (*pfnCreateInstance)(void** ppv);
  // A new class factory's IClassFactory with one reference; may throw.
  IClassFactory* (*pfnCreateClassFactory)();
  int32_t nFlags;
};

#if defined(__i386__)
static_assert(sizeof(weltObjectMapEntry) == 36, "an object map entry is 36 bytes");
static_assert(offsetof(weltObjectMapEntry, pszClassName) == 16, "the class name follows the identifier");
static_assert(offsetof(weltObjectMapEntry, pfnCreateInstance) == 24, "creators at 24 and 28");
static_assert(offsetof(weltObjectMapEntry, nFlags) == 32, "flags last");
#endif

// A map ends with the first entry whose class name is null.
inline bool weltIsObjectMapEnd(const weltObjectMapEntry& entry) { return entry.pszClassName == nullptr; }

// The answer of GetClassObject for a class that no map row names.
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

class weltModule {
 public:
  // Leaves the module uninitialised; a library defines its instance as
  // static data, so this runs during the library's static initialisation.
  weltModule();
  virtual ~weltModule();
  weltModule(const weltModule&) = delete;
  weltModule& operator=(const weltModule&) = delete;

  // Takes the library's object map (read until its end row, never written),
  // its handle and its library identifier. A second Init replaces the first.
  HRESULT Init(weltObjectMapEntry* map, void* hInstance, const weltGuid* libid);
  // Forgets the map; the module answers no class until the next Init.
  HRESULT Term();
  // The class factory of the map row for clsid, as iid, with one reference
  // for the caller. CLASS_E_CLASSNOTAVAILABLE when no row names clsid or the
  // module holds no map.
  HRESULT GetClassObject(const weltGuid& clsid, const weltGuid& iid, void** ppv);

  // The map handed to Init, null while uninitialised.
  const weltObjectMapEntry* GetObjectMap() const;

 private:
  struct State;
  State* m_state;
};

#endif
