// DOM trees from XML bytes and media content, and resources of other
// providers fetched as DOM nodes.
#include "common/radResourceFetch.h"

#include <cstddef>
#include <new>
#include <utility>

#include "content/zepDomUtility.h"
#include "strings/zepBSTRConstant.h"
#include "threads/os.h"
#include "zep/resource.h"
#include "zep/zepCoCreate.h"
#include "zep/zepException.h"

namespace {

// The name handed to ParseDocument for every document that XmlToDom parses.
const zepBSTRConstant kDocumentName("doc");

// The creation options passed to CreateDomFactory when the shared factory is first made.
constexpr teInstanceCreationOptions kDomFactoryOptions = 3;

// One factory for the whole library, released when the library is unloaded.
struct SharedDomFactory {
  // Held while the factory is tested and created, so concurrent first calls create it only once.
  os_mutex mutex;
  weltPtr<IDomFactory> factory;
};

// Creates the factory on the first call and afterwards hands out the same one; each caller gets a
// reference of its own to it.
weltPtr<IDomFactory> DomFactory() {
  static SharedDomFactory shared;
  os_scoped_lock lock(&shared.mutex, true);
  if (!shared.factory) {
    zepDomUtility::CreateDomFactory(shared.factory, CLSID_CDomFactory, nullptr, kDomFactoryOptions);
  }
  return shared.factory;
}

// True only when the query succeeds and yields a non-null pointer. out is released first, so no
// earlier pointer survives a failed query, and on failure whatever the query wrote is dropped
// without a release.
template <class Q>
bool Supports(IUnknown* object, weltPtr<Q>& out) {
  out.Release();
  if (SUCCEEDED(object->QueryInterface(weltUuidOf<Q>(), reinterpret_cast<void**>(&out)))) return !!out;
  out.ClearNoRelease();
  return false;
}

}  // namespace

// root is assigned only after the parse and the root-element query both succeed, so a thrown
// failure leaves the caller's root as it was.
void radProviderUtility::XmlToDom(const void* bytes, int32_t count, weltPtr<IDomElement>& root) {
  weltPtr<IDomFactory> factory = DomFactory();
  weltPtr<IDomDocument> document;
  HRESULT hr = factory->ParseDocument(kDocumentName, bytes, count, &document);
  if (FAILED(hr)) {
    ZEP_THROW_RESULT(zepRunTimeException, "DOM implementation failed to create a new document node via IDomFactory",
                     hr);
  }
  if (!document) ZEP_THROW(zepRunTimeException, "can't create DOM out of xml stream");
  weltPtr<IDomElement> element;
  hr = document->get_documentElement(&element);
  if (FAILED(hr)) {
    ZEP_THROW_RESULT(zepRunTimeException, "unexpected error in DOM implementation: IDomDocument::get_documentElement",
                     hr);
  }
  root = element;
}

// A null body reaches MediaContentToDom as null content and gives an empty root; a body that is
// not media content throws with the query's HRESULT.
void radProviderUtility::BodyToDom(IUnknown* body, weltPtr<IDomElement>& root) {
  weltPtr<IZepMediaContent> content;
  if (body != nullptr) {
    const HRESULT hr = body->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content));
    if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "the update body is not media content", hr);
  }
  MediaContentToDom(content, root);
}

void radProviderUtility::MediaContentToDom(IZepMediaContent* content, weltPtr<IDomElement>& root) {
  // Cleared first, so null content or a length of 0 or less ends with root empty rather than
  // holding an earlier tree.
  root.Release();
  if (content == nullptr) return;
  int32_t length = 0;
  HRESULT hr = content->GetContentLength(&length);
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "error in IZepMediaContent::GetContentLength", hr);
  if (length <= 0) return;

  // One byte beyond the content holds a terminating 0, so length 5 allocates 6 bytes while
  // XmlToDom is still told 5. The size_t cast keeps INT32_MAX + 1 from overflowing.
  uint8_t* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(length) + 1];
  if (buffer == nullptr) {
    ZEP_THROW(zepOutOfMemoryException, "could not allocate buffer of the size of the media content");
  }
  try {
    // A body that cannot be read is not parsed from whatever the buffer
    // happens to hold.
    hr = content->GetContent(buffer, length);
    if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "error in IZepMediaContent::GetContent", hr);
    buffer[length] = 0;
    XmlToDom(buffer, length, root);
  } catch (...) {
    // Frees the buffer on any failure, from reading or from parsing, and rethrows it unchanged.
    delete[] buffer;
    throw;
  }
  delete[] buffer;
}

// The answer is tried as a node reference, then as a DOM node, then as media content; any other
// kind gives E_NOINTERFACE. The provider query comes before the empty-URI test, so a server that
// is not a resource provider throws even for an empty URI.
HRESULT radProviderUtility::FetchResourceNode(BSTR uri, weltPtr<IDomNode>& node, weltUnicodeString& rest,
                                              IUnknown* resourceServer) {
  weltPtr<IZepResourceProvider> server;
  HRESULT hr = resourceServer != nullptr
                   ? resourceServer->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&server))
                   : E_POINTER;
  if (FAILED(hr) || !server) {
    server.ClearNoRelease();
    ZEP_THROW_RESULT(zepRunTimeException,
                     "Managed Server Update: Failed to query ResourceServer for IZepResourceProvider interface", hr);
  }

  if (weltUnicodeString::LengthOf(uri) == 0) {
    node.Release();
    rest = nullptr;
    return S_OK;
  }

  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  hr = server->GetResource(uri, &answer, &second);
  // A failed lookup is reported as E_NOINTERFACE, not with GetResource's own HRESULT.
  if (FAILED(hr) || !answer) return E_NOINTERFACE;

  weltPtr<IZepNodeReference> reference;
  if (Supports(answer, reference)) {
    weltPtr<IZepNodeFinder> finder;
    hr = resourceServer->QueryInterface(weltUuidOf<IZepNodeFinder>(), reinterpret_cast<void**>(&finder));
    if (FAILED(hr) || !finder) {
      finder.ClearNoRelease();
      ZEP_THROW_RESULT(zepRunTimeException,
                       "Managed Server Update: Failed to query ResourceServer for IZepNodeFinder interface", hr);
    }
    // Emptied before the finder runs, so a failed FindNode, whose HRESULT is returned as is,
    // leaves no stale node or rest behind.
    node.Release();
    rest = nullptr;
    return finder->FindNode(uri, &node, &rest);
  }

  weltPtr<IDomNode> domNode;
  if (Supports(answer, domNode)) {
    node = domNode;
    rest = std::move(second);
    return S_OK;
  }

  weltPtr<IZepMediaContent> content;
  if (Supports(answer, content)) {
    weltPtr<IDomElement> root;
    MediaContentToDom(content, root);
    node = static_cast<IDomElement*>(root);
    rest = std::move(second);
    return S_OK;
  }
  return E_NOINTERFACE;
}
