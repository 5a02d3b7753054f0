// The posted body with its cap, and the answers of the post objects.
#include "common/radPostedRequest.h"

#include <cstdint>
#include <string>

#include "common/radHostText.h"
#include "common/radProviderUtility.h"
#include "strings/zepBSTRConstant.h"
#include "welt/weltPtr.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace radProviderUtility {

namespace {

// Failure texts for the post objects' exceptions; the too-large refusal uses szPostedBodyTooLarge
// instead.
const char kNegativeLength[] = "negative posted length";
const char kNoData[] = "no data to post";
const char kContentTypeFailed[] = "error in IZepMediaContent::GetContentType";
const char kContentLengthFailed[] = "error in IZepMediaContent::GetContentLength";
const char kNoHttpResponse[] = "Unable to query for IRadHttpPostResponse.";
const char kAnswerTooLong[] = "the answer is longer than a content length can tell";

}  // namespace

// Only records the announced length and reserves room for the smaller of it and maxLength, so an
// announcement of 0 or less reserves nothing and a huge one reserves no more than the cap; the
// announcement does not limit what Append takes.
void PostedBody::Begin(int32_t announced) {
  announcedLength = announced;
  if (announced <= 0) return;
  bytes.Reserve(static_cast<uint32_t>(announced < maxLength ? announced : maxLength));
}

// Drops what was gathered and sets tooLarge before throwing, so every later Append on this body is
// refused too.
void PostedBody::Refuse() {
  bytes.Free();
  tooLarge = true;
  ZEP_THROW(zepRangeException, szPostedBodyTooLarge);
}

void PostedBody::Append(const uint8_t* data, int32_t length) {
  if (length < 0) ZEP_THROW(zepRangeException, kNegativeLength);
  if (length == 0) return;
  if (data == nullptr) ZEP_THROW(zepTargetDoesNotExistException, kNoData);
  // The sum is taken in 64 bits so it cannot wrap: with a cap of 100 and 90 bytes held, a chunk of
  // 20 gives 110 and is refused.
  if (tooLarge || static_cast<uint64_t>(bytes.Size()) + static_cast<uint64_t>(length) >
                      static_cast<uint64_t>(maxLength)) {
    Refuse();
  }
  bytes.Append(data, static_cast<uint32_t>(length));
}

HRESULT PostedBody::Replace(IZepMediaContent* content) {
  if (content == nullptr) ZEP_THROW(zepTargetDoesNotExistException, kNoData);
  weltUnicodeString contentType;
  HRESULT hr = content->GetContentType(&contentType);
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, kContentTypeFailed, hr);
  int32_t length = 0;
  hr = content->GetContentLength(&length);
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, kContentLengthFailed, hr);
  // A negative length would size the body beyond its storage.
  if (length < 0) ZEP_THROW(zepRangeException, kNegativeLength);
  // Refused before the resize, so a content announcing more than the cap is never allocated.
  if (length > maxLength) Refuse();
  announcedLength = length;
  // A replacement within the cap clears an earlier refusal.
  tooLarge = false;
  bytes.Resize(static_cast<uint32_t>(length));
  // The content fills the resized bytes; its HRESULT is the answer.
  return content->GetContent(bytes.Data(), length);
}

// Announces the length, sends the bytes and completes the post in that order, throwing at the
// first failing step with owner at the head of the message; answers how many bytes the host
// reports sent.
int32_t SendPostResponse(IRadPostResponse* response, const char* owner, const void* data, uint32_t length) {
  const std::string who = owner;
  // The host counts the answer in a signed 32-bit length: a longer one would
  // be announced as a negative length and sent as nothing.
  if (length > static_cast<uint32_t>(INT32_MAX)) {
    ZEP_THROW_RESULT(zepRunTimeException, (who + ": " + kAnswerTooLong).c_str(), E_INVALIDARG);
  }
  HRESULT hr = response->put_ContentLength(static_cast<int32_t>(length));
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, (who + ": put_ContentLength failed").c_str(), hr);
  int32_t sent = 0;
  hr = response->SendContent(static_cast<const char*>(data), static_cast<int32_t>(length), &sent);
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, (who + ": IRadPostResponse::SendContent failed").c_str(), hr);
  hr = response->CompletePost();
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, (who + ": CompletePost failed").c_str(), hr);
  return sent;
}

// A null message gives an empty errMsg and a null source leaves errSource out; the message goes
// through EscapeXml, the source through EscapeHostXml.
std::string PostErrorDocument(const char* message, const char* source) {
  std::string text = XmlNames::szXmlDeclaration;
  std::string escaped = message != nullptr ? message : "";
  EscapeXml(escaped);
  text += "<exportResponse><error errMsg = \"";
  text += escaped;
  text += "\"";
  if (source != nullptr) {
    // The source is what the caller sent (a URI, a path built from it) or
    // the reader's description of it, so it may hold any byte.
    escaped = source;
    EscapeHostXml(escaped);
    text += " errSource = \"";
    text += escaped;
    text += "\"";
  }
  text += "/></exportResponse>";
  return text;
}

void PostCallerAccessCheck(IRadPostResponse* response, weltPtr<IRadAccessCheck>& check) {
  // Emptied first, so a failure below leaves the caller with no check.
  check.Release();
  weltPtr<IRadHttpPostResponse> http;
  const HRESULT hr =
      response->QueryInterface(weltUuidOf<IRadHttpPostResponse>(), reinterpret_cast<void**>(&http));
  if (FAILED(hr) || !http) ZEP_THROW_RESULT(zepRunTimeException, kNoHttpResponse, FAILED(hr) ? hr : E_NOINTERFACE);
  http->GetAccessCheck(&check);
}

bool PostCallerHolds(IRadPostResponse* response, const char* right, BSTR url) {
  weltPtr<IRadAccessCheck> check;
  PostCallerAccessCheck(response, check);
  // No access check means the right is not held.
  if (!check) return false;
  weltUnicodeString rightText;
  rightText = right;
  // Starts false, so only an explicit VARIANT_TRUE from CheckAccess grants the right.
  VARIANT_BOOL granted = VARIANT_FALSE;
  check->CheckAccess(rightText.m_str, url, 0, &granted);
  return granted == VARIANT_TRUE;
}

HRESULT PostedRequest::BeginPost(int32_t length) {
  // What Begin throws goes to ZEP_BOUNDARY, whose HRESULT the call answers; PostMediaContent and
  // PostData work the same way.
  return ZEP_BOUNDARY([&] { body.Begin(length); });
}

HRESULT PostedRequest::PostMediaContent(IZepMediaContent* content) {
  return ZEP_BOUNDARY([&]() -> HRESULT { return body.Replace(content); });
}

HRESULT PostedRequest::PostData(const uint8_t* data, int32_t length) {
  return ZEP_BOUNDARY([&] { body.Append(data, length); });
}

}  // namespace radProviderUtility
