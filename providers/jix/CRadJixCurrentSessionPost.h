// The post object of a deletion of current sessions: the host posts an XML
// body naming sessions, each "currentSession" element is deleted as its end
// tag is read, and the answer is "<ok/>" or an error document. Only a caller
// who holds the right "write" on the posted URL deletes anything.
#ifndef JIX_CRADJIXCURRENTSESSIONPOST_H
#define JIX_CRADJIXCURRENTSESSIONPOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/IRadPost.h"
#include "common/radPostedRequest.h"
#include "content/IZepMediaContent.h"
#include "content/zepContentHandler.h"
#include "host/adminServer.h"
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
                                  public radProviderUtility::PostedRequest {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixCurrentSessionPost)
    WELT_INTERFACE_ENTRY(IRadPost)
  WELT_INTERFACE_MAP_END()

  CRadJixCurrentSessionPost() = default;
  ~CRadJixCurrentSessionPost() = default;

  // Checks that the caller holds "write" on the posted URL, in the spelling
  // it came in and in its plain one, else answers "Unauthorized" with the
  // URL. Then parses the body under the
  // provider's session mutex twice: once to check it whole, then deleting
  // each "currentSession" element as its end tag is read, and answers
  // "<ok/>". An element or attribute that a listing does not show (any but
  // a wrapper without attributes around "currentSession" elements, or one
  // "currentSession" alone, and the listing's attributes on them), or an
  // element whose four values are all empty, is answered with an error
  // document naming it, and nothing is deleted; a deletion the host
  // refuses stops the post with an error document (the deletions before it
  // stand); a body that does not parse is
  // answered "error parsing POST" with the reader's description, one that
  // holds no "currentSession" element with its own error document. All of
  // these answer S_OK. A body past the cap is answered with its refusal and
  // E_INVALIDARG; any other failure "error executing POST" when there is a
  // response, and its HRESULT returned.
  HRESULT EndPost(IRadPostResponse* response) override;

  // Set before the object is handed out; EndPost requires it. below is the
  // posted URL below the provider's prefix, as the resource server handed
  // it over.
  void SetProvider(CRadJixCurrentSessionProvider* provider, BSTR below);

  // The captured id, user, sessionID and multiSessionID are cleared by a
  // "currentSession" start tag, set by its attributes of those names, and
  // handed to the host at its end tag (while deleting).
  void OnStartElement(BSTR uri, BSTR localName, BSTR qName) override;
  void OnEndElement(BSTR uri, BSTR localName, BSTR qName) override;
  void OnAttribute(BSTR name, BSTR value) override;

  // The answer senders; each raises zepRunTimeException when the response
  // refuses a step, and returns the count that SendContent reported. The
  // texts of the error document are XML-escaped.
  static int32_t SendResponse(IRadPostResponse* response, const char* text, int32_t length);
  static int32_t SendOkResponse(IRadPostResponse* response);
  static int32_t SendErrorResponse(IRadPostResponse* response, const char* message, const char* source);

  // The texts of the answers that stop a post at one element.
  static constexpr char kNoSessionNamed[] = "a currentSession element names no session";
  static constexpr char kHostRefused[] = "the host refused to delete the session";
  // The text of the answer to a body that holds no "currentSession" element.
  static constexpr char kNoSessionElement[] = "the body names no currentSession to delete";

 private:
  HRESULT RunPost(IRadPostResponse* response);
  void ClearCaptured();

  weltUnicodeString capturedId;
  weltUnicodeString capturedUser;
  weltUnicodeString capturedSessionId;
  weltUnicodeString capturedMultiSessionId;
  // The "currentSession" elements of the body read so far.
  uint32_t sessionsNamed = 0;
  // The first reading checks the body whole and deletes nothing.
  bool checking = false;
  // Elements open at the reader's position, and whether the innermost is a
  // "currentSession".
  uint32_t depth = 0;
  bool inSession = false;
  bool rootIsSession = false;
  // The names of the open elements, which a refused part is named in.
  std::vector<std::string> openElements;
  CRadJixCurrentSessionProvider* provider = nullptr;
  // The posted URL, whole: the right is checked on it.
  std::u16string postedUrl;
  // Holds the provider while this object lives.
  weltPtr<IZepResourceProvider> providerReference;
};

#endif
