// Status, message and completion of an update's result.
#include "zep/zepResultImplementation.h"

#include <cstring>

#include "zep/zepBoundary.h"
#include "zep/zepException.h"

// The event wait's result is dropped, so S_OK comes back whether the event was signalled or the
// wait timed out.
HRESULT zepResultImplementation::Wait(int32_t ms) {
  // -1 becomes the event's wait without limit.
  event.Wait(static_cast<uint32_t>(ms));
  return S_OK;
}

HRESULT zepResultImplementation::GetMessage(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  // With no message, *out is set to null rather than to an empty string.
  if (message.m_str == nullptr) {
    *out = nullptr;
    return S_OK;
  }
  return message.CopyTo(out);
}

HRESULT zepResultImplementation::GetStatus(int32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = status;
  return S_OK;
}

HRESULT zepResultImplementation::Signal() {
  event.Signal();
  return S_OK;
}

HRESULT zepResultImplementation::AppendMessage(BSTR text) {
  return ZEP_BOUNDARY([&]() -> HRESULT {
    uint32_t added = weltUnicodeString::StringLength(text);
    if (added == 0) return S_OK;
    uint32_t held = message.Length();
    if (added > weltUnicodeString::kMaxLength - held) {
      ZEP_THROW(zepOutOfMemoryException, "pStorage != NULL");
    }
    // The joined text is built in a new block before the old one is freed, so a failed allocation
    // leaves message unchanged. For example, held 3 and added 2 gives a 5-unit block with its
    // terminator at index 5.
    BSTR joined = weltUnicodeString::TextOfStorage(weltUnicodeString::AllocateStorage(held + added));
    if (held != 0) std::memcpy(joined, message.m_str, held * sizeof(OLECHAR));
    std::memcpy(joined + held, text, added * sizeof(OLECHAR));
    joined[held + added] = 0;
    message.Free();
    message.m_str = joined;
    return S_OK;
  });
}

HRESULT zepResultImplementation::SetStatus(int32_t code) {
  // Status changes only when zepResultStatusRises accepts the new code against the current one. A
  // later code it rejects does not overwrite an earlier one.
  if (zepResultStatusRises(status, code)) status = code;
  return S_OK;
}
