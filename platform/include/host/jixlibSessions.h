/* The host's current sessions: one record per user session on a NAS, as
 * the running server keeps them, listed through a callback and deleted by
 * their identifying texts. */
#ifndef RADKYM_PLATFORM_HOST_JIXLIBSESSIONS_H
#define RADKYM_PLATFORM_HOST_JIXLIBSESSIONS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One session as the host hands it to an enumeration callback; valid only
 * during that call. Texts are NUL-terminated and null when the session has
 * none. Byte offsets are those of the 32-bit build. */
typedef struct _CurrentSessInfo {
    const char* nasId;          /* 0: NAS identifier */
    const char* userName;       /* 4 */
    const char* sessionId;      /* 8 */
    const char* multiSessionId; /* 12 */
    uint32_t framedAddress;     /* 16: the host's own; read it with jixlib_GetSessionIpAddress */
    uint8_t reserved[116];      /* 20 */
    int32_t startTime;          /* 136: seconds since 1970-01-01 00:00:00 UTC */
    const uint32_t* port;       /* 140: null when the session has no port */
    const uint32_t* portType;   /* 144: NAS-Port-Type value, null when none */
} _CurrentSessInfo;

#if defined(__cplusplus) && defined(__i386__)
static_assert(offsetof(_CurrentSessInfo, startTime) == 136, "_CurrentSessInfo layout");
static_assert(offsetof(_CurrentSessInfo, port) == 140, "_CurrentSessInfo layout");
static_assert(offsetof(_CurrentSessInfo, portType) == 144, "_CurrentSessInfo layout");
#endif

/* Answers false to stop the enumeration. */
typedef bool (*jixlib_SessionCallback)(void* context, _CurrentSessInfo* session);

/* Calls `callback` with `context` for every current session, in the host's
 * order, on the calling thread, before it returns. With all four keys null
 * it begins with the first session; otherwise with the one after the first
 * session whose four texts equal the keys (a null key equals a missing
 * text). Answers the number of calls made. */
int32_t jixlib_sessionsEnumerateAfter(const char* nasId, const char* userName, const char* sessionId,
                                      const char* multiSessionId, void* context, jixlib_SessionCallback callback);

/* Deletes every session that agrees with each non-empty text given (a
 * missing session text agrees only with an empty one); with four empty
 * texts nothing is deleted. `reserved` is false. Answers the number of
 * sessions deleted, or a negative number when the host refuses the
 * deletion (and deletes nothing). Null texts count as empty. */
int32_t jixlib_currentSessionsDelete(const char* nasId, const char* userName, const char* sessionId,
                                     const char* multiSessionId, bool reserved);

/* The session's IPv4 address, most significant byte first; 0 when it has
 * none. */
uint32_t jixlib_GetSessionIpAddress(const _CurrentSessInfo* session);

#ifdef __cplusplus
}
#endif

#endif
