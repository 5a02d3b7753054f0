// Reading another provider's resource as a DOM node.
#include "jix/radJixNodeLookup.h"

#include "common/radResourceFetch.h"
#include "content/IZepMediaContent.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace radJixNodeLookup {

namespace {

const char kNoResourceProvider[] = "Unable to query for IZepResourceProvider.";

}  // namespace

void FindResourceNode(IZepNodeFinder* finder, BSTR uri, weltPtr<IDomNode>& node) {
  node.Release();
  {
    weltUnicodeString rest;
    const HRESULT hr = finder->FindNode(uri, &node, &rest);
    if (SUCCEEDED(hr) && !!node) return;
    node.Release();
  }

  weltPtr<IZepResourceProvider> resources;
  const HRESULT hr = finder->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources));
  if (FAILED(hr) || !resources) {
    resources.ClearNoRelease();
    ZEP_THROW_RESULT(zepRunTimeException, kNoResourceProvider, FAILED(hr) ? hr : E_NOINTERFACE);
  }

  weltPtr<IUnknown> answer;
  weltUnicodeString rest;
  // A read that fails leaves no answer; it is not an error here.
  resources->GetResource(uri, &answer, &rest);
  if (!answer) return;
  weltPtr<IZepMediaContent> content;
  if (FAILED(answer->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content)))) {
    content.ClearNoRelease();
    return;
  }
  weltPtr<IDomElement> root;
  radProviderUtility::MediaContentToDom(content, root);
  if (!!root) node = static_cast<IDomElement*>(root);
}

}  // namespace radJixNodeLookup
