// The empty base that ties a component class to its class identifier.
#ifndef WELT_CCOMCOCLASS_H
#define WELT_CCOMCOCLASS_H

#include "welt/weltGuid.h"

// pclsid is the address of the class's CLSID_ constant. Nothing reads the
// identifier through this base: the object map and the registration of
// class names use the constants directly.
template <class T, const weltGuid* pclsid>
class CComCoClass {
 public:
  CComCoClass() = default;
  virtual ~CComCoClass() {}
};

#endif
