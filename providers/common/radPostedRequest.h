// What the library's post objects share: the posted body, bounded by the
// largest body the host accepts, and the answers they send through the
// host's post response.
#ifndef COMMON_RADPOSTEDREQUEST_H
#define COMMON_RADPOSTEDREQUEST_H

#include <cstdint>
#include <string>

#include "common/IRadPost.h"
#include "content/IZepMediaContent.h"
#include "host/adminServer.h"
#include "strings/zepBuffer.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"

namespace radProviderUtility {

// The bytes of one posted request, in order of arrival. A caller announces
// and sends lengths of its own choosing, so nothing beyond maxLength is ever
// reserved or kept: a body that would outgrow it is dropped whole and the
// post refused.
class PostedBody {
 public:
  // 16 MiB: far beyond any export request or session list the
  // administration pages post.
  static constexpr int32_t kDefaultMaxLength = 16 * 1024 * 1024;

  explicit PostedBody(int32_t maxLength = kDefaultMaxLength) : maxLength(maxLength) {}

  // Takes effect for what is posted from now on; a length below 0 is 0.
  void SetMaxLength(int32_t length) { maxLength = length < 0 ? 0 : length; }
  int32_t MaxLength() const { return maxLength; }

  // Keeps the announced length and reserves room for it, but never more
  // than the cap and nothing for a negative length.
  void Begin(int32_t announced);
  // Appends a piece. A negative length, or bytes missing, throws
  // zepRangeException / zepTargetDoesNotExistException and keeps the body;
  // a piece that takes the body past the cap drops the body, marks it too
  // large and throws zepRangeException.
  void Append(const uint8_t* data, int32_t length);
  // The body becomes exactly the media content. Failures of its type or
  // length query throw zepRunTimeException with that HRESULT; a negative
  // length throws zepRangeException; a length past the cap drops the body
  // and marks it too large as Append does. Answers GetContent's HRESULT.
  HRESULT Replace(IZepMediaContent* content);

  // Whether the caller posted more than the cap since the object was made.
  bool TooLarge() const { return tooLarge; }
  const unsigned char* Data() const { return bytes.Data(); }
  uint32_t Size() const { return bytes.Size(); }
  int32_t AnnouncedLength() const { return announcedLength; }

 private:
  void Refuse();

  int32_t maxLength;
  int32_t announcedLength = 0;
  bool tooLarge = false;
  zepBuffer<unsigned char> bytes;
};

// The IRadPost operations that gather the body, the same for every post
// object: BeginPost reserves room for the announced length, never past the
// cap; PostMediaContent makes the body exactly the media content; PostData
// appends to it. Each refuses as PostedBody does. EndPost, which runs the
// request, is each object's own.
class PostedRequest : public IRadPost {
 public:
  HRESULT BeginPost(int32_t contentLength) override;
  HRESULT PostMediaContent(IZepMediaContent* content) override;
  HRESULT PostData(const uint8_t* data, int32_t length) override;

 protected:
  PostedBody body;
};

// The refusal text of a body past the cap.
inline constexpr char szPostedBodyTooLarge[] = "the posted body is larger than the largest body accepted";
// The refusal text of a caller without the right.
inline constexpr char szUnauthorized[] = "Unauthorized";

// put_ContentLength, SendContent, CompletePost, stopping at the first
// failure with zepRunTimeException "<owner>: put_ContentLength failed",
// "<owner>: IRadPostResponse::SendContent failed" or "<owner>: CompletePost
// failed" carrying its HRESULT. Answers the count that SendContent
// reported. A length beyond INT32_MAX is refused before anything is sent,
// with zepRunTimeException carrying E_INVALIDARG.
int32_t SendPostResponse(IRadPostResponse* response, const char* owner, const void* data, uint32_t length);

// The error answer of a post:
//   <?xml version = "1.0"?><exportResponse><error errMsg = "M" errSource = "S"/></exportResponse>
// without errSource when source is null. The message is the library's own
// text and is XML-escaped; the source, which may carry what the caller sent,
// takes the escape of host text (radHostText.h) as well, so that a control
// byte or a broken UTF-8 sequence in it cannot make the answer unreadable.
std::string PostErrorDocument(const char* message, const char* source);

// Whether the caller of the post holds the right on the URL, as the
// response's access check tells. A response that is not an
// IRadHttpPostResponse throws zepRunTimeException "Unable to query for
// IRadHttpPostResponse." with that HRESULT; one that hands out no access
// check is a refusal.
bool PostCallerHolds(IRadPostResponse* response, const char* right, BSTR url);
// The access check of the post's caller (empty when the response hands out
// none), for a caller that checks several URLs; fails as PostCallerHolds.
void PostCallerAccessCheck(IRadPostResponse* response, weltPtr<IRadAccessCheck>& check);

}  // namespace radProviderUtility

#endif
