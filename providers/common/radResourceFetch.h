// XML text to DOM trees, and another provider's resource fetched through the
// host's resource server as a DOM node, whatever form its provider answered.
#ifndef COMMON_RADRESOURCEFETCH_H
#define COMMON_RADRESOURCEFETCH_H

#include <cstdint>

#include "content/IZepMediaContent.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "welt/weltUnknown.h"
#include "zep/dom.h"

namespace radProviderUtility {

// Parses count bytes of XML into a new document and hands its root element
// to root. The DOM factory is created on first use, shared by every thread,
// and tried again at the next call when its creation fails. Throws
// zepRunTimeException carrying the DOM's result when the bytes are not XML.
void XmlToDom(const void* bytes, int32_t count, weltPtr<IDomElement>& root);

// The root element of an update body; empty for no body or an empty one.
// Throws when the length or the content cannot be read, when no buffer can
// be had, and when the body is not XML.
void MediaContentToDom(IZepMediaContent* content, weltPtr<IDomElement>& root);
// The same for an update body as the resource server hands it on; throws
// besides when the body is no media content.
void BodyToDom(IUnknown* body, weltPtr<IDomElement>& root);

// Reads the URI through the resource server and hands the answer to node as
// a DOM node: a node as it is, a media content parsed as XML, a node that
// the resource server holds fetched through its node finder. rest receives
// the string that came with the answer. An empty URI gives S_OK with both
// empty. E_NOINTERFACE, with node and rest untouched, when the read fails or
// its answer is none of these. Throws when the resource server lacks one of
// its interfaces, and when a media content is not XML.
HRESULT FetchResourceNode(BSTR uri, weltPtr<IDomNode>& node, weltUnicodeString& rest, IUnknown* resourceServer);

}  // namespace radProviderUtility

#endif
