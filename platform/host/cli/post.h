// radkym-host's posted requests and the caller's rights: the "post" verb,
// and the options that say which rights the caller lacks and how a posted
// body is delivered.
#ifndef RADKYM_HOST_CLI_POST_H
#define RADKYM_HOST_CLI_POST_H

#include <string>
#include <utility>
#include <vector>

#include "host/jixhostRequest.h"

class jixhostResourceServer;

struct cliCallerOptions {
  // RIGHT:URLPREFIX pairs: the right is refused on URLs that begin with the
  // prefix; everything else is granted.
  std::vector<std::pair<std::string, std::string>> denied;
  // The posted body goes through one PostMediaContent instead of pieces.
  bool wholeBody = false;
};

// Takes argv[*i] when it is one of these options (--deny RIGHT:URLPREFIX,
// --post-whole), advancing *i past its value. Answers false when it is not
// one of them; *error is set when it is but is malformed.
bool cliTakeCallerOption(int argc, char** argv, int* i, cliCallerOptions* options, std::string* error);

// The usage lines of the verb and the options.
const char* cliPostUsage();

// A read of the URL whose answer must be a posted-request object, the body
// delivered to it, and its answer, with the caller's rights.
jixhostOutcome cliPost(jixhostResourceServer* server, const std::string& url, const std::string& body,
                       const cliCallerOptions& options);

// An update with the caller's rights (the access-checked road).
jixhostOutcome cliPutChecked(jixhostResourceServer* server, const std::string& url, const std::string* body,
                             const cliCallerOptions& options);

#endif
