// The log retention settings provider: its record, its answer and its
// audited update.
#include "kym/CRadKymLogSettingProvider.h"

#include <string>
#include <string_view>

#include "clients/zepLogBuffer.h"
#include "common/CRadJixResultObject.h"
#include "common/radCallerFault.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepNotBSTRImp.h"
#include "threads/os.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

// Where exceptions of this provider's interface methods are reported from.
const char kSourceUnit[] = "RadKymLogSettingProvider";

const char kItem[] = "Log-Info";
const char kDaysProperty[] = "Log-Max-Days";

const char kSettings[] = "settings";
const char kDaysToKeepLogs[] = "daysToKeepLogs";
constexpr std::u16string_view kSettingsName = u"settings";
const zepBSTRConstant kDaysToKeepLogsName(kDaysToKeepLogs);

const char kRefusedWarning[] = "warning StoreSettings refused the update: ";
const char kMessagePrefix[] = "CRadKymLogSettingProvider::UpdateResource:  ";
const char kStoreFailedWarning[] = "warning StoreSettings failed\n";
const zepBSTRConstant kFail("CRadKymLogSettingProvider::UpdateResource:  fail!\n");
const zepBSTRConstant kInternalException(
    "CRadKymLogSettingProvider::UpdateResource:  Resource Server Internal Exception!\n");

constexpr int32_t kStatusSuccess = 200;
constexpr int32_t kStatusFailure = 500;

// Hands the result out with the reference that creation gave.
void HandOut(weltPtr<weltObject<CRadJixResultObject>>& made, IZepResult** result) {
  *result = static_cast<zepResultImplementation*>(made.Detach());
}

}  // namespace

CRadKymLogSettingProvider::CRadKymLogSettingProvider() : radKymSettingsShell(zepDependencyMap, kSourceUnit) {}

CRadKymLogSettingProvider::~CRadKymLogSettingProvider() = default;

void CRadKymLogSettingProvider::WriteSettings(zepContentHandler& handler) {
  std::string days = radKymSettings::ReadNumberText(kItem, kDaysProperty);
  if (days.empty()) days = std::to_string(kDefaultDays);

  handler.StartElement(nullptr, kSettings, kSettings);
  handler.Attribute(kDaysToKeepLogs, days.c_str());
  handler.EndAttributes();
  handler.EndElement(nullptr, kSettings, kSettings);
}

HRESULT CRadKymLogSettingProvider::AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) {
  if (result == nullptr) return E_POINTER;
  return zepInterfaceBoundary(kSourceUnit, __LINE__, [&]() -> HRESULT {
    weltPtr<weltObject<CRadJixResultObject>> made;
    zepCreateInstance(&made);
    try {
      // The change is on record whatever the body holds. An empty URI, the
      // resource server's for the prefix itself, is no URI either.
      zepNotBSTRImp<char> collection;
      collection = weltUnicodeString::LengthOf(uri) != 0 ? uri : uriPrefix.m_str;
      made->AuditItemChange(CRadJixResultObject::kRecordWritten, collection.c_str(), "", nullptr);

      weltPtr<IDomElement> root;
      const radCallerFault::Body read = radCallerFault::ReadBody(body, root);

      os_scoped_lock lock(&mutex, true);
      // A request that carries no settings asks for nothing that could be
      // stored: answered as done, it would tell of a change not made.
      std::string fault;
      if (read != radCallerFault::Body::parsed) {
        fault = radCallerFault::BodyReason(read);
      } else {
        // The record takes what its read shows.
        const radBodyShape::Element shape{kSettings, {kDaysToKeepLogs}, {}, false};
        fault = radKymSettings::RecordFault(root, kSettingsName, shape);
      }
      if (!fault.empty()) {
        if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << kRefusedWarning << fault << "\n";
        radCallerFault::Refuse(*made, std::string(kMessagePrefix) + fault + "\n");
        HandOut(made, result);
        return S_OK;
      }
      HRESULT answer = S_OK;
      Refusal refusal;
      if (!StoreSettings(root, refusal)) {
        if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << kStoreFailedWarning;
        made->AddResult(kStatusFailure, kFail);
        answer = E_FAIL;
      }
      if (refusal.Refused()) {
        // A number that is not wholly one is the request's fault: nothing
        // was stored.
        if (errorLog.IsEnabled())
          zepLogBuffer(&errorLog) << "warning StoreSettings refused the update: " << refusal.reason << "\n";
        made->AddResult(refusal.status, refusal.reason);
      } else {
        made->AddResult(kStatusSuccess, nullptr);
      }
      HandOut(made, result);
      return answer;
    } catch (...) {
      made->AddResult(kStatusFailure, kInternalException);
      HandOut(made, result);
      throw;
    }
  });
}

bool CRadKymLogSettingProvider::StoreSettings(IDomNode* node, Refusal& refusal) {
  const weltPtr<IDomNode> found = radKymSettings::FindOnFirstChildChain(node, kSettingsName);
  if (!found) return true;
  const zepDataElement element(found);
  std::u16string days;
  if (!radKymSettings::GetAttributeText(element, kDaysToKeepLogsName, days) || days.empty()) return true;
  uint32_t number = 0;
  if (!radKymSettings::ReadUnsigned32(days, kDaysToKeepLogs, number, refusal)) return true;
  return radKymSettings::StoreNumber(kItem, kDaysProperty, number) == 0;
}
