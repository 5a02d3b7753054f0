// The stand-in server process of radkym-host: prepares the host's
// database, dictionary and state, loads radKym.so as the server does,
// starts the configured components once for all requests of a run, and
// stops and unloads them at the end.
#ifndef RADKYM_HOST_CLI_CLIHOST_H
#define RADKYM_HOST_CLI_CLIHOST_H

#include <functional>
#include <memory>
#include <string>

#include "cliRequest.h"
#include "host/jixhostObjects.h"
#include "host/jixhostResourceServer.h"
#include "host/jixhostRights.h"
#include "welt/weltPtr.h"

class IZepMediaContent;
class weltModule;
class hostComponents;

class cliHost {
 public:
  explicit cliHost(const cliOptions& options);
  // Stops what was started and unloads the library.
  ~cliHost();
  cliHost(const cliHost&) = delete;
  cliHost& operator=(const cliHost&) = delete;

  // The database, dictionary and state of the server, before any component
  // is loaded. False after telling the user why.
  bool PrepareServer();
  // Loads the library, runs its DllMain and registers its class names.
  bool LoadModule();
  // Reads the host configuration, moves to the server's working directory
  // and starts the configured components.
  bool StartComponents();
  // Decides the refused rights of the options on the started server's
  // destinations. False after telling the user which rule cannot be taken
  // and why.
  bool TakeRights();

  weltModule& Module() { return *m_module; }
  // Null until the components are started.
  jixhostResourceServer* Server() { return m_server; }

  // A request through the resource server, with what the user should know
  // when it fails (a failed HRESULT, or an update answered with a status of
  // 400 or more): the reason, the HRESULT with its name, and why a document
  // could not be parsed.
  cliResult Get(const std::string& url);
  // A null body sends none.
  cliResult Put(const std::string& url, IZepMediaContent* body);
  // A read of the URL whose answer takes a posted request, the body
  // delivered to it, with the caller's rights.
  cliResult Post(const std::string& url, const std::string& body);
  // The failure or note of an outcome, as Get and Put tell it.
  cliResult Judge(jixhostOutcome outcome, bool sentBody);

 private:
  void Stop();
  // Runs the request in one database transaction; `changes` when it may
  // change the database.
  cliResult InOneTransaction(bool changes, const std::function<cliResult()>& request);

  cliOptions m_options;
  void* m_handle = nullptr;
  weltModule* m_module = nullptr;
  bool m_loaded = false;
  weltPtr<jixhostSubsystem> m_subsystem;
  weltPtr<jixhostResourceServer> m_server;
  weltPtr<jixhostRights> m_rights;
  // What RADKYM_HOST_TEST_END_BEFORE_COMMIT asks for, read once.
  std::string m_endBeforeCommit;
  std::unique_ptr<hostComponents> m_components;
};

// "0x80004005 (E_FAIL)", or the number alone for an HRESULT without a
// well-known name.
std::string cliHresultText(HRESULT hr);

#endif
