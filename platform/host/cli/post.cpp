// radkym-host's "post" verb and the caller's rights.
#include "post.h"

#include "host/jixhostPostResponse.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltPtr.h"

namespace {

// The delivery pieces of a posted body, as a web server hands them on.
constexpr size_t kPieceSize = 4096;

// The caller's rights, compared on URLs as the server routes them.
weltPtr<jixhostAccessCheck> AccessCheck(jixhostResourceServer* server, const cliCallerOptions& options) {
  weltPtr<jixhostAccessCheck> check;
  check.Attach(jixhostAccessCheck::Create());
  check->SetServer(server);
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
  weltPtr<jixhostAccessCheck> check = AccessCheck(server, options);
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  response->SetAccessCheck(check);
  return jixhostPostChecked(server, jixhostFromUtf8(url), body, response, check,
                            options.wholeBody ? jixhostPostDelivery::mediaContent : jixhostPostDelivery::pieces,
                            kPieceSize);
}

jixhostOutcome cliGetChecked(jixhostResourceServer* server, const std::string& url, const jixhostAnswerWriter* writer,
                             const cliCallerOptions& options) {
  weltPtr<jixhostAccessCheck> check = AccessCheck(server, options);
  return jixhostGetChecked(server, jixhostFromUtf8(url), writer, check);
}

jixhostOutcome cliPutChecked(jixhostResourceServer* server, const std::string& url, IZepMediaContent* body,
                             const cliCallerOptions& options) {
  weltPtr<jixhostAccessCheck> check = AccessCheck(server, options);
  return jixhostPutChecked(server, jixhostFromUtf8(url), body, check);
}
