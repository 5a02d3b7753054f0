// Shared fixture of the authentication realm tests: a started host with an
// in-memory configuration database that holds the realm's items, a private
// directory of its own for the EAP options file, the default method lists,
// and the realm provider started under "/realm/".
#ifndef RADKYM_TESTS_JIX_REALMFIXTURE_H
#define RADKYM_TESTS_JIX_REALMFIXTURE_H

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/CRadKymCollectionDocument.h"
#include "host/hostSetup.h"
#include "host/jixlib.h"
#include "host/policyTesting.h"
#include "jix/CRadJixAuthRealmProvider.h"
#include "jixFixture.h"
#include "testSupport/scratchFolder.h"

class RealmTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    jixhostResetPolicyTesting();
    std::string error;
    ASSERT_TRUE(jixhostOpenDatabase(nullptr, &error)) << error;
    // A new database holds the message items and the order list's item.
    std::string pattern = testSupport::TemporaryFolder() + "/radkym-realm-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    directory = pattern + "/";
    ASSERT_TRUE(jixhostSetState("privateDir", directory));
  }

  void TearDown() override {
    JixProviderTest::TearDown();
    jixhostCloseDatabase();
    jixhostResetPolicyTesting();
    if (!directory.empty()) {
      EXPECT_TRUE(testSupport::RemoveTree(directory)) << directory;
    }
  }

  // The provider started under "/realm/" with the outer name "realms" and
  // the inner name "realm"; empty when the start failed.
  weltPtr<IUnknown> StartRealm() {
    weltPtr<IUnknown> object = Create<CRadJixAuthRealmProvider>();
    const HRESULT hr =
        host.Start(object, JixComponent("resource_provider_uri='/realm/' xml_name_outer='realms' xml_name_inner='realm'"));
    EXPECT_EQ(S_OK, hr) << LastHandled();
    if (FAILED(hr)) object.Release();
    return object;
  }

  std::string EapIniPath() const { return directory + "eap.ini"; }

  void WriteEapIni(const std::string& text) const { std::ofstream(EapIniPath(), std::ios::binary) << text; }

  // The file's bytes; "(missing)" when there is none.
  std::string ReadEapIni() const {
    std::ifstream file(EapIniPath(), std::ios::binary);
    if (!file) return "(missing)";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static void SetMessage(const char* item, const std::string& bytes) {
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw("Messages", item, "Message-Text", bytes.data(),
                                                      static_cast<uint16_t>(bytes.size())));
  }

  // A stored property's bytes, read whole.
  static std::string Stored(const char* database, const char* item, const char* property) {
    std::string buffer(65535, '\0');
    uint16_t length = 65535;
    if (jixlib_kymGetPropertyRaw(database, item, property, &buffer[0], &length) != JIXLIB_KYM_OK) return "(none)";
    return buffer.substr(0, length);
  }

  static std::string StoredMessage(const char* item) { return Stored("Messages", item, "Message-Text"); }
  static std::string StoredOrder() { return Stored("Policy", "Auth-Info-New", "Auth-Order-List"); }

  // The items of the four reject messages.
  static constexpr const char* kMessageItems[] = {"Unknown-User-Msg", "Lists-Mismatch-Msg", "Invalid-List-Msg",
                                                  "Default-Reject-Msg"};

  // All that an update of the realm may change: the messages, the EAP
  // options file, the stored method order and the host's reloads.
  struct State {
    std::vector<std::string> messages;
    std::string ini;
    std::string order;
    uint32_t reloads = 0;
    bool operator==(const State& other) const {
      return messages == other.messages && ini == other.ini && order == other.order && reloads == other.reloads;
    }
  };

  State Now() const {
    State state;
    for (const char* item : kMessageItems) state.messages.push_back(StoredMessage(item));
    state.ini = ReadEapIni();
    state.order = StoredOrder();
    state.reloads = jixhostAuthReloadCount();
    return state;
  }

  // The answer without its line ends and with attributes written name='value',
  // so that expectations fit on a line.
  static std::string Compact(const std::string& xml) {
    std::string text;
    for (char c : xml) {
      if (c != '\n') text += c;
    }
    for (size_t at = text.find(" = '"); at != std::string::npos; at = text.find(" = '", at)) text.replace(at, 4, "='");
    return text;
  }

  // A media-content body holding the bytes.
  static weltPtr<IUnknown> Body(const std::string& bytes) {
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    document->AppendBody(bytes.data(), static_cast<uint32_t>(bytes.size()));
    weltPtr<IUnknown> body;
    document->QueryInterface(weltSystemIDs::IUnknown, reinterpret_cast<void**>(&body));
    return body;
  }

  std::string directory;
};

#endif
