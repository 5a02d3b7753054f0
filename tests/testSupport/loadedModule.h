// The built radKym.so loaded into a test as the host loads it: opened,
// attached through DllMain, with its object map at hand.
#ifndef TESTS_TESTSUPPORT_LOADEDMODULE_H
#define TESTS_TESTSUPPORT_LOADEDMODULE_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "welt/weltClassFactory.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/weltModule.h"

namespace testSupport {

class LoadedModule {
 public:
  // Opens RADKYM_MODULE_PATH and attaches it; a failure fails the running
  // test, and Unload still lets go of whatever was got.
  void Load() {
    handle = dlopen(RADKYM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    dllMain = reinterpret_cast<int (*)(void*, int)>(dlsym(handle, "DllMain"));
    module = static_cast<weltModule*>(dlsym(handle, "_Module"));
    ASSERT_NE(nullptr, dllMain);
    ASSERT_NE(nullptr, module);
    ASSERT_EQ(1, dllMain(handle, 1));
  }

  // Detaches and closes the library. The library's objects must be gone
  // first: their code goes with it.
  void Unload() {
    if (dllMain != nullptr) dllMain(handle, 0);
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
    dllMain = nullptr;
    module = nullptr;
  }

  // The library's object map; null until Load has found it.
  weltModule* Module() const { return module; }

 private:
  void* handle = nullptr;
  int (*dllMain)(void*, int) = nullptr;
  weltModule* module = nullptr;
};

// The names of the components that the class's factory says it depends on,
// in order; empty (with a failure of the running test) when the
// factory or its list cannot be had.
inline std::vector<std::string> DependencyNames(weltModule* module, const weltGuid& clsid) {
  std::vector<std::string> names;
  weltPtr<IZepDependencyList> list;
  if (module == nullptr ||
      module->GetClassObject(clsid, weltUuidOf<IZepDependencyList>(), reinterpret_cast<void**>(&list)) != S_OK) {
    ADD_FAILURE() << "no dependency list";
    return names;
  }
  int32_t count = 0;
  EXPECT_EQ(S_OK, list->get_Count(&count));
  for (int32_t at = 0; at < count; ++at) {
    weltUnicodeString name;
    EXPECT_EQ(S_OK, list->get_Item(at, &name.m_str));
    // Component names are ASCII.
    std::string text;
    for (uint32_t i = 0; i < name.Length(); ++i) text += static_cast<char>(name.m_str[i]);
    names.push_back(text);
  }
  return names;
}

// What every provider of the library depends on.
inline const std::vector<std::string> kProviderDependencies{"ResourceServer", "LoggingMgr"};

}  // namespace testSupport

#endif
