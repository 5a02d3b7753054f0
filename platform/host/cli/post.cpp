// radkym-host's "post" verb and the caller's rights.
#include "post.h"

#include <cstring>

#include "host/jixhostPostResponse.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltPtr.h"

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

bool cliTakeCallerOption(int argc, char** argv, int* i, cliCallerOptions* options, std::string* error) {
  const std::string option = argv[*i];
  if (option == "--post-whole") {
    options->wholeBody = true;
    return true;
  }
  if (option != "--deny") return false;
  if (*i + 1 >= argc) {
    *error = "--deny needs RIGHT:URLPREFIX";
    return true;
  }
  const std::string value = argv[++*i];
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0) {
    *error = "--deny needs RIGHT:URLPREFIX, not " + value;
    return true;
  }
  options->denied.emplace_back(value.substr(0, colon), value.substr(colon + 1));
  return true;
}

const char* cliPostUsage() {
  return "       radkym-host [options as for get] [--deny RIGHT:URLPREFIX]... [--post-whole]\n"
         "                   post URL [BODYFILE|-]\n"
         "A post reads URL, whose answer must take a posted request, delivers the\n"
         "body in pieces (--post-whole: as one media content) and prints the answer.\n"
         "The caller holds every right except those that --deny refuses on URLs\n"
         "that begin with URLPREFIX (for example --deny write:/profiles/); the rights\n"
         "apply to posts and to updates.\n";
}

jixhostOutcome cliPost(jixhostResourceServer* server, const std::string& url, const std::string& body,
                       const cliCallerOptions& options) {
  weltPtr<jixhostAccessCheck> check = AccessCheck(options);
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  response->SetAccessCheck(check);
  return jixhostPost(server, jixhostFromUtf8(url), body, response,
                     options.wholeBody ? jixhostPostDelivery::mediaContent : jixhostPostDelivery::pieces, kPieceSize);
}

jixhostOutcome cliPutChecked(jixhostResourceServer* server, const std::string& url, const std::string* body,
                             const cliCallerOptions& options) {
  weltPtr<jixhostAccessCheck> check = AccessCheck(options);
  return jixhostPutChecked(server, jixhostFromUtf8(url), body, check);
}
