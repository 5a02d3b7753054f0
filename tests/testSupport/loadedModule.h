// The built radKym.so loaded into a test as the host loads it: opened,
// attached through DllMain, with its object map at hand.
#ifndef TESTS_TESTSUPPORT_LOADEDMODULE_H
#define TESTS_TESTSUPPORT_LOADEDMODULE_H

#include <dlfcn.h>
#include <gtest/gtest.h>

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

}  // namespace testSupport

#endif
