// radkym-host: loads radKym.so the way the server process does and drives it.
#include <dlfcn.h>
#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: radkym-host [--module FILE] classes\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* modulePath = RADKYM_DEFAULT_MODULE;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--module") == 0) {
        modulePath = argv[i + 1];
        i += 2;
    }
    if (i >= argc)
        return usage();

    void* handle = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "radkym-host: cannot load %s: %s\n", modulePath, dlerror());
        return 1;
    }
    auto dllMain = reinterpret_cast<int (*)(void*, int)>(dlsym(handle, "DllMain"));
    if (!dllMain) {
        std::fprintf(stderr, "radkym-host: %s exports no DllMain\n", modulePath);
        return 1;
    }
    dllMain(handle, 1);
    if (std::strcmp(argv[i], "classes") != 0)
        return usage();
    dllMain(handle, 0);
    return 0;
}
