// The server's four reject message texts, kept in the configuration
// database "Messages": the "rejectMessages" element of a read and the update
// from a body.
#ifndef JIX_RADJIXREJECTMESSAGES_H
#define JIX_RADJIXREJECTMESSAGES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// The new texts of an update, checked, in document order.
struct RejectMessagesPlan {
  // The item of each message sent and its new text.
  std::vector<std::pair<const char*, std::string>> texts;
};

// Reads the "rejectMessage" children of the element (a "rejectMessages"
// element, or the realm element itself) in document order into the plan.
// A message's new text is the "text" of each of its "line" elements, one
// byte a character as a read shows it, every line ended with CR LF and
// unescaped once more; a line's name is not looked at. Refused (the
// caller's fault), with nothing planned: a child that is no
// "rejectMessage", an element inside a line, or an attribute that neither
// has (only "name" and "text"); a
// message without "name", or whose name is none of the four display names
// exactly, or that is sent twice; a line without "text", or whose text
// holds a character above U+00FF, which no byte stores; a text that holds a
// NUL, or is longer than kRejectMessageReadLimit, which a read could not
// show whole. Taken, each of these would store other than was sent without
// a word.
Refusal PlanRejectMessages(IDomNode* element, RejectMessagesPlan& plan);

// Stores the planned texts. Throws zepRunTimeException when the host
// refuses a text; the messages stored before stay.
void ApplyRejectMessages(const RejectMessagesPlan& plan);

}  // namespace radJixRealm

#endif
