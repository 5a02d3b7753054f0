// The read answer document: media content over a byte body.
#include "common/CRadKymCollectionDocument.h"

#include <cstring>

#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const char kNullTarget[] = "cannot fetch into NULL pointer";
const char kExistingString[] = "cannot fetch into existing BSTR";

}  // namespace

HRESULT CRadKymCollectionDocument::GetContentType(BSTR* pContentType) {
  return ZEP_BOUNDARY([&] {
    if (pContentType == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    if (*pContentType != nullptr) ZEP_THROW(zepRangeException, kExistingString);
    BSTR copy = nullptr;
    if (FAILED(contentType.CopyTo(&copy))) ZEP_THROW(zepOutOfMemoryException, "copy != NULL");
    *pContentType = copy;
  });
}

HRESULT CRadKymCollectionDocument::GetContentLength(int32_t* length) {
  return ZEP_BOUNDARY([&] {
    if (length == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    *length = static_cast<int32_t>(body.Size());
  });
}

HRESULT CRadKymCollectionDocument::GetContent(uint8_t* destination, int32_t count) {
  return ZEP_BOUNDARY([&] {
    if (destination == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    if (count < 0 || static_cast<uint32_t>(count) > body.Size())
      ZEP_THROW(zepRangeException, "content count out of range");
    if (count != 0) std::memcpy(destination, body.Data(), static_cast<size_t>(count));
  });
}

void CRadKymCollectionDocument::AppendBody(const void* bytes, uint32_t count) {
  if (count > static_cast<uint32_t>(INT32_MAX) - body.Size())
    ZEP_THROW(zepOutOfMemoryException, "count <= INT32_MAX - body.Size()");
  body.Append(static_cast<const unsigned char*>(bytes), count);
}
