// What a starting component needs from its surroundings: its own `init`
// element, the host components it depends on (looked up by name in the
// host's object registry) and the logging manager for its log clients.
#ifndef ZEP_ZEPINITUTILITY_H
#define ZEP_ZEPINITUTILITY_H

#include "host/zepHost.h"
#include "welt/weltGuid.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"
#include "zep/dom.h"
#include "zep/logging.h"

// Built on the stack of a Start hook from the host and the kept
// initialisation XML; fetches the registry, the `init` element and the
// logging manager once each, on first need, and releases everything when the
// hook ends. Every failure is thrown.
class zepInitUtility {
 public:
  // Throws zepTargetDoesNotExistException for a null host or XML.
  zepInitUtility(IZepSubsystem* host, IDomNode* xml);
  zepInitUtility(const zepInitUtility&) = delete;
  zepInitUtility& operator=(const zepInitUtility&) = delete;

  // The host's object registry, borrowed.
  IZepObjectRegistry* GetObjectRegistry();
  // The first child element of the XML named exactly "init", borrowed.
  const weltPtr<IDomElement>& GetInitElement();
  // The registry's "LoggingMgr" as IZepLoggingMgr, borrowed; the dependency
  // map must name it.
  IZepLoggingMgr* GetLoggingMgr(const char* const* dependencyMap);

 private:
  // Released in the reverse order: init element, XML, host, registry,
  // logging manager.
  weltPtr<IZepLoggingMgr> loggingMgr;
  weltPtr<IZepObjectRegistry> registry;
  weltPtr<IZepSubsystem> host;
  weltPtr<IDomNode> xml;
  weltPtr<IDomElement> initElement;
};

// Looks the named dependency up in the host's object registry as interface
// iid into *out, with one reference for the caller. The name must stand in
// the class's dependency map (compared without regard to case) and is asked
// for as the caller spelled it. *out is overwritten, not released.
void zepGetProviderEntry(const char* const* dependencyMap, zepInitUtility& utility, const char* name,
                         const weltGuid& iid, void** out);

template <class T>
void zepGetProvider(const char* const* dependencyMap, zepInitUtility& utility, const char* name, T** out) {
  zepGetProviderEntry(dependencyMap, utility, name, weltUuidOf<T>(), reinterpret_cast<void**>(out));
}

// Attaches a log client holder's client object to the host's logging
// manager; the manager is fetched once per utility.
template <class LogClient>
void zepConnectLogClient(LogClient& logClient, const char* const* dependencyMap, zepInitUtility& utility) {
  IZepLoggingMgr* manager = utility.GetLoggingMgr(dependencyMap);
  logClient.client->Attach(manager);
}

#endif
