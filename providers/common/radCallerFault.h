// Requests refused as the caller's own fault: every provider that takes an
// update answers a request that it cannot carry out as sent (no body, a body
// that is no XML or not the document that the URL names, a mode that names
// nothing) with status 400 and the reason, never as a failure of the server
// (500), as a bare error without a status, or as a success that did nothing.
#ifndef COMMON_RADCALLERFAULT_H
#define COMMON_RADCALLERFAULT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/CRadJixResultObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnknown.h"
#include "zep/dom.h"
#include "zep/zepResult.h"

namespace radCallerFault {

// The status of every such refusal.
inline constexpr int32_t kStatus = 400;

// Why an update stores nothing: the status (400 for the caller's fault, 403
// for a value that the record cannot hold) and the reason the caller is
// told. No status: not refused.
struct Refusal {
  int32_t status = 0;
  std::string reason;
  bool Refused() const { return status != 0; }
  void Set(int32_t refusedStatus, std::string refusedReason) {
    status = refusedStatus;
    reason = std::move(refusedReason);
  }
  // A refusal of the caller's own fault.
  static Refusal CallerFault(std::string refusedReason) { return {kStatus, std::move(refusedReason)}; }
};

// What the refusal of a value says has become of the request.
enum class Outcome {
  nothingStored,    // ": nothing is stored!"
  nothingAnswered,  // "!": a question, which stores nothing anyway
};

// How a refusal repeats a value as sent: its first 64 characters (16-bit
// units, or bytes of narrow text cut at a character's start), "..." after
// a longer one, every character that a message cannot carry spelled out.
std::string ShownValue(std::u16string_view units);
std::string ShownValue(std::string_view text);

// How a refusal names one character: "U+" and its number in at least four
// upper-case hexadecimal digits ("U+0150", "U+1F600"); an unpaired
// surrogate is named by its unit.
std::string CharacterCode(char32_t character);

// The one text of a refused value: "Invalid Request, the value '<shown>' of
// '<attribute>'<owner> <why>: nothing is stored!", owner (when not empty)
// after " of ", as in "the authentication method 'Unix'".
std::string ValueRefusal(const std::string& shown, std::string_view attribute, std::string_view why,
                         Outcome outcome = Outcome::nothingStored, std::string_view owner = {});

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
// kept, when given, receives the bytes that were parsed, for a reading of
// its own in a stream.
struct BodyBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};
Body ReadBody(IUnknown* body, weltPtr<IDomElement>& root, BodyBytes* kept = nullptr);

// The reason that a body which is not parsed is refused with; empty for a
// parsed one.
std::string BodyReason(Body body);

// The reason for a document whose root is not the element the provider
// reads (expected names it).
std::string WrongDocumentReason(std::string_view expected);

// The refusal of an element that a body sends more than once where an
// update keeps one ("Invalid Request, <what> is sent more than once:
// nothing is stored!"), and of one without an attribute that it needs
// ("Invalid Request, <what> lacks its '<attribute>': nothing is stored!").
// Taken, the element would be dropped without a word.
std::string RepeatedElement(std::string_view what);
std::string MissingAttribute(std::string_view what, std::string_view attribute);


// Adds the refusal to a result object that the update has made already, so
// that the records written before it stay with it.
void Refuse(CRadJixResultObject& result, const std::string& reason);
// Hands out at *result a new result that holds only the refusal.
void Refuse(const std::string& reason, IZepResult** result);

}  // namespace radCallerFault

#endif
