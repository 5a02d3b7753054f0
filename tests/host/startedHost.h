// A host set up as the server process sets it up for its components: the
// subsystem, whose object registry holds the logging manager, the resource
// server ("ResourceServer") and the configuration-identity component
// ("ConfigId"). Tests start components on it and send them requests through
// the resource server; the components are stopped, in the reverse order,
// when the host goes.
#ifndef RADKYM_TESTS_HOST_STARTEDHOST_H
#define RADKYM_TESTS_HOST_STARTEDHOST_H

#include <cstring>
#include <string>
#include <vector>

#include "host/jixhostObjects.h"
#include "host/jixhostRequest.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltPtr.h"
#include "zep/dom.h"
#include "zep/zepAggregant.h"
#include "zep/zepCoCreate.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepPlatformText.h"

// The root element of the XML text, parsed by the runtime's DOM; empty when
// the text is not well-formed.
inline weltPtr<IDomElement> StartedHostParse(const std::string& xml) {
  weltPtr<IDomFactory> factory;
  weltPtr<IDomDocument> document;
  weltPtr<IDomElement> root;
  if (FAILED(factory.CoCreateInstance(CLSID_CDomFactory, nullptr, 3))) return root;
  if (FAILED(factory->ParseDocument(nullptr, xml.data(), static_cast<int32_t>(xml.size()), &document)) || !document)
    return root;
  document->get_documentElement(&root);
  return root;
}

class StartedHost {
 public:
  StartedHost() {
    m_subsystem.Attach(jixhostSubsystem::Create());
    m_server.Attach(jixhostResourceServer::Create());
    m_configId.Attach(jixhostConfigId::Create());
    m_subsystem->Registry()->Add("ResourceServer", static_cast<IZepResourceServer*>(m_server));
    m_subsystem->Registry()->Add("ConfigId", m_configId);
  }
  ~StartedHost() {
    StopAll();
    m_server->Clear();
    m_subsystem->Registry()->Clear();
  }
  StartedHost(const StartedHost&) = delete;
  StartedHost& operator=(const StartedHost&) = delete;

  jixhostSubsystem* Subsystem() const { return m_subsystem; }
  jixhostResourceServer* Server() const { return m_server; }

  // Hands the component the root element of the XML text as its
  // initialisation XML (put_InitializationXml) and starts it (IZepInit::Start)
  // with this host; answers the first failure, or Start's HRESULT. The
  // component is stopped with the host only when Start succeeded.
  HRESULT Start(IUnknown* component, const std::string& xml) {
    weltPtr<IDomElement> root = StartedHostParse(xml);
    if (!root) return E_INVALIDARG;
    weltPtr<IZepAggregant> aggregant;
    weltPtr<IZepInit> init;
    HRESULT hr = component->QueryInterface(weltUuidOf<IZepAggregant>(), reinterpret_cast<void**>(&aggregant));
    if (SUCCEEDED(hr)) hr = component->QueryInterface(weltUuidOf<IZepInit>(), reinterpret_cast<void**>(&init));
    if (SUCCEEDED(hr)) hr = aggregant->put_InitializationXml(root);
    if (FAILED(hr)) return hr;
    weltPtr<jixhostInitResponse> response;
    response.Attach(jixhostInitResponse::Create());
    hr = init->Start(m_subsystem, response);
    if (SUCCEEDED(hr)) m_started.push_back(init);
    return hr;
  }

  // Stops the started components, the last started first; the first failure,
  // else S_OK.
  HRESULT StopAll() {
    HRESULT first = S_OK;
    while (!m_started.empty()) {
      weltPtr<IZepInit> init = m_started.back();
      m_started.pop_back();
      weltPtr<jixhostInitResponse> response;
      response.Attach(jixhostInitResponse::Create());
      HRESULT hr = init->Stop(m_subsystem, response);
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
  }

  // A read or an update of the URL (UTF-8) through the resource server.
  jixhostOutcome Get(const std::string& url) { return jixhostGet(m_server, zepTextFromUtf8(url)); }
  jixhostOutcome Put(const std::string& url, const std::string& body) {
    return jixhostPut(m_server, zepTextFromUtf8(url), &body);
  }
  jixhostOutcome PutWithoutBody(const std::string& url) { return jixhostPut(m_server, zepTextFromUtf8(url), nullptr); }

 private:
  weltPtr<jixhostSubsystem> m_subsystem;
  weltPtr<jixhostResourceServer> m_server;
  weltPtr<jixhostConfigId> m_configId;
  std::vector<weltPtr<IZepInit>> m_started;
};

#endif
