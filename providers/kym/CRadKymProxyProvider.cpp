// The proxy target provider: the inclusion and accounting flags, and the
// rebuild of the authentication methods after proxy targets were deleted.
#include "kym/CRadKymProxyProvider.h"

#include <cstring>
#include <string>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/radCallerFault.h"
#include "common/radLogText.h"
#include "common/radStoredLayout.h"
#include "host/jixlib.h"
#include "host/jixlibPolicy.h"
#include "kym/radKymScratchProperty.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepValueText.h"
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
// The two bits share one stored number, so valid accounting numbers run from 1 to 3; for example,
// forward true and record false is 1, and both true is 3.
constexpr uint32_t kRecordBit = 2;
// The inclusion number: 1 includes, 0 does not.
constexpr uint32_t kIncluded = 1;

// A stored flag number; missing or empty counts as 0.
std::ostream& Holder(radKymSerializer::SpecialPropertyMap& node) {
  // Gives the stream into which the special property's XML value is written, and throws
  // zepRunTimeException with kHolderNotCreated when the node has no holder, so no attribute is
  // written through a null stream.
  if (!node.xmlValueHolder) ZEP_THROW(zepRunTimeException, kHolderNotCreated);
  return *node.xmlValueHolder;
}

const char* FlagText(bool set) { return set ? kTrue : kFalse; }

}  // namespace

CRadKymProxyProvider::CRadKymProxyProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymProxyProvider::~CRadKymProxyProvider() = default;

bool CRadKymProxyProvider::ReadFlags(const char* database, const char* key, const std::string& property,
                                     uint32_t valid, uint32_t& value) {
  value = 0;
  uint16_t length = 0;
  // Reads at most the 4 bytes of a number into flagArea, and length gets the stored value's size;
  // the read is tooLong when the stored value is longer.
  const BoundedRead read = ReadBounded(database, key, property.c_str(), sizeof value, flagArea, length);
  // A stored number of another length is not guessed at: its item is left
  // out rather than shown with flags read from part of it.
  if (read == BoundedRead::tooLong) {
    LeaveItemOut(std::string(kTooLargeToRead) + ": its " + property + " is longer than the 4 bytes of a number");
    return false;
  }
  // A read that is not whole, such as a missing property, or an empty value keeps value at 0, and
  // the item is still shown.
  if (read != BoundedRead::whole || length == 0) return true;
  // Exactly one number, and one that the two texts show: written back, a
  // number outside them would be stored as another one.
  radStoredLayout::Reader reader(flagArea.data(), length);
  // With valid 3, a stored 4 reads as one whole number but sets an unknown bit, so the reader is
  // failed. A stored value of 2 bytes fails in UInt32 itself, and either way the reader's result
  // names the fault.
  if (reader.UInt32(value) && reader.End() && (value & ~valid) != 0)
    reader.Fail(radStoredLayout::Fault::unknownNumber);
  if (reader.Result() == radStoredLayout::Fault::none) return true;
  LeaveItemOut(radStoredLayout::NotWholeText(property + " (" + std::to_string(length) + " bytes)", reader.Result()));
  return false;
}

int32_t CRadKymProxyProvider::ReadExtraAttributes(const char* key) {
  // Without a current selector there is no database to read, so nothing is written and the item is
  // kept.
  if (currentSelector == nullptr) return 1;
  const char* database = currentSelector->kym_name.c_str();

  SpecialPropertyMap* include = FindSpecialProperty(kInclude);
  if (include != nullptr && include->output) {
    uint32_t included = 0;
    // Inclusion accepts only 0 and 1 (valid is kIncluded), so "true" is shown exactly for 1.
    if (!ReadFlags(database, key, include->kym_name, kIncluded, included)) return 0;
    WriteAttribute(Holder(*include), include->xml_name.c_str(), FlagText(included == 1));
  }

  SpecialPropertyMap* forward = FindSpecialProperty(kForward);
  SpecialPropertyMap* record = FindSpecialProperty(kRecord);
  // Both accounting flags come from the single number stored under forward's kym_name, so neither
  // is shown unless both properties exist and are output.
  if (forward == nullptr || record == nullptr || !forward->output || !record->output) return 1;
  uint32_t accounting = 0;
  if (!ReadFlags(database, key, forward->kym_name, kForwardBit | kRecordBit, accounting)) return 0;
  WriteAttribute(Holder(*forward), forward->xml_name.c_str(), FlagText((accounting & kForwardBit) != 0));
  WriteAttribute(Holder(*record), record->xml_name.c_str(), FlagText((accounting & kRecordBit) != 0));
  // A stored 0 passes ReadFlags and is shown as two "false" flags; it is only logged, and the item
  // is kept.
  if ((accounting & (kForwardBit | kRecordBit)) == 0 && errorLog.IsEnabled())
    zepLogBuffer(&errorLog) << "error Value of " << forward->kym_name << " is not a valid one\n";
  return 1;
}

void CRadKymProxyProvider::ReadFlagText(const SpecialPropertyMap& node, const std::string& text, bool& value) {
  // Only a text read wholly as a boolean is accepted; anything else throws with the attribute name
  // and the shown text.
  if (zepValueText::ReadBoolean(text, value) == zepValueText::Reading::whole) return;
  const std::string problem =
      radCallerFault::ValueRefusal(radCallerFault::ShownValue(text), node.xml_name,
                                   zepValueText::BooleanRefusal(zepValueText::Reading::notValue));
  ZEP_THROW(zepRangeException, problem.c_str());
}

int32_t CRadKymProxyProvider::WriteExtraAttributes(IDomElement* /*element*/) {
  if (currentSelector == nullptr) return 1;
  const char* database = currentSelector->kym_name.c_str();

  // Each flag is read whole before anything is stored: a text that names no
  // boolean refuses the item (zepRangeException, 400).
  SpecialPropertyMap* include = FindSpecialProperty(kInclude);
  // A missing property gives an empty text, which counts as not given, so nothing is parsed or
  // stored for it.
  const std::string includeText = include != nullptr ? GetSpecialXmlValue(*include) : std::string();
  bool included = false;
  if (!includeText.empty()) ReadFlagText(*include, includeText, included);
  SpecialPropertyMap* forward = FindSpecialProperty(kForward);
  SpecialPropertyMap* record = FindSpecialProperty(kRecord);
  const bool pair = forward != nullptr && record != nullptr;
  // Both texts stay empty unless both properties exist, so the accounting number is never built
  // from one flag alone.
  const std::string forwardText = pair ? GetSpecialXmlValue(*forward) : std::string();
  const std::string recordText = pair ? GetSpecialXmlValue(*record) : std::string();
  bool forwarded = false;
  bool recorded = false;
  if (!forwardText.empty()) ReadFlagText(*forward, forwardText, forwarded);
  if (!recordText.empty()) ReadFlagText(*record, recordText, recorded);

  if (!includeText.empty()) {
    const uint32_t value = included ? 1 : 0;
    // Inclusion is stored before the accounting pair is judged, so an invalid pair does not undo
    // it.
    radKymStoreScratchProperty(database, include->kym_name.c_str(), &value, sizeof value);
  }
  // When either accounting text is absent, the stored accounting number is left as it was.
  if (forwardText.empty() || recordText.empty()) return 1;
  const uint32_t accounting = (forwarded ? kForwardBit : 0) | (recorded ? kRecordBit : 0);
  if (accounting == 0) {
    if (errorLog.IsEnabled())
      zepLogBuffer(&errorLog) << "error Combination of forwardAccountingRequests=\""
                              << radProviderUtility::LogText(forwardText) << "\" and recordAccountingRequestsLocally=\""
                              << radProviderUtility::LogText(recordText) << "\" is not valid\n";
    return 0;
  }
  // One number carries both flags under forward's kym_name; for example, forward "true" and record
  // "true" store 3.
  radKymStoreScratchProperty(database, forward->kym_name.c_str(), &accounting, sizeof accounting);
  return 1;
}

int32_t CRadKymProxyProvider::OnItemDeleted(const char* /*key*/) {
  // A single deletion or replacement rebuilds the list at once; any other kind only marks a
  // rebuild that AfterUpdate performs once.
  if (request.kind == delete_one || request.kind == replace_one)
    jixlib_jixReloadAuthList();
  else
    reloadPending = true;
  return 1;
}

void CRadKymProxyProvider::AfterUpdate() {
  const bool wholeCollection = request.kind == replace_all || request.kind == delete_all;
  if (!wholeCollection && !reloadPending) return;
  // The mark is cleared before the rebuild, so the next update starts without a pending rebuild.
  reloadPending = false;
  jixlib_jixReloadAuthList();
}
