// radkym-host's posted requests and the caller's rights: the "post" verb,
// and the options that say which rights the caller lacks and how a posted
// body is delivered.
#ifndef RADKYM_HOST_CLI_POST_H
#define RADKYM_HOST_CLI_POST_H

#include <string>
#include <utility>
#include <vector>

#include "host/jixhostRequest.h"
#include "host/jixhostRights.h"
#include "welt/weltPtr.h"

class IZepMediaContent;
class jixhostResourceServer;

struct cliCallerOptions {
  // RIGHT:TARGET pairs as given, the right "read" or "write"; taken by
  // cliTakeRights.
  std::vector<std::pair<std::string, std::string>> denied;
  // The posted body goes through one PostMediaContent instead of pieces.
  bool wholeBody = false;
};

// Adds a RIGHT:TARGET pair to the refused rights; false, with the reason
// in *error, when the value is not of that form or the right is neither
// "read" nor "write".
bool cliAddDenied(const std::string& value, cliCallerOptions* options, std::string* error);

// The caller's rights on the server's destinations, every refused right
// decided now (host/jixhostRights.h); empty, with the reason naming the
// first rule that cannot be taken, when one cannot.
weltPtr<jixhostRights> cliTakeRights(jixhostResourceServer* server, const cliCallerOptions& options,
                                     std::string* error);

// A read of the URL whose answer must be a posted-request object, the body
// delivered to it, and its answer, with the caller's rights (check). An answer that
// is the post's error document makes the outcome a failure, its problem
// naming the message.
jixhostOutcome cliPost(jixhostResourceServer* server, const std::string& url, const std::string& body,
                       const cliCallerOptions& options, IRadAccessCheck* check);

// Whether a post's answer is its error document,
//   <exportResponse><error errMsg="M" errSource="S"/></exportResponse>
// (errSource optional), by which a post tells a refused or failed request
// (the export, the deletion of sessions): true, with the message and the
// source on one line in *reason. Told by the document's form alone, never
// by what its message says.
bool cliPostAnswerIsError(const std::string& answer, std::string* reason);

// A read with the caller's rights; a null writer collects the answer into
// the outcome.
jixhostOutcome cliGetChecked(jixhostResourceServer* server, const std::string& url, const jixhostAnswerWriter* writer,
                             IRadAccessCheck* check);

// An update with the caller's rights (the access-checked road).
jixhostOutcome cliPutChecked(jixhostResourceServer* server, const std::string& url, IZepMediaContent* body,
                             IRadAccessCheck* check);

#endif
