// The server's authentication methods in their order, with the EAP options
// of each: the "authenticationMethods" element of a read, and the update
// that stores the new order, rewrites the EAP options file and makes the
// server apply both.
#ifndef JIX_RADJIXAUTHMETHODS_H
#define JIX_RADJIXAUTHMETHODS_H

#include "content/zepContentHandler.h"
#include "jix/radJixRealmXml.h"
#include "zep/dom.h"

namespace radJixRealm {

inline constexpr char kAuthenticationMethods[] = "authenticationMethods";

// <authenticationMethods> with one <authenticationMethod> per method, the
// active ones in the server's order first, then the inactive ones; each
// with its EAP options from the file (or the file's defaults) and an
// <eapMethods> child listing its EAP types.
void WriteAuthenticationMethods(zepContentHandler& handler);

// Applies the "authenticationMethod" children of the element (an
// "authenticationMethods" element, or the realm element itself): the active
// ones in document order become the stored order, and each one's section of
// the EAP options file is rewritten; sections that no child names are
// copied. A child without "name", "active" or "order" is skipped. Then the
// server is told to reload its methods and EAP options. Pass::check writes
// nothing and tells the refusal the apply pass would give.
//
// Answers Fault::notBoolean, changing nothing, when a method's "active",
// or its "eapOnly" or "firstHandleViaAutoEAP" where they are read, is not
// wholly a boolean (zepValueText): read by one word, any other text would
// be stored as false. Throws zepRangeException, changing nothing, when a
// name or an option holds a line break or a NUL, which would break the
// file's lines or the stored order. Throws zepRunTimeException after the
// reloads when the file could not be replaced or the host refused the
// order.
Refusal UpdateAuthenticationMethods(IDomNode* element, Pass pass);

}  // namespace radJixRealm

#endif
