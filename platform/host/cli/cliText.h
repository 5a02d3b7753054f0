// 16-bit strings for radkym-host's calls into components.
#ifndef RADKYM_HOST_CLI_CLITEXT_H
#define RADKYM_HOST_CLI_CLITEXT_H

#include <string>

#include "host/jixhostRequest.h"
#include "welt/weltTypes.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

// The BSTR belongs to the caller, who frees it with SysFreeString.
inline BSTR cliNewBstr(const std::u16string& text) { return zepTextNewBstr(text); }

// UTF-16 to UTF-8 through the request layer's conversion.
inline std::string cliNarrow(const std::u16string& text) { return jixhostToUtf8(text); }

#endif
