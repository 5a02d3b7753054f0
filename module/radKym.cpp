// The module unit: the library's exported entry points.
#include "welt/weltTypes.h"

extern "C" int DllMain(void* /*hInstance*/, int /*reason*/)
{
    return 1;
}

extern "C" HRESULT weltRegisterClassNames()
{
    return S_OK;
}
