// The CRL web-proxy settings provider: the HTTP proxy through which the
// server fetches certificate revocation lists, read and changed as one
// element, and handed to the client library whenever it changes.
#ifndef KYM_CRADKYMCRLPROXYCONFIGURATIONPROVIDER_H
#define KYM_CRADKYMCRLPROXYCONFIGURATIONPROVIDER_H

#include <string>

#include "content/zepContentHandler.h"
#include "kym/radKymSettingsShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/resource.h"
#include "zep/zepInitUtility.h"
#include "zep/zepResult.h"

class CRadKymCRLProxyConfigurationProvider
    : public radKymSettingsShell,
      public CComCoClass<CRadKymCRLProxyConfigurationProvider, &CLSID_RadKymCRLProxyConfigurationProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymCRLProxyConfigurationProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // The longest texts the record's read buffers give back whole.
  static constexpr size_t kMaxHttpProxy = 256;
  static constexpr size_t kMaxHttpNoProxyFor = 2048;

  CRadKymCRLProxyConfigurationProvider();
  ~CRadKymCRLProxyConfigurationProvider() override;

  // Stores the attributes of the body's "crlWebProxy" element and hands the
  // stored settings to the client library; the URI is not read. 200 and
  // S_OK when that succeeded, or when there is no body; 403 and S_OK, with
  // nothing stored, for a value the record cannot hold; 500 "fail!" and
  // E_FAIL when the body has no such element, a store fails, the host
  // cannot report the settings or the library refuses them (what was
  // stored stays); 500 and the exception's HRESULT for a body that cannot
  // be read. E_POINTER for a null out pointer.
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override;

  // <crlWebProxy webProxy="true|false" port="P" httpProxy="H" httpNoProxyFor="L"/>
  // from the record; a missing property gives "false" or the empty text. A
  // stored flag other than 0 and 1, or a value that the read cannot show
  // whole, throws zepRangeException naming the property.
  void WriteCrlWebProxy(zepContentHandler& handler);

  // Finds "crlWebProxy" on the chain of first children from node and stores
  // the attributes it carries, then applies the stored settings. 0 on
  // success; -1 when there is no such element (nothing stored), a store
  // fails or the host cannot report the settings; else the client
  // library's code. When a value cannot be stored as given, *refusal says
  // why, nothing is stored or applied, and the answer is -1.
  int SetCRLWebProxy(IDomNode* node, Refusal& refusal);

  // Hands the stored settings, as the host reports them, to the client
  // library: 0, -1 when the host cannot report them, or the library's code.
  static int ApplyCrlWebProxy();

 protected:
  void WriteRecord(zepContentHandler& handler) override { WriteCrlWebProxy(handler); }
  // The client library gets the stored settings once the provider serves;
  // a failure does not stop the start.
  void StartOwnSteps(zepInitUtility& utility) override;
};

#endif
