// The host's current sessions behind the jixlib_ session functions.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/jixlibSessions.h"
#include "host/jixlibTesting.h"
#include "kymdbInternal.h"
#include "host/sessionsTesting.h"

namespace {

// gMutex guards both vectors below. Every function here takes it before touching them, but the
// enumeration callback runs without it.
std::mutex gMutex;
// The sessions in the order they were set. The enumeration walks them in this order and resumes
// after the session whose keys match.
std::vector<jixhostSession> gSessions;
// Each delete call in call order, including refused calls and calls with no keys, kept until
// jixhostResetSessions.
std::vector<jixhostSessionDeletion> gDeletions;

// The pointer goes into the optional's own string, so it stays valid only while that session
// object lives; in the enumeration that is the local copy.
const char* TextOf(const std::optional<std::string>& field) { return field ? field->c_str() : nullptr; }

// A null key matches a missing field, a text only the same text.
bool SameKey(const std::optional<std::string>& field, const char* key) {
  if (key == nullptr) return !field;
  return field && *field == key;
}

// An empty text agrees with anything; otherwise a missing field counts as
// the empty text.
bool Agrees(const std::optional<std::string>& field, const std::string& text) {
  return text.empty() || (field ? *field : std::string()) == text;
}

}  // namespace

// When all four keys are null the walk starts at the first session. Otherwise it starts just after
// the first session whose four fields all match exactly. For sessions A, B, C and the keys of B,
// only C is reported; keys that match nothing report none. Returns the number of callbacks made.
extern "C" int32_t jixlib_sessionsEnumerateAfter(const char* nasId, const char* userName, const char* sessionId,
                                                 const char* multiSessionId, void* context,
                                                 jixlib_SessionCallback callback) {
  // Returns 0 without taking a copy.
  if (callback == nullptr) return 0;
  // The callback may ask the host for more (an address, a deletion), so it
  // runs on a copy, without the lock.
  std::vector<jixhostSession> sessions;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    sessions = gSessions;
  }
  size_t first = 0;
  if (nasId != nullptr || userName != nullptr || sessionId != nullptr || multiSessionId != nullptr) {
    // The default when no session matches, so an unknown key ends the walk before it starts.
    first = sessions.size();
    for (size_t i = 0; i < sessions.size(); ++i) {
      const jixhostSession& s = sessions[i];
      if (SameKey(s.nasId, nasId) && SameKey(s.userName, userName) && SameKey(s.sessionId, sessionId) &&
          SameKey(s.multiSessionId, multiSessionId)) {
        // Only the first match counts; a later duplicate never becomes the starting point.
        first = i + 1;
        break;
      }
    }
  }
  int32_t calls = 0;
  for (size_t i = first; i < sessions.size(); ++i) {
    const jixhostSession& s = sessions[i];
    _CurrentSessInfo record;
    // Zeroes every field of the record that is not set below.
    std::memset(&record, 0, sizeof record);
    record.nasId = TextOf(s.nasId);
    record.userName = TextOf(s.userName);
    record.sessionId = TextOf(s.sessionId);
    record.multiSessionId = TextOf(s.multiSessionId);
    record.framedAddress = s.address;
    record.startTime = s.startTime;
    // Points into the copy's optional, or is null when the session has no port.
    record.port = s.port ? &*s.port : nullptr;
    record.portType = s.portType ? &*s.portType : nullptr;
    // The count is taken before the call, so a callback that returns false to stop is still
    // counted.
    ++calls;
    if (!callback(context, &record)) break;
  }
  return calls;
}

extern "C" int32_t jixlib_currentSessionsDelete(const char* nasId, const char* userName, const char* sessionId,
                                                const char* multiSessionId, bool reserved) {
  jixhostSessionDeletion call;
  // Null keys become empty texts, which Agrees treats as matching anything.
  call.nasId = nasId != nullptr ? nasId : "";
  call.userName = userName != nullptr ? userName : "";
  call.sessionId = sessionId != nullptr ? sessionId : "";
  call.multiSessionId = multiSessionId != nullptr ? multiSessionId : "";
  call.reserved = reserved;

  // A refused call is still recorded below, but it deletes nothing and answers -1.
  const bool refused = jixhostEnterCall(jixhostCall::currentSessionsDelete);
  std::lock_guard<std::mutex> lock(gMutex);
  gDeletions.push_back(call);
  if (refused) return -1;
  // With no key at all nothing is deleted, so an empty call never clears every session.
  if (call.nasId.empty() && call.userName.empty() && call.sessionId.empty() && call.multiSessionId.empty()) return 0;
  int32_t deleted = 0;
  // erase hands back the next element, so the iterator advances only when a session is kept. With
  // only userName "bob", every bob session goes whatever its other fields. A missing field equals
  // "", so a non-empty key never matches it.
  for (auto it = gSessions.begin(); it != gSessions.end();) {
    if (Agrees(it->nasId, call.nasId) && Agrees(it->userName, call.userName) &&
        Agrees(it->sessionId, call.sessionId) && Agrees(it->multiSessionId, call.multiSessionId)) {
      it = gSessions.erase(it);
      ++deleted;
    } else {
      ++it;
    }
  }
  return deleted;
}

extern "C" uint32_t jixlib_GetSessionIpAddress(const _CurrentSessInfo* session) {
  // A null session gives address 0.
  return session != nullptr ? session->framedAddress : 0;
}

void jixhostSetSessions(const std::vector<jixhostSession>& sessions) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Replaces the sessions and leaves the recorded deletions as they are.
  gSessions = sessions;
}

std::vector<jixhostSession> jixhostSessions() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gSessions;
}

std::vector<jixhostSessionDeletion> jixhostSessionDeletions() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gDeletions;
}

void jixhostResetSessions() {
  std::lock_guard<std::mutex> lock(gMutex);
  gSessions.clear();
  gDeletions.clear();
}
