// Fuzz target: any bytes as the body of a realm update, to the whole realm,
// its reject messages or its authentication methods (the first byte picks
// which). Every update must end in a result of 200, 400 or 500 (never 200
// with a failed HRESULT); one that is not 200 leaves the reject messages,
// the stored method order and the EAP options file as they were, since
// every refusal is found before anything is written; and the EAP options
// file that it leaves must read back as the sections and keys that were
// written: no section line that a name could end early or forge, no line
// that is neither a section, a key, an empty line nor the banner. A body is
// taken whole or refused: after a 200 the stored order names no method
// twice and the file holds no section twice, since a method sent twice,
// which would leave one of them unread, is refused.
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/hostSetup.h"
#include "host/hostState.h"
#include "host/jixlib.h"
#include "jix/CRadJixAuthRealmProvider.h"
#include "providerFuzz.h"

namespace {

std::string g_directory;

const char* const kMessageItems[] = {"Unknown-User-Msg", "Lists-Mismatch-Msg", "Invalid-List-Msg", "Default-Reject-Msg"};

IZepResourceProvider* Server() {
  static IZepResourceProvider* server = [] {
    std::string error;
    if (!jixhostOpenDatabase(nullptr, &error)) FuzzFail("the database does not open");
    for (const char* item : kMessageItems) jixlib_kymAdd("Messages", item, nullptr, nullptr);
    jixlib_kymAdd("Policy", "Auth-Info-New", nullptr, nullptr);
    g_directory = FuzzScratchFolder("realm-fuzz");
    if (!jixhostSetState("privateDir", g_directory)) FuzzFail("the private directory cannot be set");
    static weltPtr<IUnknown> provider = FuzzStart<CRadJixAuthRealmProvider>(
        "<component><init resource_provider_uri='/realm/' xml_name_outer='realms' xml_name_inner='realm'/>"
        "</component>");
    return static_cast<IZepResourceProvider*>(FuzzHost().Server());
  }();
  return server;
}

std::string StoredProperty(const char* database, const char* item, const char* property) {
  std::string buffer(65535, '\0');
  uint16_t length = 65535;
  if (jixlib_kymGetPropertyRaw(database, item, property, &buffer[0], &length) != JIXLIB_KYM_OK) return "(none)";
  return buffer.substr(0, length);
}

// Everything an update may change.
std::vector<std::string> StoredState() {
  std::vector<std::string> state;
  for (const char* item : kMessageItems) state.push_back(StoredProperty("Messages", item, "Message-Text"));
  state.push_back(StoredProperty("Policy", "Auth-Info-New", "Auth-Order-List"));
  std::ifstream file(g_directory + "eap.ini", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  state.push_back(text.str());
  return state;
}

// The name as the file compares section names: without regard to case.
std::string Folded(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The stored order, each name once.
void CheckOrderOnce() {
  const std::string order = StoredProperty("Policy", "Auth-Info-New", "Auth-Order-List");
  if (order == "(none)") return;
  std::set<std::string> names;
  for (size_t at = 0; at < order.size() && order[at] != '\0';) {
    const size_t end = order.find('\0', at);
    const std::string name = order.substr(at, end == std::string::npos ? std::string::npos : end - at);
    FuzzCheck(names.insert(Folded(name)).second, "the stored order names a method twice");
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

void CheckEapFile() {
  std::ifstream file(g_directory + "eap.ini", std::ios::binary);
  if (!file) return;
  std::set<std::string> sections;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      FuzzCheck(line.back() == ']', "a section line does not end with its bracket");
      const std::string name = line.substr(1, line.size() - 2);
      FuzzCheck(name.find_first_of("[]=") == std::string::npos, "a section name holds a bracket or \"=\"");
      FuzzCheck(sections.insert(Folded(name)).second, "the file holds a section twice");
      continue;
    }
    FuzzCheck(line.find('=') != std::string::npos, "a line that is neither section, key nor empty");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input;
  if (size == 0 || size > 1 << 14) return 0;
  IZepResourceProvider* server = Server();
  // Every run starts from the same file.
  std::ofstream(g_directory + "eap.ini", std::ios::binary)
      << "[Local]\nEAP-Only=1\n[defaultMethods]\nAvailable-EAP-Types=PEAP,TLS\n[Other]\nk=v\n";
  static const char16_t* const kTargets[] = {u"/realm/realm[@id='default']",
                                              u"/realm/realm[@id='default']/rejectMessages",
                                              u"/realm/realm[@id='default']/authenticationMethods", u"/realm/"};
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> before = StoredState();
  const jixhostOutcome outcome = jixhostPut(server, kTargets[data[0] % 4], &body);
  FuzzCheck(outcome.hasStatus, "an update without a result");
  // 400 is the caller's fault (a body that is no XML, a realm without an
  // id, a switch that names no boolean, an element sent twice or without
  // what names it), 500 the server's.
  FuzzCheck(outcome.status == 200 || outcome.status == 400 || outcome.status == 500,
            "an update's status is neither 200, 400 nor 500");
  FuzzCheck(outcome.status != 200 || SUCCEEDED(outcome.hr), "a failed update answered 200");
  FuzzCheck(outcome.status == 200 || StoredState() == before, "an update that was not done changed a stored value");
  if (outcome.status == 200) CheckOrderOnce();
  CheckEapFile();
  return 0;
}
