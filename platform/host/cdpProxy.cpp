// The host stand-in's report of the CDP proxy settings: read from the fixed
// record in the configuration database, as the server keeps them.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/cdpProxyTesting.h"
#include "host/jixlib.h"
#include "host/jixlibCdpProxy.h"

namespace {

const char kDatabase[] = "Policy";
const char kItem[] = "CRL-Web-Proxy-Settings";

struct CdpState {
  std::mutex lock;
  bool fail = false;
  uint32_t calls = 0;
};

CdpState& State() {
  static CdpState state;
  return state;
}

// The whole stored value; false when the database cannot be read. A
// missing item or property is an empty value.
bool ReadProperty(const char* property, std::string* value) {
  std::vector<char> buffer(65535);
  uint16_t length = 65535;
  const uint16_t status = jixlib_kymGetPropertyRaw(kDatabase, kItem, property, buffer.data(), &length);
  if (status == JIXLIB_KYM_NOT_FOUND) {
    value->clear();
    return true;
  }
  if (status != JIXLIB_KYM_OK) return false;
  value->assign(buffer.data(), length);
  return true;
}

// The stored text up to its first NUL, cut to size - 1 bytes, and a NUL.
void CopyText(const std::string& stored, char* out, size_t size) {
  size_t length = stored.find('\0');
  if (length == std::string::npos) length = stored.size();
  if (length > size - 1) length = size - 1;
  std::memcpy(out, stored.data(), length);
  out[length] = '\0';
}

// The 4-byte number in host byte order; 0 when fewer bytes are stored.
uint32_t Number(const std::string& stored) {
  uint32_t number = 0;
  if (stored.size() >= sizeof number) std::memcpy(&number, stored.data(), sizeof number);
  return number;
}

}  // namespace

extern "C" int32_t jixlib_authGetCDPProxySettings(char* host, uint32_t* port, char* noProxy, bool* enabled) {
  CdpState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.calls;
    if (state.fail) return 1;
  }
  if (host == nullptr || port == nullptr || noProxy == nullptr || enabled == nullptr) return 1;
  std::string proxyHost;
  std::string list;
  std::string portValue;
  std::string flag;
  if (!ReadProperty("CRL-HTTP-Proxy", &proxyHost) || !ReadProperty("CRL-HTTP_No-Proxy-For", &list) ||
      !ReadProperty("CRL-HTTP-Port", &portValue) || !ReadProperty("CRL-Web-Proxy", &flag)) {
    return 1;
  }
  CopyText(proxyHost, host, JIXLIB_CDP_PROXY_HOST_SIZE);
  CopyText(list, noProxy, JIXLIB_CDP_NO_PROXY_SIZE);
  *port = Number(portValue);
  *enabled = Number(flag) == 1;
  return 0;
}

void jixhostCdpProxyFail(bool fail) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().fail = fail;
}

uint32_t jixhostCdpProxyCallCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().calls;
}

void jixhostResetCdpProxyTesting() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().fail = false;
  State().calls = 0;
}
