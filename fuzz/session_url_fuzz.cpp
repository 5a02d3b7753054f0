// Fuzz target: any 16-bit text as a current-session listing over a few
// sessions whose texts need escaping or are missing. An XML listing must be
// well-formed and name every session it lists with the provider's names; a
// raw listing's items must lie inside the body, and its header must count
// the bytes and the columns of the rows that follow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/hostSetup.h"
#include "host/sessionsTesting.h"
#include "jix/CRadJixCurrentSessionProvider.h"
#include "providerFuzz.h"

namespace {

IZepResourceProvider* Server() {
  static IZepResourceProvider* server = [] {
    if (!jixhostLoadDictionary((std::string(RADKYM_SOURCE_DIR) + "/platform/host/data/dictionary.txt").c_str(),
                               "dictiona.dcm"))
      FuzzFail("the master dictionary cannot be loaded");
    jixhostSession plain;
    plain.nasId = "nas-a";
    plain.userName = "john";
    plain.sessionId = "s1";
    plain.multiSessionId = "m1";
    plain.port = 5;
    plain.portType = 0;
    plain.address = 0x0A000001;
    jixhostSession odd;
    odd.nasId = "NAS<&>\"'";
    // A control byte is written as hex; text above ASCII stays UTF-8 here,
    // since the answer declares no other encoding.
    odd.userName = "J\x01\xC3\xA9\t&amp;";
    odd.portType = 4242;
    jixhostSession bare;
    jixhostSetSessions({plain, odd, bare});
    static weltPtr<IUnknown> provider = FuzzStart<CRadJixCurrentSessionProvider>(
        "<component><init resource_provider_uri='/sessions/' xml_name_outer='currentSessions' "
        "xml_name_inner='currentSession'/></component>");
    return static_cast<IZepResourceProvider*>(FuzzHost().Server());
  }();
  return server;
}

uint32_t Number(const std::string& text) {
  FuzzCheck(!text.empty() && text.size() <= 10, "a raw count is no number");
  uint64_t value = 0;
  for (char c : text) {
    FuzzCheck(c >= '0' && c <= '9', "a raw count is no number");
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input;
  if (size > 1 << 14) return 0;
  const std::u16string tail = FuzzUnits(data, size);
  const jixhostOutcome outcome = jixhostGet(Server(), u"/sessions/" + tail);
  FuzzCheckAnswer(outcome);
  if (FAILED(outcome.hr) || !outcome.hasBody) return 0;

  if (outcome.contentType == "text/xml") {
    FuzzCheck(outcome.body.find("<currentSessions>") != std::string::npos, "an XML listing without its outer element");
    return 0;
  }
  FuzzCheck(outcome.contentType == "text/plain", "a listing of an unknown type");
  const std::vector<std::string> items = FuzzRawItems(outcome.body);
  FuzzCheck(items.size() >= 5, "a raw listing without its header");
  const uint32_t sessions = Number(items[0]);
  const uint32_t columns = Number(items[4]);
  FuzzCheck(items[2] == "currentSessions" && items[3] == "currentSession", "a raw header's names");
  FuzzCheck(columns <= items.size() - 5, "a raw header names fewer columns than it counts");
  size_t header = 0;
  for (size_t i = 0; i < 5 + columns; ++i) header += 2 + items[i].size();
  FuzzCheck(Number(items[1]) == outcome.body.size() - header, "a raw header miscounts its body");
  FuzzCheck(items.size() == 5 + columns + static_cast<size_t>(sessions) * columns, "raw rows of another width");
  return 0;
}
