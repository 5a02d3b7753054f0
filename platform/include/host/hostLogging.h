// The host's logging manager, as the host's own code reaches it.
#ifndef HOST_HOSTLOGGING_H
#define HOST_HOSTLOGGING_H

#include "zep/logging.h"

// The one logging manager of the host process: registered as "LoggingMgr" in
// the object registry, and installed into the runtime (zepGetLoggingMgr) from
// the moment the host library is loaded until it is unloaded. Every channel
// starts enabled; what its writer receives is kept in memory (see
// host/loggingTesting.h). Borrowed: the manager lives as long as the process,
// so the caller takes a reference only if it keeps the pointer.
IZepLoggingMgr* jixhostLoggingMgr();

#endif
