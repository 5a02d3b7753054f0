// The running server's state behind the host's server functions, the
// "ConfigId" component and gethostname.
#include "host/hostState.h"

#include <errno.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "host/jixlib.h"
#include "host/jixlibTesting.h"
#include "hostStateRecords.h"
#include "kymdbInternal.h"
#include "zep/zepPlatformText.h"

namespace {

// count_ is the number of values and sizes the arrays below; a new value needs an entry at the
// same position in kStateNames.
enum class StateValue : int { productName, initLog, branding, privateDir, configId, hostName, workingDir, count_ };

struct StateName {
  const char* name;
  const char* initial;
};

// Initial texts in StateValue order; Reset restores them.
constexpr StateName kStateNames[] = {
    {"productName", "radkym-host"}, {"initLog", "Server started\r\n"}, {"branding", "0"},
    {"privateDir", "./"},           {"configId", "radkym-host"},       {"hostName", ""},
    {"workingDir", ""},
};
static_assert(sizeof kStateNames / sizeof kStateNames[0] == static_cast<size_t>(StateValue::count_),
              "one name per value");

constexpr size_t kValueCount = static_cast<size_t>(StateValue::count_);

// Texts handed out by the server functions stay valid for the life of the
// process, so a value that is replaced is kept, not freed.
struct State {
  // Every slot is non-null once the constructor has run Reset, which Get relies on.
  std::unique_ptr<std::string> values[kValueCount];
  // Set only by an assignment to hostName; until then gethostname answers the system's node name
  // although the hostName text is empty.
  bool hostNameSet = false;
  uint32_t branding = 0;
  // -1 means jixlib_logGetInitLog reports the number of bytes it copied.
  int32_t reportedLogSize = -1;
  std::vector<std::unique_ptr<std::string>> retired;

  State() { Reset(); }

  void Set(StateValue which, const std::string& value) {
    std::unique_ptr<std::string>& slot = values[static_cast<size_t>(which)];
    // The old string moves to retired instead of being freed, so a c_str pointer handed out
    // earlier still points at valid text.
    if (slot) retired.push_back(std::move(slot));
    slot = std::make_unique<std::string>(value);
  }

  void Reset() {
    // Reset also goes through Set, so it retires the current texts rather than freeing them.
    for (size_t i = 0; i < kValueCount; ++i) Set(static_cast<StateValue>(i), kStateNames[i].initial);
    hostNameSet = false;
    branding = 0;
    reportedLogSize = -1;
  }

  const std::string& Get(StateValue which) const { return *values[static_cast<size_t>(which)]; }
};

std::mutex gMutex;

// Built on first use; its callers guard every access with gMutex.
State& TheState() {
  static State state;
  return state;
}

bool FindName(const char* name, StateValue* which) {
  if (name == nullptr) return false;
  for (size_t i = 0; i < kValueCount; ++i) {
    if (std::strcmp(kStateNames[i].name, name) == 0) {
      *which = static_cast<StateValue>(i);
      return true;
    }
  }
  return false;
}

// The value of a statement: one token, or the rest of the line in double
// quotes with escapes.
bool ParseValue(const std::string& line, size_t i, std::string* value, std::string* problem) {
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  // Example: "productName" followed only by blanks fails here with "missing value".
  if (i == line.size()) {
    *problem = "missing value";
    return false;
  }
  if (line[i] != '"') {
    // An unquoted value ends at the first blank, and anything but blanks after it is an error.
    // Example: productName my server fails, while the quoted "my server" is accepted.
    size_t end = line.find_first_of(" \t", i);
    *value = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (end != std::string::npos && line.find_first_not_of(" \t", end) != std::string::npos) {
      *problem = "more than one value; quote a value that holds blanks";
      return false;
    }
    return true;
  }
  std::string text;
  // zepTextReadQuoted advances i past the closing quote, so the check below sees only what follows
  // it.
  if (!zepTextReadQuoted(line, &i, &text, problem)) return false;
  if (line.find_first_not_of(" \t", i) != std::string::npos) {
    *problem = "text after the quoted value";
    return false;
  }
  *value = text;
  return true;
}

struct Assignment {
  StateValue which;
  std::string value;
  uint32_t branding;
};

// Only branding is checked; it is also parsed here into the number Apply stores.
bool CheckValue(StateValue which, const std::string& value, uint32_t* branding, std::string* problem) {
  if (which == StateValue::branding && !zepTextParseDecimal(value, UINT32_MAX, branding)) {
    *problem = "branding must be an unsigned 32-bit decimal number";
    return false;
  }
  return true;
}

void Apply(State& state, const Assignment& assignment) {
  state.Set(assignment.which, assignment.value);
  if (assignment.which == StateValue::branding) state.branding = assignment.branding;
  // Any assignment to hostName, even an empty one, makes gethostname answer from the host state.
  if (assignment.which == StateValue::hostName) state.hostNameSet = true;
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// A folder named in a state file is taken from the file's own folder, so
// that the file means the same whatever the working directory; the result
// is absolute, since the host may change its working directory later. An
// empty value names no folder and stays empty: the host reports it as it
// was given.
std::string FromFileFolder(const std::string& file, const std::string& path) {
  // Empty and absolute paths pass through unchanged.
  if (path.empty() || path[0] == '/') return path;
  std::string folder;
  // A relative file name is completed with the working directory; if getcwd fails the result stays
  // relative. Example: in /srv, file conf/host.state and value data give /srv/conf/data, while
  // file /etc/host.state gives /etc/data.
  if (file.empty() || file[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) folder = std::string(here) + "/";
  }
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos) folder += file.substr(0, slash + 1);
  return folder + path;
}

}  // namespace

bool jixhostSetState(const char* name, const std::string& value, std::string* error) {
  Assignment assignment{StateValue::productName, value, 0};
  if (!FindName(name, &assignment.which)) {
    SetError(error, std::string("unknown state value '") + (name != nullptr ? name : "") + "'");
    return false;
  }
  std::string problem;
  // Checked before taking the lock, so a bad value changes nothing.
  if (!CheckValue(assignment.which, value, &assignment.branding, &problem)) {
    SetError(error, problem);
    return false;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  Apply(TheState(), assignment);
  return true;
}

std::string jixhostStateValue(const char* name) {
  StateValue which;
  if (!FindName(name, &which)) return std::string();
  std::lock_guard<std::mutex> lock(gMutex);
  return TheState().Get(which);
}

bool jixhostLoadState(const char* path, std::string* error) {
  std::ifstream file(path != nullptr ? path : "", std::ios::binary);
  if (!file) {
    SetError(error, std::string("cannot open ") + (path != nullptr ? path : "(null)") + ": " + std::strerror(errno));
    return false;
  }
  // Assignments are gathered and applied only after the whole file has been read, so an error on
  // any line leaves the state unchanged.
  std::vector<Assignment> assignments;
  hostStateRecords records;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    // A trailing carriage return is dropped, so files with CRLF line ends parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t end = line.find_first_of(" \t", start);
    std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    Assignment assignment{StateValue::productName, std::string(), 0};
    std::string problem;
    // Names that hostStateRecords knows get the rest of the line from the first blank on, and are
    // not looked up as state values.
    if (hostStateRecords::Knows(name)) {
      records.Read(name, end == std::string::npos ? std::string() : line.substr(end), &problem);
    } else if (!FindName(name.c_str(), &assignment.which)) {
      problem = "unknown state value '" + name + "'";
    } else if (end != std::string::npos && ParseValue(line, end, &assignment.value, &problem)) {
      // A branding problem stays in problem and stops the load below; the folder conversion runs
      // either way.
      CheckValue(assignment.which, assignment.value, &assignment.branding, &problem);
      if (assignment.which == StateValue::workingDir || assignment.which == StateValue::privateDir) {
        assignment.value = FromFileFolder(path, assignment.value);
      }
      if (problem.empty()) assignments.push_back(assignment);
    } else if (end == std::string::npos) {
      problem = "missing value";
    }
    if (!problem.empty()) {
      SetError(error, std::string(path) + ":" + std::to_string(number) + ": " + problem);
      return false;
    }
  }
  // bad() is set by a read failure, not by reaching the end of the file.
  if (file.bad()) {
    SetError(error, std::string("cannot read ") + path + ": " + std::strerror(errno));
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(gMutex);
    for (const Assignment& assignment : assignments) Apply(TheState(), assignment);
  }
  // Records are applied after the state values and outside gMutex.
  records.Apply();
  return true;
}

void jixhostResetHostState() {
  std::lock_guard<std::mutex> lock(gMutex);
  TheState().Reset();
}

// Frees every text replaced since the last call; pointers handed out for those texts become
// invalid, so no caller may still hold one.
void jixhostReleaseRetiredState() {
  std::lock_guard<std::mutex> lock(gMutex);
  TheState().retired.clear();
}

void jixhostSetInitLogReportedSize(int32_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Any negative size turns the override off.
  TheState().reportedLogSize = size < 0 ? -1 : size;
}

extern "C" {

const char* jixlib_GetProductName(void) {
  if (jixhostEnterCall(jixhostCall::GetProductName)) return nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  return TheState().Get(StateValue::productName).c_str();
}

uint16_t jixlib_logGetInitLog(char* buffer, uint16_t* size) {
  if (jixhostEnterCall(jixhostCall::logGetInitLog)) return JIXLIB_KYM_FAILED;
  if (buffer == nullptr || size == nullptr) return JIXLIB_KYM_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(gMutex);
  const State& state = TheState();
  const std::string& log = state.Get(StateValue::initLog);
  // Copies at most *size bytes and adds a terminating zero only when there is room. Example: the
  // initial 16-byte log with *size 10 copies 10 bytes, no zero, and leaves *size at 10; with *size
  // 64 it copies 16 bytes plus the zero and sets *size to 16.
  size_t written = log.size() < *size ? log.size() : *size;
  std::memcpy(buffer, log.data(), written);
  if (written < *size) buffer[written] = '\0';
  *size = state.reportedLogSize >= 0 ? static_cast<uint16_t>(state.reportedLogSize) : static_cast<uint16_t>(written);
  return JIXLIB_KYM_OK;
}

uint32_t jixlib_GetBranding(void) {
  // The result of jixhostEnterCall is ignored, so branding is returned in every case.
  jixhostEnterCall(jixhostCall::GetBranding);
  std::lock_guard<std::mutex> lock(gMutex);
  return TheState().branding;
}

const char* jixlib_get_gszPrivateDir(void) {
  if (jixhostEnterCall(jixhostCall::get_gszPrivateDir)) return nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  return TheState().Get(StateValue::privateDir).c_str();
}

// Takes the place of the C library's gethostname in the host process, so
// that the host state decides the name the components see. Until a name is
// set it answers the system's node name, as the C library does.
int gethostname(char* name, size_t length) noexcept {
  if (jixhostEnterCall(jixhostCall::gethostname)) {
    errno = EFAULT;
    return -1;
  }
  std::string hostName;
  bool set = false;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    set = TheState().hostNameSet;
    if (set) hostName = TheState().Get(StateValue::hostName);
  }
  if (!set) {
    struct utsname system;
    if (uname(&system) != 0) return -1;
    hostName = system.nodename;
  }
  // When the name and its zero do not fit, the first length bytes are copied without a terminator
  // and the call fails with ENAMETOOLONG. Example: "abc" with length 3 copies "abc" and returns
  // -1.
  if (hostName.size() + 1 > length) {
    std::memcpy(name, hostName.data(), length);
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(name, hostName.c_str(), hostName.size() + 1);
  return 0;
}

}  // extern "C"

// Wraps text in double quotes, keeping printable ASCII other than quote and backslash; every other
// byte becomes \x and two uppercase hex digits. Example: a"b becomes "a\x22b" and a tab becomes
// \x09.
std::string jixhostQuoteStateValue(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      quoted += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    }
  }
  return quoted + "\"";
}
