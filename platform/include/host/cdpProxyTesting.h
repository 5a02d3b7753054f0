// Test-only controls of the host stand-in's CDP proxy report
// (host/jixlibCdpProxy.h): a failure switch and a count of its calls. Never
// used by the library. The report reads the record through
// jixlib_kymGetPropertyRaw, whose own count and switch see those reads.
#ifndef RADKYM_PLATFORM_HOST_CDPPROXYTESTING_H
#define RADKYM_PLATFORM_HOST_CDPPROXYTESTING_H

#include <cstdint>

// While set, jixlib_authGetCDPProxySettings answers 1 and writes nothing.
void jixhostCdpProxyFail(bool fail = true);

// Calls of jixlib_authGetCDPProxySettings since the last reset, failed ones
// included.
uint32_t jixhostCdpProxyCallCount();

// Clears the switch and the count.
void jixhostResetCdpProxyTesting();

#endif
