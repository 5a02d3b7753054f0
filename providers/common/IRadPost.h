// The library's side of a posted request and of an access-checked update:
// the interfaces it shares with the host's administration server.
#ifndef COMMON_IRADPOST_H
#define COMMON_IRADPOST_H

#include "host/adminRequests.h"

#endif
