// The post object of a deletion of current sessions: the host posts an XML
// body naming sessions, each "currentSession" element is deleted as its end
// tag is read, and the answer is "<ok/>" or an error document.
#ifndef JIX_CRADJIXCURRENTSESSIONPOST_H
#define JIX_CRADJIXCURRENTSESSIONPOST_H

#include <cstdint>

#include "common/IRadPost.h"
#include "content/IZepMediaContent.h"
#include "content/zepContentHandler.h"
#include "host/adminServer.h"
#include "strings/zepBuffer.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "zep/resource.h"

class CRadJixCurrentSessionProvider;

// Made only by the provider's GetResource (zepCreateInstance), one per
// posted request; it keeps the provider alive until its last release.
class CRadJixCurrentSessionPost : public weltNontrivialObjectBase<CComMultiThreadModel>,
                                  public zepBSTRContentHandler,
                                  public IRadPost {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixCurrentSessionPost)
    WELT_INTERFACE_ENTRY(IRadPost)
  WELT_INTERFACE_MAP_END()

  CRadJixCurrentSessionPost() = default;
  ~CRadJixCurrentSessionPost() = default;

  // Reserves room for the announced length; the body stays as it is. A
  // negative length reserves nothing.
  HRESULT BeginPost(int32_t contentLength) override;
  // The body becomes exactly the media content. A negative length is
  // refused (zepRangeException) and the body left alone.
  HRESULT PostMediaContent(IZepMediaContent* content) override;
  // Appends to the body; a negative length, or bytes missing, is refused.
  HRESULT PostData(const uint8_t* data, int32_t length) override;
  // Parses the body under the provider's session mutex, deleting each
  // "currentSession" element as its end tag is read, and answers "<ok/>", or
  // the error document "error parsing POST" with the reader's description
  // (S_OK either way). Any other failure is answered "error executing POST"
  // when there is a response, and its HRESULT returned.
  HRESULT EndPost(IRadPostResponse* response) override;

  // Set before the object is handed out; EndPost requires it.
  void SetProvider(CRadJixCurrentSessionProvider* provider);

  // The captured id, user, sessionID and multiSessionID are cleared by a
  // "currentSession" start tag, set by attributes of those names on any
  // element, and handed to the host at a "currentSession" end tag.
  void OnStartElement(BSTR uri, BSTR localName, BSTR qName) override;
  void OnEndElement(BSTR uri, BSTR localName, BSTR qName) override;
  void OnAttribute(BSTR name, BSTR value) override;

  // The answer senders; each raises zepRunTimeException when the response
  // refuses a step, and returns the count that SendContent reported.
  static int32_t SendResponse(IRadPostResponse* response, const char* text, int32_t length);
  static int32_t SendOkResponse(IRadPostResponse* response);
  static int32_t SendErrorResponse(IRadPostResponse* response, const char* message, const char* source);

 private:
  void RunPost(IRadPostResponse* response);
  void ClearCaptured();

  int32_t contentLength = 0;
  zepBuffer<unsigned char> body;
  weltUnicodeString capturedId;
  weltUnicodeString capturedUser;
  weltUnicodeString capturedSessionId;
  weltUnicodeString capturedMultiSessionId;
  CRadJixCurrentSessionProvider* provider = nullptr;
  // Holds the provider while this object lives.
  weltPtr<IZepResourceProvider> providerReference;
};

#endif
