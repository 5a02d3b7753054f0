// radkym-host: loads radKym.so the way the server process does and drives it.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "welt/weltClassFactory.h"
#include "welt/weltGuid.h"
#include "welt/weltTypes.h"
#include "zep/weltModule.h"
#include "zep/weltSystem.h"
#include "zep/zepBstr.h"

namespace {

typedef int (*DllMainFunction)(void*, int);
typedef HRESULT (*RegisterClassNamesFunction)();

constexpr int kReasonLoad = 1;
constexpr int kReasonUnload = 0;

int usage() {
  std::fprintf(stderr, "usage: radkym-host [--module FILE] classes\n");
  return 2;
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
  if (weltSystem::_pSingleton == nullptr) {
    std::fprintf(stderr, "radkym-host: the library registered no class names\n");
    return 1;
  }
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

}  // namespace

int main(int argc, char** argv) {
  const char* modulePath = RADKYM_DEFAULT_MODULE;
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--module") == 0) {
    modulePath = argv[i + 1];
    i += 2;
  }
  if (i + 1 != argc || std::strcmp(argv[i], "classes") != 0) return usage();

  void* handle = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "radkym-host: cannot load %s: %s\n", modulePath, dlerror());
    return 1;
  }
  auto dllMain = reinterpret_cast<DllMainFunction>(dlsym(handle, "DllMain"));
  auto registerClassNames = reinterpret_cast<RegisterClassNamesFunction>(dlsym(handle, "weltRegisterClassNames"));
  auto module = static_cast<weltModule*>(dlsym(handle, "_Module"));
  if (!dllMain || !registerClassNames || !module) {
    std::fprintf(stderr, "radkym-host: %s lacks DllMain, weltRegisterClassNames or _Module\n", modulePath);
    dlclose(handle);
    return 1;
  }

  dllMain(handle, kReasonLoad);
  int status = 0;
  HRESULT hr = registerClassNames();
  if (FAILED(hr)) {
    std::fprintf(stderr, "radkym-host: weltRegisterClassNames failed: 0x%08x\n", static_cast<unsigned>(hr));
    status = 1;
  } else {
    status = ListClasses(*module);
  }
  dllMain(handle, kReasonUnload);
  dlclose(handle);
  return status;
}
