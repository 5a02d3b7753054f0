// Inside the runtime: how CoCreateInstance makes the runtime's result class.
#ifndef ZEP_ZEPRESULTOBJECT_H
#define ZEP_ZEPRESULTOBJECT_H

#include "welt/weltGuid.h"
#include "welt/weltTypes.h"

// A new result object (status 0, no message, not signalled) as interface
// iid with one reference at *ppv; *ppv is written only on success.
HRESULT zepCreateResultObject(const weltGuid& iid, void** ppv);

#endif
