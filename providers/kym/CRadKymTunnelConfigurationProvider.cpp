// The tunnel name-parsing settings provider: its record, its answer and its
// update.
#include "kym/CRadKymTunnelConfigurationProvider.h"

#include "clients/zepLogBuffer.h"
#include "common/radProviderUtility.h"
#include "common/radStoredText.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"
#include "threads/os.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

// Where exceptions of this provider's interface methods are reported from.
const char kSourceUnit[] = "RadKymTunnelConfigurationProvider";

const char kItem[] = "Tunnel-Info";
const char kTypeProperty[] = "Tunnel-Type";
const char kDelimiterProperty[] = "Tunnel-Delimiter";

const char kNameParsing[] = "nameParsing";
const char kType[] = "type";
const char kDelimiter[] = "delimiter";
const char kPrefix[] = "prefix";
const char kSuffix[] = "suffix";
const char kNone[] = "None";

constexpr std::u16string_view kNameParsingName = u"nameParsing";
constexpr std::u16string_view kPrefixText = u"prefix";
constexpr std::u16string_view kSuffixText = u"suffix";
constexpr std::u16string_view kNoneText = u"None";
const zepBSTRConstant kTypeName(kType);
const zepBSTRConstant kDelimiterName(kDelimiter);

constexpr uint32_t kTypePrefix = 1;
constexpr uint32_t kTypeSuffix = 2;
constexpr uint32_t kTypeNone = 0;
// A type text that names none of them.
const char kNoType[] = "is not prefix, suffix, None or their number 1, 2 or 0";

const char kMessagePrefix[] = "CRadKymTunnelConfigurationProvider::UpdateResource:  ";


// Equal when only the letters A to Z differ in case.
bool EqualIgnoringAsciiCase(std::u16string_view x, std::u16string_view y) {
  if (x.size() != y.size()) return false;
  auto fold = [](char16_t unit) -> char16_t { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; };
  for (size_t i = 0; i < x.size(); ++i) {
    if (fold(x[i]) != fold(y[i])) return false;
  }
  return true;
}

}  // namespace

CRadKymTunnelConfigurationProvider::CRadKymTunnelConfigurationProvider()
    : radKymSettingsShell(zepDependencyMap, kSourceUnit) {}

CRadKymTunnelConfigurationProvider::~CRadKymTunnelConfigurationProvider() = default;

bool CRadKymTunnelConfigurationProvider::TypeOf(std::u16string_view text, uint32_t& type) {
  if (EqualIgnoringAsciiCase(text, kPrefixText)) return type = kTypePrefix, true;
  if (EqualIgnoringAsciiCase(text, kSuffixText)) return type = kTypeSuffix, true;
  if (EqualIgnoringAsciiCase(text, kNoneText)) return type = kTypeNone, true;
  // Stored as sent, any other text would be read back as "None": another
  // setting than the one asked for.
  uint32_t number = 0;
  if (zepValueText::ReadUInt32(text, number) != zepValueText::Reading::whole || number > kTypeSuffix) return false;
  type = number;
  return true;
}

void CRadKymTunnelConfigurationProvider::WriteNameParsing(zepContentHandler& handler) {
  uint32_t type = kTypeNone;
  // A number that is no type would be shown as "None" and written back as 0.
  radKymSettings::ReadNumber(kItem, kTypeProperty, type, kTypeSuffix);
  const std::string delimiter = radKymSettings::ReadText(kItem, kDelimiterProperty, kMaxDelimiter);
  const char* word = type == kTypePrefix ? kPrefix : type == kTypeSuffix ? kSuffix : kNone;

  handler.StartElement(nullptr, kNameParsing, kNameParsing);
  handler.Attribute(kType, word);
  // An update stores the delimiter's low bytes after one more unescape.
  handler.Attribute(kDelimiter, radProviderUtility::StoredEightBitText(delimiter.data(), delimiter.size()).c_str());
  handler.EndAttributes();
  handler.EndElement(nullptr, kNameParsing, kNameParsing);
}

HRESULT CRadKymTunnelConfigurationProvider::AnswerUpdate(BSTR /*uri*/, IUnknown* body, IZepResult** result) {
  // The record takes what its read shows.
  const radBodyShape::Element shape{kNameParsing, {kType, kDelimiter}, {}, false};
  return UpdateRecord(body, result, kMessagePrefix, "StoreNameParsing", kNameParsingName, shape,
                      [this](IDomElement* root, Refusal& refusal) { return StoreNameParsing(root, refusal); });
}

bool CRadKymTunnelConfigurationProvider::StoreNameParsing(IDomNode* node, Refusal& refusal) {
  refusal = Refusal();
  const weltPtr<IDomNode> found = radKymSettings::FindOnFirstChildChain(node, kNameParsingName);
  if (!found) return true;
  const zepDataElement element(found);

  // Both values are read and checked before either is stored, so a refused
  // update leaves the record as it was.
  std::u16string typeText;
  const bool hasType = radKymSettings::GetAttributeText(element, kTypeName, typeText);
  uint32_t type = kTypeNone;
  if (hasType && !TypeOf(typeText, type)) {
    radKymSettings::RefuseValue(typeText, kType, kNoType, refusal);
    return true;
  }
  std::u16string units;
  const bool hasDelimiter = radKymSettings::GetAttributeText(element, kDelimiterName, units);
  std::string delimiter;
  if (hasDelimiter) {
    if (!zepText::ByteText(units, delimiter)) {
      refusal.Set(403, "delimiter holds a character that 8-bit text cannot carry");
      return true;
    }
    // References that the value still holds after XML parsing are decoded
    // once more; a read ends at the first NUL, so what follows one would be
    // lost.
    if (!radProviderUtility::UnescapeXml(delimiter)) {
      refusal.Set(400, radProviderUtility::NulRefusal("the value of 'delimiter'"));
      return true;
    }
    if (delimiter.size() > kMaxDelimiter) {
      refusal.Set(403, "delimiter is longer than " + std::to_string(kMaxDelimiter) + " characters");
      return true;
    }
  }

  if (hasType && radKymSettings::StoreNumber(kItem, kTypeProperty, type) != 0) return false;
  if (hasDelimiter && radKymSettings::StoreText(kItem, kDelimiterProperty, delimiter) != 0) return false;
  return true;
}
