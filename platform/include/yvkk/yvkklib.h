/* The maker's client library (libyvkklib.so): the HTTP proxy through which
 * it fetches certificate revocation lists. */
#ifndef RADKYM_PLATFORM_YVKK_YVKKLIB_H
#define RADKYM_PLATFORM_YVKK_YVKKLIB_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the library fetch through the proxy at `host`:`port` while `enabled`,
 * reaching the hosts of the `noProxy` list directly. The library keeps the
 * last settings handed to it. A null text is taken as the empty text.
 * Answers 0 on success, else a non-zero code of the library's and the
 * settings held before stay. */
int YVKK_SetHTTPProxy(const char* host, unsigned int port, const char* noProxy, bool enabled);

#ifdef __cplusplus
}
#endif

#endif
