// Test-only controls of the host stand-in's authentication methods: the
// methods the server knows, and how often it was told to reload. Never used
// by the library.
#ifndef RADKYM_PLATFORM_HOST_POLICYTESTING_H
#define RADKYM_PLATFORM_HOST_POLICYTESTING_H

#include <cstdint>
#include <string>
#include <vector>

// Replaces the server's lists: these active methods in this order, then
// these inactive ones. Together they are the methods the server knows.
void jixhostSetAuthMethods(const std::vector<std::string>& active, const std::vector<std::string>& inactive);

// The lists as the server holds them now.
std::vector<std::string> jixhostActiveAuthMethods();
std::vector<std::string> jixhostInactiveAuthMethods();

// Calls of jixlib_jixReloadAuthList and jixlib_updateEap since the last
// reset.
uint32_t jixhostAuthReloadCount();
uint32_t jixhostEapUpdateCount();

// The default lists (active "Local", "Unix", "LDAP"; inactive "SQL",
// "Proxy") and zero counts.
void jixhostResetPolicyTesting();

// One jixlib_radProviderUpdate call, as the host received it (refused ones
// included).
struct jixhostProviderUpdate {
  std::string name;
  std::string path;
};

// The calls since the last jixhostResetProviderUpdates, in order.
std::vector<jixhostProviderUpdate> jixhostProviderUpdates();
void jixhostResetProviderUpdates();

#endif
