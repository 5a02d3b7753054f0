// radkym-host: loads radKym.so the way the server process does and drives it:
// lists its classes, or starts the components of a host configuration and
// runs one read or update through the resource server.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "cliText.h"
#include "components.h"
#include "post.h"
#include "host/hostSetup.h"
#include "host/hostState.h"
#include "host/jixhostObjects.h"
#include "host/jixhostResourceServer.h"
#include "host/jixhostRequest.h"
#include "welt/weltClassFactory.h"
#include "welt/weltGuid.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/weltModule.h"
#include "zep/weltSystem.h"
#include "zep/zepBstr.h"
#include "zep/zepCoCreate.h"
#include "zep/zepRuntimeTesting.h"

namespace {

typedef int (*DllMainFunction)(void*, int);
typedef HRESULT (*RegisterClassNamesFunction)();

constexpr int kReasonLoad = 1;
constexpr int kReasonUnload = 0;
// How the runtime's DOM factory is created (its documented options).
constexpr teInstanceCreationOptions kDomFactoryOptions = 3;

int usage() {
  std::fprintf(stderr,
               "usage: radkym-host [--module FILE] classes\n"
               "       radkym-host [--module FILE] [--config HOST.xml] [--db FILE] [--seed FILE]\n"
               "                   [--state FILE] [--json] get URL\n"
               "       radkym-host [options as for get] put URL [BODYFILE|-]\n"
               "%s"
               "The configuration database is kept in memory, seeded with the example\n"
               "configuration, unless --db names a file.\n"
               "The default host configuration is %s.\n",
               cliPostUsage(), RADKYM_DEFAULT_CONFIG);
  return 2;
}

struct Options {
  const char* modulePath = RADKYM_DEFAULT_MODULE;
  const char* configPath = RADKYM_DEFAULT_CONFIG;
  const char* databasePath = nullptr;
  const char* seedPath = nullptr;
  const char* statePath = nullptr;
  bool json = false;
  std::string command;
  std::string url;
  const char* bodyPath = nullptr;
  cliCallerOptions caller;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string option = argv[i];
    if (option == "--json") {
      options->json = true;
      continue;
    }
    std::string callerError;
    if (cliTakeCallerOption(argc, argv, &i, &options->caller, &callerError)) {
      if (!callerError.empty()) std::fprintf(stderr, "radkym-host: %s\n", callerError.c_str());
      if (!callerError.empty()) return false;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "--module") {
      options->modulePath = value;
    } else if (option == "--config") {
      options->configPath = value;
    } else if (option == "--db") {
      options->databasePath = value;
    } else if (option == "--seed") {
      options->seedPath = value;
    } else if (option == "--state") {
      options->statePath = value;
    } else {
      return false;
    }
  }
  if (i >= argc) return false;
  options->command = argv[i++];
  if (options->command == "classes") return i == argc;
  if (options->command != "get" && options->command != "put" && options->command != "post") return false;
  if (i >= argc) return false;
  options->url = argv[i++];
  if ((options->command == "put" || options->command == "post") && i < argc) options->bodyPath = argv[i++];
  return i == argc;
}

std::string GuidText(const weltGuid& id) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(id.Data1),
                id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                id.Data4[6], id.Data4[7]);
  return text;
}

// Class names and dependency names are ASCII.
std::string Narrow(const OLECHAR* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return narrow;
}

bool InObjectMap(const weltObjectMapEntry* map, const weltGuid& clsid) {
  for (; map != nullptr && !weltIsObjectMapEnd(*map); ++map) {
    if (map->clsid == clsid) return true;
  }
  return false;
}

// The names of the host components that the class's objects depend on, as
// its class factory reports them; empty with a note on failure.
std::string Dependencies(weltModule& module, const weltGuid& clsid) {
  IZepDependencyList* list = nullptr;
  HRESULT hr = module.GetClassObject(clsid, weltUuidOf<IZepDependencyList>(), reinterpret_cast<void**>(&list));
  if (FAILED(hr)) {
    char note[64];
    std::snprintf(note, sizeof note, "(no dependency list: 0x%08x)", static_cast<unsigned>(hr));
    return note;
  }
  std::string names;
  int32_t count = 0;
  list->get_Count(&count);
  for (int32_t i = 0; i < count; ++i) {
    BSTR name = nullptr;
    if (FAILED(list->get_Item(i, &name))) continue;
    if (!names.empty()) names += ",";
    names += Narrow(name);
    SysFreeString(name);
  }
  list->Release();
  return names;
}

// One line per registered name: the ProgID, the class identifier and, for a
// class that the host creates, its dependency list.
int ListClasses(weltModule& module) {
  const weltObjectMapEntry* map = module.GetObjectMap();
  for (size_t i = 0; i < weltSystem::_pSingleton->GetGuidNameCount(); ++i) {
    const OLECHAR* name = nullptr;
    weltGuid clsid{};
    weltSystem::_pSingleton->GetGuidName(i, &name, &clsid);
    std::string line = Narrow(name) + " " + GuidText(clsid);
    if (InObjectMap(map, clsid)) line += " dependencies=" + Dependencies(module, clsid);
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

bool ReadFile(const char* path, std::string* bytes) {
  if (std::strcmp(path, "-") == 0) {
    bytes->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// The host configuration as a DOM document.
bool LoadConfiguration(const char* path, weltPtr<IDomDocument>& document, std::string* error) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) {
    *error = std::string("cannot read the host configuration ") + path;
    return false;
  }
  weltPtr<IDomFactory> factory;
  HRESULT hr = factory.CoCreateInstance(CLSID_CDomFactory, nullptr, kDomFactoryOptions);
  if (SUCCEEDED(hr)) {
    hr = factory->ParseDocument(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()), &document);
  }
  if (FAILED(hr) || !document) {
    char text[32];
    std::snprintf(text, sizeof text, " (0x%08X)", static_cast<unsigned>(hr));
    *error = std::string("the host configuration ") + path + " is not well-formed XML" + text;
    return false;
  }
  return true;
}

std::string HresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// The exception texts that the runtime received since the last clear.
void ReportHandledExceptions() {
  for (const std::string& text : zepRuntimeTest_HandledExceptions()) std::fprintf(stderr, "%s\n", text.c_str());
  zepRuntimeTest_ClearHandledExceptions();
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string HexText(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

// A body that is UTF-8 goes as text, any other as hexadecimal digits.
void PrintJson(const jixhostOutcome& outcome) {
  std::string out = "{\"hresult\":" + JsonString(HresultText(outcome.hr));
  if (outcome.hasBody) {
    out += ",\"contentType\":" + JsonString(outcome.contentType);
    if (jixhostIsUtf8(outcome.body)) {
      out += ",\"body\":" + JsonString(outcome.body);
    } else {
      out += ",\"bodyHex\":" + JsonString(HexText(outcome.body));
    }
  }
  if (outcome.hasStatus) out += ",\"status\":" + std::to_string(outcome.status);
  if (outcome.hasMessage) out += ",\"message\":" + JsonString(outcome.message);
  if (outcome.hasAudit) out += ",\"audit\":" + JsonString(outcome.audit);
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// A read answer's bytes exactly; an update's status line, message and audit
// log.
void PrintText(const jixhostOutcome& outcome) {
  if (outcome.hasBody) std::fwrite(outcome.body.data(), 1, outcome.body.size(), stdout);
  if (outcome.hasStatus) std::printf("status %d\n", static_cast<int>(outcome.status));
  if (outcome.hasMessage) std::fwrite(outcome.message.data(), 1, outcome.message.size(), stdout);
  if (outcome.hasAudit) std::fwrite(outcome.audit.data(), 1, outcome.audit.size(), stdout);
}

// Prepares the host's database, dictionary and state as the server has them
// before it loads any component.
bool PrepareHost(const Options& options) {
  std::string error;
  if (options.statePath != nullptr && !jixhostLoadState(options.statePath, &error)) {
    std::fprintf(stderr, "radkym-host: %s\n", error.c_str());
    return false;
  }
  if (!jixhostOpenDatabase(options.databasePath, &error)) {
    std::fprintf(stderr, "radkym-host: cannot open the database: %s\n", error.c_str());
    return false;
  }
  if (!jixhostLoadDictionary(RADKYM_DEFAULT_DICTIONARY, jixhostMasterDictionaryName, &error)) {
    std::fprintf(stderr, "radkym-host: cannot load the dictionary: %s\n", error.c_str());
    return false;
  }
  // A fresh in-memory database starts as the example configuration, so that
  // every example component has the records it reads.
  const char* seedPath = options.seedPath;
  if (seedPath == nullptr && options.databasePath == nullptr) seedPath = RADKYM_DEFAULT_SEED;
  if (seedPath != nullptr && !jixhostLoadSeed(seedPath, &error)) {
    std::fprintf(stderr, "radkym-host: cannot seed the database: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Starts the configured components, runs the request and stops them again.
int RunRequest(weltModule& module, const Options& options) {
  std::string body;
  if (options.bodyPath != nullptr && !ReadFile(options.bodyPath, &body)) {
    std::fprintf(stderr, "radkym-host: cannot read the body %s\n", options.bodyPath);
    return 1;
  }
  weltPtr<IDomDocument> configuration;
  std::string error;
  if (!LoadConfiguration(options.configPath, configuration, &error)) {
    std::fprintf(stderr, "radkym-host: %s\n", error.c_str());
    return 1;
  }
  weltPtr<IDomElement> root;
  if (FAILED(configuration->get_documentElement(&root)) || !root) {
    std::fprintf(stderr, "radkym-host: the host configuration has no root element\n");
    return 1;
  }

  weltPtr<jixhostSubsystem> subsystem;
  subsystem.Attach(jixhostSubsystem::Create());
  weltPtr<jixhostResourceServer> server;
  server.Attach(jixhostResourceServer::Create());
  weltPtr<jixhostConfigId> configId;
  configId.Attach(jixhostConfigId::Create());
  subsystem->Registry()->Add("ResourceServer", static_cast<IZepResourceServer*>(server));
  subsystem->Registry()->Add("ConfigId", configId);
  server->SetConfigurationTree(configuration);

  int status = 0;
  {
    hostComponents components(module, subsystem);
    zepRuntimeTest_ClearHandledExceptions();
    hostFailure failure;
    if (!components.StartAll(root, &failure)) {
      std::fprintf(stderr, "radkym-host: %s: %s\n", failure.text.c_str(), HresultText(failure.hr).c_str());
      ReportHandledExceptions();
      status = 1;
    } else {
      zepRuntimeTest_ClearHandledExceptions();
      std::u16string url = jixhostFromUtf8(options.url);
      jixhostOutcome outcome =
          options.command == "get"    ? jixhostGet(server, url)
          : options.command == "post" ? cliPost(server, options.url, body, options.caller)
                                      : cliPutChecked(server, options.url, options.bodyPath != nullptr ? &body : nullptr,
                                                      options.caller);
      if (options.json) {
        PrintJson(outcome);
      } else {
        PrintText(outcome);
      }
      std::fflush(stdout);
      if (FAILED(outcome.hr) || !outcome.problem.empty()) {
        const char* what = outcome.problem.empty() ? "the request failed" : outcome.problem.c_str();
        std::fprintf(stderr, "radkym-host: %s: %s\n", what, HresultText(outcome.hr).c_str());
        ReportHandledExceptions();
        status = 1;
      }
    }
    components.StopAll();
  }
  server->Clear();
  subsystem->Registry()->Clear();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return usage();
  if (options.command != "classes" && !PrepareHost(options)) return 1;

  void* handle = dlopen(options.modulePath, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "radkym-host: cannot load %s: %s\n", options.modulePath, dlerror());
    return 1;
  }
  auto dllMain = reinterpret_cast<DllMainFunction>(dlsym(handle, "DllMain"));
  auto registerClassNames = reinterpret_cast<RegisterClassNamesFunction>(dlsym(handle, "weltRegisterClassNames"));
  auto module = static_cast<weltModule*>(dlsym(handle, "_Module"));
  if (!dllMain || !registerClassNames || !module) {
    std::fprintf(stderr, "radkym-host: %s lacks DllMain, weltRegisterClassNames or _Module\n", options.modulePath);
    dlclose(handle);
    return 1;
  }

  dllMain(handle, kReasonLoad);
  int status = 0;
  HRESULT hr = registerClassNames();
  if (FAILED(hr)) {
    std::fprintf(stderr, "radkym-host: weltRegisterClassNames failed: 0x%08x\n", static_cast<unsigned>(hr));
    status = 1;
  } else if (weltSystem::_pSingleton == nullptr) {
    std::fprintf(stderr, "radkym-host: the library registered no class names\n");
    status = 1;
  } else if (options.command == "classes") {
    status = ListClasses(*module);
  } else {
    status = RunRequest(*module, options);
  }
  dllMain(handle, kReasonUnload);
  dlclose(handle);
  jixhostCloseDatabase();
  return status;
}
