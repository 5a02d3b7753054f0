// The URL grammar of reads and the request state it leaves.
#include <cstring>
#include <string>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/radJixSerializer.h"
#include "common/radLogText.h"
#include "content/zepDomUtility.h"
#include "serializer/radKymSerializer.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"

namespace {

const char kRaw[] = "/raw";
const char kNoXmlDirective[] = "no_xmldirective";
const char kBrief[] = "/brief";
const char kBriefName[] = "brief";
const char kBriefClosed[] = "brief/";
const char kBriefDelimiters[] = "&=";
const char kRawWord[] = "raw";
const char kIdName[] = "id";

// Where the keyword first stands outside every [...] group; npos when it
// stands nowhere else. An id that spells a keyword ("al/rawice") is the id
// it spells: found inside it, the keyword would be cut out of the id and
// the read would show an item the URL does not name. Inside a group a
// quoted value ends at the next quote of either kind, as the path reader
// reads it.
size_t FindOutsideGroups(const std::string& text, const char* keyword) {
  const size_t length = std::strlen(keyword);
  size_t depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      quoted = c != '\'' && c != '"';
    } else if (depth > 0 && (c == '\'' || c == '"')) {
      quoted = true;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']' && depth > 0) {
      --depth;
    } else if (depth == 0 && text.compare(i, length, keyword) == 0) {
      return i;
    }
  }
  return std::string::npos;
}
const char16_t kId[] = u"id";
const zepBSTRConstant kIdAttribute("id");

const char kModeAdd[] = "mode=add";
const char kModeReplaceAll[] = "mode=replace_all";
const char kModeReplace[] = "mode=replace";
const char kModeMergeAll[] = "mode=merge_all";
const char kModeMergeNoOverwrite[] = "mode=merge_nooverwrite";
const char kModeDeleteAll[] = "mode=delete_all";
const char kChild[] = "child=";

const char kNoParameters[] = "No parameters specified in URL, no action is taken\n";
const char kNoBody[] = "however, there is no HTTP body\n";
const char kUnexpectedBody[] = "however, there is HTTP body sent to me, I don't know what to do\n";
const char kNoIdInUrl[] = "however, there is no id attribute in the URL\n";
const char kNoIdPredicate[] = "Error getting XPath Predicate value for attribute 'id'\n";

// The parser's reason as the answer repeats it: one line, without the
// line feed that ends it in the log.
std::string AnsweredReason(const std::string& error) {
  std::string text = error;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string PutIntro(const char* mode) {
  return std::string("According to the URL of this HTTP put, it seems to be ") + mode + ", ";
}

// The parser's own wording for the XPath failures of the two modes that
// carry one.
std::string OutIntro(const char* mode) {
  return std::string("According to the URL of this HTTP out, it seems to be ") + mode + ", ";
}

// Follows first children from node until one is named tag; null when a node
// without a first child is reached first.
weltPtr<IDomNode> FindByFirstChildren(IDomNode* node, const std::string& tag) {
  weltPtr<IDomNode> at = node;
  while (!!at) {
    if (zepDomUtility::GetNodeNameUtf8(at) == tag) return at;
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(at, child);
    at = child;
  }
  return at;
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

// The mode of an update and where its keyword stands in the URL's tail.
struct UpdateMode {
  const char* keyword = nullptr;  // null: no mode, a deletion of one item
  const char* name = nullptr;
  size_t at = std::string::npos;
};

// The first mode, in this order, whose keyword stands outside every [...]
// group: an id that spells a keyword is the id it spells. "mode=replace_all"
// is looked for before "mode=replace", which it begins with.
UpdateMode FindUpdateMode(const std::string& tail) {
  static const UpdateMode kModes[] = {
      {kModeAdd, "add_one"},
      {kModeReplaceAll, "replace_all"},
      {kModeReplace, "replace_one"},
      {kModeMergeAll, "merge_all"},
      {kModeMergeNoOverwrite, "merge_nooverwrite"},
      {kModeDeleteAll, "delete_all"},
  };
  for (const UpdateMode& mode : kModes) {
    const size_t at = FindOutsideGroups(tail, mode.keyword);
    if (at != std::string::npos) return {mode.keyword, mode.name, at};
  }
  return {};
}

// A URL that holds a 0 unit or an unpaired surrogate: its UTF-8 text would
// end there, and what follows would go unread.
const char kNotWholeText[] =
    "the URL holds a 0 unit or an unpaired surrogate, so it cannot be read as sent\n";

bool ReadsWhole(BSTR url, std::string& text) {
  const uint32_t length = weltUnicodeString::LengthOf(url);
  text = zepText::Utf8(url);
  return text == zepText::Utf8Whole(url, length);
}

// How the path of one item reads.
enum class ItemPath { named, malformed, notId };

// Reads text as the path of one item: the item's tag as an optional step,
// then exactly one [@id=...] group, read whole. A tail, a second group or a
// group left open would otherwise let the request act on an item that its
// URL names only in part. id receives the value, which may be empty.
ItemPath ReadItemPath(const std::string& text, const std::string& innerTag,
                      radProviderUtility::XPathPredicateMap& predicates, weltUnicodeString& id) {
  std::string groups = text;
  // The export names its children so: "profile[@id=...]".
  if (!innerTag.empty() && groups.size() > innerTag.size() && groups.compare(0, innerTag.size(), innerTag) == 0 &&
      groups[innerTag.size()] == '[')
    groups.erase(0, innerTag.size());
  predicates.DeleteAll();
  weltUnicodeString path = zepText::BstrFromUtf8(groups);
  if (!radProviderUtility::ParseWholeXPathPredicates(path.m_str, predicates) ||
      predicates.Next(predicates.First()) != nullptr) {
    predicates.DeleteAll();
    return ItemPath::malformed;
  }
  const radProviderUtility::XPathPredicate* named = predicates.Find(kId);
  if (named == nullptr) return ItemPath::notId;
  id.Attach(weltUnicodeString::AllocateCopy(named->value.m_str != nullptr ? named->value.m_str : u"",
                                            named->value.Length()));
  return ItemPath::named;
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

bool radKymSerializer::RequestState::RefuseGetPath(const std::string& text, const char* keyword) const {
  LogError("According to the URL of this HTTP get, '" + radProviderUtility::LogText(text) + "' is not wholly a path of " +
           owner->outerTag + ": its '" + keyword + "' is not read whole\n");
  return false;
}

bool radKymSerializer::RequestState::MarkBriefName(const std::string& name) {
  if (name.empty()) return false;
  bool known = name == kIdName;
  if (name == owner->selectorAttribute) {
    showSelectorAttribute = false;
    known = true;
  }
  if (SpecialPropertyMap* special = owner->specialPropertyMap.Find(name)) {
    special->output = false;
    return true;
  }
  for (PropertyMap* node = owner->propertyMap.First(); node != nullptr; node = owner->propertyMap.Next(node)) {
    if (node->xml_name == name) {
      node->output = false;
      return true;
    }
  }
  return known;
}

bool radKymSerializer::RequestState::ParseGetUrl(BSTR url) {
  Reset();
  const uint32_t length = weltUnicodeString::LengthOf(url);
  if (length == 0 || (length == 1 && url[0] == u'/')) {
    kind = get_all;
    return true;
  }

  std::string text;
  if (!ReadsWhole(url, text)) {
    LogError(std::string("According to the URL of this HTTP get, ") + kNotWholeText);
    return false;
  }
  if (text.empty() || text[0] != '/') text.insert(0, "/");

  // Each keyword is a segment of its own, but for the item's group that
  // may follow one that begins the path ("/raw[@id='a']"): taken out of a
  // longer text, it would join what stood around it into another path.
  const auto standsAlone = [&text](size_t at, size_t length, size_t first) {
    const size_t after = at + length;
    if (at > 0 && text[at - 1] != '/') return false;
    return after == text.size() || text[after] == '/' || (text[after] == '[' && at == first);
  };
  size_t at = FindOutsideGroups(text, kRaw);
  if (at != std::string::npos) {
    if (!standsAlone(at + 1, sizeof(kRaw) - 2, 1)) return RefuseGetPath(text, kRawWord);
    rawOutput = 1;
    kind = get_all;
    text.erase(at, sizeof(kRaw) - 1);
  }
  at = FindOutsideGroups(text, kNoXmlDirective);
  if (at != std::string::npos) {
    if (!standsAlone(at, sizeof(kNoXmlDirective) - 1, 1)) return RefuseGetPath(text, kNoXmlDirective);
    noXmlDirective = true;
    text.erase(at, sizeof(kNoXmlDirective) - 1);
  }
  at = FindOutsideGroups(text, kBrief);
  if (at != std::string::npos) {
    kind = get_all;
    briefMode = brief_selected;
    // Tokens at every run of "&" and "=": "brief" takes the next one as
    // a name that the collection shows (the item's id, its selector or a
    // property), or none when it is last; every other token is passed
    // over, but for one that holds the keyword inside a longer word
    // ("briefjunk", "brief[@id"), which would read as another request.
    // "brief/" is the keyword closing the path.
    const std::vector<std::string> tokens = Tokens(text.substr(at + 1), kBriefDelimiters);
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i] == kBriefName) {
        if (i + 1 < tokens.size() && !MarkBriefName(tokens[++i])) return RefuseGetPath(text, kBriefName);
        continue;
      }
      if (tokens[i].find(kBriefName) != std::string::npos && tokens[i] != kBriefClosed)
        return RefuseGetPath(text, kBriefName);
    }
    text.erase(at);
  }

  if (!text.empty()) {
    if (text[0] == '/') text.erase(0, 1);
    if (!text.empty() && text.back() == '/') text.pop_back();
    switch (ReadItemPath(text, owner->innerTag, predicates, itemId)) {
      case ItemPath::malformed:
        LogError("According to the URL of this HTTP get, it seems to be get_one, however, XPath '" +
                 radProviderUtility::LogText(text) + "' is malformed\n");
        return false;
      case ItemPath::notId:
        LogError(kNoIdPredicate);
        return false;
      case ItemPath::named:
        break;
    }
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

// Finds the item element of an add or replace body: the first node named
// innerTag on the first-child walk, which must carry an id.
static bool FindBodyItem(radKymSerializer& owner, IDomNode* body, const char* mode, weltUnicodeString& id,
                         weltPtr<IDomElement>& element, std::string& error) {
  if (body == nullptr) {
    error = PutIntro(mode) + kNoBody;
    return false;
  }
  const weltPtr<IDomNode> item = FindByFirstChildren(body, owner.innerTag);
  if (!item) {
    error = PutIntro(mode) + "however, the HTTP body is not wrapped with expected tag <" + owner.innerTag + ">\n";
    return false;
  }
  const zepDataElement data(item);
  if (!data.GetAttribute(kIdAttribute, id)) {
    error = PutIntro(mode) + "however, there is no id attribute in tag <" + owner.innerTag + ">\n";
    return false;
  }
  element = data.GetElement();
  return true;
}

// Finds the collection element of a bulk body: the first node named
// outerTag whose first child is an item. An empty collection is accepted
// only when emptyDeletes is set, and sets emptied.
static bool FindBodyCollection(radKymSerializer& owner, IDomNode* body, const char* mode, bool emptyDeletes,
                               bool& emptied, weltPtr<IDomElement>& element, std::string& error) {
  emptied = false;
  if (body == nullptr) {
    error = PutIntro(mode) + kNoBody;
    return false;
  }
  weltPtr<IDomNode> at = body;
  while (!!at) {
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(at, child);
    if (zepDomUtility::GetNodeNameUtf8(at) == owner.outerTag) {
      if (!child && emptyDeletes) {
        emptied = true;
        return true;
      }
      if (!!child && zepDomUtility::GetNodeNameUtf8(child) == owner.innerTag) {
        element = zepDataElement(at).GetElement();
        return true;
      }
    }
    at = child;
  }
  error = PutIntro(mode) + "however, the HTTP body is not wrapped with outer/inner tag <" + owner.outerTag + "><" +
          owner.innerTag + ">\n";
  return false;
}

bool radKymSerializer::RequestState::ParsePutUrl(BSTR url, IDomNode* body, weltPtr<IDomElement>& element,
                                                std::string& refusal) {
  Reset();
  element.Release();
  refusal.clear();
  const uint32_t length = weltUnicodeString::LengthOf(url);
  if (length == 0 || (length == 1 && url[0] == u'/')) {
    LogError(kNoParameters);
    refusal = AnsweredReason(kNoParameters);
    return false;
  }
  // Read as every provider reads the URI below its prefix: a query begins
  // after the "?" or "/" that follows the prefix, so "?mode=replace&child=..."
  // names its item as "mode=replace&child=..." does.
  weltUnicodeString tailText;
  radJixSerializer::UriTail(url, tailText);
  std::string tail;
  const bool whole = ReadsWhole(tailText.m_str, tail);

  std::string error;
  weltUnicodeString id;
  weltPtr<IDomElement> found;
  bool ok = false;
  const UpdateMode mode = FindUpdateMode(tail);
  if (!whole) {
    error = std::string("According to the URL of this HTTP put, ") + kNotWholeText;
  } else if (mode.keyword != nullptr && mode.keyword != kModeReplace && tail != mode.keyword) {
    // A mode that acts on the whole collection, or on the body's record,
    // would act there whatever else the URL names: an item's path or any
    // other text before or after it is refused, never passed over.
    error = PutIntro(mode.name) + "however, the URL holds more than the mode: '" +
            radProviderUtility::LogText(tail) + "'\n";
  } else if (mode.keyword == kModeAdd) {
    ok = FindBodyItem(*owner, body, "add_one", id, found, error);
    if (ok) {
      bodyItemId = id;
      itemId = id;
      kind = add_one;
    }
  } else if (mode.keyword == kModeReplaceAll) {
    bool emptied = false;
    ok = FindBodyCollection(*owner, body, "replace_all", true, emptied, found, error);
    if (ok) kind = emptied ? delete_all : replace_all;
  } else if (mode.keyword == kModeReplace) {
    std::string text = tail;
    text.erase(mode.at, sizeof(kModeReplace) - 1);
    // The "&" that joined the mode to the child goes, before it or after.
    if (!text.empty() && text[0] == '&') text.erase(0, 1);
    if (!text.empty() && text.back() == '&') text.pop_back();
    if (!text.empty() && text.compare(0, sizeof(kChild) - 1, kChild) == 0) text.erase(0, sizeof(kChild) - 1);
    if (!text.empty() && (text[0] == '\'' || text[0] == '"')) {
      text.erase(0, 1);
      if (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.pop_back();
    }
    const ItemPath read = ReadItemPath(text, owner->innerTag, predicates, itemId);
    if (read == ItemPath::malformed) {
      error = OutIntro("replace_one") + "however, XPath '" + radProviderUtility::LogText(text) + "' is malformed\n";
    } else if (read == ItemPath::notId) {
      error = kNoIdPredicate;
    } else if (itemId.Length() == 0) {
      error = PutIntro("replace_one") + kNoIdInUrl;
    } else {
      ok = FindBodyItem(*owner, body, "replace_one", id, found, error);
      if (ok) {
        bodyItemId = id;
        kind = replace_one;
      }
    }
  } else if (mode.keyword == kModeMergeAll) {
    bool emptied = false;
    ok = FindBodyCollection(*owner, body, "merge_all", false, emptied, found, error);
    if (ok) kind = merge_all;
  } else if (mode.keyword == kModeMergeNoOverwrite) {
    bool emptied = false;
    ok = FindBodyCollection(*owner, body, "merge_nooverwrite", false, emptied, found, error);
    if (ok) kind = merge_nooverwrite;
  } else if (mode.keyword == kModeDeleteAll) {
    ok = body == nullptr;
    if (ok) kind = delete_all;
    else error = PutIntro("delete_all") + kUnexpectedBody;
  } else if (tail.empty()) {
    error = kNoParameters;
  } else {
    const ItemPath read = ReadItemPath(tail, owner->innerTag, predicates, itemId);
    if (read == ItemPath::malformed) {
      error = OutIntro("delete_one") + "however, XPath '" + radProviderUtility::LogText(tail) + "' is malformed\n";
    } else if (read == ItemPath::notId) {
      error = kNoIdPredicate;
    } else if (itemId.Length() == 0) {
      error = PutIntro("delete_one") + kNoIdInUrl;
    } else if (body != nullptr) {
      error = PutIntro("delete_one") + kUnexpectedBody;
    } else {
      kind = delete_one;
      ok = true;
    }
  }

  if (!ok) {
    // A refused request leaves nothing behind for the dispatch to act on.
    kind = no_request;
    itemId = nullptr;
    bodyItemId = nullptr;
    LogError(error);
    refusal = AnsweredReason(error);
    return false;
  }
  element = found;
  return true;
}
