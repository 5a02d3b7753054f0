// The server's authentication methods in their order, with the EAP options
// of each: the "authenticationMethods" element of a read, and the update
// that stores the new order, rewrites the EAP options file and makes the
// server apply both.
#ifndef JIX_RADJIXAUTHMETHODS_H
#define JIX_RADJIXAUTHMETHODS_H

#include <string>

#include "content/zepContentHandler.h"
#include "jix/radJixEapOptionsFile.h"
#include "jix/radJixRealmXml.h"
#include "zep/dom.h"

namespace radJixRealm {

inline constexpr char kAuthenticationMethods[] = "authenticationMethods";

// <authenticationMethods> with one <authenticationMethod> per method, the
// active ones in the server's order first, then the inactive ones; each
// with its EAP options from the file (or the file's defaults) and an
// <eapMethods> child listing its EAP types.
void WriteAuthenticationMethods(zepContentHandler& handler);

// What an update of the methods stores, checked whole.
struct AuthMethodsPlan {
  // The active methods in document order, each with its NUL, and one more.
  std::string orderList;
  // The EAP options file as the update leaves it.
  EapIniText text;
};

// Reads the "authenticationMethod" children of the element (an
// "authenticationMethods" element, or the realm element itself) into the
// plan: the active ones in document order become the stored order, and
// each one's section of the EAP options file is rewritten; sections that
// no child names are copied from the current file.
//
// Refused (the caller's fault), nothing planned: a child that is no
// "authenticationMethod", a child of its list of EAP methods (an element
// of any name) which is no "eapMethod", or an attribute that the element does
// not have in a read; a method without "name", "active" or "order", an EAP
// method without "name" or "order" (taken, it would be dropped, and the
// method switched off, without a word); an "order" that is not wholly a
// position (a whole number from 0; document order decides, so it is
// otherwise not used); a method sent twice (the file's sections are named
// without regard to case) or with more than one list of EAP methods;
// "active", or "eapOnly" or "firstHandleViaAutoEAP" where they are read,
// not wholly a boolean (zepValueText); "eapOnlyChoices" or
// "firstHandleViaAutoEAPChoices" with an item other than "true" and
// "false", or a choice list with an empty item. Texts are stored one byte
// a character, as sent, or refused naming what would change: a method's
// name, an EAP type or a choice with a character above U+00FF; an EAP type
// or an "eapMethodChoices" item that is empty or holds ",", which the
// file's lists do not give back; a name or an option that holds a line
// break or a NUL, which would break the file's lines or the stored order; a
// value longer than a read holds. An EAP type or choice may begin or end
// with a blank, which the file keeps. Throws zepRunTimeException when the current file exists but
// cannot be read.
Refusal PlanAuthenticationMethods(IDomNode* element, AuthMethodsPlan& plan);

// Writes the file, stores the order and tells the server to reload its
// methods and EAP options. Throws zepRunTimeException after the reloads
// when the file could not be replaced or the host refused the order.
void ApplyAuthenticationMethods(const AuthMethodsPlan& plan);

}  // namespace radJixRealm

#endif
