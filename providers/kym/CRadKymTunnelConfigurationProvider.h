// The tunnel name-parsing settings provider: whether the tunnel part of a
// user name is a prefix, a suffix or neither, and the delimiter that
// separates it, read and changed as one element.
#ifndef KYM_CRADKYMTUNNELCONFIGURATIONPROVIDER_H
#define KYM_CRADKYMTUNNELCONFIGURATIONPROVIDER_H

#include <cstdint>
#include <string>
#include <string_view>

#include "content/zepContentHandler.h"
#include "kym/radKymSettingsShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/resource.h"
#include "zep/zepResult.h"

class CRadKymTunnelConfigurationProvider
    : public radKymSettingsShell,
      public CComCoClass<CRadKymTunnelConfigurationProvider, &CLSID_RadKymTunnelConfigurationProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymTunnelConfigurationProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // The longest delimiter that the record's read buffer gives back whole.
  static constexpr size_t kMaxDelimiter = 63;

  CRadKymTunnelConfigurationProvider();
  ~CRadKymTunnelConfigurationProvider() override;

  // Stores the attributes of the body's "nameParsing" element; the URI is
  // not read. 200 and S_OK when they are stored, and for a body without
  // such an element or without a body (nothing stored); 403 and S_OK, with
  // nothing stored, for a delimiter the record cannot hold; 500 "fail!" and
  // E_FAIL when a store fails (a store made before stays); 500 and the
  // exception's HRESULT for a body that cannot be read. E_POINTER for a
  // null out pointer.
  HRESULT UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) override;

  // <nameParsing type="prefix|suffix|None" delimiter="D"/> from the record;
  // a missing property gives "None" or the empty text.
  void WriteNameParsing(zepContentHandler& handler);

  // Finds "nameParsing" on the chain of first children from node and
  // stores the attributes it carries: "type" as 1 (prefix), 2 (suffix) or 0
  // (any other text; letters A to Z in either case), "delimiter" after its
  // references are decoded once more. False when a store failed. When the
  // delimiter cannot be read back as given (too long, a NUL, a character
  // above 0xFF), *refusal says why and nothing is stored.
  bool StoreNameParsing(IDomNode* node, Refusal& refusal);

  // The stored type of a type text: 1, 2 or 0.
  static uint32_t TypeOf(std::u16string_view text);

 protected:
  void WriteRecord(zepContentHandler& handler) override { WriteNameParsing(handler); }
};

#endif
