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
  // not read. 200 and S_OK when they are stored; 400 and S_OK, with nothing
  // stored, for a body that carries no such element and for a type that
  // names no type; 403 and S_OK, with nothing stored, for a delimiter the
  // record cannot hold; 500 "fail!" and E_FAIL when a store fails (a store
  // made before stays); 500 and the exception's HRESULT for a body that
  // cannot be read. E_POINTER for a null out pointer.
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override;

  // <nameParsing type="prefix|suffix|None" delimiter="D"/> from the record;
  // a missing property gives "None" or the empty text. A stored type other
  // than 0, 1 and 2, or a delimiter that the read cannot show whole, throws
  // zepRangeException naming the property.
  void WriteNameParsing(zepContentHandler& handler);

  // Finds "nameParsing" on the chain of first children from node and
  // stores the attributes it carries: "type" as the number it names
  // (TypeOf), "delimiter" after its references are decoded once more.
  // False when a store failed. When the type names no type, or the
  // delimiter cannot be read back as given (too long, a NUL, a character
  // above 0xFF), *refusal says why and nothing is stored.
  bool StoreNameParsing(IDomNode* node, Refusal& refusal);

  // The stored type that a type text names whole: the words "prefix",
  // "suffix" and "None" (letters A to Z in either case) give 1, 2 and 0, a
  // whole number (zepValueText) gives itself when it is one of those. False
  // for any other text, the empty one included.
  static bool TypeOf(std::u16string_view text, uint32_t& type);

 protected:
  void WriteRecord(zepContentHandler& handler) override { WriteNameParsing(handler); }
};

#endif
