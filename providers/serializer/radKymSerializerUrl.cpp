// The URL grammar of reads and the request state it leaves.
#include <string>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "serializer/radKymSerializer.h"
#include "strings/zepBuffer.h"

namespace {

const char kRaw[] = "/raw";
const char kNoXmlDirective[] = "no_xmldirective";
const char kBrief[] = "/brief";
const char kBriefName[] = "brief";
const char kBriefDelimiters[] = "&=";
const char16_t kId[] = u"id";

std::string ToUtf8(BSTR text) {
  zepBuffer<char> utf8(text);
  return std::string(utf8.Data() != nullptr ? utf8.Data() : "", utf8.Length());
}

weltUnicodeString FromUtf8(const std::string& text) {
  zepBuffer<char16_t> utf16(text.c_str());
  const uint32_t length = utf16.Size() != 0 ? utf16.Size() - 1 : 0;
  weltUnicodeString result;
  result.Attach(weltUnicodeString::AllocateCopy(utf16.Data() != nullptr ? utf16.Data() : u"", length));
  return result;
}

// Tokens of text split at every run of the delimiter characters.
std::vector<std::string> Tokens(const std::string& text, const char* delimiters) {
  std::vector<std::string> tokens;
  size_t at = text.find_first_not_of(delimiters);
  while (at != std::string::npos) {
    const size_t end = text.find_first_of(delimiters, at);
    tokens.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
  }
  return tokens;
}

}  // namespace

void radKymSerializer::RequestState::Reset() {
  kind = no_request;
  briefMode = brief_none;
  rawOutput = 0;
  itemId = nullptr;
  bodyItemId = nullptr;
  for (PropertyMap* node = owner->propertyMap.First(); node != nullptr; node = owner->propertyMap.Next(node))
    node->output = true;
  for (SpecialPropertyMap* node = owner->specialPropertyMap.First(); node != nullptr;
       node = owner->specialPropertyMap.Next(node))
    node->output = true;
  noXmlDirective = false;
  showSelectorAttribute = true;
  predicates.DeleteAll();
}

void radKymSerializer::RequestState::LogError(const std::string& text) const {
  if (owner->errorLog.IsEnabled()) zepLogBuffer(&owner->errorLog) << text;
}

bool radKymSerializer::RequestState::ParseGetUrl(BSTR url) {
  Reset();
  const uint32_t length = weltUnicodeString::LengthOf(url);
  if (length == 0 || (length == 1 && url[0] == u'/')) {
    kind = get_all;
    return true;
  }

  std::string text = ToUtf8(url);
  if (text.empty() || text[0] != '/') text.insert(0, "/");

  size_t at = text.find(kRaw);
  if (at != std::string::npos) {
    rawOutput = 1;
    kind = get_all;
    text.erase(at, sizeof(kRaw) - 1);
  }
  at = text.find(kNoXmlDirective);
  if (at != std::string::npos) {
    noXmlDirective = true;
    text.erase(at, sizeof(kNoXmlDirective) - 1);
  }
  at = text.find(kBrief);
  if (at != std::string::npos) {
    kind = get_all;
    briefMode = brief_selected;
    const std::vector<std::string> tokens = Tokens(text.substr(at + 1), kBriefDelimiters);
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i] != kBriefName) continue;
      const std::string name = i + 1 < tokens.size() ? tokens[++i] : std::string();
      if (name == owner->selectorAttribute) showSelectorAttribute = false;
      if (SpecialPropertyMap* special = owner->specialPropertyMap.Find(name)) {
        special->output = false;
      } else {
        for (PropertyMap* node = owner->propertyMap.First(); node != nullptr; node = owner->propertyMap.Next(node)) {
          if (node->xml_name == name) {
            node->output = false;
            break;
          }
        }
      }
    }
    text.erase(at);
  }

  if (!text.empty()) {
    if (text[0] == '/') text.erase(0, 1);
    if (!text.empty() && text.back() == '/') text.pop_back();
    predicates.DeleteAll();
    weltUnicodeString path = FromUtf8(text);
    if (!radProviderUtility::ParseXPathPredicates(path.m_str, predicates)) {
      LogError("According to the URL of this HTTP get, it seems to be get_one, however, XPath '" + text +
               "' is malformed\n");
      return false;
    }
    radProviderUtility::XPathPredicate* id = predicates.Find(kId);
    if (id == nullptr) {
      LogError("Error getting XPath Predicate value for attribute 'id'\n");
      return false;
    }
    itemId.Attach(weltUnicodeString::AllocateCopy(id->value.m_str != nullptr ? id->value.m_str : u"",
                                                  id->value.Length()));
    bodyItemId = itemId;
    kind = get_one;
  }

  if (briefMode == brief_selected) {
    uint32_t marked = 0;
    PropertyMap* onlyMarked = nullptr;
    for (PropertyMap* node = owner->propertyMap.First(); node != nullptr; node = owner->propertyMap.Next(node)) {
      node->output = !node->output;
      if (node->output) {
        ++marked;
        onlyMarked = node;
      }
    }
    for (SpecialPropertyMap* node = owner->specialPropertyMap.First(); node != nullptr;
         node = owner->specialPropertyMap.Next(node))
      node->output = !node->output;
    if (marked == 1 && onlyMarked->xml_name == "id") briefMode = brief_id_only;
    showSelectorAttribute = !showSelectorAttribute;
  }

  if (rawOutput == 1) {
    // The raw form has attribute columns only.
    for (PropertyMap* node = owner->propertyMap.First(); node != nullptr; node = owner->propertyMap.Next(node))
      if (!node->is_attribute) node->output = false;
    for (SpecialPropertyMap* node = owner->specialPropertyMap.First(); node != nullptr;
         node = owner->specialPropertyMap.Next(node))
      if (!node->is_attribute) node->output = false;
  }

  if (kind == no_request) kind = get_all;
  return true;
}
