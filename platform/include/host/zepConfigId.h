// The host's configuration-identity component ("ConfigId" in the object
// registry): the identity under which this server's configuration is known
// to other servers.
#ifndef HOST_ZEPCONFIGID_H
#define HOST_ZEPCONFIGID_H

#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

class IZepConfigId : public IUnknown {
 public:
  // *configId receives a new string for the caller to free. A failure leaves
  // it untouched.
  virtual HRESULT GetConfigId(BSTR* configId) = 0;

 protected:
  ~IZepConfigId() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepConfigId, "10889DF2-4A77-43CF-900C-F944EC560431");

// The same interface under the name its callers in the statistics code use.
using IZepConfigIdentity = IZepConfigId;

#endif
