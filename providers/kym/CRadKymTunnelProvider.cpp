// The tunnel provider: the stored list of called-station identifiers as XML
// and back.
#include "kym/CRadKymTunnelProvider.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/radCallerFault.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "common/radStoredLayout.h"
#include "common/radStoredText.h"
#include "content/zepDomUtility.h"
#include "host/jixlib.h"
#include "kym/radKymScratchProperty.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "zep/zepException.h"

namespace {

const char kCalledStationIdsName[] = "calledStationIDs";
const zepBSTRConstant kCalledStationIds(kCalledStationIdsName);
const char kCalledStationIdName[] = "calledStationID";
const char kValueName[] = "value";
const zepBSTRConstant kValue(kValueName);

const char kHolderNotCreated[] = "xml value holder is used before created";
const char kStringType[] = "string";
const char kCutsList[] = "an empty identifier would cut the list short";
const char kNotEightBit[] = "it holds a character that 8-bit text cannot hold";
const char kListLongerThanRead[] = ": its called-station list is longer than the 255 bytes a read holds";
const char kListNotRead[] = "Item could not be read whole: the host did not hand out its called-station list";

}  // namespace

constexpr uint32_t CRadKymTunnelProvider::kMaxListSize;

CRadKymTunnelProvider::CRadKymTunnelProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymTunnelProvider::~CRadKymTunnelProvider() = default;

int32_t CRadKymTunnelProvider::ReadExtraElements(const char* key) {
  SpecialPropertyMap* list = FindSpecialProperty(kCalledStationIds);
  if (list == nullptr || !list->output || currentSelector == nullptr) return 1;

  // Shown without the identifiers it could not read, the tunnel would be
  // written back without them: it is left out instead.
  std::vector<uint8_t> bytes;
  uint16_t length = 0;
  if (!ReadListOrLeaveOut(currentSelector->kym_name.c_str(), key, list->kym_name.c_str(), kMaxListSize, bytes, length,
                          kListLongerThanRead, kListNotRead))
    return 0;
  if (!list->xmlValueHolder) ZEP_THROW(zepRunTimeException, kHolderNotCreated);
  std::ostream& holder = *list->xmlValueHolder;

  holder << "<" << kCalledStationIdsName << ">";
  if (length == 0) {
    if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << "error no " << list->kym_name << " found in kym\n";
  } else {
    // Each identifier with its NUL, then the final NUL and nothing after
    // it: shown without the bytes after that end, the list would be written
    // back without them. A list stored without its final NUL means the same
    // and is written back with it.
    radStoredLayout::Reader reader(bytes.data(), length);
    std::string_view identifier;
    while (reader.Left() != 0 && reader.Text(identifier)) {
      if (identifier.empty()) {
        reader.End();
        break;
      }
      std::string value = zepText::Utf8(zepText::ByteUnits({identifier.data(), identifier.size()}));
      radProviderUtility::EscapeStoredXml(value);
      holder << "<" << kCalledStationIdName << " " << kValueName << "=\"" << value << "\"/>";
    }
    if (reader.Result() != radStoredLayout::Fault::none) {
      LeaveItemOut(radStoredLayout::NotWholeText("called-station list", reader.Result()));
      return 0;
    }
  }
  holder << "</" << kCalledStationIdsName << ">";
  return 1;
}

int32_t CRadKymTunnelProvider::WriteExtraElements(IDomElement* element) {
  SpecialPropertyMap* list = FindSpecialProperty(kCalledStationIds);
  if (list == nullptr || currentSelector == nullptr) return 1;

  // A list sent twice would be stored from its first element only.
  weltPtr<IDomNode> child;
  weltPtr<IDomNode> node;
  for (zepDomUtility::GetFirstChild(element, node); !!node; zepDomUtility::GetNextSibling(node, node)) {
    if (zepDomUtility::GetNodeNameUtf8(node) != kCalledStationIdsName) continue;
    if (!!child) {
      const std::string refusal = radCallerFault::RepeatedElement(std::string("<") + kCalledStationIdsName + ">");
      ZEP_THROW(zepRangeException, refusal.c_str());
    }
    child = node;
  }
  if (!child) return 1;

  std::string stored;
  for (zepDomUtility::GetFirstChild(child, node); !!node; zepDomUtility::GetNextSibling(node, node)) {
    // White space and comments between the identifiers are layout.
    if (zepDomUtility::GetNodeType(node) != DOM_ELEMENT_NODE) continue;
    const zepDataElement identifier(node);
    weltUnicodeString value;
    if (!identifier.GetAttribute(kValue, value)) identifier.ThrowMissingAttribute(kValue, kStringType);
    std::string text;
    if (!zepText::ByteText(zepText::Units(value), text))
      identifier.ThrowUnreadableAttribute(kValue, kStringType, kNotEightBit);
    // A NUL inside would end the identifier early and an empty one the
    // whole list, losing what follows on the next read.
    if (!radProviderUtility::UnescapeXml(text)) {
      const std::string refusal =
          radProviderUtility::NulRefusal("the called-station id " + radProviderUtility::Quoted(text));
      ZEP_THROW(zepRangeException, refusal.c_str());
    }
    if (text.empty()) identifier.ThrowUnreadableAttribute(kValue, kStringType, kCutsList);
    stored += text;
    stored.push_back('\0');
  }
  stored.push_back('\0');
  if (stored.size() > kMaxListSize) {
    RefuseReadBack("Its called-station list takes " + std::to_string(stored.size()) + " bytes, a read holds " +
                   std::to_string(kMaxListSize) + ".");
    return 0;
  }
  radKymStoreScratchProperty(currentSelector->kym_name.c_str(), list->kym_name.c_str(), stored.data(),
                             static_cast<uint32_t>(stored.size()));
  return 1;
}

void CRadKymTunnelProvider::DescribeOwnElement(radBodyShape::Element& element) const {
  if (element.name == kCalledStationIdsName) element.Child(kCalledStationIdName).Attribute(kValueName);
}
