// A resource server for the providers that read other providers' resources:
// it passes registrations on to the stand-in host's server and answers
// FindNode and GetResource as a test sets them, so that each road of a
// provider's fetch (node finder, plain read, neither) can be taken.
#ifndef RADKYM_TESTS_JIX_FAKERESOURCESERVER_H
#define RADKYM_TESTS_JIX_FAKERESOURCESERVER_H

#include <string>
#include <vector>

#include "common/CRadJixResultObject.h"
#include "common/CRadKymCollectionDocument.h"
#include "host/jixhostObjects.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/resource.h"
#include "zep/zepBstr.h"

class FakeResourceServer final : public IZepResourceServer, public IZepResourceProvider, public IZepNodeFinder {
 public:
  // How FindNode answers.
  enum class Find { kReal, kFail, kNullNode, kRefused };

  explicit FakeResourceServer(jixhostResourceServer* real) : real(real) {}

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == weltSystemIDs::IUnknown || riid == weltUuidOf<IZepResourceServer>()) {
      *ppv = static_cast<IZepResourceServer*>(this);
    } else if (riid == weltUuidOf<IZepNodeFinder>()) {
      *ppv = static_cast<IZepNodeFinder*>(this);
    } else if (riid == weltUuidOf<IZepResourceProvider>() && offerProvider) {
      *ppv = static_cast<IZepResourceProvider*>(this);
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  // Lives on the test's stack, longer than every provider that holds it.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  HRESULT RegisterProvider(BSTR prefix, IZepResourceProvider* provider) override {
    return real->RegisterProvider(prefix, provider);
  }
  HRESULT UnregisterProvider(BSTR prefix, IZepResourceProvider* provider) override {
    return real->UnregisterProvider(prefix, provider);
  }

  // Answers the body as "text/xml" media content when one is set, else
  // JIXHOST_E_NOT_FOUND and no answer.
  HRESULT GetResource(BSTR uri, IUnknown** answer, BSTR* second) override {
    reads.push_back(Text(uri));
    if (second != nullptr) *second = nullptr;
    if (refuseReads) return E_ACCESSDENIED;
    if (!hasBody) return JIXHOST_E_NOT_FOUND;
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    document->contentType = "text/xml";
    document->AppendBody(body.data(), static_cast<uint32_t>(body.size()));
    if (!leftOut.empty()) AuditReadFailure(static_cast<IZepMediaContent*>(document), "pool", leftOut.c_str(), "cause");
    *answer = static_cast<IZepMediaContent*>(document.Detach());
    return S_OK;
  }
  HRESULT UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) override {
    return real->UpdateResource(uri, body, result);
  }

  HRESULT FindNode(BSTR uri, IDomNode** node, BSTR* rest) override {
    finds.push_back(Text(uri));
    switch (find) {
      case Find::kReal:
        return real->FindNode(uri, node, rest);
      case Find::kFail:
        *node = nullptr;
        return JIXHOST_E_NOT_FOUND;
      case Find::kNullNode:
        *node = nullptr;
        return S_OK;
      case Find::kRefused:
        *node = nullptr;
        return E_ACCESSDENIED;
    }
    return E_FAIL;
  }

  void SetBody(const std::string& text) {
    body = text;
    hasBody = true;
  }

  static std::string Text(BSTR text) {
    std::string narrow;
    for (uint32_t i = 0; text != nullptr && i < SysStringLen(text); ++i) narrow += static_cast<char>(text[i]);
    return narrow;
  }

  Find find = Find::kReal;
  bool offerProvider = true;
  // GetResource refuses the caller (E_ACCESSDENIED), as the host does for a
  // caller without the right "read".
  bool refuseReads = false;
  bool hasBody = false;
  std::string body;
  // The id of an item that the answer records as left out; none when empty.
  std::string leftOut;
  // The URIs asked for, in order.
  std::vector<std::string> finds;
  std::vector<std::string> reads;

 private:
  jixhostResourceServer* real;
};

#endif
