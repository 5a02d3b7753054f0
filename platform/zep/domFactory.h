// Inside the runtime: how CoCreateInstance reaches the DOM implementation.
#ifndef ZEP_DOMFACTORY_H
#define ZEP_DOMFACTORY_H

#include "welt/weltGuid.h"
#include "welt/weltTypes.h"

// Creates a DOM factory (class CLSID_CDomFactory) and stores its interface
// iid with one reference at *ppv. E_NOINTERFACE for an interface it does not
// offer, E_OUTOFMEMORY; *ppv is written only on success.
HRESULT zepDomCreateFactory(const weltGuid& iid, void** ppv);

#endif
