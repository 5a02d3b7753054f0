// The server's four reject message texts, kept in the configuration
// database "Messages": the "rejectMessages" element of a read and the update
// from a body.
#ifndef JIX_RADJIXREJECTMESSAGES_H
#define JIX_RADJIXREJECTMESSAGES_H

#include <cstdint>

#include "content/zepContentHandler.h"
#include "jix/radJixRealmXml.h"
#include "zep/dom.h"

namespace radJixRealm {

inline constexpr char kRejectMessages[] = "rejectMessages";

// The longest text a read shows whole; a longer stored text fails the read
// rather than being shown by its start.
inline constexpr uint16_t kRejectMessageReadLimit = 1024;

// <rejectMessages>, holding one <rejectMessage name="..."> per message in
// the fixed order, each with one <line text="..."/> per line of the stored
// text, empty ones included, a line being ended by CR LF. Each stored byte
// is one character. Throws zepRangeException naming the message when a
// stored text is longer than kRejectMessageReadLimit or holds bytes after
// a NUL, which no update could store back.
void WriteRejectMessages(zepContentHandler& handler);

// Applies the "rejectMessage" children of the element (a "rejectMessages"
// element, or the realm element itself) in document order. A child whose
// "name" is none of the four display names, exactly, is skipped. A
// message's new text is the "text" of each of its child elements (each
// character cut to its byte), every line ended with CR LF and unescaped
// once more. A text that holds a NUL, or is longer than
// kRejectMessageReadLimit, which a read could not show whole, is refused
// (the caller's fault) before any message is stored. Throws
// zepRunTimeException when the host refuses a text; the messages stored
// before stay. Pass::check stores nothing.
Refusal UpdateRejectMessages(IDomNode* element, Pass pass);

}  // namespace radJixRealm

#endif
