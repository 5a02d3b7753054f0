// The caller's rights on the URLs that a request uses (an import, an
// export, a posted deletion), checked on each URL in the spelling it is sent
// in and in its plain spelling, so that a slash more or less grants nothing
// the plain spelling refuses.
#ifndef COMMON_RADACCESSCHECK_H
#define COMMON_RADACCESSCHECK_H

#include <string>
#include <string_view>
#include <vector>

#include "host/adminServer.h"
#include "welt/weltTypes.h"

namespace radAccessCheck {

// The URL as given and, when it differs, its plain spelling: the path (the
// part before the first "?" or "[") with one "/" in front, every run of "/"
// made one and a "/" at its end, followed by the rest unchanged. The
// resource server sends "/users" and "/users//x" to the provider of
// "/users/" as it sends "/users/" and "/users/x", so a right refused on
// "/users/" must be refused on those too.
std::vector<std::u16string> Spellings(std::u16string_view url);

// The full URL of a request that the resource server handed to a provider
// as the part below the provider's prefix, as the provider reads it: the
// prefix, one "/" and that part without its leading run of "?" and "/"
// (radJixSerializer::UriTail), so that "/sessions?/delete" is checked as
// the "/sessions/delete" it acts as.
std::u16string FullUrl(BSTR prefix, BSTR below);

// Whether the check grants the right on every spelling of every URL. A check
// that answers nothing, or that is missing, grants nothing; its own result
// is not looked at.
bool Holds(IRadAccessCheck* check, const char* right, const std::vector<std::u16string>& urls);

}  // namespace radAccessCheck

#endif
