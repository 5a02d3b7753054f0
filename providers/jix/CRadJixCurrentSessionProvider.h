// The current-session provider: lists the sessions that the running server
// holds, filtered by NAS and user and optionally reduced to chosen
// attributes, as XML or as a raw list; a read of "delete" hands out a post
// object through which sessions are deleted.
#ifndef JIX_CRADJIXCURRENTSESSIONPROVIDER_H
#define JIX_CRADJIXCURRENTSESSIONPROVIDER_H

#include <cstdint>
#include <ostream>

#include "collections/zepBBT.h"
#include "common/CRadKymCollectionDocument.h"
#include "content/zepContentHandler.h"
#include "host/jixlib.h"
#include "host/jixlibSessions.h"
#include "jix/radJixProviderShell.h"
#include "strings/zepNotBSTRImp.h"
#include "threads/os.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"
#include "zep/resource.h"
#include "zep/zepInitUtility.h"
#include "zep/zepResult.h"

class currentSessionQuery;

class CRadJixCurrentSessionProvider
    : public radJixProviderShell,
      public CComCoClass<CRadJixCurrentSessionProvider, &CLSID_RadJixCurrentSessionProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixCurrentSessionProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // One attribute name chosen for brief mode, each 16-bit unit narrowed to
  // its low byte.
  class BriefMap : public zepBBTNode<zepBBTNull> {
   public:
    explicit BriefMap(BSTR name) { this->name = name; }
    static const zepNotBSTRImp<char>& GetKey(const BriefMap& node) { return node.name; }
    static int Compare(const zepNotBSTRImp<char>& a, const zepNotBSTRImp<char>& b);

    zepNotBSTRImp<char> name;
  };
  typedef zepOwningBBT<zepBBTNull, zepNotBSTRImp<char>, BriefMap, BriefMap, BriefMap> BriefSet;

  CRadJixCurrentSessionProvider();
  ~CRadJixCurrentSessionProvider() override = default;

  // A tail of "delete" hands out a new CRadJixCurrentSessionPost (as
  // IRadPost) that holds this provider; the bare prefix and a query that
  // ReadListingOptions reads whole are a listing (as IZepMediaContent of a
  // CRadKymCollectionDocument):
  //   XML  <?xml version = "1.0"?><OUTER><INNER  id=".." user=".." port=".."
  //        porttype=".." date=".." sessionID=".." address=".."
  //        multiSessionID=".."/>...</OUTER>
  //   raw  the raw list form, for the keyword "raw".
  // Query keys nas, userId (equal) and nasPrefix, userIdPrefix (prefix),
  // all matched with ASCII letter case folded; every "brief NAME" adds
  // NAME to the attributes shown (id, sessionID and multiSessionID to begin
  // with). A tail headed by "ping" or "delete" (delete/, delete?raw) is a
  // listing too. Any other tail names nothing and fails with E_INVALIDARG
  // and its cause. A URI holding a NUL unit or the escape
  // "\00" is refused with E_INVALIDARG, since either would cut a filter
  // short. E_POINTER for a null out pointer; *second is never written.
  HRESULT AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) override;
  // Sessions are deleted only through the post: ZEP_E_UPDATE_NOT_SUPPORTED.
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override;
  // Never called: GetResource answers every read itself.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override;

  // Whether the name is one of the attributes that a listing shows.
  static bool IsListedAttribute(BSTR name);

  // Serialises listings and deletion posts of this provider.
  os_mutex sessionMutex;

 protected:
  // Finds the master dictionary; zepRunTimeException "The master dictionary
  // is not found!" without it.
  void StartOwnSteps(zepInitUtility& utility) override;

 private:
  friend class currentSessionQuery;

  // One enumeration pass over the host's sessions into out. A session that
  // the raw form cannot carry whole (a value longer than a raw item holds)
  // is left out, recorded as a failed read in the answer's audit log and
  // logged at level Error.
  void ListSessions(BSTR tail, std::ostream& out, IUnknown* answer);
  // The raw list header of the listing into the document's body.
  void WriteRawSessionHeader(uint32_t sessionCount, uint32_t bodyLength, uint32_t columnCount,
                             CRadKymCollectionDocument& document);
  // Resets the listing state and reads the tail whole as the listing's
  // query: "&"-separated filters KEY=VALUE (nas, userId, nasPrefix,
  // userIdPrefix, each once) whose value decodes, and between them tokens
  // separated by any run of ?/=&@[]'()" : "raw", "brief" with an optional
  // NAME of the listing's attributes after it, and "ping" or "delete" at the
  // head. False for anything else.
  bool ReadListingOptions(BSTR tail);

  // The listing state of the request in progress; guarded by sessionMutex.
  BriefSet briefSet;
  bool brief = false;
  int32_t raw = 0;
  uint32_t sessionCount = 0;
  uint32_t columnCount = 0;

  DICT_S* masterDictionary = nullptr;
};

#endif
