// The aggregation base of every provider.
#include "zep/zepAggregant.h"

#include "zep/zepBoundary.h"

// nextInner is cleared before Release, so a call that re-enters during the release finds null and
// does not release a second time.
void zepAggregant::BeginDestruction() {
  if (nextInner != nullptr) {
    IUnknown* inner = nextInner;
    nextInner = nullptr;
    inner->Release();
  }
}

HRESULT zepAggregant::get_OuterUnknown(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = outer;
  return S_OK;
}

HRESULT zepAggregant::get_NextOuterUnknown(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nextOuter;
  return S_OK;
}

HRESULT zepAggregant::put_NextOuterUnknown(IUnknown* next) {
  nextOuter = next;
  return S_OK;
}

HRESULT zepAggregant::get_NextInnerUnknown(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nextInner;
  return S_OK;
}

// The pointer is stored without AddRef, yet BeginDestruction releases it. Putting a pointer
// therefore hands over one reference. nextOuter, by contrast, is never released here.
HRESULT zepAggregant::put_NextInnerUnknown(IUnknown* next) {
  nextInner = next;
  return S_OK;
}

HRESULT zepAggregant::put_InitializationXml(IDomNode* xml) {
  // The hook runs inside ZEP_BOUNDARY, so an override that throws comes back as an HRESULT.
  return ZEP_BOUNDARY([&] { SetInitializationXml(xml); });
}

void zepAggregant::SetInitializationXml(IDomNode* /*xml*/) {}
