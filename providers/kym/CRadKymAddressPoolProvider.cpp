// The address pool provider: the stored array of ranges as XML and back.
#include "kym/CRadKymAddressPoolProvider.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/radStoredLayout.h"
#include "content/zepDomUtility.h"
#include "host/jixlib.h"
#include "kym/radKymScratchProperty.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "zep/zepException.h"

namespace {

const char kAddressRangesName[] = "addressRanges";
const char kAddressRangeName[] = "addressRange";
const char kStartingAddressName[] = "startingAddress";
const char kNumberOfAddressesName[] = "numberOfAddresses";
const zepBSTRConstant kAddressRanges(kAddressRangesName);
const zepBSTRConstant kStartingAddress(kStartingAddressName);
const zepBSTRConstant kNumberOfAddresses(kNumberOfAddressesName);

const char kHolderNotCreated[] = "xml value holder is used before created";
const char kIPv4Pool[] = "IP-Addr-Pool";
const char kStringType[] = "string";
const char kUnsignedType[] = "unsigned long integer";
const char kTooManyRanges[] = "It has more than the 4096 address ranges a read holds.";
const char kMoreRangesThanRead[] = ": its address ranges are more than the 4096 a read holds";
const char kRangesNotRead[] = "Item could not be read whole: the host did not hand out its address ranges";
const char kNoAddress[] = "it is not an address";

// One stored range: its first address and its number of addresses, each
// 32 bits in host byte order.
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kBufferSize = CRadKymAddressPoolProvider::kMaxRanges * kEntrySize;

void PackedPutUInt32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

constexpr uint32_t CRadKymAddressPoolProvider::kMaxRanges;

CRadKymAddressPoolProvider::CRadKymAddressPoolProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymAddressPoolProvider::~CRadKymAddressPoolProvider() = default;

int32_t CRadKymAddressPoolProvider::ReadExtraElements(const char* key) {
  SpecialPropertyMap* ranges = FindSpecialProperty(kAddressRanges);
  if (ranges == nullptr || !ranges->output || currentSelector == nullptr) return 1;
  const std::string& database = currentSelector->kym_name;

  // Shown without the ranges it could not read, the pool would be written
  // back without them: it is left out instead.
  uint16_t length = 0;
  if (!ReadListOrLeaveOut(database.c_str(), key, ranges->kym_name.c_str(), kBufferSize, readArea, length,
                          kMoreRangesThanRead, kRangesNotRead))
    return 0;
  if (!ranges->xmlValueHolder) ZEP_THROW(zepRunTimeException, kHolderNotCreated);
  std::ostream& holder = *ranges->xmlValueHolder;

  holder << "<" << kAddressRangesName << ">";
  // Whole ranges and nothing after them: shown without the bytes of a cut
  // range, the pool would be written back without them.
  radStoredLayout::Reader reader(readArea.data(), length);
  uint32_t start = 0;
  uint32_t addresses = 0;
  while (reader.Left() != 0 && reader.UInt32(start) && reader.UInt32(addresses)) {
    char text[JIXLIB_IP_TEXT_SIZE] = {0};
    if (database == kIPv4Pool)
      jixlib_IPAddrToString(text, start);
    else
      std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(start));
    holder << "<" << kAddressRangeName << " " << kStartingAddressName << "=\"" << text << "\" "
           << kNumberOfAddressesName << "=\"" << addresses << "\"/>";
  }
  if (reader.Result() != radStoredLayout::Fault::none) {
    LeaveItemOut(radStoredLayout::NotWholeText("list of address ranges", reader.Result()));
    return 0;
  }
  holder << "</" << kAddressRangesName << ">";
  return 1;
}

int32_t CRadKymAddressPoolProvider::WriteExtraElements(IDomElement* element) {
  SpecialPropertyMap* ranges = FindSpecialProperty(kAddressRanges);
  if (ranges == nullptr || currentSelector == nullptr) return 1;
  const std::string& database = currentSelector->kym_name;
  const bool dotted = database == kIPv4Pool;

  // Every addressRanges child adds to the same list; an item without one
  // leaves the property off.
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBufferSize]);
  uint32_t count = 0;
  bool listed = false;
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(element, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    if (zepDomUtility::GetNodeNameUtf8(child) != kAddressRangesName) continue;
    listed = true;
    weltPtr<IDomNode> rangeNode;
    for (zepDomUtility::GetFirstChild(child, rangeNode); !!rangeNode;
         zepDomUtility::GetNextSibling(rangeNode, rangeNode)) {
      if (zepDomUtility::GetNodeNameUtf8(rangeNode) != kAddressRangeName) continue;
      const zepDataElement range(rangeNode);
      weltUnicodeString startText;
      if (!range.GetAttribute(kStartingAddress, startText)) range.ThrowMissingAttribute(kStartingAddress, kStringType);
      // A start the host cannot read is refused: stored as 0 it would hand
      // out addresses nobody asked for.
      const std::string text = zepText::Utf8(startText.m_str);
      uint32_t start = 0;
      const int32_t refused = dotted ? jixlib_IPStringToAddr(text.c_str(), &start)
                                     : jixlib_attribValidateAndConvertHexNumber(&start, text.c_str());
      if (refused != 0) range.ThrowUnreadableAttribute(kStartingAddress, kStringType, kNoAddress);
      uint32_t addresses = 0;
      if (!range.GetUnsignedAttribute(kNumberOfAddresses, addresses))
        range.ThrowMissingAttribute(kNumberOfAddresses, kUnsignedType);
      // The pool would read back without the ranges past the buffer.
      if (count == kMaxRanges) {
        RefuseReadBack(kTooManyRanges);
        return 0;
      }
      PackedPutUInt32(buffer.get() + count * kEntrySize, start);
      PackedPutUInt32(buffer.get() + count * kEntrySize + 4, addresses);
      ++count;
    }
  }
  if (listed) radKymStoreScratchProperty(database.c_str(), ranges->kym_name.c_str(), buffer.get(), count * kEntrySize);
  return 1;
}

void CRadKymAddressPoolProvider::DescribeOwnElement(radBodyShape::Element& element) const {
  if (element.name != kAddressRangesName) return;
  radBodyShape::Element& range = element.Child(kAddressRangeName);
  range.Attribute(kStartingAddressName);
  range.Attribute(kNumberOfAddressesName);
}
