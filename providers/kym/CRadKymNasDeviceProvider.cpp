// The RADIUS client provider: the address checks that run before a client is
// written or replaced.
#include "kym/CRadKymNasDeviceProvider.h"

#include <string>
#include <vector>

#include "common/CRadJixResultObject.h"
#include "common/radHexText.h"
#include "common/radProviderUtility.h"
#include "content/zepDomUtility.h"
#include "host/jixlib.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"

namespace {

const zepBSTRConstant kId("id");
const zepBSTRConstant kAnyClient("<ANY>");
const zepBSTRConstant kIpAddress("ipAddress");
const zepBSTRConstant kIpV6Address("ipV6Address");
const zepBSTRConstant kRange("range");

const char kEnterOneAddress[] = "Please enter one Ip address!\n";
const char kAddressConflict[] = "IPv4 Address conflicts with existing client IPv4 Address!\n";
const char kRangeTooHigh[] = "New Range cannot be greater than 223.255.255.0!\n";
const char kRangeOverlap[] = "New Range cannot overlap with existing range!\n";

// One past the last address a block may use: 223.255.255.0.
constexpr uint32_t kHighestBlockEnd = 0xDFFFFF00u;
constexpr uint32_t kIPv6Groups = 8;
// The client names are enumerated in chunks of this many bytes.
constexpr uint16_t kNameChunk = 65535;

bool IsBlank(OLECHAR unit) { return unit == u' ' || unit == u'\t' || unit == u'\n'; }

bool IsDigit(OLECHAR unit) { return unit >= u'0' && unit <= u'9'; }

bool IsAnyClient(const weltUnicodeString& id) {
  const uint32_t length = id.Length();
  if (length != kAnyClient.Length()) return false;
  for (uint32_t i = 0; i < length; ++i)
    if (id.m_str[i] != kAnyClient.Get()[i]) return false;
  return true;
}

bool Refuse(CRadJixResultObject* result, const char* text) {
  if (result != nullptr) result->AddResult(403, std::string(text));
  return false;
}

// Restores the flag on every way out.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag(flag) { flag = true; }
  ~FlagScope() { flag = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag;
};

}  // namespace

CRadKymNasDeviceProvider::CRadKymNasDeviceProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymNasDeviceProvider::~CRadKymNasDeviceProvider() = default;

bool CRadKymNasDeviceProvider::WriteItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result,
                                         bool overwrite) {
  if (element != nullptr && !replaceChecked && !CheckItem(itemId, element, ToItemKey(itemId), result)) return false;
  return radKymSerializer::WriteItem(itemId, element, result, overwrite);
}

bool CRadKymNasDeviceProvider::ReplaceItem(BSTR oldId, BSTR newId, IDomElement* element, CRadJixResultObject* result) {
  if (element != nullptr && !CheckItem(newId, element, ToItemKey(oldId), result)) return false;
  const FlagScope scope(replaceChecked);
  return radKymSerializer::ReplaceItem(oldId, newId, element, result);
}

bool CRadKymNasDeviceProvider::CheckItem(BSTR itemId, IDomElement* element, const std::string& exceptItem,
                                         CRadJixResultObject* result) {
  const char* refusal = CheckAddresses(element, exceptItem);
  if (refusal == nullptr) return true;
  // The refusal follows the record of the client it refuses, as that of
  // every other refused write does.
  radProviderUtility::AuditItemChange(result, CRadJixResultObject::kItemWritten, outerTag.c_str(), innerTag.c_str(),
                                      itemId);
  return Refuse(result, refusal);
}

bool CRadKymNasDeviceProvider::BlockOverlaps(uint32_t start, uint32_t count, const std::string& exceptItem) {
  const PropertyMap* addressNode = FindPropertyByXmlName(kIpAddress);
  const PropertyMap* rangeNode = FindPropertyByXmlName(kRange);
  if (addressNode == nullptr || rangeNode == nullptr) return true;
  const uint64_t end = uint64_t(start) + count;
  std::vector<char> chunk(kNameChunk + 1u, 0);
  for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
    const char* database = selector->kym_name.c_str();
    bool overlaps = false;
    const bool whole = WalkKeys(database, chunk, [&](const std::string& key) {
      if (key == exceptItem || key == ScratchItemName) return true;
      uint8_t address[4] = {0};
      uint16_t addressLength = sizeof address;
      uint32_t range = 0;
      uint16_t rangeLength = sizeof range;
      const uint16_t addressRead =
          jixlib_kymGetPropertyRaw(database, key.c_str(), addressNode->kym_name.c_str(), address, &addressLength);
      const uint16_t rangeRead =
          jixlib_kymGetPropertyRaw(database, key.c_str(), rangeNode->kym_name.c_str(), &range, &rangeLength);
      // A search that cannot be made counts as an overlap, as the host's.
      if ((addressRead != JIXLIB_KYM_OK && addressRead != JIXLIB_KYM_NOT_FOUND) ||
          (rangeRead != JIXLIB_KYM_OK && rangeRead != JIXLIB_KYM_NOT_FOUND)) {
        overlaps = true;
        return false;
      }
      // A client without an address, or with one address only, holds no
      // block.
      if (addressRead != JIXLIB_KYM_OK || addressLength < sizeof address || rangeRead != JIXLIB_KYM_OK ||
          rangeLength < sizeof range || range <= 1)
        return true;
      const uint32_t other =
          uint32_t(address[0]) << 24 | uint32_t(address[1]) << 16 | uint32_t(address[2]) << 8 | address[3];
      overlaps = other != 0 && start < uint64_t(other) + range && other < end;
      return !overlaps;
    });
    if (overlaps || !whole) return true;
  }
  return false;
}

const char* CRadKymNasDeviceProvider::CheckAddresses(IDomElement* element, const std::string& exceptItem) {
  const zepDataElement item(element);
  weltUnicodeString id;
  item.GetAttribute(kId, id);

  // A client with an IPv6 address only, and the catch-all client, have the
  // IPv4 address 0, which never conflicts.
  uint32_t address = 0;
  weltUnicodeString text;
  const bool givenIPv4 = item.GetAttribute(kIpAddress, text);
  weltUnicodeString v6;
  const bool givenIPv6 = item.GetAttribute(kIpV6Address, v6);
  // An address that passed here but that the store cannot keep would leave
  // the client stored without it.
  if (!StoresAddress(kIpAddress, text, givenIPv4) || !StoresAddress(kIpV6Address, v6, givenIPv6))
    return kEnterOneAddress;
  const bool hasIPv4 = givenIPv4 && ParseIPv4Text(text.m_str, text.Length(), address);
  if (!hasIPv4) {
    address = 0;
    const bool hasIPv6 = givenIPv6 && ParseIPv6Text(v6.m_str, v6.Length());
    if (!hasIPv6 && !IsAnyClient(id)) return kEnterOneAddress;
  }

  if (jixlib_dbFindIPAddressConflict(static_cast<int32_t>(address), exceptItem.c_str()) != 0 && address != 0)
    return kAddressConflict;

  // A range that is not wholly a number is the write road's to refuse (400),
  // so there is no block to check here.
  weltUnicodeString rangeText;
  uint32_t count = 0;
  if (item.GetAttribute(kRange, rangeText) && !ParseCountText(rangeText.m_str, rangeText.Length(), count)) return nullptr;
  if (count <= 1) return nullptr;
  const uint32_t end = address + count;
  if (end > kHighestBlockEnd || end <= address) return kRangeTooHigh;
  // The host counts a client of one address as a block of one; a block is
  // refused only for another block, since a client inside it is accepted
  // when it comes after the block. Whether two items go in depends then
  // on nothing but the two items, never on their order.
  if (jixlib_dbFindRangeOverlap(static_cast<int32_t>(address), static_cast<int32_t>(count), exceptItem.c_str()) != 0 &&
      BlockOverlaps(address, count, exceptItem))
    return kRangeOverlap;
  return nullptr;
}

bool CRadKymNasDeviceProvider::StoresAddress(BSTR name, const weltUnicodeString& text, bool given) {
  // An empty attribute stores nothing, and neither does one the mapping
  // does not name.
  if (!given || text.Length() == 0) return true;
  const PropertyMap* node = FindPropertyByXmlName(name);
  if (node == nullptr) return true;
  std::vector<uint8_t> bytes;
  bool stores = false;
  return ConvertTypedText(node->kym_type, zepText::Utf8(text.m_str), false, bytes, stores) == ValueRefusal::none;
}

bool CRadKymNasDeviceProvider::ParseIPv4Text(const OLECHAR* text, uint32_t length, uint32_t& address) {
  if (text == nullptr) return false;
  uint32_t at = 0;
  uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= length || text[at] != u'.') return false;
      ++at;
    }
    while (at < length && IsBlank(text[at])) ++at;
    uint32_t number = 0;
    uint32_t digits = 0;
    for (; at < length && IsDigit(text[at]); ++at, ++digits) {
      // Growth stops once the number is too large, so no run of digits can
      // wrap back into the range.
      if (number <= 255) number = number * 10 + static_cast<uint32_t>(text[at] - u'0');
    }
    if (digits == 0 || number > 255) return false;
    value = value << 8 | number;
  }
  address = value;
  return true;
}

bool CRadKymNasDeviceProvider::ParseIPv6Text(const OLECHAR* text, uint32_t length) {
  if (text == nullptr) return false;
  // Group i is where digits go; the double colon holds an index of its own
  // that stands for the zero groups it leaves out.
  uint32_t i = 0;
  bool colonBefore = false;
  bool endsInDoubleColon = false;
  bool hasDoubleColon = false;
  for (uint32_t j = 0; j < length; ++j) {
    const OLECHAR unit = text[j];
    if (unit == u':') {
      endsInDoubleColon = colonBefore;
      if (colonBefore) {
        if (hasDoubleColon) return false;
        hasDoubleColon = true;
        // The index is checked before any group is used: a ninth group
        // never exists.
        if (++i >= kIPv6Groups) return false;
      }
      colonBefore = true;
      continue;
    }
    if (colonBefore) {
      if (j == 1) return false;
      if (++i >= kIPv6Groups) return false;
      colonBefore = false;
    }
    if (radHexText::DigitValue(unit) < 0) return false;
  }
  if (colonBefore && !endsInDoubleColon) return false;
  // The double colon fills the groups up to eight.
  return hasDoubleColon || i + 1 == kIPv6Groups;
}

bool CRadKymNasDeviceProvider::ParseCountText(const OLECHAR* text, uint32_t length, uint32_t& count) {
  if (text == nullptr) return false;
  return zepValueText::ReadUInt32(std::u16string_view(text, length), count) == zepValueText::Reading::whole;
}
