// The administrator provider: every update is followed by a read of the
// access-control resource, so the server applies the changed accounts.
#include "kym/CRadKymAdministratorProvider.h"

#include <cstdio>
#include <string>

#include "clients/zepLogBuffer.h"
#include "strings/zepBSTRConstant.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const zepBSTRConstant kAccessControlUri("/administration/accessControl/access/");
const char kResourceServer[] = "ResourceServer";

}  // namespace

CRadKymAdministratorProvider::CRadKymAdministratorProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymAdministratorProvider::~CRadKymAdministratorProvider() = default;

// The update's outcome is kept before the refresh, so a failed refresh cannot change the HRESULT
// returned.
HRESULT CRadKymAdministratorProvider::AnswerUpdate(BSTR url, IUnknown* body, IZepResult** result) {
  const HRESULT updated = radKymSerializer::AnswerUpdate(url, body, result);
  RefreshAccessControl();
  return updated;
}

// The provider lookup runs outside serverLock; only the assignment to accessServer is done under
// it.
void CRadKymAdministratorProvider::StartOwnSteps(zepInitUtility& utility) {
  weltPtr<IZepResourceProvider> server;
  zepGetProvider(zepDependencyMap, utility, kResourceServer, &server);
  os_scoped_lock lock(&serverLock, true);
  accessServer = server;
}

// The member is moved into a local under the lock. The local drops the last reference at scope
// end, after the lock is released, so the server's release never runs while serverLock is held.
void CRadKymAdministratorProvider::StopOwnSteps() {
  weltPtr<IZepResourceProvider> server;
  {
    os_scoped_lock lock(&serverLock, true);
    server = accessServer;
    accessServer.Release();
  }
  // The last reference goes outside the lock.
}

// A local copy is taken under the lock, so GetResource runs unlocked and a concurrent StopOwnSteps
// cannot free the server mid-call.
void CRadKymAdministratorProvider::RefreshAccessControl() {
  weltPtr<IZepResourceProvider> server;
  {
    os_scoped_lock lock(&serverLock, true);
    server = accessServer;
  }
  // With no server (before start or after stop), E_POINTER makes the missing refresh logged as a
  // failure.
  HRESULT hr = E_POINTER;
  if (!!server) {
    weltPtr<IUnknown> answer;
    weltUnicodeString second;
    hr = server->GetResource(kAccessControlUri, &answer, &second);
  }
  if (SUCCEEDED(hr)) return;
  // Logging failures are caught and reported here, so the refresh never throws out of AnswerUpdate
  // after the update has already been applied.
  try {
    if (!errorLog.IsEnabled()) return;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    zepLogBuffer(&errorLog) << "The access control resource '/administration/accessControl/access/' "
                            << "could not be refreshed (" << code << ").\n";
  } catch (zepException& exception) {
    zepReportException(exception, __FILE__, __LINE__);
  }
}
