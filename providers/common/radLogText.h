// Client text (URLs, ids, keys) on its way into a log line.
#ifndef COMMON_RADLOGTEXT_H
#define COMMON_RADLOGTEXT_H

#include <string>
#include <string_view>

namespace radProviderUtility {

// The text with every control character (below 0x20, and 0x7F) written as
// an escape ("\r", "\n", "\t", "\\", "\xNN"), so a client cannot end a log
// line early and forge the next one. A backslash is doubled so an escape
// in the log is never ambiguous. Other bytes, UTF-8 included, are kept.
std::string LogText(std::string_view text);

// LogText between single quotes: how a message names a file, a folder or an
// id.
std::string Quoted(std::string_view text);

// The C library's text for an error number.
std::string ErrorText(int error);

}  // namespace radProviderUtility

#endif
