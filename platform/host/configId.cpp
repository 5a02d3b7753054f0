// The stand-in host's configuration-identity component.
#include <string>

#include "host/hostState.h"
#include "host/jixhostResourceServer.h"
#include "kymdbInternal.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

// A reference-counted object that answers IZepConfigId with the host state's "configId" value.
// Create hands out a new object, QueryInterface gives it out as IUnknown or IZepConfigId with one
// more reference, Release deletes it when the count reaches zero, and GetConfigId copies the value
// into a newly allocated BSTR.
jixhostConfigId* jixhostConfigId::Create() { return new jixhostConfigId; }

HRESULT jixhostConfigId::QueryInterface(const weltGuid& riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepConfigId>()) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IZepConfigId*>(this);
  return S_OK;
}

uint32_t jixhostConfigId::AddRef() { return static_cast<uint32_t>(++m_count); }

uint32_t jixhostConfigId::Release() {
  int32_t n = --m_count;
  if (n == 0) delete this;
  return static_cast<uint32_t>(n);
}

// The identity is ASCII; each byte becomes the 16-bit unit of the same value.
HRESULT jixhostConfigId::GetConfigId(BSTR* configId) {
  if (configId == nullptr) return E_POINTER;
  if (jixhostEnterCall(jixhostCall::GetConfigId)) return E_FAIL;
  std::string value = jixhostStateValue("configId");
  std::u16string wide = zepTextWiden(value.c_str());
  // The length is passed explicitly, so the BSTR holds exactly the widened units. A failed
  // allocation leaves *configId untouched, and on success the caller owns the string and frees it
  // with SysFreeString.
  BSTR text = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
  if (text == nullptr) return E_OUTOFMEMORY;
  *configId = text;
  return S_OK;
}
