// The export post: one posted export request, answered with the exported
// collection (or the children the request document names) wrapped in the
// export URI's last segment, or with an error document.
#ifndef IMPORTEXPORT_CRADEXPORTPOST_H
#define IMPORTEXPORT_CRADEXPORTPOST_H

#include <cstdint>
#include <string>

#include "common/IRadPost.h"
#include "common/radPostedRequest.h"
#include "content/IZepMediaContent.h"
#include "host/adminServer.h"
#include "importexport/radExportRequest.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "zep/resource.h"

class CRadImportExportHandler;

// Made only by the handler's GetResource (zepCreateInstance), one per
// export; it keeps the handler and the resource server alive until its last
// release, so it can still answer after the handler stopped.
class CRadExportPost : public weltNontrivialObjectBase<CComMultiThreadModel>,
                       public radExportRequestReader,
                       public radProviderUtility::PostedRequest {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadExportPost)
    WELT_INTERFACE_ENTRY(IRadPost)
  WELT_INTERFACE_MAP_END()

  CRadExportPost() = default;
  ~CRadExportPost() override = default;

  // Set by the handler before the post is handed out; ownUrl is the full URL
  // of the read that made the post.
  void Bind(CRadImportExportHandler* handler, BSTR exportUri, bool exportAll, IZepResourceProvider* resourceServer,
            BSTR ownUrl = nullptr);

  // A caller without "read" on the export URI and on the post's own URL (or
  // without an access check) gets "Unauthorized" with the export URI; one
  // without "read" on a URL the export fetches, "Unauthorized" with that
  // URL; each URL is checked in its plain spelling too. An export URI whose
  // last segment is no XML name cannot give the wrapper and is refused with
  // E_INVALIDARG (export-all writes no wrapper). Otherwise, under the handler's
  // request lock: export-all answers the export URI's resource as its
  // provider answers it; else the declaration, "<S>", each requested
  // child's resource in document order and "</S>"; then a comment for each
  // item that a read showed only in part. A child that cannot be exported
  // (the read fails, gives nothing or gives no media content, or leaves
  // items out) makes the answer an error document naming it; a request document that
  // does not parse is answered with the reader's text and the export URI.
  // Those answers return S_OK (a failed read its HRESULT); any other
  // failure is answered "error executing POST" and its HRESULT returned.
  HRESULT EndPost(IRadPostResponse* response) override;

  static int32_t SendResponse(IRadPostResponse* response, const void* data, uint32_t length);
  static int32_t SendErrorResponse(IRadPostResponse* response, const char* message, const char* source);

  // Fetches one resource and appends its bytes to the handler's output
  // buffer; throws exportChildFailure when it cannot, when the caller may
  // not read it, or when its read left items out (E_FAIL, the message
  // naming them). The read records of items shown only in part are kept as
  // notes, which the answer carries as comments after its document.
  void AppendResource(BSTR url);

  // The text of a child that the resource server answered with nothing, or
  // with something that is no media content.
  static constexpr char kCannotGetData[] = "can't get data from URI";

 protected:
  void OnChild(BSTR path) override;

 private:
  HRESULT RunPost(IRadPostResponse* response);

  weltPtr<IZepResourceProvider> handlerReference;
  CRadImportExportHandler* handler = nullptr;
  weltUnicodeString ownExportUri;
  weltUnicodeString ownUrl;
  // The caller's rights, from the response of the post being ended.
  weltPtr<IRadAccessCheck> accessCheck;
  bool exportAll = false;
  weltPtr<IZepResourceProvider> resourceServer;
  // Whether the failure being returned has been answered already.
  bool answered = false;
  // The comments that follow the exported document: a read record of each
  // item that the children's reads showed only in part.
  std::string notes;
};

#endif
