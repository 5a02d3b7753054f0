// Bare status-and-text results from the runtime's result class.
#include "zep/zepUpdateResourceErrorResult.h"

#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepCoCreate.h"
#include "zep/zepException.h"
#include "zep/zepTrace.h"

namespace {

constexpr char kMessagePrefix[] = "Exception occured during UpdateResource: ";
// The creation option under which the runtime makes its result class.
constexpr teInstanceCreationOptions kResultCreationOption = 1;

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, what, hr);
}

}  // namespace

void zepUpdateResourceErrorResult::MakeResult(int32_t status, const char* text, IZepResult** result) {
  weltUnicodeString message;
  message = text;
  weltPtr<IZepResultRetrieval> made;
  MakeErrorResult(status, message.m_str, &made);
  weltPtr<IZepResult> answer;
  Check(made.QueryInterface(&answer), "result object does not offer IZepResult");
  *result = answer.Detach();
}

void zepUpdateResourceErrorResult::MakeErrorResult(int32_t status, BSTR message, IZepResultRetrieval** out) {
  if (out == nullptr) {
    zepTrace("zepUpdateResourceErrorResult::MakeErrorResult:  result retrieval pointer is NULL... ignoring call.");
    return;
  }

  weltUnicodeString text;
  text = kMessagePrefix;
  weltUnicodeString body;
  body = static_cast<const OLECHAR*>(message);
  text.Append(body);
  weltUnicodeString lineEnd;
  lineEnd = "\n";
  text.Append(lineEnd);

  weltPtr<IZepResult> result;
  Check(CoCreateInstance(CLSID_ZepResult, nullptr, kResultCreationOption, weltUuidOf<IZepResult>(),
                         reinterpret_cast<void**>(&result)),
        "could not create a result object");
  Check(result->AppendMessage(text.m_str), "result object refused its message");
  Check(result->SetStatus(status), "result object refused its status");
  // The answer is complete when it is handed out; a caller that waits on it
  // must not wait for a signal that nobody sends.
  Check(result->Signal(), "result object refused its completion");
  Check(result.QueryInterface(out), "result object does not offer IZepResultRetrieval");
}
