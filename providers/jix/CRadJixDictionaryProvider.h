// The master dictionary provider: which attributes of the server's master
// dictionary are in use and may stand in one kind of attribute list (check,
// return or tunnel list), with their value types and named values.
// Read-only; the answer is kept until the host's usage mask changes.
#ifndef JIX_CRADJIXDICTIONARYPROVIDER_H
#define JIX_CRADJIXDICTIONARYPROVIDER_H

#include <cstdint>

#include "content/zepContentHandler.h"
#include "host/jixlib.h"
#include "jix/radJixProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/zepInitUtility.h"

class CRadJixDictionaryProvider
    : public radJixProviderShell,
      public CComCoClass<CRadJixDictionaryProvider, &CLSID_RadJixDictionaryProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixDictionaryProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // The list kinds, as the usage flags of DICT_ATTR_S mark them.
  static constexpr uint32_t kCheckList = 1;
  static constexpr uint32_t kReturnList = 4;
  static constexpr uint32_t kTunnelList = 64;

  CRadJixDictionaryProvider() : radJixProviderShell(zepDependencyMap) {}
  ~CRadJixDictionaryProvider() override = default;

  // Every read but "ping", whatever its path or query: the outer element
  // (xml_name_outer, which also picks the list kind: "checkList",
  // "returnList" or "tunnelList"; any other name lists nothing) with one
  // inner element per listed attribute. The document is rebuilt only when
  // none is kept yet or the host's mask version has risen above the kept
  // one; otherwise the kept document's element is answered again.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override;
  // The path is not read: every tail but "ping" is answered alike, so a
  // client's own query or trailing segments change nothing.
  bool KnowsPath(BSTR tail) override;

  // Writes one inner element per attribute of the dictionary that is
  // listed, in use and allowed in the kind's list, in dictionary order.
  void WriteAttributes(zepContentHandler& handler, uint32_t kind);

 protected:
  // Finds the master dictionary; a host without one fails the start with
  // "The master dictionary is not found!".
  void StartOwnSteps(zepInitUtility& utility) override;

 private:
  // The host's record; never freed here.
  DICT_S* dictionary = nullptr;
  // The mask version the kept document was built for; guarded by the
  // serializer mutex, like the document.
  uint32_t cachedVersion = 0;
  // Shared with the answers handed out, and never changed once built.
  weltPtr<IDomNode> cachedDocument;
};

#endif
