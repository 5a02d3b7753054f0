// The media-content operations over a committed body.
#include "content/zepMediaContent.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const char kNullTarget[] = "cannot fetch into NULL pointer";
const char kExistingString[] = "cannot fetch into existing BSTR";

}  // namespace

// pContentType must point to a null BSTR. A null pointer or an already set BSTR is refused with
// zepRangeException, and a missing content type succeeds and leaves the BSTR null. Each throw
// happens inside ZEP_BOUNDARY, whose result is the HRESULT returned.
HRESULT zepMediaContentImplementation::GetContentType(BSTR* pContentType) {
  return ZEP_BOUNDARY([&] {
    if (pContentType == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    if (*pContentType != nullptr) ZEP_THROW(zepRangeException, kExistingString);
    if (contentType.m_str == nullptr) return;
    BSTR copy = nullptr;
    // A failed CopyTo is raised as out of memory and leaves *pContentType null.
    if (FAILED(contentType.CopyTo(&copy))) ZEP_THROW(zepOutOfMemoryException, "copy != NULL");
    *pContentType = copy;
  });
}

HRESULT zepMediaContentImplementation::GetContentLength(int32_t* length) {
  return ZEP_BOUNDARY([&] {
    if (length == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    *length = static_cast<int32_t>(body.Size());
  });
}

// Example: for a 10-byte body, a count of 10 copies all of it, 11 or -1 is refused, and 0 copies
// nothing.
HRESULT zepMediaContentImplementation::GetContent(uint8_t* destination, int32_t count) {
  return ZEP_BOUNDARY([&] {
    if (destination == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    // Never read outside the body: a count the body cannot give is refused.
    if (count < 0 || static_cast<uint32_t>(count) > body.Size())
      ZEP_THROW(zepRangeException, "content count out of range");
    if (count != 0) std::memcpy(destination, body.Data(), static_cast<size_t>(count));
  });
}

// Takes a snapshot of the text in stream; anything written to stream later reaches body only
// through another commit.
void zepMediaContentImplementation::CommitStream() {
  const std::string text = stream.str();
  // The length travels as a signed 32-bit count.
  if (text.size() > static_cast<size_t>(INT32_MAX))
    ZEP_THROW(zepOutOfMemoryException, "text.size() <= INT32_MAX");
  body.Assign(text.data(), static_cast<uint32_t>(text.size()));
}
