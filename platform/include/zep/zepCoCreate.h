// The component runtime's object creation by class identifier.
#ifndef ZEP_ZEPCOCREATE_H
#define ZEP_ZEPCOCREATE_H

#include <cstdint>

#include "welt/weltGuid.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// How the runtime is to make the object; callers pass the values their
// contracts name (1 for the runtime's result class, 3 for the DOM factory).
typedef int32_t teInstanceCreationOptions;

// The runtime's result class: implements IZepResult and IZepResultRetrieval.
constexpr weltGuid CLSID_ZepResult = weltGuid::FromText("ADE20BE4-1F8A-4D47-A5CB-6CA501A903D5");

// Creates an object of the class, aggregated by outer when one is given, and
// stores the interface iid with one reference at *ppv. REGDB_E_CLASSNOTREG
// for a class the runtime does not know, CLASS_E_NOAGGREGATION when the class
// cannot be aggregated; *ppv is written only on success.
HRESULT CoCreateInstance(const weltGuid& clsid, IUnknown* outer, teInstanceCreationOptions options,
                         const weltGuid& iid, void** ppv);

#endif
