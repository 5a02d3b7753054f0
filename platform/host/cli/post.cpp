// radkym-host's "post" verb, the caller's rights, and what a post's answer
// says of the request.
#include "post.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/jixhostPostResponse.h"
#include "host/jixhostResourceServer.h"
#include "host/jixhostRights.h"
#include "welt/weltPtr.h"
#include "zep/zepPlatformText.h"

namespace {

// The delivery pieces of a posted body, as a web server hands them on.
constexpr size_t kPieceSize = 4096;
// The pieces in which an answer is scanned.
constexpr size_t kScanPiece = 1 << 20;

// What the scan of a post's answer found.
struct AnswerScan {
  XML_Parser parser = nullptr;
  int depth = 0;
  // Anything that the error document does not hold: another root, another
  // element or attribute, text.
  bool other = false;
  int children = 0;
  bool hasMessage = false;
  bool hasSource = false;
  std::string message;
  std::string source;

  void NotAnError() {
    other = true;
    XML_StopParser(parser, XML_FALSE);
  }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  AnswerScan& scan = *static_cast<AnswerScan*>(data);
  ++scan.depth;
  if (scan.depth == 1) {
    if (std::strcmp(name, "exportResponse") != 0 || attributes[0] != nullptr) scan.NotAnError();
    return;
  }
  if (scan.depth > 2 || ++scan.children > 1 || std::strcmp(name, "error") != 0) {
    scan.NotAnError();
    return;
  }
  for (const XML_Char** at = attributes; at[0] != nullptr; at += 2) {
    if (std::strcmp(at[0], "errMsg") == 0) {
      scan.hasMessage = true;
      scan.message = at[1];
    } else if (std::strcmp(at[0], "errSource") == 0) {
      scan.hasSource = true;
      scan.source = at[1];
    } else {
      scan.NotAnError();
      return;
    }
  }
}

void XMLCALL OnEnd(void* data, const XML_Char* /*name*/) { --static_cast<AnswerScan*>(data)->depth; }

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  for (int i = 0; i < length; ++i) {
    if (std::strchr(" \t\r\n", text[i]) == nullptr) {
      static_cast<AnswerScan*>(data)->NotAnError();
      return;
    }
  }
}

// A text of the answer on the one line of a failure.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

bool cliPostAnswerIsError(const std::string& answer, std::string* reason) {
  AnswerScan scan;
  scan.parser = XML_ParserCreate(nullptr);
  if (scan.parser == nullptr) return false;
  XML_SetUserData(scan.parser, &scan);
  XML_SetElementHandler(scan.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(scan.parser, OnText);
  // In pieces, so that an answer of any size is read; one whose root is
  // not the error document's ends the scan at its first element.
  bool parsed = true;
  size_t at = 0;
  do {
    const size_t count = std::min(kScanPiece, answer.size() - at);
    const bool last = at + count == answer.size();
    if (XML_Parse(scan.parser, answer.data() + at, static_cast<int>(count), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      parsed = false;
      break;
    }
    at += count;
  } while (at < answer.size());
  XML_ParserFree(scan.parser);
  if (!parsed || scan.other || scan.children != 1 || !scan.hasMessage) return false;
  *reason = "the post answered an error: " + OneLine(scan.message);
  if (scan.hasSource) *reason += "; source: " + OneLine(scan.source);
  return true;
}

bool cliAddDenied(const std::string& value, cliCallerOptions* options, std::string* error) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0) {
    *error = "--deny needs RIGHT:URLPREFIX, not '" + value + "'";
    return false;
  }
  const std::string right = value.substr(0, colon);
  if (right != "read" && right != "write") {
    *error = "--deny " + value + ": the right must be read or write";
    return false;
  }
  options->denied.emplace_back(right, value.substr(colon + 1));
  return true;
}

weltPtr<jixhostRights> cliTakeRights(jixhostResourceServer* server, const cliCallerOptions& options,
                                     std::string* error) {
  weltPtr<jixhostRights> rights;
  rights.Attach(jixhostRights::Create(server));
  for (const auto& denied : options.denied) {
    if (!rights->Refuse(denied.first, denied.second, error)) return weltPtr<jixhostRights>();
  }
  return rights;
}

jixhostOutcome cliPost(jixhostResourceServer* server, const std::string& url, const std::string& body,
                       const cliCallerOptions& options, IRadAccessCheck* check) {
  weltPtr<jixhostPostResponse> response;
  response.Attach(jixhostPostResponse::Create());
  response->SetAccessCheck(check);
  jixhostOutcome outcome =
      jixhostPostChecked(server, zepTextFromUtf8(url), body, response, check,
                         options.wholeBody ? jixhostPostDelivery::mediaContent : jixhostPostDelivery::pieces,
                         kPieceSize);
  // A post says that it failed, or refused the request, only by answering
  // its error document, whatever its HRESULT: that answer is a failed
  // request.
  std::string reason;
  if (outcome.hasBody && cliPostAnswerIsError(outcome.body, &reason))
    outcome.problem = outcome.problem.empty() ? reason : outcome.problem + "; " + reason;
  return outcome;
}

jixhostOutcome cliGetChecked(jixhostResourceServer* server, const std::string& url, const jixhostAnswerWriter* writer,
                             IRadAccessCheck* check) {
  return jixhostGetChecked(server, zepTextFromUtf8(url), writer, check);
}

jixhostOutcome cliPutChecked(jixhostResourceServer* server, const std::string& url, IZepMediaContent* body,
                             IRadAccessCheck* check) {
  return jixhostPutChecked(server, zepTextFromUtf8(url), body, check);
}
