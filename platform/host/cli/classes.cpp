// The class names, identifiers and dependencies that the library registered.
#include "classes.h"

#include <cstdio>
#include <string>

#include "welt/weltClassFactory.h"
#include "welt/weltGuid.h"
#include "welt/weltTypes.h"
#include "zep/weltModule.h"
#include "zep/weltSystem.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

std::string GuidText(const weltGuid& id) {
  char text[40];
  // Registry form: 32 hex digits, four dashes and two braces make 38 characters, which fits in 40
  // with the NUL.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(id.Data1),
                id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                id.Data4[6], id.Data4[7]);
  return text;
}

bool InObjectMap(const weltObjectMapEntry* map, const weltGuid& clsid) {
  // Stops at the end row; a null map finds nothing.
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
  // count starts at 0, so if get_Count writes nothing the list stays empty.
  list->get_Count(&count);
  for (int32_t i = 0; i < count; ++i) {
    BSTR name = nullptr;
    // Items that cannot be read are skipped, and a comma goes only between names that were read.
    if (FAILED(list->get_Item(i, &name))) continue;
    if (!names.empty()) names += ",";
    names += zepTextToUtf8(name);
    SysFreeString(name);
  }
  list->Release();
  return names;
}

}  // namespace

cliResult cliListClasses(cliHost& host, const cliRequest& /*request*/) {
  cliResult result;
  result.outcome.hasBody = true;
  result.outcome.contentType = "text/plain";
  const weltObjectMapEntry* map = host.Module().GetObjectMap();
  // Relies on _pSingleton being set, which LoadModule checks before any request. Each class
  // appears twice here, once by its versioned name and once by its bare name.
  for (size_t i = 0; i < weltSystem::_pSingleton->GetGuidNameCount(); ++i) {
    const OLECHAR* name = nullptr;
    weltGuid clsid{};
    weltSystem::_pSingleton->GetGuidName(i, &name, &clsid);
    std::string line = zepTextToUtf8(name) + " " + GuidText(clsid);
    // Names whose identifier is not in the object map get no dependency list.
    if (InObjectMap(map, clsid)) line += " dependencies=" + Dependencies(host.Module(), clsid);
    result.outcome.body += line + "\n";
  }
  return result;
}
