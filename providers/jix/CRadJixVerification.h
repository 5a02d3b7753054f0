// The value verification provider: tells whether a candidate value matches
// a secret that another provider's resource holds in its hashed (MD5) or
// scrambled form, without the stored value leaving the server. A read
//   hashed=ATTR&encrypted=ATTR&value='CANDIDATE'&uri=RESOURCE (keys in any order)
// answers <verify result="true"/> or <verify result="false"/>.
#ifndef JIX_CRADJIXVERIFICATION_H
#define JIX_CRADJIXVERIFICATION_H

#include <string>

#include "content/zepContentHandler.h"
#include "jix/radJixProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "zep/resource.h"
#include "zep/zepInitUtility.h"

class CRadJixVerification : public radJixProviderShell,
                            public CComCoClass<CRadJixVerification, &CLSID_RadJixVerification> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixVerification)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadJixVerification() : radJixProviderShell(zepDependencyMap) {}
  ~CRadJixVerification() override = default;

  // The question reads whole: an optional "&", then items joined by "&":
  // "hashed=" and "encrypted=" (a name up to the next "&"; an empty one gives
  // no name, and at least one name is needed), "value=" (the candidate in
  // single or double quotes, XML escapes decoded once; without it the
  // candidate is empty) and "uri=" (the resource: the rest of the text
  // without the items after it that are keys not given before), keys in any
  // order. Names and candidate are compared as sent. An attribute that the
  // resource lacks answers "false"; a resource that gives no document (a URI
  // that names no provider, a read that fails) and one under this
  // provider's own prefix, whose request would wait for itself, are
  // refused. Any other question fails (E_INVALIDARG) with its cause and no
  // answer. The request text and the stored values read are cleansed before
  // they are freed.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override;
  // Every tail: SerializeResource refuses a question that does not read,
  // with a cause that holds nothing of the question.
  bool KnowsPath(BSTR tail) override;

  // Whether the candidate's MD5 digest, in the grouped lower-case hex form
  // (four groups of eight digits), is the stored text. An empty candidate
  // matches only the empty text. Both checks compare in a time that does
  // not depend on where the texts differ, cleanse every buffer that held
  // the clear text, the stored form or the digest, and log nothing.
  static bool CheckHashedValue(const std::string& candidate, BSTR stored);
  // Whether the candidate is the clear text of the stored hex form of a
  // scrambled value. An empty candidate matches only the empty text.
  static bool CheckScrambledValue(const std::string& candidate, BSTR stored);

 protected:
  // Keeps the resource server's node finder, through which reads fetch the
  // resource to check.
  void StartOwnSteps(zepInitUtility& utility) override;
  void StopOwnSteps() override;

 private:
  // Whether the resource server would hand the URI to this provider.
  bool IsOwnUri(const std::u16string& uri) const;

  // Held from start to stop; read under the serializer mutex.
  weltPtr<IZepNodeFinder> nodeFinder;
};

#endif
