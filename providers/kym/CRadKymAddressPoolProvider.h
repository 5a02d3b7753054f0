// The address pool provider: the address pools, each with the ranges of
// addresses it hands out, shown as an `addressRanges` element.
// The tables, properties and XML names come from the mapping node that the
// provider's initialisation XML names; the ranges are the special property
// whose xml_name is "addressRanges".
#ifndef KYM_CRADKYMADDRESSPOOLPROVIDER_H
#define KYM_CRADKYMADDRESSPOOLPROVIDER_H

#include <cstdint>
#include <vector>

#include "kym/radKymProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

class CRadKymAddressPoolProvider
    : public radKymProviderShell,
      public CComCoClass<CRadKymAddressPoolProvider, &CLSID_RadKymAddressPoolProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymAddressPoolProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // A pool holds at most this many ranges: the stored form is read back in
  // one buffer of 8 bytes per range.
  static constexpr uint32_t kMaxRanges = 4096;

  CRadKymAddressPoolProvider();
  ~CRadKymAddressPoolProvider() override;

  // The item's ranges as <addressRanges> with one <addressRange
  // startingAddress=".." numberOfAddresses=".."/> per stored range; the
  // start is dotted for the database "IP-Addr-Pool", eight hexadecimal
  // digits for any other. More than kMaxRanges stored ranges, or ranges the
  // host fails to hand out, leave the item out of the answer with its
  // cause.
  int32_t ReadExtraElements(const char* key) override;
  // Stores the ranges of the item's `addressRanges` children on the item
  // under assembly. A range without its attributes, or with a start the
  // host cannot read, fails the write before the ranges are stored; more
  // than kMaxRanges refuse the item with 403.
  int32_t WriteExtraElements(IDomElement* element) override;
  // The ranges' element holds <addressRange> elements with their two
  // attributes, as a read shows them.
  void DescribeOwnElement(radBodyShape::Element& element) const override;

 private:
  // The read buffer, kept for every item of a list; used only under the
  // serializer's mutex.
  std::vector<uint8_t> readArea;
};

#endif
