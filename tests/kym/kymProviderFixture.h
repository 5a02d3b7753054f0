// Shared fixture of the item-provider tests: a provider class started on the
// stand-in host under a mapping, the host's records reset around each test,
// and a stand-in for the access-control resource that other components read.
#ifndef RADKYM_TESTS_KYM_KYMPROVIDERFIXTURE_H
#define RADKYM_TESTS_KYM_KYMPROVIDERFIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "host/jixlibTesting.h"
#include "host/loggingTesting.h"
#include "host/policyTesting.h"
#include "serializer/serializerFixture.h"
#include "strings/zepText.h"
#include "welt/weltObject.h"
#include "zep/weltSystemIDs.h"

namespace kymTest {

inline const std::string kDecl = "<?xml version = \"1.0\"?>";

// The init element of a provider under prefix whose mapping node is
// /config/mapping.
inline std::string Init(const std::string& prefix) {
  return "<component><init resource_provider_uri='" + prefix + "' database_path='/config/mapping'/></component>";
}

// Answers reads of one URI and counts them; a failing answer gives nothing.
class CountingResource final : public IZepResourceProvider {
 public:
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<IZepResourceProvider>()) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IZepResourceProvider*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
  uint32_t Release() override { return static_cast<uint32_t>(--count); }
  HRESULT GetResource(BSTR uri, IUnknown** answer, BSTR* /*second*/) override {
    ++reads;
    lastUri = zepText::Utf8(uri);
    if (FAILED(answerWith)) return answerWith;
    *answer = static_cast<IDomNode*>(node);
    node->AddRef();
    return S_OK;
  }
  HRESULT UpdateResource(BSTR, IUnknown*, IZepResult**) override { return ZEP_E_UPDATE_NOT_SUPPORTED; }

  weltPtr<IDomElement> node = StartedHostParse("<access/>");
  HRESULT answerWith = S_OK;
  int reads = 0;
  std::string lastUri;
  std::atomic<int32_t> count{1};
};

}  // namespace kymTest

class KymProviderTest : public SerializerTest {
 protected:
  void SetUp() override {
    SerializerTest::SetUp();
    jixhostResetPolicyTesting();
  }
  void TearDown() override {
    host.StopAll();
    object.Release();
    jixhostResetPolicyTesting();
    SerializerTest::TearDown();
  }

  // Starts a new T under prefix with the mapping (a <config><mapping ...>
  // document); its HRESULT. typed points at the object while it lives.
  template <class T>
  HRESULT Start(const std::string& mapping, const std::string& prefix, T** typed = nullptr) {
    host.StopAll();
    host.Server()->SetConfigurationTree(StartedHostParse(mapping));
    weltPtr<weltObject<T>> created;
    zepCreateInstance(&created);
    if (typed != nullptr) *typed = created;
    object = static_cast<IZepInit*>(static_cast<weltObject<T>*>(created));
    return host.Start(object, kymTest::Init(prefix));
  }

  static std::string LastHandled() {
    const std::vector<std::string> handled = zepRuntimeTest_HandledExceptions();
    return handled.empty() ? std::string() : handled.back();
  }

  // The ("Provider", "Error") messages logged since the last clear.
  static std::vector<std::string> ErrorLines() {
    std::vector<std::string> lines;
    for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages())
      if (message.category == "Provider" && message.level == "Error") lines.push_back(message.text);
    return lines;
  }

  weltPtr<IUnknown> object;
};

#endif
