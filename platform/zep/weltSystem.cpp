// The runtime's table of class names.
#include "zep/weltSystem.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

weltSystem* weltSystem::_pSingleton = nullptr;

// Names are kept in insertion order, which is the order GetGuidName's index follows. Every lookup
// is a linear scan under the one mutex.
struct weltSystem::State {
  mutable std::mutex mutex;
  std::vector<std::pair<std::u16string, weltGuid>> names;
};

weltSystem::weltSystem() : m_state(new State) {}

weltSystem::~weltSystem() { delete m_state; }

// A null or empty name is refused. A name already present has its GUID replaced in place, so the
// count and every index stay the same.
HRESULT weltSystem::AddGuidName(const OLECHAR* name, const weltGuid& id) {
  if (name == nullptr || name[0] == 0) return E_INVALIDARG;
  std::u16string key(name);
  std::lock_guard<std::mutex> lock(m_state->mutex);
  for (auto& entry : m_state->names) {
    if (entry.first == key) {
      entry.second = id;
      return S_OK;
    }
  }
  try {
    m_state->names.emplace_back(std::move(key), id);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT weltSystem::FindGuidByName(const OLECHAR* name, weltGuid* id) const {
  if (name == nullptr || id == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  for (const auto& entry : m_state->names) {
    // Names compare exactly, unit by unit, with no case folding.
    if (entry.first == name) {
      *id = entry.second;
      return S_OK;
    }
  }
  // S_FALSE is not an error here: it means the name is unknown, and *id is left untouched.
  return S_FALSE;
}

size_t weltSystem::GetGuidNameCount() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->names.size();
}

bool weltSystem::GetGuidName(size_t index, const OLECHAR** name, weltGuid* id) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (index >= m_state->names.size()) return false;
  // *name points into the stored string, so it stays valid only while the table is not changed.
  if (name != nullptr) *name = m_state->names[index].first.c_str();
  if (id != nullptr) *id = m_state->names[index].second;
  return true;
}
