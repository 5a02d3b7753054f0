// The stand-in host's subsystem, object registry and init response.
#include "host/jixhostObjects.h"

#include "host/hostLogging.h"


#include "zep/weltSystemIDs.h"
#include "zep/zepPlatformText.h"

namespace {

// Folds only ASCII A to Z; every other code unit compares exactly.
char16_t LowerAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; }

// Case-insensitive equality for registry names, so "loggingmgr" finds "LoggingMgr".
bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// QueryInterface of an object that answers IUnknown and one interface.
template <class Interface>
HRESULT AnswerInterface(Interface* self, const weltGuid& riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // Only IUnknown and the interface named by the template argument are answered; the object is
  // AddRef'd before it is handed out, so the caller owns one reference.
  if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<Interface>()) return E_NOINTERFACE;
  self->AddRef();
  *ppv = static_cast<Interface*>(self);
  return S_OK;
}

}  // namespace

// --- jixhostObjectRegistry -------------------------------------------------

jixhostObjectRegistry* jixhostObjectRegistry::Create() { return new jixhostObjectRegistry; }

jixhostObjectRegistry::~jixhostObjectRegistry() { Clear(); }

HRESULT jixhostObjectRegistry::QueryInterface(const weltGuid& riid, void** ppv) {
  return AnswerInterface<IZepObjectRegistry>(this, riid, ppv);
}

uint32_t jixhostObjectRegistry::AddRef() { return static_cast<uint32_t>(++m_count); }

// Deletes the object when the count reaches zero; the value returned afterwards is the local copy,
// not a member.
uint32_t jixhostObjectRegistry::Release() {
  int32_t n = --m_count;
  if (n == 0) delete this;
  return static_cast<uint32_t>(n);
}

HRESULT jixhostObjectRegistry::GetEntry(BSTR name, const weltGuid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (name == nullptr) return E_INVALIDARG;
  std::u16string wanted(name);
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every request is recorded, even one that fails, for RequestedNames.
    m_requested.push_back(wanted);
    // A failure set through FailEntries answers every lookup until a non-failing HRESULT is set.
    if (FAILED(m_entryFailure)) return m_entryFailure;
    for (auto& entry : m_entries) {
      if (SameName(entry.first, wanted)) {
        object = entry.second;
        // The extra reference keeps the object alive once the lock is dropped; QueryInterface runs
        // outside the lock and the matching Release follows it.
        object->AddRef();
        break;
      }
    }
  }
  // An unknown name gives E_INVALIDARG, the same as a null name.
  if (object == nullptr) return E_INVALIDARG;
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

void jixhostObjectRegistry::Add(const char* name, IUnknown* object) {
  std::u16string key = zepTextWiden(name);
  // The new object is referenced before the lock is taken; the one it replaces is released only
  // after the lock is dropped.
  if (object != nullptr) object->AddRef();
  IUnknown* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto entry = m_entries.begin();
    while (entry != m_entries.end() && !SameName(entry->first, key)) ++entry;
    if (entry != m_entries.end()) {
      replaced = entry->second;
      if (object != nullptr) {
        entry->second = object;
      } else {
        // Adding a null object under an existing name removes that entry.
        m_entries.erase(entry);
      }
    } else if (object != nullptr) {
      m_entries.emplace_back(key, object);
    }
  }
  if (replaced != nullptr) replaced->Release();
}

void jixhostObjectRegistry::Clear() {
  std::vector<std::pair<std::u16string, IUnknown*>> entries;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Releases run outside the lock, so an object's Release may call back into the registry
    // without waiting on this mutex.
    entries.swap(m_entries);
  }
  for (auto& entry : entries) {
    if (entry.second != nullptr) entry.second->Release();
  }
}

void jixhostObjectRegistry::FailEntries(HRESULT hr) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entryFailure = hr;
}

std::vector<std::u16string> jixhostObjectRegistry::RequestedNames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requested;
}

// --- jixhostSubsystem ------------------------------------------------------

jixhostSubsystem* jixhostSubsystem::Create() { return new jixhostSubsystem; }

// The host's own components are registered from the start.
jixhostSubsystem::jixhostSubsystem() : m_registry(jixhostObjectRegistry::Create()) {
  // Add takes its own reference to the logging object.
  m_registry->Add("LoggingMgr", jixhostLoggingMgr());
}

// Drops the reference taken by Create; the registry goes away only when no other holder remains.
jixhostSubsystem::~jixhostSubsystem() { m_registry->Release(); }

HRESULT jixhostSubsystem::QueryInterface(const weltGuid& riid, void** ppv) {
  return AnswerInterface<IZepSubsystem>(this, riid, ppv);
}

uint32_t jixhostSubsystem::AddRef() { return static_cast<uint32_t>(++m_count); }

uint32_t jixhostSubsystem::Release() {
  int32_t n = --m_count;
  if (n == 0) delete this;
  return static_cast<uint32_t>(n);
}

HRESULT jixhostSubsystem::get_ObjectRegistry(IZepObjectRegistry** out) {
  // Counted before the argument check, so calls with a null out also count.
  ++m_registryRequests;
  if (out == nullptr) return E_POINTER;
  HRESULT failure = m_registryFailure.load();
  if (FAILED(failure)) return failure;
  // Hiding answers success but hands out no registry.
  if (m_hideRegistry.load()) {
    *out = nullptr;
    return S_OK;
  }
  m_registry->AddRef();
  *out = m_registry;
  return S_OK;
}

void jixhostSubsystem::FailRegistry(HRESULT hr) { m_registryFailure = hr; }

void jixhostSubsystem::HideRegistry(bool hide) { m_hideRegistry = hide; }

// --- jixhostInitResponse ---------------------------------------------------

jixhostInitResponse* jixhostInitResponse::Create() { return new jixhostInitResponse; }

HRESULT jixhostInitResponse::QueryInterface(const weltGuid& riid, void** ppv) {
  return AnswerInterface<IZepInitResponse>(this, riid, ppv);
}

uint32_t jixhostInitResponse::AddRef() { return static_cast<uint32_t>(++m_count); }

uint32_t jixhostInitResponse::Release() {
  int32_t n = --m_count;
  if (n == 0) delete this;
  return static_cast<uint32_t>(n);
}

HRESULT jixhostInitResponse::StartResponse() {
  // Each call is counted; the result is whatever SetResults stored last.
  ++m_starts;
  return m_startResult.load();
}

HRESULT jixhostInitResponse::StopResponse() {
  ++m_stops;
  return m_stopResult.load();
}

void jixhostInitResponse::SetResults(HRESULT start, HRESULT stop) {
  m_startResult = start;
  m_stopResult = stop;
}
