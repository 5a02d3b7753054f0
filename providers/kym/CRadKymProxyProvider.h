// The proxy target provider: the remote RADIUS servers that requests are
// forwarded to, with three flags that the typed mapping cannot express
// because two of them share one stored number.
// The tables, properties and XML names come from the mapping node that the
// provider's initialisation XML names; the flags are the special properties
// "includeInAuthenticationMethodsList", "forwardAccountingRequests" and
// "recordAccountingRequestsLocally".
#ifndef KYM_CRADKYMPROXYPROVIDER_H
#define KYM_CRADKYMPROXYPROVIDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "kym/radKymProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

class CRadKymProxyProvider
    : public radKymProviderShell,
      public CComCoClass<CRadKymProxyProvider, &CLSID_RadKymProxyProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymProxyProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadKymProxyProvider();
  ~CRadKymProxyProvider() override;

  // The three flags of the proxy target as "true" or "false"; 0 when the
  // item is left out because a flag value is not a 4-byte number.
  int32_t ReadExtraAttributes(const char* key) override;
  // Stores the inclusion flag, and the accounting number when the pair of
  // accounting flags is one of the accepted ones; an invalid pair is only
  // logged (0), and the target is written without it. A flag text that is
  // not wholly a boolean (zepValueText) throws zepRangeException, which
  // refuses the item with 400 before anything is stored.
  int32_t WriteExtraAttributes(IDomElement* element) override;
  // The server rebuilds its list of authentication methods when a proxy
  // target goes: at once for a single deletion or replacement, once after
  // the whole update for a bulk one.
  int32_t OnItemDeleted(const char* key) override;
  // Rebuilds the list once after a bulk update that deleted targets: a
  // merge whose replacements deleted them, and every replacement or
  // deletion of the whole collection, whose deletions call no hook.
  void AfterUpdate() override;

 private:
  // The 4-byte number of the property; a missing or empty one is 0. False,
  // with the item left out and the cause given, when the stored value is
  // not 4 bytes long or sets a bit outside valid.
  bool ReadFlags(const char* database, const char* key, const std::string& property, uint32_t valid,
                 uint32_t& value);
  // The flag text of the node read whole; throws zepRangeException naming
  // the attribute and the text otherwise.
  static void ReadFlagText(const SpecialPropertyMap& node, const std::string& text, bool& value);

  bool reloadPending = false;
  // The read buffer of the flags, kept between items.
  std::vector<uint8_t> flagArea;
};

#endif
