// How radkym-host shows what a request gave back: the answer on standard
// output (as it came, or one JSON object a line), the reasons of failures
// on standard error.
#ifndef RADKYM_HOST_CLI_CLIOUTPUT_H
#define RADKYM_HOST_CLI_CLIOUTPUT_H

#include <cstddef>
#include <string>

#include "cliRequest.h"

// `terminal`: standard output is a terminal, where an answer without a
// final line break gets one so that the prompt does not join it; anywhere
// else the bytes go out exactly. An answer that does not all reach standard
// output (a short write, an error at a write or at the flush) fails the
// request: result is then failed, and the cause is told with its reasons.
void cliPrintResult(const cliRequest& request, cliResult& result, bool json, bool terminal);

// Writes the bytes to standard output; false with the system's reason when
// they did not all go out.
bool cliWriteOut(const char* bytes, size_t count, std::string* reason);
// Hands what standard output holds to the system; false with the reason
// when it could not be written.
bool cliFlushOut(std::string* reason);
// The failure of a request whose answer could not be written, with the
// system's reason.
void cliAnswerNotWritten(cliResult& result, const std::string& reason);

#endif
