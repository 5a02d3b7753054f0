// The verb "classes": what the library registered.
#ifndef RADKYM_HOST_CLI_CLASSES_H
#define RADKYM_HOST_CLI_CLASSES_H

#include "cliHost.h"
#include "cliRequest.h"

// One line per registered name: the ProgID, the class identifier and, for a
// class that the host creates, its dependency list; as a text/plain answer.
cliResult cliListClasses(cliHost& host, const cliRequest& request);

#endif
