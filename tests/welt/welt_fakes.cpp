/*
 * Defines the fake classes' static logs and fault switches with clean starting values.
 */
#include "welt_fakes.h"

weltLifeLog CTwoFaces::log;
HRESULT CTwoFaces::finishResult = S_OK;
bool CTwoFaces::throwInConstructor = false;
bool CTwoFaces::touchCountInDestruction = false;

weltLifeLog CAggregating::log;
