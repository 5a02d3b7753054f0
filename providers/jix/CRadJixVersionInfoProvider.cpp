// The version-information provider: its configuration, its answer and its
// compatibility verdict.
#include "jix/CRadJixVersionInfoProvider.h"

#include <string>
#include <string_view>

#include "clients/zepLogBuffer.h"
#include "common/radBodyShape.h"
#include "common/radCallerFault.h"
#include "content/zepDomUtility.h"
#include "host/jixlib.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepUpdateResourceErrorResult.h"

namespace {

const char kVersionInfo[] = "versionInfo";
const char kCompatibleVersionsElement[] = "compatibleVersions";
const char kVersion[] = "version";
const char kBrand[] = "brand";
const char kMajor[] = "major";
const char kMinor[] = "minor";
const char kBuild[] = "build";

const zepBSTRConstant kBrandName(kBrand);
const zepBSTRConstant kMajorName(kMajor);
const zepBSTRConstant kMinorName(kMinor);
const zepBSTRConstant kBuildName(kBuild);

constexpr std::u16string_view kVersionInfoName = u"versionInfo";
constexpr std::u16string_view kCompatibleVersionsName = u"compatibleVersions";
constexpr std::u16string_view kVersionName = u"version";

constexpr int32_t kAbsent = -1;

const char kRefusedWarning[] = "warning the version question is refused: ";
const char kIncompleteQuestion[] = "Invalid Request, the version question needs brand, major and minor!";
const char kMessagePrefix[] = "CRadJixVersionInfoProvider::UpdateResource:  ";
const char kSuccess[] = "CRadJixVersionInfoProvider::UpdateResource:  success!\n";
const char kFailure[] = "CRadJixVersionInfoProvider::UpdateResource:  failure!\n";
const char kInternalException[] = "CRadJixVersionInfoProvider::UpdateResource:  Resource Server Internal Exception!\n";
// Where a failed compatibility check is reported from.
const char kSourceName[] = "RadJixVersionInfoProvider";

constexpr int32_t kStatusSuccess = 200;
constexpr int32_t kStatusFailure = 500;

bool IsBlank(OLECHAR unit) { return unit == u' ' || unit == u'\t' || unit == u'\n'; }

// Blanks, an optional "-" (blanks after it too), then decimal digits up to
// the first other character; no digits read as 0. The digits accumulate
// modulo 2^32, as a 32-bit register would, without signed overflow.
int32_t ParseVersionNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
  }
  uint32_t number = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    number = number * 10u + static_cast<uint32_t>(text[i] - u'0');
  }
  if (negative) number = 0u - number;
  return static_cast<int32_t>(number);
}

// False when the element has no such attribute.
bool ReadNumber(const zepDataElement& element, BSTR name, int32_t& value) {
  weltUnicodeString text;
  if (!element.GetAttribute(name, text)) return false;
  value = ParseVersionNumber(std::u16string_view(text.m_str, text.Length()));
  return true;
}

// How one number of a client's question was read.
enum class Asked { whole, absent, notWhole };

// The attribute's text read whole (zepValueText) as a number from minimum
// to maximum; notWhole, with fault saying which text of which attribute,
// for any other text. Read by its start, "6x" would be answered as 6 and
// "99999999999" as another brand than the one asked about.
Asked ReadAskedNumber(const zepDataElement& element, BSTR name, const char* attribute, int64_t minimum,
                      int64_t maximum, int64_t& value, std::string& fault) {
  weltUnicodeString text;
  if (!element.GetAttribute(name, text)) return Asked::absent;
  const std::u16string_view units(text.m_str, text.Length());
  const zepValueText::Reading read = zepValueText::ReadSigned(units, minimum, maximum, value);
  if (read == zepValueText::Reading::whole) return Asked::whole;
  fault = radCallerFault::ValueRefusal(radCallerFault::ShownValue(units), attribute,
                                      zepValueText::NumberRefusal(read, minimum, static_cast<uint64_t>(maximum)),
                                      radCallerFault::Outcome::nothingAnswered);
  return Asked::notWhole;
}

int32_t ReadOptionalNumber(const zepDataElement& element, BSTR name) {
  int32_t value = kAbsent;
  ReadNumber(element, name, value);
  return value;
}

std::u16string_view NameOf(IDomNode* node, weltUnicodeString& holder) {
  zepDomUtility::GetNodeName(node, holder);
  return std::u16string_view(holder.m_str, holder.Length());
}

// Equal when only the letters A to Z differ in case.
bool EqualIgnoringAsciiCase(std::u16string_view x, std::u16string_view y) {
  if (x.size() != y.size()) return false;
  auto fold = [](char16_t unit) -> char16_t { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; };
  for (size_t i = 0; i < x.size(); ++i) {
    if (fold(x[i]) != fold(y[i])) return false;
  }
  return true;
}

std::string Unsigned(uint32_t value) { return std::to_string(value); }

// The "version" children of one "compatibleVersions" element, appended.
void ReadVersions(IDomNode* parent, std::vector<CRadJixVersionInfoProvider::CompatibleVersion>& versions) {
  weltUnicodeString name;
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(parent, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    if (NameOf(child, name) != kVersionName) continue;
    const zepDataElement version(child);
    const int32_t major = ReadOptionalNumber(version, kMajorName);
    const int32_t minor = ReadOptionalNumber(version, kMinorName);
    const int32_t build = ReadOptionalNumber(version, kBuildName);
    versions.push_back({major, minor, build});
  }
}

// What a read's answer shows: versionInfo's brand, major, minor and build,
// its compatibleVersions and their versions' major, minor and build. Text
// between the elements is passed over, as the question's reader does.
const radBodyShape::Element& QuestionShape() {
  static const radBodyShape::Element shape = [] {
    radBodyShape::Element root{kVersionInfo, {kBrand, kMajor, kMinor, kBuild}, {}, true};
    radBodyShape::Element& list = root.Child(kCompatibleVersionsElement);
    list.text = true;
    radBodyShape::Element& version = list.Child(kVersion);
    version.attributes = {kMajor, kMinor, kBuild};
    version.text = true;
    return root;
  }();
  return shape;
}

// Whether the question holds only what the answer to a read shows; else
// fault names the first other part.
bool ReadsAsAnswer(IDomNode* root, std::string& fault) {
  const radBodyShape::Unknown unknown = radBodyShape::FindUnknown(root, QuestionShape());
  if (!unknown.Found()) return true;
  fault = radBodyShape::RefusalText(unknown, radBodyShape::Outcome::nothingAnswered);
  return false;
}

}  // namespace

uint32_t CRadJixVersionInfoProvider::BrandRank(uint32_t brand) { return brand <= 4 ? brand + 1 : 0; }

void CRadJixVersionInfoProvider::StartOwnSteps(zepInitUtility& utility) {
  std::vector<CompatibleVersion> configured;
  weltUnicodeString name;
  weltPtr<IDomNode> child;
  for (zepDomUtility::GetFirstChild(utility.GetInitElement(), child); !!child;
       zepDomUtility::GetNextSibling(child, child)) {
    if (NameOf(child, name) == kCompatibleVersionsName) ReadVersions(child, configured);
  }
  // Requests may arrive as soon as the prefix is registered, so the list
  // changes only under the mutex that the reads hold.
  os_scoped_lock lock(&mutex, true);
  compatibleVersions.swap(configured);
}

bool CRadJixVersionInfoProvider::KnowsPath(BSTR /*tail*/) { return true; }

void CRadJixVersionInfoProvider::SerializeResource(BSTR /*tail*/, zepContentHandler& handler) {
  handler.StartElement(nullptr, kVersionInfo, kVersionInfo);
  handler.Attribute(kBrand, Unsigned(jixlib_GetBranding()).c_str());
  handler.Attribute(kMajor, Unsigned(kServerMajor).c_str());
  handler.Attribute(kMinor, Unsigned(kServerMinor).c_str());
  handler.Attribute(kBuild, Unsigned(kServerBuild).c_str());
  handler.EndAttributes();

  handler.StartElement(nullptr, kCompatibleVersionsElement, kCompatibleVersionsElement);
  handler.EndAttributes();
  for (const CompatibleVersion& version : compatibleVersions) {
    handler.StartElement(nullptr, kVersion, kVersion);
    // Any other negative number is written as its 32-bit two's complement.
    if (version.major != kAbsent) handler.Attribute(kMajor, Unsigned(static_cast<uint32_t>(version.major)).c_str());
    if (version.minor != kAbsent) handler.Attribute(kMinor, Unsigned(static_cast<uint32_t>(version.minor)).c_str());
    if (version.build != kAbsent) handler.Attribute(kBuild, Unsigned(static_cast<uint32_t>(version.build)).c_str());
    handler.EndAttributes();
    handler.EndElement(nullptr, kVersion, kVersion);
  }
  handler.EndElement(nullptr, kCompatibleVersionsElement, kCompatibleVersionsElement);

  handler.EndElement(nullptr, kVersionInfo, kVersionInfo);
}

HRESULT CRadJixVersionInfoProvider::AnswerUpdate(BSTR /*uri*/, IUnknown* body, IZepResult** result) {
  if (result == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&]() -> HRESULT {
    Verdict verdict = Verdict::refused;
    std::string fault;
    try {
      verdict = Check(body, fault);
    } catch (zepException& exception) {
      zepUpdateResourceErrorResult::MakeResult(kStatusFailure, kInternalException, result);
      zepReportException(exception, kSourceName, __LINE__);
      return zepReportedResult(exception);
    }
    switch (verdict) {
      case Verdict::refused:
        if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << kRefusedWarning << fault << "\n";
        radCallerFault::Refuse(std::string(kMessagePrefix) + fault + "\n", result);
        return S_OK;
      case Verdict::incompatible:
        zepUpdateResourceErrorResult::MakeResult(kStatusFailure, kFailure, result);
        return E_FAIL;
      case Verdict::compatible:
        break;
    }
    zepUpdateResourceErrorResult::MakeResult(kStatusSuccess, kSuccess, result);
    return S_OK;
  });
}

CRadJixVersionInfoProvider::Verdict CRadJixVersionInfoProvider::Check(IUnknown* body, std::string& fault) {
  weltPtr<IDomElement> root;
  const radCallerFault::Body read = radCallerFault::ReadBody(body, root);
  // A body that asks no question is not answered as compatible: the client
  // would take the answer for a check that was never made.
  if (read != radCallerFault::Body::parsed) {
    fault = radCallerFault::BodyReason(read);
    return Verdict::refused;
  }
  weltUnicodeString name;
  if (!EqualIgnoringAsciiCase(NameOf(root, name), kVersionInfoName)) {
    fault = radCallerFault::WrongDocumentReason(kVersionInfo);
    return Verdict::refused;
  }

  // Every part that a read shows is taken; any other would be passed over.
  if (!ReadsAsAnswer(root, fault)) return Verdict::refused;

  // A brand is a code of 32 bits, a version's numbers are signed.
  const zepDataElement question(root);
  int64_t brand = 0;
  int64_t major = 0;
  int64_t minor = 0;
  // A brand is taken in both of its 32-bit spellings: read as signed and
  // ranked as unsigned, "-1" is the brand 4294967295.
  Asked asked = ReadAskedNumber(question, kBrandName, kBrand, INT32_MIN, UINT32_MAX, brand, fault);
  if (asked == Asked::whole) asked = ReadAskedNumber(question, kMajorName, kMajor, INT32_MIN, INT32_MAX, major, fault);
  if (asked == Asked::whole) asked = ReadAskedNumber(question, kMinorName, kMinor, INT32_MIN, INT32_MAX, minor, fault);
  if (asked == Asked::absent) fault = kIncompleteQuestion;
  if (asked != Asked::whole) return Verdict::refused;
  const bool compatible = BrandRank(jixlib_GetBranding()) >= BrandRank(static_cast<uint32_t>(static_cast<uint64_t>(brand))) &&
                          major <= kServerMajor && minor <= kServerMinor;
  return compatible ? Verdict::compatible : Verdict::incompatible;
}
