// Test-only controls of the host stand-in's current sessions: the sessions
// the host holds and the deletions it was asked for. Never used by the
// library.
#ifndef RADKYM_PLATFORM_HOST_SESSIONSTESTING_H
#define RADKYM_PLATFORM_HOST_SESSIONSTESTING_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One session; an empty optional is a field the session does not have.
struct jixhostSession {
  std::optional<std::string> nasId;
  std::optional<std::string> userName;
  std::optional<std::string> sessionId;
  std::optional<std::string> multiSessionId;
  int32_t startTime = 0;
  std::optional<uint32_t> port;
  std::optional<uint32_t> portType;
  uint32_t address = 0;
};

// One jixlib_currentSessionsDelete call as the host received it (null texts
// as empty ones).
struct jixhostSessionDeletion {
  std::string nasId;
  std::string userName;
  std::string sessionId;
  std::string multiSessionId;
  bool reserved = false;
};

// Replaces the sessions the host holds.
void jixhostSetSessions(const std::vector<jixhostSession>& sessions);
// The sessions the host holds now.
std::vector<jixhostSession> jixhostSessions();
// The deletion calls since the last reset, in order.
std::vector<jixhostSessionDeletion> jixhostSessionDeletions();
// No sessions, no recorded deletions.
void jixhostResetSessions();

#endif
