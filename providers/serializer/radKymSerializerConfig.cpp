// The serializer's lifecycle: construction, the mapping configuration read
// by Init, registration of the prefix, and the default hooks.
#include <memory>
#include <string>

#include "clients/zepLogBuffer.h"
#include "common/radLogText.h"
#include "content/zepDomUtility.h"
#include "serializer/radKymSerializer.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepUpdateResourceErrorResult.h"

namespace {

const zepBSTRConstant kResourceProviderUri("resource_provider_uri");
const zepBSTRConstant kDatabasePath("database_path");
const zepBSTRConstant kXmlNameInner("xml_name_inner");
const zepBSTRConstant kXmlNameOuter("xml_name_outer");
const zepBSTRConstant kXmlName("xml_name");
const zepBSTRConstant kKymName("kym_name");
const zepBSTRConstant kKymType("kym_type");
const zepBSTRConstant kXmlValue("xml_value");
const zepBSTRConstant kIsAttribute("is_attribute");

const char kResourceServer[] = "ResourceServer";
const char kPropertyMapTag[] = "property_map";
const char kSelectorsTag[] = "selectors";
const char kBlobPrefix[] = "++";
const char kStringType[] = "string";
const char kNoDictionary[] = "The master dictionary is not found!";
const char kNoConfigNode[] = "The config node resource was not found!";
const char kCannotFetchNode[] = "Cannot fetch data source node.";
const char kMasterDictionary[] = "dictiona.dcm";

// The mapping's strings are narrow: each 16-bit unit keeps its low byte.
std::string RequiredText(const zepDataElement& element, BSTR name) {
  weltUnicodeString value;
  // A missing attribute throws, but one that is present and empty gives the empty string, which
  // callers such as the kym_type test below rely on.
  if (!element.GetAttribute(name, value)) element.ThrowMissingAttribute(name, kStringType);
  return zepText::LowBytes(value.m_str);
}

// Unlike RequiredText, an absent attribute is no error here; the result is whatever LowBytes makes
// of the untouched value.
std::string OptionalText(const zepDataElement& element, BSTR name) {
  weltUnicodeString value;
  element.GetAttribute(name, value);
  return zepText::LowBytes(value.m_str);
}

}  // namespace

constexpr char radKymSerializer::ScratchItemName[];

radKymSerializer::radKymSerializer()
    : debugLog(radProviderUtility::XmlNames::bstrProvider, zepLogLevel::Debug),
      errorLog(radProviderUtility::XmlNames::bstrProvider, zepLogLevel::Error),
      configLog(zepLogCategory::Configuration, zepLogLevel::Error),
      request(*this) {
  // The same Reset that ClearMapping makes, so a first Init and one after Stop begin from a like
  // request.
  request.Reset();
}

radKymSerializer::~radKymSerializer() {
  // The request's identifiers and the holders go with their owners; the
  // trees delete their nodes.
}

// ReadExtras on the read road ignores what these two return: a hook leaves an item out only by
// setting itemLeftOut through LeaveItemOut.
int32_t radKymSerializer::ReadExtraAttributes(const char* /*key*/) { return 1; }

int32_t radKymSerializer::ReadExtraElements(const char* /*key*/) { return 1; }

// With this default a ping is always answered with the ok element.
bool radKymSerializer::IsEnabled() { return true; }

void radKymSerializer::AfterUpdate() {}

int32_t radKymSerializer::WriteExtraAttributes(IDomElement* /*element*/) { return 1; }

int32_t radKymSerializer::WriteExtraElements(IDomElement* /*element*/) { return 1; }

void radKymSerializer::BeforeItemDeleted(const char* /*key*/) {}

int32_t radKymSerializer::OnItemDeleted(const char* /*key*/) { return 1; }

void radKymSerializer::OnItemKept(const char* /*key*/) {}

// By default no deletion is refused.
bool radKymSerializer::RefuseDeletion(const std::string& /*key*/, CRadJixResultObject* /*result*/) { return false; }

void radKymSerializer::ClearMapping() {
  // The request's marks point into the trees only while a request runs, and
  // none runs before the prefix is registered.
  currentSelector = nullptr;
  request.Reset();
  selectorMap.DeleteAll();
  propertyMap.DeleteAll();
  specialPropertyMap.DeleteAll();
  // A mapping without a selectors element leaves this empty, and WriteItemElement and
  // WriteRawHeader then add no selector column.
  selectorAttribute.clear();
  innerTag.clear();
  outerTag.clear();
}

void radKymSerializer::Init(const char* const* dependencyMap, zepInitUtility& utility) {
  // A provider started again after Stop must answer as it did the first
  // time, not with every mapping node twice.
  ClearMapping();

  zepGetProvider(dependencyMap, utility, kResourceServer, &resourceServer);

  zepConnectLogClient(debugLog, dependencyMap, utility);
  zepConnectLogClient(errorLog, dependencyMap, utility);
  zepConnectLogClient(configLog, dependencyMap, utility);

  // The master dictionary is read by ListAttribute and WriteAttributeList; failing here throws
  // before the prefix is registered, so Term finds registered false and only releases the server.
  dictionary = jixlib_dictFindDict(kMasterDictionary);
  if (dictionary == nullptr) ZEP_THROW(zepRunTimeException, kNoDictionary);

  const zepDataElement init(utility.GetInitElement());
  // Cleared first so a missing attribute shows as a null string, not as the prefix of an earlier
  // run.
  uriPrefix = nullptr;
  init.GetAttribute(kResourceProviderUri, uriPrefix);
  // Without a prefix the provider would claim every request of the server.
  if (uriPrefix.m_str == nullptr) init.ThrowMissingAttribute(kResourceProviderUri, kStringType);
  // Present but empty is told apart from absent: both throw, with different causes.
  if (uriPrefix.Length() == 0) init.ThrowUnreadableAttribute(kResourceProviderUri, kStringType, "the value is empty");

  const HRESULT hr = resourceServer->RegisterProvider(uriPrefix.m_str, this);
  if (FAILED(hr)) {
    // Released here so that Term, seeing no server, returns at once instead of unregistering a
    // prefix that was never registered.
    resourceServer.Release();
    const std::string message = "The URI prefix '" + zepText::Utf8(uriPrefix.m_str) +
                                "' cannot be registered in the resource server (duplicate prefix?).";
    ZEP_THROW_RESULT(zepRunTimeException, message.c_str(), hr);
  }
  // Set only after the server accepted the prefix; Term unregisters just when this is true.
  registered = true;

  weltPtr<IZepNodeFinder> finder;
  // The node finder is fetched under the same dependency name as the resource server.
  zepGetProvider(dependencyMap, utility, kResourceServer, &finder);
  weltUnicodeString path;
  if (!init.GetAttribute(kDatabasePath, path)) init.ThrowMissingAttribute(kDatabasePath, kStringType);
  weltPtr<IDomNode> mappingNode;
  weltUnicodeString rest;
  const HRESULT found = finder->FindNode(path.m_str, &mappingNode, &rest);
  // The node is checked before the result: no node gives kNoConfigNode even on success, while a
  // failed find that still yields a node gives kCannotFetchNode.
  if (!mappingNode) ZEP_THROW(zepRunTimeException, kNoConfigNode);
  if (FAILED(found)) ZEP_THROW_RESULT(zepRunTimeException, kCannotFetchNode, found);
  const zepDataElement mapping(mappingNode);

  // The outer tag wraps the whole list and the inner tag each item on the read road; both are
  // required.
  innerTag = RequiredText(mapping, kXmlNameInner);
  outerTag = RequiredText(mapping, kXmlNameOuter);

  weltPtr<IDomNode> child;
  // Children other than property_map and selectors are passed over; with several selectors
  // elements every selector is added, and selectorAttribute keeps the last one's xml_name.
  for (zepDomUtility::GetFirstChild(mappingNode, child); !!child; zepDomUtility::GetNextSibling(child, child)) {
    const std::string name = zepDomUtility::GetNodeNameUtf8(child);
    if (name == kPropertyMapTag) {
      const zepDataElement property(child);
      const std::string kymName = RequiredText(property, kKymName);
      const std::string kymType = RequiredText(property, kKymType);
      const std::string xmlName = RequiredText(property, kXmlName);
      bool isAttribute = true;
      // isAttribute starts as true and the call's result is not checked.
      property.GetBooleanAttribute(kIsAttribute, isAttribute);
      // An empty kym_type makes a special property, which carries no type; a typed one goes to
      // propertyMap.
      if (!kymType.empty()) {
        std::unique_ptr<PropertyMap> node(new PropertyMap);
        node->kym_name = kymName;
        node->kym_type = kymType;
        node->xml_name = xmlName;
        node->is_attribute = isAttribute;
        propertyMap.Insert(node.release());
      } else {
        std::unique_ptr<SpecialPropertyMap> node(new SpecialPropertyMap);
        node->xml_name = xmlName;
        node->kym_name = kymName;
        node->is_attribute = isAttribute;
        specialPropertyMap.Insert(node.release());
      }
    } else if (name == kSelectorsTag) {
      const zepDataElement selectors(child);
      selectorAttribute = OptionalText(selectors, kXmlName);
      weltPtr<IDomNode> item;
      for (zepDomUtility::GetFirstChild(child, item); !!item; zepDomUtility::GetNextSibling(item, item)) {
        const zepDataElement selector(item);
        std::unique_ptr<SelectorMap> node(new SelectorMap);
        node->kym_name = RequiredText(selector, kKymName);
        node->xml_value = OptionalText(selector, kXmlValue);
        // For example "++users" is a blob database and "users" is not; a name shorter than two
        // characters compares only what it has, so "+" is not one either.
        node->blob = node->kym_name.compare(0, 2, kBlobPrefix) == 0;
        selectorMap.Insert(node.release());
      }
    }
  }
  // Only a provider whose mapping is read may be found by the import.
  radKymCollectionRegistry::Register(uriPrefix.m_str, static_cast<IZepResourceProvider*>(this), CollectionScope(),
                                     &mutex, [this] { AfterUpdate(); },
                                     [this] { return CollectionShape(); });
}

void radKymSerializer::Term() {
  // Nothing to undo if Init never got the server or released it after a failed registration; a
  // second Term also returns here.
  if (!resourceServer) return;
  if (registered) {
    // Cleared before the calls, so a later Term never unregisters the same prefix again.
    registered = false;
    radKymCollectionRegistry::Unregister(uriPrefix.m_str, static_cast<IZepResourceProvider*>(this));
    resourceServer->UnregisterProvider(uriPrefix.m_str, this);
  }
  resourceServer.Release();
}

void radKymSerializer::StartProvider(const char* const* dependencyMap, IZepSubsystem* host,
                                     IZepInitResponse* response,
                                     const std::function<void(zepInitUtility&)>& ownSteps) {
  // Term is the undo step, so a throw from Init or from ownSteps releases what Init had acquired,
  // and it unregisters only a prefix that was registered.
  zepInitImplementation::StartOrUndo(
      host, initializationXml, response, [&](zepInitUtility& utility) { Init(dependencyMap, utility); }, ownSteps,
      [this] { Term(); });
}

void radKymSerializer::StopProvider(IZepInitResponse* response, const std::function<void()>& ownSteps) {
  // The prefix is withdrawn before the provider's own steps run, and the stop is completed last.
  Term();
  if (ownSteps) ownSteps();
  zepInitImplementation::CompleteStop(response);
}

radKymSerializer::PropertyMap* radKymSerializer::FindPropertyByXmlName(BSTR name) const {
  // A linear walk comparing xml_name, narrowed as the mapping strings were; the first match wins,
  // while special properties are looked up through the tree's Find.
  const std::string narrow = zepText::LowBytes(name);
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node))
    if (node->xml_name == narrow) return node;
  return nullptr;
}

radKymSerializer::SpecialPropertyMap* radKymSerializer::FindSpecialProperty(BSTR name) const {
  return specialPropertyMap.Find(zepText::LowBytes(name));
}

void radKymSerializer::LogError(const std::string& text) {
  // Nothing is formatted when the error log is off.
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << text;
}

// Request lines go out at error level through LogError, cleaned by LogText and ended with a
// newline.
void radKymSerializer::LogRequestBegin(const std::string& line) { LogError(radProviderUtility::LogText(line) + "\n"); }
