// The RADIUS client provider: the NAS devices that may send requests, each
// checked for a usable address of its own before it is stored.
// The tables, properties and XML names come from the mapping node that the
// provider's initialisation XML names.
#ifndef KYM_CRADKYMNASDEVICEPROVIDER_H
#define KYM_CRADKYMNASDEVICEPROVIDER_H

#include <cstdint>
#include <string>

#include "kym/radKymProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

class CRadKymNasDeviceProvider
    : public radKymProviderShell,
      public CComCoClass<CRadKymNasDeviceProvider, &CLSID_RadKymNasDeviceProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymNasDeviceProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadKymNasDeviceProvider();
  ~CRadKymNasDeviceProvider() override;

  // Every write (add, merge, replacement of the collection) checks the
  // item's addresses first, leaving the item's own key out of the searches
  // so that rewriting a client never conflicts with itself. A refused item
  // gets 403 and nothing is stored.
  bool WriteItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result, bool overwrite) override;
  // The same checks, leaving out the item being replaced, before anything
  // of it is deleted.
  bool ReplaceItem(BSTR oldId, BSTR newId, IDomElement* element, CRadJixResultObject* result) override;

  // A dotted IPv4 text after optional blanks, tabs and line feeds: four
  // decimal numbers of 0 to 255, each of at least one digit, joined by dots
  // with nothing before a dot; whatever follows the fourth number is
  // ignored. address gets the first number in its most significant byte.
  static bool ParseIPv4Text(const OLECHAR* text, uint32_t length, uint32_t& address);
  // True for an IPv6 text of eight hexadecimal groups, or fewer with one
  // "::"; dotted IPv4 tails are not accepted. A group of more than four
  // digits keeps its last four.
  static bool ParseIPv6Text(const OLECHAR* text, uint32_t length);
  // The number of addresses of a `range` text, read whole as the "uint32"
  // store reads it (zepValueText::ReadUInt32), so that the block that is
  // checked is the block that is stored; false for a text that the store
  // refuses.
  static bool ParseCountText(const OLECHAR* text, uint32_t length, uint32_t& count);

 private:
  // 403 on the result, after the item's own audit record, and false when
  // the element's addresses do not pass.
  bool CheckItem(BSTR itemId, IDomElement* element, const std::string& exceptItem, CRadJixResultObject* result);
  // The refusal's text, or null when the element's addresses pass;
  // exceptItem is the client the searches leave out.
  const char* CheckAddresses(IDomElement* element, const std::string& exceptItem);
  // Whether a client other than exceptItem with a block of more than one
  // address overlaps the count addresses from start; true when the clients
  // cannot be searched.
  bool BlockOverlaps(uint32_t start, uint32_t count, const std::string& exceptItem);
  // False when the attribute was given a text that the mapping's type for
  // it cannot store, so that the check refuses what the write would drop.
  bool StoresAddress(BSTR name, const weltUnicodeString& text, bool given);

  // Set while ReplaceItem's base runs, whose write of the new item was
  // checked already.
  bool replaceChecked = false;
};

#endif
