// Reading another provider's resource as a DOM node.
#include "jix/radJixNodeLookup.h"

#include "common/CRadJixResultObject.h"
#include "common/radResourceFetch.h"
#include "content/IZepMediaContent.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace radJixNodeLookup {

namespace {

const char kNoResourceProvider[] = "Unable to query for IZepResourceProvider.";
const char kReadRefused[] = "the caller may not read the resource";

// A read that the resource server refused for the request's caller: the
// request is refused with it, never answered as if the resource were missing,
// and the resource is not read another way.
void ThrowIfRefused(HRESULT hr) {
  if (hr == E_ACCESSDENIED) ZEP_THROW_RESULT(zepRunTimeException, kReadRefused, hr);
}

}  // namespace

void FindResourceNode(IZepNodeFinder* finder, BSTR uri, weltPtr<IDomNode>& node, std::string* leftOut,
                      HRESULT* readResult) {
  if (leftOut != nullptr) leftOut->clear();
  HRESULT unused = S_OK;
  HRESULT& read = readResult != nullptr ? *readResult : unused;
  read = S_OK;
  node.Release();
  {
    weltUnicodeString rest;
    const HRESULT hr = finder->FindNode(uri, &node, &rest);
    if (SUCCEEDED(hr) && !!node) return;
    node.Release();
    ThrowIfRefused(hr);
  }

  weltPtr<IZepResourceProvider> resources;
  const HRESULT hr = finder->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources));
  if (FAILED(hr) || !resources) {
    resources.ClearNoRelease();
    ZEP_THROW_RESULT(zepRunTimeException, kNoResourceProvider, FAILED(hr) ? hr : E_NOINTERFACE);
  }

  weltPtr<IUnknown> answer;
  weltUnicodeString rest;
  // A read that fails leaves no answer; it is not an error here, unless the
  // caller was refused it.
  const HRESULT got = resources->GetResource(uri, &answer, &rest);
  ThrowIfRefused(got);
  read = FAILED(got) ? got : S_FALSE;
  if (!answer) return;
  weltPtr<IZepMediaContent> content;
  if (FAILED(answer->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content)))) {
    content.ClearNoRelease();
    return;
  }
  // An answer that leaves out items it could not read would make the
  // caller's list read as whole without them.
  if (leftOut != nullptr) {
    for (const radReadRecord& record : ReadRecordsOf(answer)) {
      if (record.kind != radReadRecordKind::leftOut) continue;
      *leftOut = record.text;
      return;
    }
  }
  weltPtr<IDomElement> root;
  radProviderUtility::MediaContentToDom(content, root);
  if (!!root) {
    node = static_cast<IDomElement*>(root);
    read = S_OK;
  }
}

}  // namespace radJixNodeLookup
