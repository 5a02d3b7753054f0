// Shared fixture of the server-state provider tests: a started stand-in host
// whose running-server state and test switches are reset around each test,
// providers made through their class factories and started with an
// initialisation XML, and reads and updates through the resource server or
// straight at a provider.
#ifndef RADKYM_TESTS_JIX_JIXFIXTURE_H
#define RADKYM_TESTS_JIX_JIXFIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/startedHost.h"
#include "host/hostSetup.h"
#include "host/hostState.h"
#include "host/jixhostObjects.h"
#include "host/jixhostRequest.h"
#include "host/jixhostResourceServer.h"
#include "host/jixlibTesting.h"
#include "host/loggingTesting.h"
#include "welt/weltClassFactory.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/resource.h"
#include "zep/zepBstr.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepRuntimeTesting.h"

// "<component><init ATTRIBUTES>CHILDREN</init></component>"
inline std::string JixComponent(const std::string& initAttributes, const std::string& initChildren = "") {
  return "<component><init " + initAttributes + ">" + initChildren + "</init></component>";
}

// Loads the example master dictionary, once for the whole test program:
// the session provider keeps the NAS-Port-Type attribute of the first
// dictionary it reads, so loading it again would leave that one stale.
inline bool JixLoadExampleDictionary() {
  static const bool loaded = jixhostLoadDictionary(
      (std::string(RADKYM_SOURCE_DIR) + "/platform/host/data/dictionary.txt").c_str(), "dictiona.dcm");
  return loaded;
}

class JixProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetHostState(); }
  void TearDown() override {
    host.StopAll();
    ResetHostState();
  }

  static void ResetHostState() {
    jixhostResetHostState();
    jixhostResetTesting();
    jixhostLoggingTest::Reset();
    zepRuntimeTest_ClearHandledExceptions();
  }

  // A new object of T made through T's class factory, as the host makes
  // one: its IUnknown, with the caller's reference.
  template <class T>
  static weltPtr<IUnknown> Create() {
    weltPtr<IClassFactory> factory;
    factory.Attach(CreateClassFactory<T>());
    weltPtr<IUnknown> object;
    EXPECT_TRUE(!!factory);
    if (!!factory) {
      EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&object)));
    }
    return object;
  }

  // A new T started on the host under the prefix; empty when the start
  // failed.
  template <class T>
  weltPtr<IUnknown> StartNew(const std::string& prefix, const std::string& initChildren = "") {
    weltPtr<IUnknown> object = Create<T>();
    if (!object) return object;
    const HRESULT hr = host.Start(object, JixComponent("resource_provider_uri='" + prefix + "'", initChildren));
    EXPECT_EQ(S_OK, hr) << LastHandled();
    if (FAILED(hr)) object.Release();
    return object;
  }

  // The answer's XML text as the host sends it; "(failed)" and the HRESULT
  // when the read failed.
  std::string Get(const std::string& url) {
    const jixhostOutcome outcome = host.Get(url);
    if (FAILED(outcome.hr)) return "(failed " + std::to_string(outcome.hr) + ")";
    return outcome.body;
  }

  // A read straight at the provider's IZepResourceProvider, the answer as a
  // DOM node.
  static weltPtr<IDomNode> ReadNode(IUnknown* provider, const std::u16string& uri, HRESULT* hr = nullptr) {
    weltPtr<IZepResourceProvider> resources;
    EXPECT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources)));
    weltUnicodeString text;
    text.m_str = SysAllocStringLen(uri.data(), static_cast<uint32_t>(uri.size()));
    weltPtr<IUnknown> answer;
    weltUnicodeString second;
    const HRESULT result = resources->GetResource(text.m_str, &answer, &second);
    if (hr != nullptr) *hr = result;
    weltPtr<IDomNode> node;
    if (!!answer) answer->QueryInterface(weltUuidOf<IDomNode>(), reinterpret_cast<void**>(&node));
    return node;
  }

  // The elements under node (not null) named name, in document order.
  static std::vector<weltPtr<IDomElement>> Children(IDomNode* node, const std::u16string& name) {
    std::vector<weltPtr<IDomElement>> found;
    weltPtr<IDomNode> child;
    node->get_firstChild(&child);
    while (!!child) {
      weltUnicodeString childName;
      child->get_nodeName(&childName);
      weltPtr<IDomElement> element;
      if (std::u16string(childName.m_str, childName.Length()) == name &&
          SUCCEEDED(child->QueryInterface(weltUuidOf<IDomElement>(), reinterpret_cast<void**>(&element)))) {
        found.push_back(element);
      }
      weltPtr<IDomNode> next;
      child->get_nextSibling(&next);
      child = next;
    }
    return found;
  }

  // The attribute's 16-bit units; "(absent)" when the element lacks it.
  static std::u16string AttributeOf(IDomNode* node, const std::u16string& name) {
    weltPtr<IDomElement> element;
    if (node == nullptr ||
        FAILED(node->QueryInterface(weltUuidOf<IDomElement>(), reinterpret_cast<void**>(&element)))) {
      return u"(no element)";
    }
    weltUnicodeString key;
    key.m_str = SysAllocStringLen(name.data(), static_cast<uint32_t>(name.size()));
    weltUnicodeString value;
    if (element->getAttribute(key.m_str, &value) != S_OK) return u"(absent)";
    return std::u16string(value.m_str, value.Length());
  }

  // The last text handed to the runtime's exception handler.
  static std::string LastHandled() {
    const std::vector<std::string> handled = zepRuntimeTest_HandledExceptions();
    return handled.empty() ? std::string() : handled.back();
  }

  StartedHost host;
};

#endif
