// A provider-shaped component for the tests of component start, lookup and
// the module: the first three bases of every provider, a stand-in resource
// part, the common dependency list, and hooks that a test can steer.
#ifndef TESTS_ZEP_TESTPROVIDER_H
#define TESTS_ZEP_TESTPROVIDER_H

#include <atomic>
#include <cstring>
#include <functional>

#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltClassFactory.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "zep/dom.h"
#include "zep/zepCoCreate.h"
#include "zep/zepAggregant.h"
#include "zep/zepInitImplementation.h"

// Stands in for the resource-provider part of a real provider.
class ITestResource : public IUnknown {
 public:
  virtual HRESULT Ping() = 0;

 protected:
  ~ITestResource() = default;
};
WELT_DEFINE_INTERFACE_ID(ITestResource, "0D6B2A10-3C1E-4F57-9A0B-6E2C5D7F8A91");

// An interface that no map of the tests holds.
class ITestNobody : public IUnknown {};
WELT_DEFINE_INTERFACE_ID(ITestNobody, "0D6B2A11-3C1E-4F57-9A0B-6E2C5D7F8A91");

inline constexpr weltGuid CLSID_TestProvider = weltGuid::FromText("0D6B2A12-3C1E-4F57-9A0B-6E2C5D7F8A91");

class testResourcePart : public ITestResource {
 public:
  HRESULT Ping() override { return S_OK; }

 protected:
  ~testResourcePart() = default;
};

class CTestProvider : public zepAggregant,
                      public CComCoClass<CTestProvider, &CLSID_TestProvider>,
                      public zepInitImplementation,
                      public testResourcePart {
 public:
  CTestProvider() : zepInitImplementation(this) { ++Constructed(); }
  ~CTestProvider() override { ++Destroyed(); }

  WELT_INTERFACE_MAP_BEGIN(CTestProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(ITestResource)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // Kept as every provider keeps it, with a reference of its own.
  void SetInitializationXml(IDomNode* xml) override {
    if (xmlWork) xmlWork();
    keptXml = xml;
  }

  // Each hook runs its work, when set, and then completes as the defaults do.
  void OnStart(IZepSubsystem* host, IZepInitResponse* response) override {
    if (startWork) startWork(host);
    CompleteStart(response);
  }
  void OnStop(IZepSubsystem* host, IZepInitResponse* response) override {
    if (stopWork) stopWork(host);
    CompleteStop(response);
  }

  std::function<void()> xmlWork;
  std::function<void(IZepSubsystem*)> startWork;
  std::function<void(IZepSubsystem*)> stopWork;
  weltPtr<IDomNode> keptXml;

  static std::atomic<int>& Constructed() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::atomic<int>& Destroyed() {
    static std::atomic<int> n{0};
    return n;
  }
};

// The object behind an interface pointer that the provider's map handed out.
inline CTestProvider* TestProviderOf(IZepInit* init) {
  return static_cast<CTestProvider*>(static_cast<zepInitImplementation*>(init));
}

// The count of an object, read through any of its interfaces.
inline uint32_t CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// The document parsed from the text by the runtime's DOM; empty on failure.
inline weltPtr<IDomDocument> ParseXml(const char* text) {
  weltPtr<IDomFactory> factory;
  weltPtr<IDomDocument> document;
  if (FAILED(CoCreateInstance(CLSID_CDomFactory, nullptr, 3, weltUuidOf<IDomFactory>(),
                              reinterpret_cast<void**>(&factory)))) {
    return document;
  }
  factory->ParseDocument(nullptr, text, static_cast<int32_t>(std::strlen(text)), &document);
  return document;
}

// An aggregated inner object: answers IUnknown itself and every other
// identifier with the configured result.
class testInner final : public IUnknown {
 public:
  explicit testInner(HRESULT otherAnswer) : m_otherAnswer(otherAnswer) {}

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    ++queries;
    if (riid != weltSystemIDs::IUnknown) return m_otherAnswer;
    AddRef();
    *ppv = this;
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++count); }
  uint32_t Release() override { return static_cast<uint32_t>(--count); }

  std::atomic<int32_t> count{1};
  std::atomic<int32_t> queries{0};

 private:
  HRESULT m_otherAnswer;
};

#endif
