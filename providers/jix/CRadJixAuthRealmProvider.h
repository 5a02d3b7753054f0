// The authentication realm provider: the server's one realm, "default",
// with its reject messages and its authentication methods with their EAP
// options, read and changed by the web administration.
#ifndef JIX_CRADJIXAUTHREALMPROVIDER_H
#define JIX_CRADJIXAUTHREALMPROVIDER_H

#include <optional>
#include <string>

#include "common/CRadJixResultObject.h"
#include "jix/radJixProviderShell.h"
#include "jix/radJixAuthMethods.h"
#include "jix/radJixRealmXml.h"
#include "jix/radJixRejectMessages.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/resource.h"
#include "zep/zepResult.h"

class CRadJixAuthRealmProvider
    : public radJixProviderShell,
      public CComCoClass<CRadJixAuthRealmProvider, &CLSID_RadJixAuthRealmProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixAuthRealmProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // What a request URI names; an empty text where it names nothing.
  struct Request {
    std::u16string realmId;
    std::u16string subCollection;
  };

  CRadJixAuthRealmProvider() : radJixProviderShell(zepDependencyMap) {}
  ~CRadJixAuthRealmProvider() override = default;

  // The URI tail's first "/"-segment names the realm: its id is the token
  // after the first token "id" when the segment is split at any of
  // ? = & @ [ ] ' ( ) and the double quote; the second segment, whole, is
  // the sub-collection. So "realm[@id='default']/rejectMessages" and
  // "?id=default" both name the realm "default".
  static Request ParseRequestUri(const std::u16string& tail);

  // A read answers "text/xml" media content without an XML declaration:
  // without a realm id the outer element with the realm inside; for
  // "default" its "rejectMessages" or "authenticationMethods" element, or
  // the realm element with both for any other sub-collection. A realm other
  // than "default" is answered E_INVALIDARG and nothing. "ping" is no
  // liveness request here. E_POINTER for a null out pointer.
  HRESULT AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) override;

  // Applies the body as the URI routes it and answers a result object: 200
  // "Success!\n" when the update ran to its end; 400 with the reason when
  // the request is the caller's fault (no body, no XML, no element the URL
  // names on the body's path of first children, a part of the body that no
  // update reads, a realm other than "default" or a list of it that is none,
  // a realm without id, an element sent twice or without what names it, a
  // value that is not wholly one), found before anything is written; 500
  // with the internal-exception text and the exception's HRESULT when it
  // failed; what was changed before stays. E_POINTER for a null out pointer.
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override;

 protected:
  // Requires xml_name_outer and xml_name_inner.
  void StartOwnSteps(zepInitUtility& utility) override { RequireXmlNames(utility); }

 private:
  // Writes the answer of the request; false when the request names a realm
  // that does not exist, and nothing is written.
  bool WriteAnswer(const Request& request, zepContentHandler& handler);
  void WriteDefaultRealm(zepContentHandler& handler);

  // The update without its answer; the result receives the audit records.
  // Answers the reason when the request is refused as the caller's fault
  // (nothing changed), else the empty text.
  std::string ApplyUpdate(BSTR uri, IUnknown* body, CRadJixResultObject& result);
  // What an update of the default realm stores, checked whole before the
  // first list is stored: its reject messages and its authentication
  // methods, each when the body sends it, in the order the body sends them.
  struct RealmPlan {
    std::optional<radJixRealm::RejectMessagesPlan> messages;
    std::optional<radJixRealm::AuthMethodsPlan> methods;
    bool methodsFirst = false;
    void Apply() const;
  };
  // The realms below outer: the default realm's lists into the plan. A
  // realm without "id", another realm (which would change nothing), or the
  // default realm sent twice, is refused.
  radJixRealm::Refusal PlanAllRealms(IDomNode* outer, RealmPlan& plan);
  // The realm's lists in document order; a list sent twice is refused.
  static radJixRealm::Refusal PlanDefaultRealm(IDomNode* inner, RealmPlan& plan);
  void LogError(const std::string& text);
};

#endif
