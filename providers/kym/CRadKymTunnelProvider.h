// The tunnel provider: the tunnels, each with the list of called-station
// identifiers it serves, shown as a `calledStationIDs` element.
// The tables, properties and XML names come from the mapping node that the
// provider's initialisation XML names; the list is the special property
// whose xml_name is "calledStationIDs".
#ifndef KYM_CRADKYMTUNNELPROVIDER_H
#define KYM_CRADKYMTUNNELPROVIDER_H

#include "kym/radKymProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

class CRadKymTunnelProvider
    : public radKymProviderShell,
      public CComCoClass<CRadKymTunnelProvider, &CLSID_RadKymTunnelProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymTunnelProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // The stored list (each identifier and its NUL, then one more NUL) is read
  // back in a buffer of this size, so no longer list is stored.
  static constexpr uint32_t kMaxListSize = 255;

  CRadKymTunnelProvider();
  ~CRadKymTunnelProvider() override;

  // The item's identifiers as <calledStationIDs> with one
  // <calledStationID value=".."/> each. A stored list longer than
  // kMaxListSize, or one the host fails to hand out, leaves the item out
  // of the answer with its cause.
  int32_t ReadExtraElements(const char* key) override;
  // Stores the identifiers of the item's first `calledStationIDs` child on
  // the item under assembly. An identifier without `value`, an empty one,
  // or one that is not 8-bit text fails the write before the list is
  // stored; a list longer than kMaxListSize refuses the item with 403.
  int32_t WriteExtraElements(IDomElement* element) override;
  // The list's element holds <calledStationID> elements with their value,
  // as a read shows them.
  void DescribeOwnElement(radBodyShape::Element& element) const override;
};

#endif
