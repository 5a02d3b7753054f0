// The host stand-in's authentication methods: two lists that tests set, and
// the start and the reload that take in the order stored in the configuration
// database.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/hostSetup.h"
#include "host/jixlib.h"
#include "host/jixlibPolicy.h"
#include "host/policyTesting.h"

namespace {

// active is the order that jixGetAuthList reports, and inactive holds the other known methods.
// Tests read back the reload and EAP counters.
struct AuthState {
  std::mutex lock;
  std::vector<std::string> active{"Local", "Unix", "LDAP"};
  std::vector<std::string> inactive{"SQL", "Proxy"};
  uint32_t reloads = 0;
  uint32_t eapUpdates = 0;
};

AuthState& State() {
  static AuthState state;
  return state;
}

// The size of the list as NUL-terminated names followed by one more NUL; for Local, Unix and LDAP
// that is 6 + 5 + 5 + 1 = 17 bytes.
uint32_t ListSize(const std::vector<std::string>& names) {
  uint32_t size = 1;
  for (const std::string& name : names) size += static_cast<uint32_t>(name.size() + 1);
  return size;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& known : names) {
    if (known == name) return true;
  }
  return false;
}

// The stored order's names that the server knows become the active list in
// that order; every other known method is inactive. An order that cannot be
// read leaves the lists as they are.
void TakeStoredOrder(bool reload) {
  // The buffer is one byte longer than the length offered and starts zero-filled, so its last byte
  // stays NUL and the string reads below stop inside it.
  std::vector<char> stored(65536, '\0');
  uint16_t length = 65535;
  // The property is read before the lock is taken, so the database call never runs while
  // state.lock is held.
  const uint16_t status = jixlib_kymGetPropertyRaw("Policy", "Auth-Info-New", "Auth-Order-List", stored.data(), &length);

  AuthState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // A reload is counted even when the stored order cannot be read.
  if (reload) ++state.reloads;
  if (status != JIXLIB_KYM_OK) return;

  std::vector<std::string> known = state.active;
  known.insert(known.end(), state.inactive.begin(), state.inactive.end());
  std::vector<std::string> active;
  size_t position = 0;
  // Names are read up to the returned length or the first empty name. With the default lists, the
  // stored "LDAP\0SQL\0Foo\0\0" gives active LDAP, SQL and inactive Local, Unix, Proxy, since Foo
  // is unknown.
  while (position < length && stored[position] != '\0') {
    const std::string name(stored.data() + position);
    position += name.size() + 1;
    // Unknown names and repeats are skipped, so each name appears once and only methods already in
    // either list can become active.
    if (Contains(known, name) && !Contains(active, name)) active.push_back(name);
  }
  std::vector<std::string> inactive;
  // Methods left out keep their former relative order, with the formerly active ones first.
  for (const std::string& name : known) {
    if (!Contains(active, name)) inactive.push_back(name);
  }
  state.active = active;
  state.inactive = inactive;
}

}  // namespace

extern "C" int32_t jixlib_jixGetAuthList(char* buffer, uint16_t* size, int32_t active) {
  // A missing size pointer fails with 1.
  if (size == nullptr) return 1;
  AuthState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const std::vector<std::string>& names = active != 0 ? state.active : state.inactive;
  const uint32_t needed = ListSize(names);
  // A null buffer asks only for the size and succeeds.
  if (buffer == nullptr) {
    *size = static_cast<uint16_t>(needed);
    return 0;
  }
  // A buffer that is too small fails with 1, reports the size needed and receives nothing.
  if (needed > *size) {
    *size = static_cast<uint16_t>(needed);
    return 1;
  }
  uint32_t used = 0;
  for (const std::string& name : names) {
    std::memcpy(buffer + used, name.c_str(), name.size() + 1);
    used += static_cast<uint32_t>(name.size() + 1);
  }
  // The extra NUL ends the list, so an empty list is a single NUL.
  buffer[used] = '\0';
  *size = static_cast<uint16_t>(needed);
  return 0;
}

extern "C" void jixlib_jixReloadAuthList(void) { TakeStoredOrder(true); }

// Takes the stored order like the reload but counts no reload.
void jixhostTakeStoredAuthOrder() { TakeStoredOrder(false); }

extern "C" void jixlib_updateEap(void) {
  AuthState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  ++state.eapUpdates;
}

void jixhostSetAuthMethods(const std::vector<std::string>& active, const std::vector<std::string>& inactive) {
  AuthState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.active = active;
  state.inactive = inactive;
}

std::vector<std::string> jixhostActiveAuthMethods() {
  AuthState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.active;
}

std::vector<std::string> jixhostInactiveAuthMethods() {
  AuthState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.inactive;
}

uint32_t jixhostAuthReloadCount() {
  AuthState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.reloads;
}

uint32_t jixhostEapUpdateCount() {
  AuthState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.eapUpdates;
}

// Restores the same lists and counters that a new AuthState starts with.
void jixhostResetPolicyTesting() {
  AuthState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.active = {"Local", "Unix", "LDAP"};
  state.inactive = {"SQL", "Proxy"};
  state.reloads = 0;
  state.eapUpdates = 0;
}
