// The framework base of the library's result objects: a status that only
// rises by its hundreds class, a message that only grows, and a completion
// event that a caller can wait on.
#ifndef ZEP_ZEPRESULTIMPLEMENTATION_H
#define ZEP_ZEPRESULTIMPLEMENTATION_H

#include <cstdint>

#include "threads/os.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepResult.h"

// The producer writes the status and message before it signals or returns
// the result, and readers read them after Wait or after that return, so
// neither carries a lock of its own; the event guards only its flag.
// QueryInterface, AddRef and Release come from the object that derives.
class zepResultImplementation : public IZepResult {
 public:
  // S_OK whether signalled within the limit or not.
  HRESULT Wait(int32_t ms) override;
  // A new copy for the caller, or null while no text has been appended.
  HRESULT GetMessage(BSTR* out) override;
  HRESULT GetStatus(int32_t* out) override;
  HRESULT Signal() override;
  // Appends the text up to its first 0 unit; an empty text changes nothing.
  // E_OUTOFMEMORY, with the message kept as it was, when no storage can be
  // had.
  HRESULT AppendMessage(BSTR text) override;
  HRESULT SetStatus(int32_t code) override;

  virtual ~zepResultImplementation() = default;

 protected:
  // No status (0), no message, not signalled. The event's creation may
  // throw.
  zepResultImplementation() : status(0) {}

  os_event event;
  int32_t status;
  weltUnicodeString message;
};

#endif
