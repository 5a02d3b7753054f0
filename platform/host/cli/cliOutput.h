// How radkym-host shows what a request gave back: the answer on standard
// output (as it came, or one JSON object a line), the reasons of failures
// on standard error.
#ifndef RADKYM_HOST_CLI_CLIOUTPUT_H
#define RADKYM_HOST_CLI_CLIOUTPUT_H

#include "cliRequest.h"

// `terminal`: standard output is a terminal, where an answer without a
// final line break gets one so that the prompt does not join it; anywhere
// else the bytes go out exactly.
void cliPrintResult(const cliRequest& request, const cliResult& result, bool json, bool terminal);

#endif
