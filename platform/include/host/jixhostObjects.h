// The stand-in host's own objects behind IZepSubsystem, IZepObjectRegistry and
// IZepInitResponse, as radkym-host and the tests build them, with switches
// that make them fail so that a component's failure paths can be driven.
#ifndef HOST_JIXHOSTOBJECTS_H
#define HOST_JIXHOSTOBJECTS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/zepHost.h"

// Components by name; names are compared without regard to the case of
// ASCII letters.
class jixhostObjectRegistry final : public IZepObjectRegistry {
 public:
  // A new empty registry with one reference for the caller.
  static jixhostObjectRegistry* Create();

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // E_INVALIDARG for a name that is not registered; otherwise what the
  // component's QueryInterface answers.
  HRESULT GetEntry(BSTR name, const weltGuid& iid, void** out) override;

  // Registers the component under the name, holding a reference on it; a
  // component registered before under that name is released. A null
  // component removes the name.
  void Add(const char* name, IUnknown* object);
  // Releases every registered component.
  void Clear();

  // A negative result makes every GetEntry answer it, S_OK restores.
  void FailEntries(HRESULT hr);
  // The names asked for by GetEntry, in order, as the callers spelled them.
  std::vector<std::u16string> RequestedNames() const;

 private:
  jixhostObjectRegistry() = default;
  ~jixhostObjectRegistry();

  std::atomic<int32_t> m_count{1};
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::u16string, IUnknown*>> m_entries;
  std::vector<std::u16string> m_requested;
  HRESULT m_entryFailure = S_OK;
};

class jixhostSubsystem final : public IZepSubsystem {
 public:
  // A new subsystem, one reference for the caller, with a new registry that
  // holds the host's logging manager as "LoggingMgr".
  static jixhostSubsystem* Create();

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT get_ObjectRegistry(IZepObjectRegistry** out) override;

  // The subsystem's registry, borrowed.
  jixhostObjectRegistry* Registry() const { return m_registry; }

  // A negative result makes get_ObjectRegistry answer it; S_OK restores.
  void FailRegistry(HRESULT hr);
  // get_ObjectRegistry succeeds but hands out no registry.
  void HideRegistry(bool hide);
  // How often get_ObjectRegistry has been called.
  int32_t RegistryRequests() const { return m_registryRequests.load(); }

 private:
  jixhostSubsystem();
  ~jixhostSubsystem();

  std::atomic<int32_t> m_count{1};
  std::atomic<int32_t> m_registryRequests{0};
  std::atomic<HRESULT> m_registryFailure{S_OK};
  std::atomic<bool> m_hideRegistry{false};
  jixhostObjectRegistry* m_registry;
};

// Records the completions it receives.
class jixhostInitResponse final : public IZepInitResponse {
 public:
  static jixhostInitResponse* Create();

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT StartResponse() override;
  HRESULT StopResponse() override;

  // What StartResponse and StopResponse answer (S_OK unless set).
  void SetResults(HRESULT start, HRESULT stop);
  int32_t StartResponses() const { return m_starts.load(); }
  int32_t StopResponses() const { return m_stops.load(); }

 private:
  jixhostInitResponse() = default;
  ~jixhostInitResponse() = default;

  std::atomic<int32_t> m_count{1};
  std::atomic<int32_t> m_starts{0};
  std::atomic<int32_t> m_stops{0};
  std::atomic<HRESULT> m_startResult{S_OK};
  std::atomic<HRESULT> m_stopResult{S_OK};
};

#endif
