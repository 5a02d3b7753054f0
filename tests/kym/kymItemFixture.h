// Shared fixtures of the item-provider tests: a started stand-in host with
// an empty configuration database and the master dictionary, one provider
// class of the library started under a mapping, a private directory of the
// test's own, a provider that answers a fixed document under a prefix, and
// the committed test certificates.
#ifndef RADKYM_TESTS_KYM_KYMITEMFIXTURE_H
#define RADKYM_TESTS_KYM_KYMITEMFIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/hostFixture.h"
#include "host/hostState.h"
#include "host/jixhostResourceServer.h"
#include "host/jixhostRequest.h"
#include "host/jixlibTesting.h"
#include "host/loggingTesting.h"
#include "host/startedHost.h"
#include "kym/radKymCertificateInspection.h"
#include "serializer/serializerFixture.h"
#include "testSupport/scratchFolder.h"
#include "testSupport/testShell.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/resource.h"
#include "zep/weltSystemIDs.h"
#include "zep/zepRuntimeTesting.h"

// The provider class T started on the stand-in host under a mapping whose
// node is "/config/mapping".
template <class T>
class KymItemProviderTest : public HostDatabaseTest {
 protected:
  void SetUp() override {
    HostDatabaseTest::SetUp();
    ResetProviderHost();
  }
  void TearDown() override {
    host.StopAll();
    provider.Release();
    HostDatabaseTest::TearDown();
  }

  HRESULT Start(const std::string& mapping, const char* prefix) {
    host.Server()->SetConfigurationTree(StartedHostParse(mapping));
    provider.Release();
    zepCreateInstance(&provider);
    return host.Start(static_cast<IZepInit*>(provider), std::string("<component><init resource_provider_uri='") +
                                                            prefix + "' database_path='/config/mapping'/></component>");
  }

  std::string Get(const std::string& url) {
    const jixhostOutcome outcome = host.Get(url);
    return outcome.hasBody ? outcome.body : "(no answer)";
  }

  // Stores the property, creating the item when it is missing.
  static void Put(const char* database, const char* item, const char* property, const std::string& value) {
    const uint16_t added = jixlib_kymAdd(database, item, nullptr, nullptr);
    ASSERT_TRUE(added == JIXLIB_KYM_OK || added == JIXLIB_KYM_EXISTS) << item;
    setProperty(database, item, property, value);
  }

  // The texts of the ("Provider", "Error") messages so far.
  static std::vector<std::string> ErrorLines() {
    std::vector<std::string> lines;
    for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages())
      if (message.category == "Provider" && message.level == "Error") lines.push_back(message.text);
    return lines;
  }

  StartedHost host;
  weltPtr<weltObject<T>> provider;
};

// A private directory of the test's own, made the host's, and removed with
// everything in it when the test ends.
class TestPrivateDir {
 public:
  TestPrivateDir() : scratch("radkym-private"), dir(scratch.Path()) { Apply(); }
  // Makes it the host's private directory again (after a reset of the host
  // state).
  void Apply() const { jixhostSetState("privateDir", dir + "/"); }
  ~TestPrivateDir() {
    if (!dir.empty()) {
      EXPECT_TRUE(testSupport::RemoveTree(dir)) << dir;
    }
  }
  TestPrivateDir(const TestPrivateDir&) = delete;
  TestPrivateDir& operator=(const TestPrivateDir&) = delete;

  std::string Path(const std::string& relative) const { return dir + "/" + relative; }
  bool Exists(const std::string& relative) const {
    struct stat info {};
    return ::lstat(Path(relative).c_str(), &info) == 0;
  }
  mode_t Mode(const std::string& relative) const {
    struct stat info {};
    return ::lstat(Path(relative).c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  testSupport::ScratchFolder scratch;

 public:
  const std::string dir;
};

// A provider that answers every read with one fixed element, registered
// under a prefix of the host's resource server for its lifetime.
class FixedAnswerProvider final : public IZepResourceProvider {
 public:
  FixedAnswerProvider(jixhostResourceServer* server, const char16_t* prefix, const std::string& xml)
      : server(server), answer(StartedHostParse(xml)) {
    this->prefix = prefix;
    server->RegisterProvider(this->prefix.m_str, this);
  }
  ~FixedAnswerProvider() { server->UnregisterProvider(prefix.m_str, this); }
  FixedAnswerProvider(const FixedAnswerProvider&) = delete;
  FixedAnswerProvider& operator=(const FixedAnswerProvider&) = delete;

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepResourceProvider>()) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IZepResourceProvider*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return ++count; }
  uint32_t Release() override { return --count; }
  HRESULT GetResource(BSTR /*uri*/, IUnknown** result, BSTR* /*second*/) override {
    ++reads;
    *result = nullptr;
    if (!answer) return E_FAIL;
    answer->AddRef();
    *result = static_cast<IDomElement*>(answer);
    return S_OK;
  }
  HRESULT UpdateResource(BSTR, IUnknown*, IZepResult**) override { return ZEP_E_UPDATE_NOT_SUPPORTED; }

  jixhostResourceServer* server;
  weltUnicodeString prefix;
  weltPtr<IDomElement> answer;
  int reads = 0;
  uint32_t count = 1;
};

// A committed file of tests/kym/data as bytes.
inline std::string TestData(const char* name) {
  std::ifstream in(std::string(RADKYM_SOURCE_DIR) + "/tests/kym/data/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The DER of the X.509 certificate in a committed PKCS#12 file whose
// password is "secret"; "(none)" when it does not parse.
inline std::string DerOfServerCertificate(const std::string& p12) {
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  const radKymCertificate::Bytes bytes(p12.begin(), p12.end());
  if (radKymCertificate::ParseServerCertificate(bytes, "secret", &certificate, &key) != 0) return "(none)";
  const radKymCertificate::Bytes der = radKymCertificate::DerEncoding(certificate);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return std::string(der.begin(), der.end());
}

// Lower-case hex, two digits a byte, nothing between.
inline std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 0x0f]);
  }
  return text;
}

#endif
