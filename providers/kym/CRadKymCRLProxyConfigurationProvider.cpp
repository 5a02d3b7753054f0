// The CRL web-proxy settings provider: its record, its answer, its update
// and the hand-over to the client library.
#include "kym/CRadKymCRLProxyConfigurationProvider.h"

#include <string_view>

#include "clients/zepLogBuffer.h"
#include "common/radProviderUtility.h"
#include "common/radStoredText.h"
#include "host/jixlibCdpProxy.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "threads/os.h"
#include "yvkk/yvkklib.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

// Where exceptions of this provider's interface methods are reported from.
const char kSourceUnit[] = "RadKymCRLProxyConfigurationProvider";

const char kItem[] = "CRL-Web-Proxy-Settings";
const char kPortProperty[] = "CRL-HTTP-Port";
const char kWebProxyProperty[] = "CRL-Web-Proxy";
const char kHttpProxyProperty[] = "CRL-HTTP-Proxy";
const char kNoProxyProperty[] = "CRL-HTTP_No-Proxy-For";
// The read buffers: the longest texts and their terminators.
constexpr uint16_t kHttpProxyBuffer = CRadKymCRLProxyConfigurationProvider::kMaxHttpProxy + 1;
constexpr uint16_t kNoProxyBuffer = CRadKymCRLProxyConfigurationProvider::kMaxHttpNoProxyFor + 1;
static_assert(kHttpProxyBuffer == JIXLIB_CDP_PROXY_HOST_SIZE && kNoProxyBuffer == JIXLIB_CDP_NO_PROXY_SIZE,
              "the record's read buffers and the host's report hold the same texts");

const char kCrlWebProxy[] = "crlWebProxy";
const char kPort[] = "port";
const char kHttpProxy[] = "httpProxy";
const char kHttpNoProxyFor[] = "httpNoProxyFor";
const char kWebProxy[] = "webProxy";
const char kTrue[] = "true";
const char kFalse[] = "false";

constexpr std::u16string_view kCrlWebProxyName = u"crlWebProxy";
const zepBSTRConstant kPortName(kPort);
const zepBSTRConstant kHttpProxyName(kHttpProxy);
const zepBSTRConstant kHttpNoProxyForName(kHttpNoProxyFor);
const zepBSTRConstant kWebProxyName(kWebProxy);

const char kMessagePrefix[] = "CRadKymCRLProxyConfigurationProvider::UpdateResource:  ";


// A text attribute as it will be stored: absent, or its 8-bit text.
struct TextValue {
  bool present = false;
  std::string text;
};

// Reads the attribute; a value that the record could not give back whole
// leaves *refusal saying why.
TextValue ReadTextAttribute(const zepDataElement& element, BSTR name, const char* attribute, size_t longest,
                   radKymSettingsShell::Refusal& refusal) {
  TextValue value;
  std::u16string units;
  if (!radKymSettings::GetAttributeText(element, name, units)) return value;
  value.present = true;
  if (!zepText::ByteText(units, value.text)) {
    refusal.Set(403, std::string(attribute) + " holds a character that 8-bit text cannot carry");
    return value;
  }
  // References that the value still holds after XML parsing are decoded
  // once more, as the read writes the bytes that XML cannot carry.
  if (!radProviderUtility::UnescapeXml(value.text)) {
    refusal.Set(400, radProviderUtility::NulRefusal("the value of '" + std::string(attribute) + "'"));
  } else if (value.text.size() > longest) {
    refusal.Set(403, std::string(attribute) + " is longer than " + std::to_string(longest) + " characters");
  }
  return value;
}

}  // namespace

CRadKymCRLProxyConfigurationProvider::CRadKymCRLProxyConfigurationProvider()
    : radKymSettingsShell(zepDependencyMap, kSourceUnit) {}

CRadKymCRLProxyConfigurationProvider::~CRadKymCRLProxyConfigurationProvider() = default;

void CRadKymCRLProxyConfigurationProvider::StartOwnSteps(zepInitUtility& /*utility*/) {
  static_cast<void>(ApplyCrlWebProxy());
}

void CRadKymCRLProxyConfigurationProvider::WriteCrlWebProxy(zepContentHandler& handler) {
  const std::string port = radKymSettings::ReadNumberText(kItem, kPortProperty);
  uint32_t flag = 0;
  // A flag other than 0 and 1 would be shown as "false" and written back
  // as 0.
  const bool used = radKymSettings::ReadNumber(kItem, kWebProxyProperty, flag, 1) && flag == 1;
  const std::string host = radKymSettings::ReadText(kItem, kHttpProxyProperty, kMaxHttpProxy);
  const std::string list = radKymSettings::ReadText(kItem, kNoProxyProperty, kMaxHttpNoProxyFor);

  handler.StartElement(nullptr, kCrlWebProxy, kCrlWebProxy);
  handler.Attribute(kWebProxy, used ? kTrue : kFalse);
  handler.Attribute(kPort, port.c_str());
  handler.Attribute(kHttpProxy, radProviderUtility::StoredEightBitText(host.data(), host.size()).c_str());
  handler.Attribute(kHttpNoProxyFor, radProviderUtility::StoredEightBitText(list.data(), list.size()).c_str());
  handler.EndAttributes();
  handler.EndElement(nullptr, kCrlWebProxy, kCrlWebProxy);
}

HRESULT CRadKymCRLProxyConfigurationProvider::AnswerUpdate(BSTR /*uri*/, IUnknown* body, IZepResult** result) {
  // The record takes what its read shows.
  const radBodyShape::Element shape{kCrlWebProxy, {kWebProxy, kPort, kHttpProxy, kHttpNoProxyFor}, {}, false};
  return UpdateRecord(body, result, kMessagePrefix, "SetCRLWebProxy", kCrlWebProxyName, shape,
                      [this](IDomElement* root, Refusal& refusal) { return SetCRLWebProxy(root, refusal) == 0; });
}

int CRadKymCRLProxyConfigurationProvider::SetCRLWebProxy(IDomNode* node, Refusal& refusal) {
  const weltPtr<IDomNode> found = radKymSettings::FindOnFirstChildChain(node, kCrlWebProxyName);
  if (!found) return -1;
  const zepDataElement element(found);

  // Every value is read and checked before the first one is stored, so a
  // refused update leaves the record as it was.
  std::u16string port;
  const bool hasPort = radKymSettings::GetAttributeText(element, kPortName, port) && !port.empty();
  std::u16string webProxy;
  const bool hasWebProxy = radKymSettings::GetAttributeText(element, kWebProxyName, webProxy);
  refusal = Refusal();
  uint32_t portNumber = 0;
  if (hasPort && !radKymSettings::ReadUnsigned32(port, kPort, portNumber, refusal)) return -1;
  bool used = false;
  if (hasWebProxy && !radKymSettings::ReadBoolean(webProxy, kWebProxy, used, refusal)) return -1;
  const TextValue host = ReadTextAttribute(element, kHttpProxyName, kHttpProxy, kMaxHttpProxy, refusal);
  if (refusal.Refused()) return -1;
  const TextValue list =
      ReadTextAttribute(element, kHttpNoProxyForName, kHttpNoProxyFor, kMaxHttpNoProxyFor, refusal);
  if (refusal.Refused()) return -1;

  // The first store that fails ends the storing; the client library still
  // gets what the record now holds.
  bool stored = true;
  if (hasPort) stored = radKymSettings::StoreNumber(kItem, kPortProperty, portNumber) == 0;
  if (stored && hasWebProxy) stored = radKymSettings::StoreNumber(kItem, kWebProxyProperty, used ? 1 : 0) == 0;
  if (stored && host.present) stored = radKymSettings::StoreText(kItem, kHttpProxyProperty, host.text) == 0;
  if (stored && list.present) stored = radKymSettings::StoreText(kItem, kNoProxyProperty, list.text) == 0;

  const int applied = ApplyCrlWebProxy();
  return stored ? applied : -1;
}

int CRadKymCRLProxyConfigurationProvider::ApplyCrlWebProxy() {
  char host[JIXLIB_CDP_PROXY_HOST_SIZE] = {};
  char list[JIXLIB_CDP_NO_PROXY_SIZE] = {};
  uint32_t port = 0;
  bool enabled = false;
  if (jixlib_authGetCDPProxySettings(host, &port, list, &enabled) != 0) return -1;
  // The host writes within the buffers; the texts end inside them whatever
  // it wrote.
  host[sizeof host - 1] = '\0';
  list[sizeof list - 1] = '\0';
  return YVKK_SetHTTPProxy(host, port, list, enabled);
}
