// The audit log of an answer object: what a request read and changed,
// recorded as events in groups and read back as text.
#ifndef CLIENTS_IZEPAUDITLOG_H
#define CLIENTS_IZEPAUDITLOG_H

#include <cstdint>

#include "base/zepVariant.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// Events fall into groups by key (a null key is the empty variant); Render
// writes them group by group, one line each:
//   <comment>text</comment>
//   <readEvent object='object'>text</readEvent>
//   <writeEvent object='object'>text</writeEvent>
class IZepAuditLog : public IUnknown {
 public:
  virtual HRESULT AddWriteEvent(const zepVariant* key, BSTR object, BSTR text) = 0;
  virtual HRESULT AddReadEvent(const zepVariant* key, BSTR object, BSTR text) = 0;
  virtual HRESULT AddComment(const zepVariant* key, BSTR text, int32_t level) = 0;
  // Returns once no other call is inside the log.
  virtual HRESULT Synchronize() = 0;
  // The events up to the level: comments of levels 0 to maxLevel, reads
  // from maxLevel 1 on, writes always. Null when nothing is rendered. The
  // out-parameter must hold no string; the caller frees the text.
  virtual HRESULT Render(int32_t maxLevel, BSTR* text) = 0;
  virtual HRESULT Clear() = 0;

 protected:
  ~IZepAuditLog() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepAuditLog, "3564D382-32AE-41C6-95EA-FE41C6F026DF");

#endif
