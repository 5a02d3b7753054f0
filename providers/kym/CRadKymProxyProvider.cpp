// The proxy target provider: the inclusion and accounting flags, and the
// rebuild of the authentication methods after proxy targets were deleted.
#include "kym/CRadKymProxyProvider.h"

#include <cstring>
#include <string>

#include "clients/zepLogBuffer.h"
#include "common/radLogText.h"
#include "host/jixlib.h"
#include "host/jixlibPolicy.h"
#include "kym/radKymScratchProperty.h"
#include "strings/zepBSTRConstant.h"
#include "zep/zepException.h"

namespace {

const zepBSTRConstant kInclude("includeInAuthenticationMethodsList");
const zepBSTRConstant kForward("forwardAccountingRequests");
const zepBSTRConstant kRecord("recordAccountingRequestsLocally");

const char kHolderNotCreated[] = "xml value holder is used before created";
const char kTrue[] = "true";
const char kFalse[] = "false";

// Bits of the accounting number.
constexpr uint32_t kForwardBit = 1;
constexpr uint32_t kRecordBit = 2;

// A stored flag number; missing or empty counts as 0.
uint32_t ReadNumber(const char* database, const char* key, const std::string& property) {
  uint8_t bytes[4] = {0};
  uint16_t length = sizeof bytes;
  if (jixlib_kymGetPropertyRaw(database, key, property.c_str(), bytes, &length) != JIXLIB_KYM_OK) return 0;
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::ostream& Holder(radKymSerializer::SpecialPropertyMap& node) {
  if (!node.xmlValueHolder) ZEP_THROW(zepRunTimeException, kHolderNotCreated);
  return *node.xmlValueHolder;
}

const char* FlagText(bool set) { return set ? kTrue : kFalse; }

}  // namespace

CRadKymProxyProvider::CRadKymProxyProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymProxyProvider::~CRadKymProxyProvider() = default;

int32_t CRadKymProxyProvider::ReadExtraAttributes(const char* key) {
  if (currentSelector == nullptr) return 1;
  const char* database = currentSelector->kym_name.c_str();

  SpecialPropertyMap* include = FindSpecialProperty(kInclude);
  if (include != nullptr && include->output)
    WriteAttribute(Holder(*include), include->xml_name.c_str(),
                   FlagText(ReadNumber(database, key, include->kym_name) == 1));

  SpecialPropertyMap* forward = FindSpecialProperty(kForward);
  SpecialPropertyMap* record = FindSpecialProperty(kRecord);
  if (forward == nullptr || record == nullptr || !forward->output || !record->output) return 1;
  const uint32_t accounting = ReadNumber(database, key, forward->kym_name);
  WriteAttribute(Holder(*forward), forward->xml_name.c_str(), FlagText((accounting & kForwardBit) != 0));
  WriteAttribute(Holder(*record), record->xml_name.c_str(), FlagText((accounting & kRecordBit) != 0));
  if ((accounting & (kForwardBit | kRecordBit)) == 0 && errorLog.IsEnabled())
    zepLogBuffer(&errorLog) << "error Value of " << forward->kym_name << " is not a valid one\n";
  return 1;
}

int32_t CRadKymProxyProvider::WriteExtraAttributes(IDomElement* /*element*/) {
  if (currentSelector == nullptr) return 1;
  const char* database = currentSelector->kym_name.c_str();

  SpecialPropertyMap* include = FindSpecialProperty(kInclude);
  if (include != nullptr) {
    const std::string text = GetSpecialXmlValue(*include);
    if (!text.empty()) {
      const uint32_t value = text == kTrue ? 1 : 0;
      radKymStoreScratchProperty(database, include->kym_name.c_str(), &value, sizeof value);
    }
  }

  SpecialPropertyMap* forward = FindSpecialProperty(kForward);
  SpecialPropertyMap* record = FindSpecialProperty(kRecord);
  if (forward == nullptr || record == nullptr) return 1;
  const std::string forwardText = GetSpecialXmlValue(*forward);
  const std::string recordText = GetSpecialXmlValue(*record);
  if (forwardText.empty() || recordText.empty()) return 1;
  uint32_t accounting = 0;
  if (forwardText == kTrue && (recordText == kTrue || recordText == kFalse))
    accounting = recordText == kTrue ? kForwardBit | kRecordBit : kForwardBit;
  else if (forwardText == kFalse && recordText == kTrue)
    accounting = kRecordBit;
  if (accounting == 0) {
    if (errorLog.IsEnabled())
      zepLogBuffer(&errorLog) << "error Combination of forwardAccountingRequests=\""
                              << radProviderUtility::LogText(forwardText) << "\" and recordAccountingRequestsLocally=\""
                              << radProviderUtility::LogText(recordText) << "\" is not valid\n";
    return 0;
  }
  radKymStoreScratchProperty(database, forward->kym_name.c_str(), &accounting, sizeof accounting);
  return 1;
}

int32_t CRadKymProxyProvider::OnItemDeleted(const char* /*key*/) {
  if (request.kind == delete_one || request.kind == replace_one)
    jixlib_jixReloadAuthList();
  else
    reloadPending = true;
  return 1;
}

void CRadKymProxyProvider::AfterUpdate() {
  const bool wholeCollection = request.kind == replace_all || request.kind == delete_all;
  if (!wholeCollection && !reloadPending) return;
  reloadPending = false;
  jixlib_jixReloadAuthList();
}
