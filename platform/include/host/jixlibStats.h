/* The host process's exported functions for the running server's statistics:
 * the numbered statistics counters, the RADIUS MIB snapshots (server role
 * with its NAS clients, client role with its proxy targets, request rates)
 * and the usage of the address pools. */
#ifndef RADKYM_PLATFORM_HOST_JIXLIBSTATS_H
#define RADKYM_PLATFORM_HOST_JIXLIBSTATS_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Numbered statistics
 * ---------------------------------------------------------------------- */

/* The host numbers its statistics 0 to JIXLIB_STAT_COUNT - 1. */
#define JIXLIB_STAT_COUNT 117
/* One record: the 16-bit id, then the 32-bit value, packed without
 * alignment, in host byte order. The value of id 0 is the signed number of
 * seconds since the server started; every other value is unsigned. */
#define JIXLIB_STAT_RECORD_SIZE 6
/* Room for one record of every statistic. */
#define JIXLIB_STAT_BUFFER_SIZE (JIXLIB_STAT_COUNT * JIXLIB_STAT_RECORD_SIZE)

/* Writes records back to back into `buffer`. `*size` holds the room on entry
 * and the bytes written on return; only whole records are written. 0 on
 * success; on failure the buffer and `*size` are not to be read. */
uint16_t jixlib_statGetAllStats(void* buffer, uint16_t* size);

/* Resets the host's statistics counters. */
void jixlib_statsReset(void);

/* ------------------------------------------------------------------------
 * RADIUS MIB snapshots
 *
 * The host hands out a snapshot through an opaque handle; the records it
 * holds stay valid and unchanged until the handle is released. Counters are
 * 32-bit unsigned; an IPv4 address is a 32-bit number whose most
 * significant byte is the first number of the dotted text. The offsets in
 * the comments are those of the 32-bit host.
 * ---------------------------------------------------------------------- */

/* One request rate per interval. */
typedef struct _JixMibRate_t {
  uint32_t current;
  uint32_t average;
  uint32_t peak;
} _JixMibRate_t;

/* The rates, in the order of the rate block. */
enum {
  JIXLIB_RATE_AUTH_REQUEST = 0,
  JIXLIB_RATE_AUTH_ACCEPT,
  JIXLIB_RATE_AUTH_REJECT,
  JIXLIB_RATE_ACCT_START,
  JIXLIB_RATE_ACCT_STOP,
  JIXLIB_RATE_PROXY_AUTH_REQUEST,
  JIXLIB_RATE_PROXY_ACCT_REQUEST,
  JIXLIB_RATE_PROXY_FAIL_TIMEOUT,
  JIXLIB_RATE_PROXY_FAIL_BADRESP,
  JIXLIB_RATE_PROXY_FAIL_BADSECRET,
  JIXLIB_RATE_PROXY_FAIL_MISSINGRESR,
  JIXLIB_RATE_PROXY_RETRIES,
  JIXLIB_RATE_PROXY_AUTH_REJ_PROXY,
  JIXLIB_RATE_PROXY_ACCT_FAIL_PROXY,
  JIXLIB_RATE_PROXY_AUTH_REJ_PROXY_ERROR,
  JIXLIB_RATE_COUNT
};

/* One NAS client of the server role (180 bytes). */
typedef struct _NasClientMibEntry_t {
  int32_t index;                        /*   0: selects the entry in SNMP paths */
  char name[84];                        /*   4: the client's name (its id) */
  uint32_t ipAddress;                   /*  88 */
  uint32_t acctRequests;                /*  92: accounting requests received */
  uint32_t acctStarts;                  /*  96 */
  uint32_t acctStops;                   /* 100 */
  uint32_t acctInterims;                /* 104 */
  uint32_t acctOns;                     /* 108 */
  uint32_t acctOffs;                    /* 112 */
  uint32_t acctDupRequests;             /* 116 */
  uint32_t acctResponses;               /* 120: acknowledgements sent */
  uint32_t acctBadAuthenticators;       /* 124: discarded */
  uint32_t acctMalformedRequests;       /* 128: discarded */
  uint32_t acctUnknownTypes;            /* 132: discarded */
  uint32_t acctNotRecorded;             /* 136 */
  uint32_t acctPacketsDropped;          /* 140 */
  uint32_t authAccessRequests;          /* 144: received */
  uint32_t authDupAccessRequests;       /* 148 */
  uint32_t authAccessAccepts;           /* 152: sent */
  uint32_t authAccessRejects;           /* 156: sent */
  uint32_t authAccessChallenges;        /* 160: sent */
  uint32_t authBadAuthenticators;       /* 164: discarded */
  uint32_t authMalformedAccessRequests; /* 168: discarded */
  uint32_t authUnknownTypes;            /* 172: discarded */
  uint32_t authPacketsDropped;          /* 176 */
} _NasClientMibEntry_t;

/* The server snapshot. */
typedef struct _JixMibInfo_t {
  char serverIdent[132];                /*   0 */
  int32_t startTime;                    /* 132: seconds since 1970-01-01 UTC */
  uint32_t acctRequests;                /* 136 */
  uint32_t acctInvalidRequests;         /* 140: from unknown sources */
  uint32_t acctStarts;                  /* 144 */
  uint32_t acctStops;                   /* 148 */
  uint32_t acctInterims;                /* 152 */
  uint32_t acctOns;                     /* 156 */
  uint32_t acctOffs;                    /* 160 */
  uint32_t acctDupRequests;             /* 164 */
  uint32_t acctResponses;               /* 168 */
  uint32_t acctBadAuthenticators;       /* 172 */
  uint32_t acctMalformedRequests;       /* 176 */
  uint32_t acctUnknownTypes;            /* 180 */
  uint32_t acctNotRecorded;             /* 184 */
  uint32_t acctPacketsDropped;          /* 188 */
  uint32_t authAccessRequests;          /* 192 */
  uint32_t authInvalidRequests;         /* 196: from unknown sources */
  uint32_t authDupAccessRequests;       /* 200 */
  uint32_t authAccessAccepts;           /* 204 */
  uint32_t authAccessRejects;           /* 208 */
  uint32_t authAccessChallenges;        /* 212 */
  uint32_t authBadAuthenticators;       /* 216 */
  uint32_t authMalformedAccessRequests; /* 220 */
  uint32_t authUnknownTypes;            /* 224 */
  uint32_t authPacketsDropped;          /* 228 */
  uint32_t rateInterval;                /* 232: seconds per interval */
  _JixMibRate_t rates[JIXLIB_RATE_COUNT]; /* 236 */
  int32_t nasClientCount;               /* 416: 0 or less means none */
  const _NasClientMibEntry_t* nasClients; /* 420 */
} _JixMibInfo_t;

/* A host text object as the host's string class lays it out: the text is
 * `text`, or `emptyText` through `empty` while `text` is null. */
typedef struct _JixHostString_t {
  const void* table;
  char emptyText[4];
  const char* empty;
  const char* text;
  int32_t length;
  int32_t capacity;
} _JixHostString_t;

/* One proxy target of the client role (128 bytes). */
typedef struct _ProxyTargetMibEntry_t {
  int32_t index;                  /*   0: selects the entry in SNMP paths */
  uint32_t ipAddress;             /*   4 */
  _JixHostString_t name;          /*   8 */
  uint16_t acctPort;              /*  32 */
  uint16_t reserved1;             /*  34 */
  uint32_t acctRoundTripTime;     /*  36: latest, milliseconds */
  uint32_t acctRequests;          /*  40: sent */
  uint32_t acctRetransmissions;   /*  44 */
  uint32_t acctResponses;         /*  48: received */
  uint32_t acctBadAuthenticators; /*  52: invalid signature */
  uint32_t acctMalformedResponses;/*  56 */
  uint32_t acctPendingRequests;   /*  60: outstanding */
  uint32_t acctTimeouts;          /*  64 */
  uint32_t acctUnknownTypes;      /*  68 */
  uint32_t acctPacketsDropped;    /*  72 */
  uint16_t authPort;              /*  76 */
  uint16_t reserved2;             /*  78 */
  uint32_t authRoundTripTime;     /*  80: latest, milliseconds */
  uint32_t authAccessRequests;    /*  84: sent */
  uint32_t authRetransmissions;   /*  88 */
  uint32_t authAccessAccepts;     /*  92: received */
  uint32_t authAccessRejects;     /*  96 */
  uint32_t authAccessChallenges;  /* 100 */
  uint32_t authBadAuthenticators; /* 104: invalid signature */
  uint32_t authMalformedResponses;/* 108 */
  uint32_t authPendingRequests;   /* 112: outstanding */
  uint32_t authTimeouts;          /* 116 */
  uint32_t authUnknownTypes;      /* 120 */
  uint32_t authPacketsDropped;    /* 124 */
} _ProxyTargetMibEntry_t;

/* The client-role snapshot. */
typedef struct _ClientMibInfo_t {
  char clientIdent[84];                   /*  0 */
  uint32_t acctInvalidServerAddresses;    /* 84: responses from unknown addresses */
  uint32_t authInvalidServerAddresses;    /* 88: responses from unknown addresses */
  int32_t proxyTargetCount;               /* 92: 0 or less means none */
  const _ProxyTargetMibEntry_t* proxyTargets; /* 96 */
} _ClientMibInfo_t;

/* A server snapshot; null when none can be had. `latest` asks for the
 * counters as of this moment rather than as of the host's last sampling. */
void* jixlib_GetCurrentMibInfo(bool latest);
/* The snapshot's record, valid until the handle is released; null on
 * failure. `*length` receives the record's byte count (entries excluded). */
_JixMibInfo_t* jixlib_GetMibStruct(void* handle, uint32_t* length);
/* Releases a server snapshot; null is allowed. */
void jixlib_ReleaseMibInfo(void* handle);

/* The same for the client role. */
void* jixlib_GetCurrentClientMibInfo(bool latest);
_ClientMibInfo_t* jixlib_GetClientMibStruct(void* handle, uint32_t* length);
void jixlib_ReleaseClientMibInfo(void* handle);

/* Fills the rate block (rateInterval and rates) of the caller's record and
 * nothing else of it. */
void jixlib_copyRateStatistics(_JixMibInfo_t* info);

/* Bring the NAS-client and proxy-target entries up to date before a full
 * list is read. */
void jixlib_RefreshNasClients(void);
void jixlib_RefreshProxyTargets(void);

/* ------------------------------------------------------------------------
 * Address pools
 * ---------------------------------------------------------------------- */

/* The number of addresses of the pool (all of them, or those free), as a
 * 32-bit unsigned number in `value`. `reserved` must be 0; `*length` must
 * be at least 4 on entry and is 4 on return. 0 on success; on failure
 * `value` is untouched. */
uint16_t jixlib_GetAddressesTotal(int32_t reserved, const char* pool, void* value, uint16_t* length);
uint16_t jixlib_GetAddressesAvailable(int32_t reserved, const char* pool, void* value, uint16_t* length);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__i386__)
static_assert(sizeof(_NasClientMibEntry_t) == 180, "the host's NAS-client entry");
static_assert(offsetof(_NasClientMibEntry_t, ipAddress) == 88, "the host's NAS-client entry");
static_assert(offsetof(_NasClientMibEntry_t, authAccessRequests) == 144, "the host's NAS-client entry");
static_assert(offsetof(_JixMibInfo_t, startTime) == 132, "the host's server snapshot");
static_assert(offsetof(_JixMibInfo_t, authAccessRequests) == 192, "the host's server snapshot");
static_assert(offsetof(_JixMibInfo_t, rateInterval) == 232, "the host's server snapshot");
static_assert(offsetof(_JixMibInfo_t, rates) == 236, "the host's server snapshot");
static_assert(offsetof(_JixMibInfo_t, nasClientCount) == 416, "the host's server snapshot");
static_assert(offsetof(_JixMibInfo_t, nasClients) == 420, "the host's server snapshot");
static_assert(sizeof(_JixMibInfo_t) == 424, "the host's server snapshot");
static_assert(sizeof(_JixHostString_t) == 24, "the host's string object");
static_assert(offsetof(_JixHostString_t, text) == 12, "the host's string object");
static_assert(offsetof(_ProxyTargetMibEntry_t, name) == 8, "the host's proxy-target entry");
static_assert(offsetof(_ProxyTargetMibEntry_t, acctPort) == 32, "the host's proxy-target entry");
static_assert(offsetof(_ProxyTargetMibEntry_t, acctRoundTripTime) == 36, "the host's proxy-target entry");
static_assert(offsetof(_ProxyTargetMibEntry_t, authPort) == 76, "the host's proxy-target entry");
static_assert(offsetof(_ProxyTargetMibEntry_t, authPacketsDropped) == 124, "the host's proxy-target entry");
static_assert(sizeof(_ProxyTargetMibEntry_t) == 128, "the host's proxy-target entry");
static_assert(offsetof(_ClientMibInfo_t, proxyTargetCount) == 92, "the host's client snapshot");
static_assert(sizeof(_ClientMibInfo_t) == 100, "the host's client snapshot");
#endif

#endif
