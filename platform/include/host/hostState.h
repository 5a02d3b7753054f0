// The running server's state as the stand-in host reports it through its
// server functions (product name, start-up log, brand, private directory),
// the C library's gethostname and the "ConfigId" component: defaults, a state
// file that radkym-host reads, and setters for tests. The state file also
// sets the server's live data that the other host functions report
// (statistics, MIB snapshots, address pools, sessions, catalogues, report
// switches, start time, dictionary mask version). Not part of the host's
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
//   workingDir   the folder the server runs in         "" (the host decides)
// hostName is answered only once set; until then gethostname asks the
// system. The components take relative paths (the file tree's root, the
// report folder) from the working directory; radkym-host moves there before
// it starts them.

// Sets one value; false (and `error`) for an unknown name, or a branding
// that is not an unsigned 32-bit decimal number.
bool jixhostSetState(const char* name, const std::string& value, std::string* error = nullptr);

// The value as set, or the default; the empty text for an unknown name or a
// hostName that was never set.
std::string jixhostStateValue(const char* name);

// TEXT as one quoted state-file value: in double quotes, every byte outside
// printable ASCII (and the quote and backslash) as \xHH.
std::string jixhostQuoteStateValue(const std::string& text);

// Reads a state file, all or nothing. One statement a line, blank lines and
// lines starting with "#" ignored:
//   NAME VALUE
// VALUE is one token, or the rest of the line in double quotes with the
// escapes \\ \" \r \n \t \xHH (a start-up log of several lines is one
// quoted value). A relative workingDir or privateDir is taken from the
// file's folder (the result is absolute), since the host moves to its
// working directory before the components start; an empty one stays empty.
// The live data, one record a statement; FIELD=VALUE fields are named like
// the members of the host's records (host/jixlibStats.h and the others),
// values quoted as above, numbers decimal, addresses dotted IPv4, times
// "YYYY-MM-DD hh:mm:ss" in UTC or seconds since 1970:
//   startTime TIME                  the server's start (MIB, statistic 0)
//   maskVersion N                   jixlib_dictMasterMaskGetVersion
//   statistic ID VALUE              one numbered statistic (ID 0 to 116);
//                                   those not named are 0
//   server FIELD=VALUE...           the server snapshot's own fields
//   rate NAME current=N average=N peak=N   one rate (AuthRequest, ...)
//   nasClient FIELD=VALUE...        one NAS-client entry
//   clientRole FIELD=VALUE...       the client-role snapshot's own fields
//   proxyTarget FIELD=VALUE...      one proxy target (name= its name)
//   addressPool NAME total=N [available=N]
//   poolSuffix NAME                 one address-pool suffix
//   product NAME [helpId=N]         one NAS make and model
//   session FIELD=VALUE...          one current session (nasId, userName,
//                                   sessionId, multiSessionId, startTime,
//                                   port, portType, address); a field left
//                                   out is one the session does not have
//   reportState CATEGORY on|off     report category 0 to 3
// Each kind that the file names replaces that kind of the host's data as a
// whole, in the file's order (server, rate and nasClient lines make one
// server snapshot; clientRole and proxyTarget lines one client snapshot);
// kinds it does not name keep what the host had.
bool jixhostLoadState(const char* path, std::string* error = nullptr);

// Puts every value back to its default and clears the reported-size override
// of jixlib_logGetInitLog.
void jixhostResetHostState();

// Frees the replaced values, which are kept for texts handed out before.
// Only for a caller that knows no such text is still in use, as a fuzz
// target between two inputs.
void jixhostReleaseRetiredState();

#endif
