// The global-variables provider's answer.
#include "jix/CRadJixGlobalVariablesProvider.h"

#include <string>

#include "common/radHostText.h"
#include "host/jixlib.h"

namespace {

const char kVariables[] = "variables";
const char kVariable[] = "variable";
const char kId[] = "id";
const char kValue[] = "value";
const char kPrivateDirName[] = "gszPrivateDir";

}  // namespace

bool CRadJixGlobalVariablesProvider::KnowsPath(BSTR /*tail*/) { return true; }

void CRadJixGlobalVariablesProvider::SerializeResource(BSTR /*tail*/, zepContentHandler& handler) {
  handler.StartElement(nullptr, kVariables, kVariables);
  handler.EndAttributes();

  handler.StartElement(nullptr, kVariable, kVariable);
  handler.Attribute(kId, kPrivateDirName);
  // A host without a private directory answers null; the variable then
  // reads as empty rather than taking the request down.
  const char* privateDir = jixlib_get_gszPrivateDir();
  const std::string value = radProviderUtility::HostText(privateDir);
  handler.Attribute(kValue, value.c_str());
  handler.EndAttributes();
  handler.EndElement(nullptr, kVariable, kVariable);

  handler.EndElement(nullptr, kVariables, kVariables);
}
