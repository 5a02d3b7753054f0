// The running server's state as the stand-in host reports it through its
// server functions (product name, start-up log, brand, private directory),
// the C library's gethostname and the "ConfigId" component: defaults, a state
// file that radkym-host reads, and setters for tests. Not part of the host's
// exported jixlib_ interface.
#ifndef RADKYM_PLATFORM_HOST_HOSTSTATE_H
#define RADKYM_PLATFORM_HOST_HOSTSTATE_H

#include <string>

// The names of the values, as the state file spells them, and their
// defaults:
//   productName  jixlib_GetProductName            "radkym-host"
//   initLog      jixlib_logGetInitLog              "Server started\r\n"
//   branding     jixlib_GetBranding (decimal)      0
//   privateDir   jixlib_get_gszPrivateDir          "./"
//   configId     IZepConfigId::GetConfigId          "radkym-host"
//   hostName     gethostname                       the machine's own name
// hostName is answered only once set; until then gethostname asks the
// system.

// Sets one value; false (and `error`) for an unknown name, or a branding
// that is not an unsigned 32-bit decimal number.
bool jixhostSetState(const char* name, const std::string& value, std::string* error = nullptr);

// The value as set, or the default; the empty text for an unknown name or a
// hostName that was never set.
std::string jixhostStateValue(const char* name);

// Reads a state file, all or nothing. One statement a line, blank lines and
// lines starting with "#" ignored:
//   NAME VALUE
// VALUE is one token, or the rest of the line in double quotes with the
// escapes \\ \" \r \n \t \xHH (a start-up log of several lines is one
// quoted value).
bool jixhostLoadState(const char* path, std::string* error = nullptr);

// Puts every value back to its default and clears the reported-size override
// of jixlib_logGetInitLog.
void jixhostResetHostState();

#endif
