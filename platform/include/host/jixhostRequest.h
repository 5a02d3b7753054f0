// A request as the host's administration server sends it through the
// resource server, and what came back in the form the host passes on: a read
// answer's content type and bytes (a DOM answer written as XML text), an
// update's status, message and audit log. radkym-host and the tests use it.
#ifndef HOST_JIXHOSTREQUEST_H
#define HOST_JIXHOSTREQUEST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "welt/weltTypes.h"
#include "zep/resource.h"

struct jixhostOutcome {
  HRESULT hr = S_OK;
  // A read answer: a media content's type and bytes, or a DOM answer as
  // jixhostWriteXml writes it, of type "text/xml". A node reference is
  // followed to its node. False after a read that succeeded without an
  // answer (a provider that has nothing for the path).
  bool hasBody = false;
  std::string contentType;
  std::string body;
  // An update's result object; its audit log rendered with every level.
  bool hasStatus = false;
  int32_t status = 0;
  bool hasMessage = false;
  std::string message;
  bool hasAudit = false;
  std::string audit;
  // A read answer's audit log when it records reads that failed (items
  // left out of the answer), rendered with every level; empty otherwise.
  std::string readFailures;
  // What went wrong beyond the HRESULT, for the user; empty when nothing.
  std::string problem;
};

jixhostOutcome jixhostGet(IZepResourceProvider* server, const std::u16string& url);

// Takes the next piece of a read answer's bytes, in order; false when it
// could not write them, which ends the answer.
typedef std::function<bool(const char* bytes, size_t count)> jixhostAnswerWriter;
// A read whose answer's bytes go to the writer in pieces as they come,
// instead of into the outcome's body (which stays empty); a failing writer
// fails the read.
jixhostOutcome jixhostGet(IZepResourceProvider* server, const std::u16string& url, const jixhostAnswerWriter& writer);
// A null body sends no body at all; otherwise the bytes go as a media
// content of type "text/xml".
jixhostOutcome jixhostPut(IZepResourceProvider* server, const std::u16string& url, const std::string* body);

class jixhostResourceServer;
class jixhostPostResponse;
class IRadAccessCheck;
class IZepMediaContent;

// The update as the administration server sends it with the caller's access
// check (jixhostResourceServer::UpdateResourceWithAccessCheck).
jixhostOutcome jixhostPutChecked(jixhostResourceServer* server, const std::u16string& url, const std::string* body,
                                 IRadAccessCheck* check);
// The same with a body the caller made (null sends none).
jixhostOutcome jixhostPutChecked(jixhostResourceServer* server, const std::u16string& url, IZepMediaContent* body,
                                 IRadAccessCheck* check);

// A read as the administration server sends it with the caller's access
// check (jixhostResourceServer::GetResourceWithAccessCheck); a refusal is
// E_ACCESSDENIED with the reason. A null writer collects the answer's bytes
// into the outcome's body.
jixhostOutcome jixhostGetChecked(jixhostResourceServer* server, const std::u16string& url,
                                 const jixhostAnswerWriter* writer, IRadAccessCheck* check);

// An update body of type "text/xml" that stays in its file: the host reads
// the bytes when the provider asks for them and holds no copy. One
// reference for the caller; null, with the system's reason in *error, when
// the file cannot be opened, is no regular file or is larger than a content
// length can tell.
IZepMediaContent* jixhostFileBody(const std::string& path, std::string* error);
// The bytes as an update body of type "text/xml", taken over without a copy.
IZepMediaContent* jixhostBytesBody(std::string bytes);

// How a posted body reaches the post object.
enum class jixhostPostDelivery {
  pieces,        // BeginPost with the length, then PostData piece by piece
  mediaContent,  // BeginPost with the length, then one PostMediaContent
};

// A posted request: a read of the URL whose answer must be an IRadPost,
// the body delivered to it, then EndPost with the response. The outcome's
// body is what the post sent through the response (content type
// "text/xml"), taken over so that the response keeps none of it; its
// HRESULT is that of EndPost, or of the first step that failed (with the
// step named in problem). pieceSize: the largest PostData piece, at least 1.
jixhostOutcome jixhostPost(IZepResourceProvider* server, const std::u16string& url, const std::string& body,
                           jixhostPostResponse* response, jixhostPostDelivery delivery, size_t pieceSize = 4096);
// The same as the administration server sends it for a caller: the read of
// the URL, which runs whatever the provider does on a read, needs "read" on
// it (jixhostResourceServer::GetResourceWithAccessCheck); a refusal is
// E_ACCESSDENIED with the reason, before anything is posted. The post
// object checks the rights it needs itself, through the response.
jixhostOutcome jixhostPostChecked(jixhostResourceServer* server, const std::u16string& url, const std::string& body,
                                  jixhostPostResponse* response, IRadAccessCheck* check, jixhostPostDelivery delivery,
                                  size_t pieceSize = 4096);

#endif
