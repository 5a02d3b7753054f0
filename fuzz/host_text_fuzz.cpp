// Fuzz target: any bytes as every text that the host reports (product and
// host name, start-up log, private directory, NAS-client, proxy-target and
// server names, pool suffixes, makes and models, sessions), as a stored
// reject message, and as a configuration-database item's key, string value
// and reply-list value. Every answer that shows one must parse as XML; the
// private directory must read back, escape undone, as exactly the bytes
// that the host holds; and the item list written back to its provider must
// store exactly the bytes it was read from.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <string>

#include "host/hostSetup.h"
#include "host/hostState.h"
#include "host/jixlib.h"
#include "jix/CRadJixAddressPoolSuffixProvider.h"
#include "jix/CRadJixAuthRealmProvider.h"
#include "jix/CRadJixCurrentSessionProvider.h"
#include "jix/CRadJixGlobalVariablesProvider.h"
#include "jix/CRadJixMakeModelProvider.h"
#include "jix/CRadJixServerStatusProvider.h"
#include "jix/CRadJixSnmpProvider.h"
#include "jix/CRadJixStatisticsProvider.h"
#include "kym/CRadKymProfileProvider.h"
#include "providerFuzz.h"
#include "testSupport/testXml.h"
#include "zep/zepPlatformText.h"

namespace {

const char kNames[] = " xml_name_outer='outer' xml_name_inner='inner'/></component>";

const char* const kUrls[] = {
    "/status/",           "/variables/",       "/statistics/radiusClients", "/statistics/radiusProxyTargets",
    "/snmp/nas_clients/auth/1", "/snmp/serverid",    "/snmp/auth/client",         "/addressPoolSuffixes/",
    "/nasMakes/",         "/sessions/",        "/realm/realm[@id='default']/rejectMessages",
};

// An item provider whose items carry a string value and a reply list.
const char kProfileMapping[] =
    "<config><mapping xml_name_inner='profile' xml_name_outer='profiles'>"
    "<selectors><s kym_name='Profiles'/></selectors>"
    "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
    "<property_map kym_name='reply_list' kym_type='reply_list' xml_name='replyItems' is_attribute='false'/>"
    "</mapping></config>";

IZepResourceProvider* Server() {
  static IZepResourceProvider* server = [] {
    std::string error;
    if (!jixhostLoadDictionary((std::string(RADKYM_SOURCE_DIR) + "/platform/host/data/dictionary.txt").c_str(),
                               "dictiona.dcm") ||
        !jixhostOpenDatabase(nullptr, &error))
      FuzzFail("the host cannot be set up");
    jixlib_kymAdd("Messages", "Unknown-User-Msg", nullptr, nullptr);
    const std::string open = "<component><init resource_provider_uri=";
    static weltPtr<IUnknown> providers[] = {
        FuzzStart<CRadJixServerStatusProvider>(open + "'/status/'/></component>"),
        FuzzStart<CRadJixGlobalVariablesProvider>(open + "'/variables/'/></component>"),
        FuzzStart<CRadJixStatisticsProvider>(open + "'/statistics/' proxy_url=''/></component>"),
        FuzzStart<CRadJixSnmpProvider>(open + "'/snmp/'" + kNames),
        FuzzStart<CRadJixAddressPoolSuffixProvider>(open + "'/addressPoolSuffixes/'" + kNames),
        FuzzStart<CRadJixMakeModelProvider>(open + "'/nasMakes/'" + kNames),
        FuzzStart<CRadJixCurrentSessionProvider>(open + "'/sessions/'" + kNames),
        FuzzStart<CRadJixAuthRealmProvider>(open + "'/realm/' xml_name_outer='realms' xml_name_inner='realm'/>"
                                                   "</component>"),
        [] {
          FuzzHost().Server()->SetConfigurationTree(StartedHostParse(kProfileMapping));
          return FuzzStart<CRadKymProfileProvider>(
              "<component><init resource_provider_uri='/profiles/' database_path='/config/mapping'/></component>");
        }(),
    };
    return static_cast<IZepResourceProvider*>(FuzzHost().Server());
  }();
  return server;
}

// Gives every record of the host the text as its name.
void LoadRecords(const std::string& text) {
  static const std::string path = FuzzScratchFolder("host-text-fuzz") + "state.txt";
  const std::string q = jixhostQuoteStateValue(text);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "server serverIdent=" << q << "\n"
      << "nasClient index=1 ipAddress=192.0.2.1 name=" << q << "\n"
      << "clientRole clientIdent=" << q << "\n"
      << "proxyTarget index=1 name=" << q << "\n"
      << "poolSuffix " << q << "\n"
      << "product " << q << " helpId=7\n"
      << "session nasId=" << q << " userName=" << q << " sessionId=1\n";
  // A text that a record cannot hold (too long for its field) is the
  // loader's to refuse; the values it did take are still answered.
  jixhostLoadState(path.c_str());
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The escaped text back; false when an escape is not "%" and two
// lower-case hexadecimal digits.
bool Unescape(const std::string& escaped, std::string& text) {
  text.clear();
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '%') {
      text += escaped[i];
      continue;
    }
    if (i + 2 >= escaped.size() || HexValue(escaped[i + 1]) < 0 || HexValue(escaped[i + 2]) < 0) return false;
    text += static_cast<char>(HexValue(escaped[i + 1]) << 4 | HexValue(escaped[i + 2]));
    i += 2;
  }
  return true;
}

std::string StoredProperty(const char* item, const char* property) {
  std::string value(65535, '\0');
  uint16_t length = static_cast<uint16_t>(value.size());
  if (jixlib_kymGetPropertyRaw("Profiles", item, property, &value[0], &length) != JIXLIB_KYM_OK) return "<missing>";
  value.resize(length);
  return value;
}

// The only item of the profile database: its key, its string value and one
// reply item (Reply-Message, a text kind) all hold the text. Its list must
// parse, and written back as it came it must store the same bytes. A text
// of which a read shows less than the whole (a string value fills at most
// 509 bytes) is only read.
void CheckItemList(IZepResourceProvider* server, const std::string& text) {
  static std::string lastKey;
  if (!lastKey.empty()) jixlib_kymDelete("Profiles", lastKey.c_str(), nullptr, nullptr);
  lastKey = "k" + text;
  const std::string stored = text + '\0';
  const uint16_t length = static_cast<uint16_t>(stored.size());
  const char head[] = {1, 0, 0, 0, 0, 0, static_cast<char>(length & 0xff), static_cast<char>(length >> 8), 0x21, 0};
  const std::string reply = std::string(head, sizeof head) + stored;
  jixlib_kymAdd("Profiles", lastKey.c_str(), nullptr, nullptr);
  jixlib_kymSetPropertyRaw("Profiles", lastKey.c_str(), "Description", text.data(), static_cast<uint16_t>(text.size()));
  jixlib_kymSetPropertyRaw("Profiles", lastKey.c_str(), "Reply-Message", reply.data(),
                           static_cast<uint16_t>(reply.size()));

  const jixhostOutcome listing = jixhostGet(server, zepTextFromUtf8("/profiles/"));
  FuzzCheckAnswer(listing);
  std::string value;
  FuzzCheck(SUCCEEDED(listing.hr) && testSupport::ParsedAttribute(listing.body, "value", value),
            "an item list is not well-formed");
  // An empty value reads as a missing one does.
  if (text.empty() || text.size() > 500) return;
  const std::string before = StoredProperty(lastKey.c_str(), "Description");
  const std::string replyBefore = StoredProperty(lastKey.c_str(), "Reply-Message");
  const jixhostOutcome written = jixhostPut(server, zepTextFromUtf8("/profiles/?mode=replace_all"), &listing.body);
  FuzzCheck(SUCCEEDED(written.hr) && written.status == 200, "an item list cannot be written back");
  FuzzCheck(StoredProperty(lastKey.c_str(), "Description") == before, "a value written back changed its bytes");
  FuzzCheck(StoredProperty(lastKey.c_str(), "Reply-Message") == replyBefore,
            "a reply value written back changed its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input;
  if (size > 1024) return 0;
  IZepResourceProvider* server = Server();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The host's own texts end at their first NUL.
  const std::string text = bytes.substr(0, bytes.find('\0'));
  jixhostSetState("productName", text);
  jixhostSetState("hostName", text);
  jixhostSetState("initLog", bytes);
  jixhostSetState("privateDir", text);
  jixlib_kymSetPropertyRaw("Messages", "Unknown-User-Msg", "Message-Text", bytes.data(),
                           static_cast<uint16_t>(bytes.size()));
  LoadRecords(text);
  CheckItemList(server, text);

  // A reject message with bytes after a NUL cannot be shown whole: its
  // read fails, naming it, rather than show the text cut at the NUL.
  const size_t nul = bytes.find('\0');
  const bool messageWhole = nul == std::string::npos || bytes.find_first_not_of('\0', nul) == std::string::npos;
  for (const char* url : kUrls) {
    const jixhostOutcome outcome = jixhostGet(server, zepTextFromUtf8(url));
    FuzzCheckAnswer(outcome);
    if (FAILED(outcome.hr) && !messageWhole && std::strstr(url, "/realm/") != nullptr) continue;
    if (FAILED(outcome.hr)) FuzzFail(url);
    std::string value;
    FuzzCheck(testSupport::ParsedAttribute(outcome.body, "value", value),
              "an answer with host text is not well-formed");
    if (std::string(url) == "/variables/") {
      std::string back;
      FuzzCheck(Unescape(value, back) && back == text, "the private directory does not read back as the host's");
    }
  }
  return 0;
}
