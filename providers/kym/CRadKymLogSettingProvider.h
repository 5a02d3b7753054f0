// The log retention settings provider: the number of days for which the
// server keeps its logs, read and changed as one element.
#ifndef KYM_CRADKYMLOGSETTINGPROVIDER_H
#define KYM_CRADKYMLOGSETTINGPROVIDER_H

#include "content/zepContentHandler.h"
#include "kym/radKymSettingsShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/resource.h"
#include "zep/zepResult.h"

// Its interface map has no IZepResourceProviderUpdate: updates reach it only
// through IZepResourceProvider::UpdateResource.
class CRadKymLogSettingProvider
    : public radKymSettingsShell,
      public CComCoClass<CRadKymLogSettingProvider, &CLSID_RadKymLogSettingProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymLogSettingProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // The days given when the record holds none.
  static constexpr uint32_t kDefaultDays = 365;

  CRadKymLogSettingProvider();
  ~CRadKymLogSettingProvider() override;

  // Stores the body's "daysToKeepLogs" and answers a result object whose
  // audit log records the change (operation 2, the collection being the
  // URI, or the prefix when it is null or empty), written before the body is
  // read. 200 and S_OK when it is stored, and when there is nothing to
  // store; 400 with its reason, nothing stored, for a value that is not
  // wholly a number; 500 "fail!" and E_FAIL when the store fails; 500 and the
  // exception's HRESULT for a body that cannot be read. E_POINTER for a
  // null out pointer, and no result when the result object cannot be made.
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override;

  // <settings daysToKeepLogs="N"/> from the record; 365 when it holds none.
  void WriteSettings(zepContentHandler& handler);

  // Finds "settings" on the chain of first children from node and stores
  // its non-empty "daysToKeepLogs", which must be wholly an unsigned 32-bit
  // number: otherwise refusal says why (400) and nothing is stored. False
  // when the store failed.
  bool StoreSettings(IDomNode* node, Refusal& refusal);

 protected:
  void WriteRecord(zepContentHandler& handler) override { WriteSettings(handler); }
};

#endif
