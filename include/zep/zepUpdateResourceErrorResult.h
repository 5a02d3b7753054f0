// A result made of nothing but a status and a text, for the answers of
// providers that carry no audit log (a refused update, an update context's
// commit).
#ifndef ZEP_ZEPUPDATERESOURCEERRORRESULT_H
#define ZEP_ZEPUPDATERESOURCEERRORRESULT_H

#include <cstdint>

#include "welt/weltTypes.h"
#include "zep/zepResult.h"

class zepUpdateResourceErrorResult {
 public:
  // Hands out at *out, with one reference for the caller, a signalled result
  // of the runtime's result class with the status and the message
  // "Exception occured during UpdateResource: " followed by message (null
  // counts as empty) and a line feed. A null out only writes a trace line.
  // Throws zepRunTimeException with the runtime's result when the object
  // cannot be made or refuses a step; *out is then left as it was.
  static void MakeErrorResult(int32_t status, BSTR message, IZepResultRetrieval** out);
  // The same result of an 8-bit text (null counts as empty), handed out at
  // *result as the IZepResult that an update answers.
  static void MakeResult(int32_t status, const char* text, IZepResult** result);
};

#endif
