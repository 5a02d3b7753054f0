// The base of every provider that is not driven by a configuration-database
// mapping: URI registration, the liveness answer, read answers built as DOM
// documents, an update context, and the provider's mutex and log clients.
#ifndef COMMON_RADJIXSERIALIZER_H
#define COMMON_RADJIXSERIALIZER_H

#include <functional>
#include <string>

#include "clients/zepLogClient.h"
#include "common/radResourceProvider.h"
#include "content/zepContentHandler.h"
#include "host/zepHost.h"
#include "strings/zepNotBSTRImp.h"
#include "threads/os.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "welt/weltUnknown.h"
#include "zep/dom.h"
#include "zep/resource.h"
#include "zep/zepInitUtility.h"
#include "zep/zepResult.h"

// A provider class holds this as its serializer part, after its
// zepAggregant, CComCoClass and zepInitImplementation parts:
//
//   class CRadJixServerStatusProvider : public zepAggregant,
//       public CComCoClass<CRadJixServerStatusProvider, &CLSID_RadJixServerStatusProvider>,
//       public zepInitImplementation, public radJixSerializer {
//     void SetInitializationXml(IDomNode* xml) override { KeepInitializationXml(xml); }
//     void OnStart(IZepSubsystem* host, IZepInitResponse* response) override {
//       StartProvider(zepDependencyMap, host, response);
//     }
//     void OnStop(IZepSubsystem*, IZepInitResponse* response) override { StopProvider(response); }
//     void SerializeResource(BSTR tail, zepContentHandler& handler) override;
//   };
//
// Requests arrive on the host's threads once the prefix is registered. The
// default AnswerGet runs SerializeResource under the serializer mutex,
// which is not recursive; providers that override AnswerGet or
// AnswerUpdate take the same mutex around their own work. Every request
// begins at the door of radResourceProvider.
class radJixSerializer : public radResourceProvider, public IZepResourceProviderUpdate {
 public:
  // Creates the DOM factory, then registers the log clients ("Provider" /
  // "Debug", "Provider" / "Error", "Configuration" / "Error"). Throws
  // zepRunTimeException when either fails.
  radJixSerializer();
  virtual ~radJixSerializer();

  radJixSerializer(const radJixSerializer&) = delete;
  radJixSerializer& operator=(const radJixSerializer&) = delete;

  // A liveness request ("ping" as the first path segment of the URI's tail)
  // answers an empty element "ok" without the mutex; a tail that is not
  // wholly a path the provider knows (KnowsPath) fails with E_INVALIDARG,
  // its cause logged and no answer; any other request answers the root
  // element that SerializeResource wrote (none when it wrote nothing).
  // E_POINTER for a null out pointer; *second is never written.
  HRESULT AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) override;
  // ZEP_E_UPDATE_NOT_SUPPORTED, and no result, unless a provider overrides
  // it.
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override;
  // A context that applies each body at once through UpdateResource as a
  // "mode=replace_all" update; it holds a reference on this provider.
  HRESULT CreateUpdateContext(IZepResourceProviderUpdateContext** context) override;
  // What the beginning of a request settled goes to the error log.
  void LogRequestBegin(const std::string& line) override;

  // The provider's answer to a read, written as content-handler events, for
  // the URI's tail (UriTail). Every element opened must be closed. The base
  // writes nothing.
  virtual void SerializeResource(BSTR tail, zepContentHandler& handler);

  // Whether the URI's tail is wholly a path that the provider answers. The
  // base knows the bare prefix alone (no segment: radProviderUtility::
  // ReadPathSegments), which is all that a provider of one answer reads.
  virtual bool KnowsPath(BSTR tail);

  // Logs that the read's path names nothing the provider answers, and gives
  // E_INVALIDARG: such a read fails rather than answer something else.
  HRESULT RefusePath(BSTR tail);

  // The part of a request URI that a provider reads: the resource server
  // hands over the URI below the provider's prefix, and a provider reads it
  // without its leading run of "?" and "/" characters. A URI made only of
  // those characters, an empty one and none stay as they are.
  static void UriTail(BSTR uri, weltUnicodeString& tail);

  // Fetches the resource server, connects the log clients, reads the keys of
  // the `init` element and registers the prefix. Throws on failure; a
  // missing or empty resource_provider_uri fails before anything is
  // registered. On a serializer already registered, the earlier
  // registration ends first.
  void Init(const char* const* dependencyMap, zepInitUtility& utility);
  // Unregisters the prefix when it is registered and lets the resource
  // server go. Never fails.
  void Term();

  // The provider's SetInitializationXml: keeps the node (null forgets it)
  // for the next start.
  void KeepInitializationXml(IDomNode* xml);

  // A provider's whole start: Init, the class's own steps, and the start
  // response. When any of them fails, the prefix is unregistered before the
  // failure goes on to be reported, so a provider that did not start never
  // receives requests.
  void StartProvider(const char* const* dependencyMap, IZepSubsystem* host, IZepInitResponse* response,
                     const std::function<void(zepInitUtility&)>& ownSteps = nullptr);
  // A provider's whole stop: the class's own steps, Term, and the stop
  // response, which thus comes after the prefix is gone.
  void StopProvider(IZepInitResponse* response, const std::function<void()>& ownSteps = nullptr);

  // Whether the prefix is registered now.
  bool IsRegistered() const { return registered; }

  weltPtr<IDomNode> initializationXml;
  weltPtr<IZepResourceServer> resourceServer;
  // resource_provider_uri
  weltUnicodeString uriPrefix;
  weltPtr<IDomFactory> domFactory;
  zepLogClient debugLog;
  zepLogClient errorLog;
  zepLogClient configurationLog;
  // Serialises the provider's request handling.
  os_mutex mutex;
  // xml_name_outer and xml_name_inner, each unit narrowed to its low byte.
  zepNotBSTRImp<char> outerName;
  zepNotBSTRImp<char> innerName;

 private:
  bool registered;
};

// The update context of a radJixSerializer: each body is applied at once,
// commits and rollbacks do nothing, and TryCommitUpdates always answers 200.
// It keeps its provider alive until its last release.
class radJixSerializerUpdateContext : public weltNontrivialObjectBase<CComMultiThreadModel>,
                                      public IZepResourceProviderUpdateContext {
 public:
  WELT_INTERFACE_MAP_BEGIN(radJixSerializerUpdateContext)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdateContext)
  WELT_INTERFACE_MAP_END()

  radJixSerializerUpdateContext() = default;
  ~radJixSerializerUpdateContext() override = default;

  HRESULT CommitUpdates() override;
  HRESULT RollbackUpdates() override;
  // The provider's UpdateResource ("mode=replace_all", body, result). A null
  // body fails with zepTargetDoesNotExistException "NULL argument in
  // GetProvider call".
  HRESULT GetProvider(BSTR reserved, IUnknown* body, IZepResult** result) override;
  // A result with status 200; nothing is committed. A null out pointer gets
  // nothing and S_OK.
  HRESULT TryCommitUpdates(IZepResult** result) override;

  // Set by the creating serializer before the context is handed out.
  void Bind(radJixSerializer* serializer);

 private:
  weltPtr<IZepResourceProvider> provider;
};

#endif
