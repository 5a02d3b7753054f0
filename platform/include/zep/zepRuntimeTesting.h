// Test-only view into the runtime stand-in: the exception texts it received,
// why documents could not be parsed, the directory searches it holds open
// and directory reads that break off.
#ifndef ZEP_ZEPRUNTIMETESTING_H
#define ZEP_ZEPRUNTIMETESTING_H

#include <cstddef>
#include <string>
#include <vector>

#include "welt/weltTypes.h"

// Every text passed to zepHandleException since the last clear, in order,
// without the terminating NUL.
std::vector<std::string> zepRuntimeTest_HandledExceptions();
void zepRuntimeTest_ClearHandledExceptions();

// Why the DOM factory refused documents since the last clear, in order:
// the parser's message with its line and column (counted from 1), for
// example "mismatched tag at line 3, column 5". Only the first 16 are kept.
std::vector<std::string> zepRuntimeTest_ParseErrors();
void zepRuntimeTest_ClearParseErrors();
// While hr is a failure, CoCreateInstance of the result class answers hr
// and makes nothing; S_OK switches that off.
void zepRuntimeTest_FailResultCreation(HRESULT hr);

// Directory searches started and not yet closed.
int zepRuntimeTest_OpenSearchCount();

// While error is not 0, every listing of the folder (spelled as the search
// pattern spells it, without trailing "/") hands out at most its first
// entries, then fails with error, as a directory read that breaks off does;
// error 0 switches that off. RADKYM_ZEP_TEST_FAIL_LISTING=N:folder in the
// environment sets it with EIO for the whole run.
void zepRuntimeTest_FailListing(const std::string& folder, size_t entries, int error);

#endif
