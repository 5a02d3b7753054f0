// The server process of radkym-host: host preparation, the library's
// loading and the components' lifetime across the requests of one run.
#include "cliHost.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "cliOutput.h"
#include "components.h"
#include "post.h"
#include "host/hostSetup.h"
#include "host/hostState.h"
#include "host/jixlibStats.h"
#include "host/jixlibTesting.h"
#include "host/loggingTesting.h"
#include "host/statsTesting.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/weltModule.h"
#include "zep/weltSystem.h"
#include "zep/zepCoCreate.h"
#include "zep/zepRuntimeTesting.h"

namespace {

typedef int (*DllMainFunction)(void*, int);
typedef HRESULT (*RegisterClassNamesFunction)();

constexpr int kReasonLoad = 1;
constexpr int kReasonUnload = 0;
// How the runtime's DOM factory is created (its documented options).
constexpr teInstanceCreationOptions kDomFactoryOptions = 3;

struct HresultName {
  uint32_t value;
  const char* name;
};

// The results that the library, the runtime and the host answer most.
constexpr HresultName kHresultNames[] = {
    {0x00000000u, "S_OK"},
    {0x00000001u, "S_FALSE"},
    {0x80000001u, "ZEP_E_UPDATE_NOT_SUPPORTED"},
    {0x80004001u, "E_NOTIMPL"},
    {0x80004002u, "E_NOINTERFACE"},
    {0x80004003u, "E_POINTER"},
    {0x80004005u, "E_FAIL"},
    {0x80004021u, "CO_E_NOT_SUPPORTED"},
    {0x80040110u, "CLASS_E_NOAGGREGATION"},
    {0x80040111u, "CLASS_E_CLASSNOTAVAILABLE"},
    {0x80040154u, "REGDB_E_CLASSNOTREG"},
    {0x80040C01u, "DOM_E_MALFORMED"},
    {0x80040C02u, "DOM_E_HIERARCHY"},
    {0x80040C03u, "DOM_E_WRONG_DOCUMENT"},
    {0x80070002u, "JIXHOST_E_NOT_FOUND"},
    {0x80070005u, "E_ACCESSDENIED"},
    {0x8007000Eu, "E_OUTOFMEMORY"},
    {0x80070057u, "E_INVALIDARG"},
    {0x800700B7u, "JIXHOST_E_PREFIX_IN_USE"},
};

void Tell(const std::string& text) { std::fprintf(stderr, "radkym-host: %s\n", text.c_str()); }

// The exception texts that the runtime received since the last clear.
void TellHandledExceptions() {
  for (const std::string& text : zepRuntimeTest_HandledExceptions()) std::fprintf(stderr, "%s\n", text.c_str());
  zepRuntimeTest_ClearHandledExceptions();
}

// The "Error" messages that the library logged since the last clear, each
// without its final line breaks; the journal is emptied, so that a long run
// keeps none and each request shows its own.
std::vector<std::string> TakeLoggedErrors() {
  std::vector<std::string> errors;
  for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages()) {
    if (message.level != "Error") continue;
    std::string text = message.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    errors.push_back(message.category + ": " + text);
  }
  jixhostLoggingTest::ClearMessages();
  return errors;
}

// Why the DOM factory refused a document since the last clear.
std::string ParseError() {
  std::vector<std::string> errors = zepRuntimeTest_ParseErrors();
  zepRuntimeTest_ClearParseErrors();
  return errors.empty() ? std::string() : errors.front();
}

// The host configuration as a DOM document.
bool LoadConfiguration(const std::string& path, weltPtr<IDomDocument>& document, std::string* error) {
  std::string bytes;
  std::string reason;
  if (!cliReadFile(path, &bytes, &reason)) {
    *error = "cannot read the host configuration " + path + ": " + reason;
    return false;
  }
  weltPtr<IDomFactory> factory;
  HRESULT hr = factory.CoCreateInstance(CLSID_CDomFactory, nullptr, kDomFactoryOptions);
  zepRuntimeTest_ClearParseErrors();
  if (SUCCEEDED(hr)) {
    hr = factory->ParseDocument(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()), &document);
  }
  if (FAILED(hr) || !document) {
    const std::string parser = ParseError();
    *error = "the host configuration " + path + " is not well-formed XML" + (parser.empty() ? "" : ": " + parser) +
             ": " + cliHresultText(hr);
    return false;
  }
  return true;
}

// A count that a test sets in the environment variable `name`, `noun`
// saying what it counts. False, with the reason in *error, when the value
// is no count of 0 to 2^32-1; *given is false when the variable is unset.
bool TestCount(const char* name, const char* noun, bool* given, uint32_t* count, std::string* error) {
  const char* value = std::getenv(name);
  *given = value != nullptr;
  if (value == nullptr) return true;
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(value, &end, 10);
  if (*value < '0' || *value > '9' || *end != '\0' || errno != 0 || parsed > UINT32_MAX) {
    *error = std::string(name) + " is not " + noun + ": '" + value + "'";
    return false;
  }
  *count = static_cast<uint32_t>(parsed);
  return true;
}

// The tests' stand-in for a host that loses writes:
// RADKYM_HOST_TEST_DROP_SETS=N lets the first N property writes of the run
// be stored and answers every later one OK without storing it.
bool DropWritesForTests(std::string* error) {
  bool given = false;
  uint32_t stored = 0;
  if (!TestCount("RADKYM_HOST_TEST_DROP_SETS", "a count", &given, &stored, error)) return false;
  if (given) jixhostDropCall(jixhostCall::kymSetPropertyRaw, stored);
  return true;
}

// The tests' stand-in for a host that ends after the library's request and
// before it keeps the request's changes: RADKYM_HOST_TEST_END_BEFORE_COMMIT
// "fail" makes the commit fail, "kill" kills the process (SIGKILL) there.
// False, with the reason in *error, for any other value: a test that
// misspells it would otherwise see its commits kept and pass for nothing.
bool EndBeforeCommitForTests(std::string* value, std::string* error) {
  const char* given = std::getenv("RADKYM_HOST_TEST_END_BEFORE_COMMIT");
  value->assign(given != nullptr ? given : "");
  if (given == nullptr || *value == "fail" || *value == "kill") return true;
  *error = "RADKYM_HOST_TEST_END_BEFORE_COMMIT is neither fail nor kill: '" + *value + "'";
  return false;
}

void EndBeforeCommit(const std::string& how) {
  if (how == "fail") jixhostFailNextCommit();
  if (how == "kill") {
    std::fflush(nullptr);
    std::raise(SIGKILL);
  }
}

// The tests' stand-in for a full disk: RADKYM_HOST_TEST_MAX_PAGES=N holds
// the database to N pages, so that a change that needs more fails as it
// would on a disk without room.
bool LimitDatabaseForTests(std::string* error) {
  bool given = false;
  uint32_t pages = 0;
  if (!TestCount("RADKYM_HOST_TEST_MAX_PAGES", "a page count", &given, &pages, error)) return false;
  if (!given) return true;
  std::string reason;
  if (jixhostLimitDatabasePages(pages, &reason)) return true;
  *error = "cannot limit the database: " + reason;
  return false;
}

}  // namespace

std::string cliHresultText(HRESULT hr) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  for (const HresultName& known : kHresultNames) {
    if (known.value == static_cast<uint32_t>(hr)) return std::string(text) + " (" + known.name + ")";
  }
  return text;
}

cliHost::cliHost(const cliOptions& options) : m_options(options) {}

cliHost::~cliHost() {
  Stop();
  if (m_loaded) {
    auto dllMain = reinterpret_cast<DllMainFunction>(dlsym(m_handle, "DllMain"));
    dllMain(m_handle, kReasonUnload);
  }
  if (m_handle != nullptr) dlclose(m_handle);
  jixhostCloseDatabase();
}

bool cliHost::PrepareServer() {
  // A server that has just started: its start time is now and every counter
  // is 0, until the state file says otherwise.
  std::vector<jixhostStatistic> zeros;
  for (uint16_t id = 1; id < JIXLIB_STAT_COUNT; ++id) zeros.push_back(jixhostStatistic{id, 0});
  jixhostSetStatistics(zeros);
  jixhostSetServerStartTime(static_cast<int32_t>(std::time(nullptr)));

  std::string error;
  if (!m_options.statePath.empty() && !jixhostLoadState(m_options.statePath.c_str(), &error)) {
    Tell(error);
    return false;
  }
  const char* database = m_options.databasePath.empty() ? nullptr : m_options.databasePath.c_str();
  jixhostKeepCacheNotifications(false);  // nothing here reads them
  if (!jixhostOpenDatabase(database, &error)) {
    Tell("cannot open the database: " + error);
    return false;
  }
  if (!LimitDatabaseForTests(&error) || !DropWritesForTests(&error) ||
      !EndBeforeCommitForTests(&m_endBeforeCommit, &error)) {
    Tell(error);
    return false;
  }
  if (!jixhostLoadDictionary(RADKYM_DEFAULT_DICTIONARY, jixhostMasterDictionaryName, &error)) {
    Tell("cannot load the dictionary: " + error);
    return false;
  }
  // A fresh in-memory database starts as the example configuration, so that
  // every example component has the records it reads.
  std::string seed = m_options.seedPath;
  if (seed.empty() && database == nullptr) seed = RADKYM_DEFAULT_SEED;
  if (!seed.empty() && !jixhostLoadSeed(seed.c_str(), &error)) {
    Tell("cannot seed the database: " + error);
    return false;
  }
  jixhostTakeStoredAuthOrder();
  return true;
}

bool cliHost::LoadModule() {
  m_handle = dlopen(m_options.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    Tell("cannot load " + m_options.modulePath + ": " + dlerror());
    return false;
  }
  auto dllMain = reinterpret_cast<DllMainFunction>(dlsym(m_handle, "DllMain"));
  auto registerClassNames = reinterpret_cast<RegisterClassNamesFunction>(dlsym(m_handle, "weltRegisterClassNames"));
  m_module = static_cast<weltModule*>(dlsym(m_handle, "_Module"));
  if (!dllMain || !registerClassNames || !m_module) {
    Tell(m_options.modulePath + " lacks DllMain, weltRegisterClassNames or _Module");
    return false;
  }
  dllMain(m_handle, kReasonLoad);
  m_loaded = true;
  HRESULT hr = registerClassNames();
  if (FAILED(hr)) {
    Tell("weltRegisterClassNames failed: " + cliHresultText(hr));
    return false;
  }
  if (weltSystem::_pSingleton == nullptr) {
    Tell("the library registered no class names");
    return false;
  }
  return true;
}

bool cliHost::StartComponents() {
  weltPtr<IDomDocument> configuration;
  std::string error;
  if (!LoadConfiguration(m_options.configPath, configuration, &error)) {
    Tell(error);
    return false;
  }
  weltPtr<IDomElement> root;
  if (FAILED(configuration->get_documentElement(&root)) || !root) {
    Tell("the host configuration has no root element");
    return false;
  }
  // The server runs in its own folder, so that the configuration's relative
  // paths (the file tree's root, the report folder) mean the same whatever
  // folder radkym-host was started from.
  std::string folder = jixhostStateValue("workingDir");
  if (folder.empty()) folder = cliFolderOf(m_options.configPath);
  if (chdir(folder.c_str()) != 0) {
    Tell("cannot move to the working directory " + folder + ": " + std::strerror(errno));
    return false;
  }

  m_subsystem.Attach(jixhostSubsystem::Create());
  m_server.Attach(jixhostResourceServer::Create());
  weltPtr<jixhostConfigId> configId;
  configId.Attach(jixhostConfigId::Create());
  m_subsystem->Registry()->Add("ResourceServer", static_cast<IZepResourceServer*>(m_server));
  m_subsystem->Registry()->Add("ConfigId", configId);
  m_server->SetConfigurationTree(configuration);

  m_components = std::make_unique<hostComponents>(*m_module, m_subsystem);
  zepRuntimeTest_ClearHandledExceptions();
  hostFailure failure;
  if (!m_components->StartAll(root, &failure)) {
    Tell(failure.text + ": " + cliHresultText(failure.hr));
    TellHandledExceptions();
    return false;
  }
  // What the start logged belongs to no request.
  TakeLoggedErrors();
  return true;
}

bool cliHost::TakeRights() {
  std::string error;
  m_rights = cliTakeRights(m_server, m_options.caller, &error);
  if (!m_rights) Tell(error);
  return !!m_rights;
}

void cliHost::Stop() {
  m_rights.Release();
  if (m_components) {
    m_components->StopAll();
    m_components.reset();
  }
  if (m_server) m_server->Clear();
  if (m_subsystem) m_subsystem->Registry()->Clear();
  m_server.Release();
  m_subsystem.Release();
}

cliResult cliHost::Get(const std::string& url) {
  return InOneTransaction(false, [&] {
    if (m_options.json) return Judge(cliGetChecked(m_server, url, nullptr, m_rights), false);
    // The answer goes to standard output in pieces as it comes, never copied
    // whole.
    uint64_t written = 0;
    char last = 0;
    std::string reason;
    const jixhostAnswerWriter writer = [&](const char* bytes, size_t count) {
      if (!cliWriteOut(bytes, count, &reason)) return false;
      written += count;
      last = bytes[count - 1];
      return true;
    };
    jixhostOutcome outcome = cliGetChecked(m_server, url, &writer, m_rights);
    // An answer cut at a write, or lost at the flush, is no answer.
    const bool whole = reason.empty() && cliFlushOut(&reason);
    cliResult result = Judge(std::move(outcome), false);
    if (!whole) cliAnswerNotWritten(result, reason);
    result.written = written;
    result.lastWritten = last;
    return result;
  });
}

cliResult cliHost::Put(const std::string& url, IZepMediaContent* body) {
  return InOneTransaction(true, [&] {
    return Judge(cliPutChecked(m_server, url, body, m_rights), body != nullptr);
  });
}

cliResult cliHost::Post(const std::string& url, const std::string& body) {
  return InOneTransaction(true, [&] { return Judge(cliPost(m_server, url, body, m_options.caller, m_rights), true); });
}

// The server's database keeps a request whole: all its reads see one state
// and its changes are kept together or not at all, also when other
// processes use the same database file. A request whose transaction cannot
// begin is not sent at all, so that nothing of it is changed.
cliResult cliHost::InOneTransaction(bool changes, const std::function<cliResult()>& request) {
  zepRuntimeTest_ClearHandledExceptions();
  zepRuntimeTest_ClearParseErrors();
  std::string error;
  if (!(changes ? jixhostBeginChanges(&error) : jixhostBeginReading(&error))) {
    cliResult refused;
    refused.failed = true;
    refused.outcome.hr = E_FAIL;
    refused.error = "the request was not run, nothing was changed: " + error;
    return refused;
  }
  cliResult result = request();
  if (changes) EndBeforeCommit(m_endBeforeCommit);
  if (!jixhostCommitChanges(&error)) {
    result.failed = true;
    result.error = "the request's changes could not be kept, nothing was changed: " + error;
  }
  return result;
}

cliResult cliHost::Judge(jixhostOutcome outcome, bool sentBody) {
  cliResult result;
  result.outcome = std::move(outcome);
  const jixhostOutcome& done = result.outcome;
  const std::string parser = ParseError();
  std::string parseText;
  if (!parser.empty()) {
    parseText = (sentBody ? "the body is not well-formed XML: " : "a document is not well-formed XML: ") + parser;
  }
  const bool refused = done.hasStatus && done.status >= 400;
  // A read answer that leaves out items it could not read is no success,
  // though it shows the others.
  const bool incomplete = !done.readFailures.empty();
  if (FAILED(done.hr) || !done.problem.empty() || refused || incomplete) {
    result.failed = true;
    if (!parseText.empty()) {
      result.error = parseText;
    } else if (!done.problem.empty()) {
      result.error = done.problem;
    } else if (incomplete) {
      result.error = "the answer leaves out items that could not be read: " + done.readFailures;
      while (!result.error.empty() && result.error.back() == '\n') result.error.pop_back();
    } else {
      result.error = refused ? "the provider answered status " + std::to_string(done.status) : "the request failed";
    }
    if (FAILED(done.hr)) result.error += ": " + cliHresultText(done.hr);
  } else if (!parseText.empty()) {
    result.error = parseText;
  }
  if (result.failed) result.exceptions = zepRuntimeTest_HandledExceptions();
  zepRuntimeTest_ClearHandledExceptions();
  std::vector<std::string> logged = TakeLoggedErrors();
  if (result.failed) result.logged = std::move(logged);
  return result;
}
