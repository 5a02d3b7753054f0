// Host-side setup of the configuration database and the dictionaries that
// the jixlib_ functions serve: what radkym-host and the tests call before the
// library runs. Not part of the host's exported jixlib_ interface.
#ifndef RADKYM_PLATFORM_HOST_HOSTSETUP_H
#define RADKYM_PLATFORM_HOST_HOSTSETUP_H

#include <string>

// The file name under which the library asks for the master dictionary.
inline constexpr const char* jixhostMasterDictionaryName = "dictiona.dcm";

// Opens the configuration database kept in the SQLite file at `path`
// (created when missing), or a new in-memory database for a null path. A new
// database holds what a newly installed server's holds: the fixed items of
// the server's settings ("Policy": "CRL-Web-Proxy-Settings", "Log-Info",
// "Tunnel-Info", "Auth-Info-New") and of its reject messages ("Messages":
// "Unknown-User-Msg", "Lists-Mismatch-Msg", "Invalid-List-Msg",
// "Default-Reject-Msg"), without properties; a file made before is opened as
// it is. A database opened before is closed first. On failure no database is
// open and `error` (when given) says why.
bool jixhostOpenDatabase(const char* path, std::string* error = nullptr);

// Closes the configuration database; the jixlib_kym functions then answer
// JIXLIB_KYM_NO_DATABASE. Changes since jixhostBeginChanges that were not
// committed are dropped.
void jixhostCloseDatabase();

// One transaction around a request, so that a request is kept whole or not
// at all, reads one consistent state of the database however many jixlib_
// calls it makes, and costs one transaction instead of one per call.
// jixhostBeginChanges begins a request that may change the database: it
// takes the write lock at once, waiting as long as the busy timeout for
// another process that holds it, and fails when it cannot have it, before
// anything is changed. jixhostBeginReading begins a read request: its reads
// see the database as it was at its first read. jixhostCommitChanges ends
// either; when the commit fails the request's changes are dropped. Changes
// since the begin are also dropped when the database is closed without a
// commit. False, with `error`, when no database is open, a request is
// already open (begin) or none is (commit), or the database refuses.
bool jixhostBeginChanges(std::string* error = nullptr);
bool jixhostBeginReading(std::string* error = nullptr);
bool jixhostCommitChanges(std::string* error = nullptr);

// Adds the items and properties of a seed file to the open database, all or
// nothing. One statement a line, blank lines and lines starting with "#"
// ignored, tokens separated by blanks; a token in double quotes may hold
// blanks and the escapes \\ \" \r \n \t \xHH:
//   item DATABASE ITEM
//   prop DATABASE ITEM PROPERTY TYPE VALUE
// "prop" creates the item when missing. TYPE is one of
//   string   the text's bytes          stringz  the text and a NUL
//   uint32, int32, uint16  a decimal number in host byte order
//   ipaddr   a dotted IPv4 text, most significant byte first (4 bytes)
//   hex      hexadecimal bytes
bool jixhostLoadSeed(const char* path, std::string* error = nullptr);

// Loads a dictionary file and makes it findable under `name`. A dictionary
// loaded earlier under the same name is replaced for later lookups; records
// handed out from it stay valid. Format, one statement a line, "#" comments:
//   attribute NAME NUMBER TYPE [FLAG...]
//   value ATTRIBUTE VALUE-NAME NUMBER
// TYPE is a value type word ("string", "int4", "ipAddress", "hexadecimal",
// "hex4", "int1", "stringnz", "constant", "ipAddressPool", "time",
// "ipxAddressPool", "ipV6Address", "ipV6Prefix", "ipV6Interface"); FLAGs are
// check, reply, tunnel, multicheck, multireply, multitunnel, orderable and
// unlisted. The order of the attribute lines is the dictionary's order.
bool jixhostLoadDictionary(const char* path, const char* name = jixhostMasterDictionaryName,
                           std::string* error = nullptr);

// Takes in the order of authentication methods that the open database
// stores, as a server does when it starts: the rebuild of
// jixlib_jixReloadAuthList, not counted as a reload.
void jixhostTakeStoredAuthOrder();

// Where the host keeps its RADIUS clients for the address conflict and range
// searches: the database, the property holding the IPv4 address (4 bytes,
// most significant first, as an "ipaddr" value is stored) and the property
// holding the range (an unsigned 32-bit count in host byte order, or a
// 16-bit one when the property holds 2 bytes). Defaults:
// "Clients", "IP-Address", "Range".
void jixhostSetClientTable(const char* database, const char* addressProperty, const char* rangeProperty);

#endif
