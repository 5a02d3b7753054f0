// The runtime's creation of its own classes by class identifier.
#include "zep/zepCoCreate.h"

#include <atomic>

#include "domFactory.h"
#include "zep/dom.h"
#include "zep/zepRuntimeTesting.h"
#include "zepResultObject.h"

namespace {

std::atomic<HRESULT> g_resultCreationFailure{S_OK};

}  // namespace

void zepRuntimeTest_FailResultCreation(HRESULT hr) { g_resultCreationFailure = hr; }

// Options are ignored; both known classes refuse an outer object, and any other identifier answers
// REGDB_E_CLASSNOTREG.
HRESULT CoCreateInstance(const weltGuid& clsid, IUnknown* outer, teInstanceCreationOptions /*options*/,
                         const weltGuid& iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (clsid == CLSID_ZepResult) {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // Read once into a local, so the check and the returned code are the same value even if the
    // test hook changes it meanwhile.
    const HRESULT failure = g_resultCreationFailure;
    if (FAILED(failure)) return failure;
    return zepCreateResultObject(iid, ppv);
  }
  if (clsid == CLSID_CDomFactory) {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return zepDomCreateFactory(iid, ppv);
  }
  return REGDB_E_CLASSNOTREG;
}
