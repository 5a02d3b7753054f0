// Another provider's resource as a DOM node, read through the resource
// server while a request is handled: its node finder first, then a plain
// read of the resource as media content.
#ifndef JIX_RADJIXNODELOOKUP_H
#define JIX_RADJIXNODELOOKUP_H

#include <string>

#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/resource.h"

namespace radJixNodeLookup {

// The node of the resource at uri, or empty when neither road gives one (a
// failed or empty read is not an error). The finder must not be null.
// Throws zepRunTimeException "Unable to query for IZepResourceProvider."
// when the fallback is needed and the resource server does not offer it,
// and what MediaContentToDom throws for a body that is not XML. A read that
// the resource server refuses the request's caller (E_ACCESSDENIED) throws
// zepRunTimeException carrying E_ACCESSDENIED.
// With leftOut given, an answer of the plain read that records an item it
// leaves out gives no node and that item's read record in *leftOut (empty
// otherwise). With readResult given, it holds why no node came: the plain
// read's failure, or S_FALSE for a read that gave no document (S_OK with a
// node).
void FindResourceNode(IZepNodeFinder* finder, BSTR uri, weltPtr<IDomNode>& node, std::string* leftOut = nullptr,
                      HRESULT* readResult = nullptr);

}  // namespace radJixNodeLookup

#endif
