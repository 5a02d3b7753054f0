// Test-only view into the runtime stand-in: the exception texts it received
// and the directory searches it holds open.
#ifndef ZEP_ZEPRUNTIMETESTING_H
#define ZEP_ZEPRUNTIMETESTING_H

#include <string>
#include <vector>

// Every text passed to zepHandleException since the last clear, in order,
// without the terminating NUL.
std::vector<std::string> zepRuntimeTest_HandledExceptions();
void zepRuntimeTest_ClearHandledExceptions();

// Directory searches started and not yet closed.
int zepRuntimeTest_OpenSearchCount();

#endif
