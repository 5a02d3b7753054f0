// radkym-host's "post" verb and the caller's rights.
#include "post.h"

#include "host/jixhostPostResponse.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltPtr.h"
#include "zep/zepPlatformText.h"

namespace {

// The delivery pieces of a posted body, as a web server hands them on.
constexpr size_t kPieceSize = 4096;

weltPtr<jixhostAccessCheck> AccessCheck(const cliCallerOptions& options) {
  weltPtr<jixhostAccessCheck> check;
  check.Attach(jixhostAccessCheck::Create());
  for (const auto& denied : options.denied) check->Deny(denied.first, denied.second);
  return check;
}

}  // namespace

bool cliAddDenied(const std::string& value, cliCallerOptions* options, std::string* error) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0) {
    *error = "--deny needs RIGHT:URLPREFIX, not '" + value + "'";
    return false;
  }
  options->denied.emplace_back(value.substr(0, colon), value.substr(colon + 1));
  return true;
}

jixhostOutcome cliPost(jixhostResourceServer* server, const std::string& url, const std::string& body,
                       const cliCallerOptions& options) {
  weltPtr<jixhostAccessCheck> check = AccessCheck(options);
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  response->SetAccessCheck(check);
  return jixhostPostChecked(server, zepTextFromUtf8(url), body, response, check,
                            options.wholeBody ? jixhostPostDelivery::mediaContent : jixhostPostDelivery::pieces,
                            kPieceSize);
}

jixhostOutcome cliGetChecked(jixhostResourceServer* server, const std::string& url, const jixhostAnswerWriter* writer,
                             const cliCallerOptions& options) {
  weltPtr<jixhostAccessCheck> check = AccessCheck(options);
  return jixhostGetChecked(server, zepTextFromUtf8(url), writer, check);
}

jixhostOutcome cliPutChecked(jixhostResourceServer* server, const std::string& url, IZepMediaContent* body,
                             const cliCallerOptions& options) {
  weltPtr<jixhostAccessCheck> check = AccessCheck(options);
  return jixhostPutChecked(server, zepTextFromUtf8(url), body, check);
}
