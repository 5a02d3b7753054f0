// The component runtime's system object: the process-wide table of class
// names (ProgIDs) and the class identifiers they stand for.
#ifndef ZEP_WELTSYSTEM_H
#define ZEP_WELTSYSTEM_H

#include <cstddef>
#include <cstdint>

#include "welt/weltGuid.h"
#include "welt/weltTypes.h"

class weltSystem {
 public:
  weltSystem();
  virtual ~weltSystem();
  weltSystem(const weltSystem&) = delete;
  weltSystem& operator=(const weltSystem&) = delete;

  // Records that the 0-terminated name stands for id. A name registered
  // again keeps its place and takes the new identifier. E_INVALIDARG for a
  // null or empty name.
  HRESULT AddGuidName(const OLECHAR* name, const weltGuid& id);
  // The identifier registered under the name (compared exactly); S_FALSE and
  // *id untouched when the name is unknown.
  HRESULT FindGuidByName(const OLECHAR* name, weltGuid* id) const;

  // The registered names in registration order, for listing.
  size_t GetGuidNameCount() const;
  // The name (valid until the next AddGuidName) and identifier of the
  // index-th registration; false past the end.
  bool GetGuidName(size_t index, const OLECHAR** name, weltGuid* id) const;

  // The one system object of the process; null until somebody creates it.
  static weltSystem* _pSingleton;

 private:
  struct State;
  State* m_state;
};

#endif
