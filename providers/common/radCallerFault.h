// Requests refused as the caller's own fault: every provider that takes an
// update answers a request that it cannot carry out as sent (no body, a body
// that is no XML or not the document that the URL names, a mode that names
// nothing) with status 400 and the reason, never as a failure of the server
// (500), as a bare error without a status, or as a success that did nothing.
#ifndef COMMON_RADCALLERFAULT_H
#define COMMON_RADCALLERFAULT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "common/CRadJixResultObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnknown.h"
#include "zep/dom.h"
#include "zep/zepResult.h"

namespace radCallerFault {

// The status of every such refusal.
inline constexpr int32_t kStatus = 400;

// What an update's body turned out to be.
enum class Body {
  none,    // the request carries no body
  empty,   // a body of no bytes
  notXml,  // bytes that are not well-formed XML
  parsed,  // a document, whose root element is handed out
};

// Reads the body (null for none) into its root element, which stays empty
// unless the body is parsed. Only bytes that are not XML are the caller's
// fault: a body that is no media content, or whose bytes cannot be had,
// throws as the server's failure.
Body ReadBody(IUnknown* body, weltPtr<IDomElement>& root);

// The reason that a body which is not parsed is refused with; empty for a
// parsed one.
std::string BodyReason(Body body);

// The reason for a document whose root is not the element the provider
// reads (expected names it).
std::string WrongDocumentReason(std::string_view expected);

// Adds the refusal to a result object that the update has made already, so
// that the records written before it stay with it.
void Refuse(CRadJixResultObject& result, const std::string& reason);
// Hands out at *result a new result that holds only the refusal.
void Refuse(const std::string& reason, IZepResult** result);

}  // namespace radCallerFault

#endif
