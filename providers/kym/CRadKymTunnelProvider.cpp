// The tunnel provider: the stored list of called-station identifiers as XML
// and back.
#include "kym/CRadKymTunnelProvider.h"

#include <cstring>
#include <string>

#include "clients/zepLogBuffer.h"
#include "common/radStoredText.h"
#include "content/zepDomUtility.h"
#include "host/jixlib.h"
#include "kym/radKymScratchProperty.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "zep/zepException.h"

namespace {

const zepBSTRConstant kCalledStationIds("calledStationIDs");
const zepBSTRConstant kValue("value");

const char kHolderNotCreated[] = "xml value holder is used before created";
const char kStringType[] = "string";
const char kCutsList[] = "an empty identifier, or a NUL in one, would cut the list short";
const char kNotEightBit[] = "it holds a character that 8-bit text cannot hold";
const char kListTooLong[] = "The called-station list is longer than the 255 bytes that can be read back.";

std::string NodeName(IDomNode* node) {
  weltUnicodeString name;
  zepDomUtility::GetNodeName(node, name);
  return radKymSerializer::ToString(name.m_str);
}

}  // namespace

constexpr uint32_t CRadKymTunnelProvider::kMaxListSize;

CRadKymTunnelProvider::CRadKymTunnelProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymTunnelProvider::~CRadKymTunnelProvider() = default;

int32_t CRadKymTunnelProvider::ReadExtraElements(const char* key) {
  SpecialPropertyMap* list = FindSpecialProperty(kCalledStationIds);
  if (list == nullptr || !list->output || currentSelector == nullptr) return 1;

  char buffer[kMaxListSize];
  uint16_t length = static_cast<uint16_t>(kMaxListSize);
  const bool found = jixlib_kymGetPropertyRaw(currentSelector->kym_name.c_str(), key, list->kym_name.c_str(), buffer,
                                              &length) == JIXLIB_KYM_OK;
  if (!list->xmlValueHolder) ZEP_THROW(zepRunTimeException, kHolderNotCreated);
  std::ostream& holder = *list->xmlValueHolder;

  holder << "<calledStationIDs>";
  if (!found || length == 0) {
    if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << "error no " << list->kym_name << " found in kym\n";
  } else {
    const size_t end = length < kMaxListSize ? length : kMaxListSize;
    size_t at = 0;
    while (at < end && buffer[at] != '\0') {
      const size_t size = strnlen(buffer + at, end - at);
      // A list that filled the buffer was cut: its last identifier is not
      // shown in part.
      if (at + size == end && end == kMaxListSize) break;
      // The identifiers are 8-bit text: each byte is shown as the unit of
      // the same value.
      std::string value = zepText::Utf8(zepText::ByteUnits({buffer + at, size}));
      radProviderUtility::EscapeStoredXml(value);
      holder << "<calledStationID value=\"" << value << "\"/>";
      at += size + 1;
    }
  }
  holder << "</calledStationIDs>";
  return 1;
}

int32_t CRadKymTunnelProvider::WriteExtraElements(IDomElement* element) {
  SpecialPropertyMap* list = FindSpecialProperty(kCalledStationIds);
  if (list == nullptr || currentSelector == nullptr) return 1;

  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(element, child); !!child; zepDomUtility::GetNextSibling(child, child))
    if (NodeName(child) == "calledStationIDs") break;
  if (!child) return 1;

  std::string stored;
  weltPtr<IDomNode> node;
  for (zepDomUtility::GetFirstChild(child, node); !!node; zepDomUtility::GetNextSibling(node, node)) {
    // White space and comments between the identifiers are layout.
    if (zepDomUtility::GetNodeType(node) != DOM_ELEMENT_NODE) continue;
    const zepDataElement identifier(node);
    weltUnicodeString value;
    if (!identifier.GetAttribute(kValue, value)) identifier.ThrowMissingAttribute(kValue, kStringType);
    std::string text;
    const uint32_t units = value.Length();
    for (uint32_t i = 0; i < units; ++i) {
      if (value.m_str[i] > 0xFF) identifier.ThrowUnreadableAttribute(kValue, kStringType, kNotEightBit);
      text.push_back(static_cast<char>(value.m_str[i]));
    }
    radProviderUtility::UnescapeXml(text);
    // A NUL inside would end the identifier early and an empty one the
    // whole list, losing what follows on the next read.
    if (text.empty() || text.find('\0') != std::string::npos)
      identifier.ThrowUnreadableAttribute(kValue, kStringType, kCutsList);
    stored += text;
    stored.push_back('\0');
  }
  stored.push_back('\0');
  if (stored.size() > kMaxListSize) ZEP_THROW(zepRangeException, kListTooLong);
  radKymStoreScratchProperty(currentSelector->kym_name.c_str(), list->kym_name.c_str(), stored.data(),
                             static_cast<uint32_t>(stored.size()));
  return 1;
}
