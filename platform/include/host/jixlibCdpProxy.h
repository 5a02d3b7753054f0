/* The host process's exported function that reports the HTTP proxy through
 * which the server fetches certificate revocation lists (its CDP proxy), as
 * the configuration database stores it. */
#ifndef RADKYM_PLATFORM_HOST_JIXLIBCDPPROXY_H
#define RADKYM_PLATFORM_HOST_JIXLIBCDPPROXY_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The sizes of the caller's buffers: the proxy host and the list of hosts
 * reached without the proxy, each NUL included. */
#define JIXLIB_CDP_PROXY_HOST_SIZE 257u
#define JIXLIB_CDP_NO_PROXY_SIZE 2049u

/* Writes the stored proxy host into `host` (JIXLIB_CDP_PROXY_HOST_SIZE
 * bytes) and the stored no-proxy list into `noProxy`
 * (JIXLIB_CDP_NO_PROXY_SIZE bytes), each NUL-terminated and cut to fit, the
 * stored port into `*port` and whether the proxy is used into `*enabled`.
 * The settings are the properties "CRL-HTTP-Proxy", "CRL-HTTP_No-Proxy-For",
 * "CRL-HTTP-Port" and "CRL-Web-Proxy" (1: used) of the item
 * "CRL-Web-Proxy-Settings" in the database "Policy"; a missing property
 * reads as the empty text, 0 or not used. Answers 0 on success; non-zero,
 * with the outputs untouched, for a null argument or a database that cannot
 * be read. */
int32_t jixlib_authGetCDPProxySettings(char* host, uint32_t* port, char* noProxy, bool* enabled);

#ifdef __cplusplus
}
#endif

#endif
