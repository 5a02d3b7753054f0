// The doors of every request into the module's providers.
#include "common/radResourceProvider.h"

#include <vector>

#include "serializer/radKymFileJournal.h"
#include "zep/zepBoundary.h"

HRESULT radResourceProvider::GetResource(BSTR uri, IUnknown** answer, BSTR* second) {
  BeginRequest();
  return AnswerGet(uri, answer, second);
}

HRESULT radResourceProvider::UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) {
  BeginRequest();
  return AnswerUpdate(uri, body, result);
}

void radResourceProvider::BeginRequest() {
  // The request goes on whatever the settle met: a journal that stays
  // keeps its names in doubt for the certificate requests, which refuse or
  // leave them out themselves.
  ZEP_REPORTING_HANDLER([&] {
    std::vector<std::string> report;
    radKymFolderJournal::SettleIdle(report);
    for (const std::string& line : report) LogRequestBegin(line);
  });
}

void radResourceProvider::LogRequestBegin(const std::string& /*line*/) {}

HRESULT radAdminResourceProvider::GetResource(BSTR uri, IUnknown** answer, BSTR* second) {
  return Requests().GetResource(uri, answer, second);
}

HRESULT radAdminResourceProvider::UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) {
  return Requests().UpdateResource(uri, body, result);
}

HRESULT radAdminResourceProvider::UpdateResourceWithAccessCheck(BSTR uri, IUnknown* body, IZepResult** result,
                                                                IRadAccessCheck* accessCheck) {
  Requests().BeginRequest();
  return AnswerUpdateWithAccessCheck(uri, body, result, accessCheck);
}
