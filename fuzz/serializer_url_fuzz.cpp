// Fuzz target: the configuration-database serializer's URL grammar, reads
// (ParseGetUrl) and updates (ParsePutUrl with an XML body), over a fixed
// mapping with a selector attribute, typed, list and special properties.
//
// Input: one control byte, then the URL and, after the first NUL, the body.
// Control bit 0 picks the update grammar; bit 1 reads the URL as pairs of
// bytes (16-bit units, lone surrogates included) instead of one unit a byte;
// bit 2 drops the body.
//
// Besides memory and undefined-behaviour errors it checks what every parse
// must leave: a refused update holds no kind, no ids and no element; an
// accepted one holds the element its kind acts on (an item named by the
// inner tag and carrying the body's id, or a collection named by the outer
// tag whose first child is an item) and the ids its kind needs; a mode that
// acts on the collection or the body's record is all that the URL holds
// below the prefix; an item's id is the one that its path names whole; a read is
// one item exactly when it names an id; the raw form marks no element
// property; the output marks follow the brief mode; and parsing again gives
// the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/radJixSerializer.h"
#include "common/radProviderUtility.h"
#include "common/radResourceFetch.h"
#include "content/zepDomUtility.h"
#include "providerFuzz.h"
#include "serializer/radKymSerializer.h"
#include "strings/zepBSTRConstant.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/zepBstr.h"
#include "zep/zepException.h"

namespace {

// The serializer alone, with a mapping set up as Init would read it; it is
// never registered and never reaches the database.
class FuzzSerializer : public radKymSerializer {
 public:
  FuzzSerializer() {
    innerTag = "user";
    outerTag = "users";
    selectorAttribute = "kind";
    AddProperty("Name", "string", "name", true);
    AddProperty("Count", "uint32", "count", true);
    AddProperty("Id", "string", "id", true);
    AddProperty("check_list", "check_list", "checkItems", false);
    AddProperty("reply_list", "reply_list", "replyItems", false);
    SpecialPropertyMap* note = new SpecialPropertyMap;
    note->xml_name = "note";
    note->kym_name = "Note";
    specialPropertyMap.Insert(note);
    SpecialPropertyMap* extra = new SpecialPropertyMap;
    extra->xml_name = "extra";
    extra->kym_name = "Extra";
    extra->is_attribute = false;
    specialPropertyMap.Insert(extra);
  }

  HRESULT QueryInterface(const weltGuid&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }

 private:
  void AddProperty(const char* kymName, const char* kymType, const char* xmlName, bool isAttribute) {
    PropertyMap* node = new PropertyMap;
    node->kym_name = kymName;
    node->kym_type = kymType;
    node->xml_name = xmlName;
    node->is_attribute = isAttribute;
    propertyMap.Insert(node);
  }
};

FuzzSerializer& Serializer() {
  static FuzzSerializer* serializer = new FuzzSerializer;
  return *serializer;
}

const zepBSTRConstant kId("id");

std::string NodeName(IDomNode* node) {
  weltUnicodeString name;
  zepDomUtility::GetNodeName(node, name);
  std::string narrow;
  for (uint32_t i = 0; i < name.Length(); ++i) narrow.push_back(static_cast<char>(name.m_str[i] & 0xff));
  return narrow;
}

bool SameText(const weltUnicodeString& a, const weltUnicodeString& b) {
  if ((a.m_str == nullptr) != (b.m_str == nullptr)) return false;
  return a.Length() == b.Length() &&
         (a.Length() == 0 || std::memcmp(a.m_str, b.m_str, a.Length() * sizeof(OLECHAR)) == 0);
}

// Everything a parse leaves, for comparing two parses of one input.
struct Snapshot {
  int32_t kind;
  int32_t brief;
  int32_t raw;
  bool noXmlDirective;
  bool showSelector;
  std::u16string itemId;
  std::u16string bodyItemId;
  bool hasItemId;
  bool hasBodyItemId;
  std::vector<bool> marks;

  bool operator==(const Snapshot& other) const {
    return kind == other.kind && brief == other.brief && raw == other.raw &&
           noXmlDirective == other.noXmlDirective && showSelector == other.showSelector &&
           itemId == other.itemId && bodyItemId == other.bodyItemId && hasItemId == other.hasItemId &&
           hasBodyItemId == other.hasBodyItemId && marks == other.marks;
  }
};

std::u16string Units(const weltUnicodeString& text) {
  return text.m_str != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text.m_str), text.Length())
                               : std::u16string();
}

Snapshot Take(const radKymSerializer& serializer) {
  const radKymSerializer::RequestState& request = serializer.request;
  Snapshot snapshot{request.kind,
                    request.briefMode,
                    request.rawOutput,
                    request.noXmlDirective,
                    request.showSelectorAttribute,
                    Units(request.itemId),
                    Units(request.bodyItemId),
                    request.itemId.m_str != nullptr,
                    request.bodyItemId.m_str != nullptr,
                    {}};
  for (auto* node = serializer.propertyMap.First(); node != nullptr; node = serializer.propertyMap.Next(node))
    snapshot.marks.push_back(node->output);
  for (auto* node = serializer.specialPropertyMap.First(); node != nullptr;
       node = serializer.specialPropertyMap.Next(node))
    snapshot.marks.push_back(node->output);
  return snapshot;
}

// The URL below the prefix, as an update reads it.
std::u16string Tail(BSTR url) {
  weltUnicodeString tail;
  radJixSerializer::UriTail(url, tail);
  return Units(tail);
}

// Whether text, or its end after the item's tag, is one [@id=...] group
// that names id read whole by the path reader.
bool NamesWhole(const std::u16string& text, const weltUnicodeString& id) {
  std::u16string path = text;
  const size_t group = path.find(u"[@");
  if (group != std::u16string::npos && path.substr(0, group) == u"user") path.erase(0, group);
  radProviderUtility::XPathPredicateMap map;
  weltUnicodeString bstr;
  bstr.Attach(weltUnicodeString::AllocateCopy(reinterpret_cast<const OLECHAR*>(path.data()),
                                              static_cast<uint32_t>(path.size())));
  if (!radProviderUtility::ParseWholeXPathPredicates(bstr.m_str, map) || map.First() == nullptr ||
      map.Next(map.First()) != nullptr)
    return false;
  const radProviderUtility::XPathPredicate* named = map.Find(u"id");
  if (named == nullptr) return false;
  weltUnicodeString value;
  value.Attach(weltUnicodeString::AllocateCopy(named->value.m_str != nullptr ? named->value.m_str : u"",
                                               named->value.Length()));
  return SameText(value, id);
}

void CheckRead(FuzzSerializer& serializer, BSTR url) {
  const bool parsed = serializer.request.ParseGetUrl(url);
  const radKymSerializer::RequestState& request = serializer.request;
  if (!parsed) return;
  if (request.kind != radKymSerializer::get_one && request.kind != radKymSerializer::get_all) std::abort();
  if (request.rawOutput != 0 && request.rawOutput != 1) std::abort();
  // One item exactly when an id was named.
  if ((request.kind == radKymSerializer::get_one) != (request.itemId.m_str != nullptr)) std::abort();
  if (request.kind == radKymSerializer::get_one && !SameText(request.itemId, request.bodyItemId)) std::abort();
  uint32_t marked = 0;
  const radKymSerializer::PropertyMap* onlyMarked = nullptr;
  for (auto* node = serializer.propertyMap.First(); node != nullptr; node = serializer.propertyMap.Next(node)) {
    if (request.rawOutput == 1 && node->output && !node->is_attribute) std::abort();
    if (request.briefMode == radKymSerializer::brief_none && request.rawOutput == 0 && !node->output) std::abort();
    if (node->output) {
      ++marked;
      onlyMarked = node;
    }
  }
  for (auto* node = serializer.specialPropertyMap.First(); node != nullptr;
       node = serializer.specialPropertyMap.Next(node)) {
    if (request.rawOutput == 1 && node->output && !node->is_attribute) std::abort();
    if (request.briefMode == radKymSerializer::brief_none && request.rawOutput == 0 && !node->output) std::abort();
  }
  if (request.briefMode == radKymSerializer::brief_id_only && (marked != 1 || onlyMarked->xml_name != "id"))
    std::abort();
  if (request.briefMode == radKymSerializer::brief_none && !request.showSelectorAttribute) std::abort();

  const Snapshot first = Take(serializer);
  if (!serializer.request.ParseGetUrl(url) || !(Take(serializer) == first)) std::abort();
}

void CheckUpdate(FuzzSerializer& serializer, BSTR url, IDomNode* body) {
  weltPtr<IDomElement> element;
  std::string refusal;
  const bool parsed = serializer.request.ParsePutUrl(url, body, element, refusal);
  const radKymSerializer::RequestState& request = serializer.request;
  // A refused update always says why, and an accepted one never does.
  if (parsed == !refusal.empty()) std::abort();
  if (!parsed) {
    if (!!element || request.kind != radKymSerializer::no_request || request.itemId.m_str != nullptr ||
        request.bodyItemId.m_str != nullptr)
      std::abort();
    return;
  }
  const std::u16string tail = Tail(url);
  switch (request.kind) {
    case radKymSerializer::add_one:
      if (tail != u"mode=add") std::abort();
      break;
    case radKymSerializer::merge_all:
      if (tail != u"mode=merge_all") std::abort();
      break;
    case radKymSerializer::merge_nooverwrite:
      if (tail != u"mode=merge_nooverwrite") std::abort();
      break;
    case radKymSerializer::replace_all:
      if (tail != u"mode=replace_all") std::abort();
      break;
    case radKymSerializer::delete_all:
      if (tail != u"mode=delete_all" && tail != u"mode=replace_all") std::abort();
      break;
    case radKymSerializer::delete_one:
      if (!NamesWhole(tail, request.itemId)) std::abort();
      break;
    default:
      break;
  }
  switch (request.kind) {
    case radKymSerializer::add_one:
    case radKymSerializer::replace_one: {
      if (!element || body == nullptr || NodeName(element) != serializer.innerTag) std::abort();
      weltUnicodeString id;
      if (!zepDataElement(element).GetAttribute(kId, id)) std::abort();
      if (!SameText(id, request.bodyItemId)) std::abort();
      if (request.kind == radKymSerializer::add_one && !SameText(request.itemId, request.bodyItemId)) std::abort();
      if (request.kind == radKymSerializer::replace_one && request.itemId.Length() == 0) std::abort();
      break;
    }
    case radKymSerializer::merge_all:
    case radKymSerializer::merge_nooverwrite:
    case radKymSerializer::replace_all: {
      if (!element || body == nullptr || NodeName(element) != serializer.outerTag) std::abort();
      weltPtr<IDomNode> first;
      zepDomUtility::GetFirstChild(element, first);
      if (!first || NodeName(first) != serializer.innerTag) std::abort();
      break;
    }
    case radKymSerializer::delete_one:
      if (!!element || body != nullptr || request.itemId.Length() == 0) std::abort();
      break;
    case radKymSerializer::delete_all:
      if (!!element) std::abort();
      break;
    default:
      std::abort();
  }

  const Snapshot first = Take(serializer);
  weltPtr<IDomElement> again;
  if (!serializer.request.ParsePutUrl(url, body, again, refusal) || !(Take(serializer) == first) ||
      static_cast<IDomElement*>(again) != static_cast<IDomElement*>(element))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A refused request logs why; the log is dropped once the input has run.
  const FuzzInput input;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  ++data;
  --size;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t urlLength = nul != nullptr ? static_cast<size_t>(nul - data) : size;

  weltUnicodeString url;
  if (control & 2) {
    url.Attach(SysAllocStringLen(nullptr, static_cast<uint32_t>(urlLength / 2)));
    for (size_t i = 0; i + 1 < urlLength; i += 2)
      url.m_str[i / 2] = static_cast<OLECHAR>(data[i] | data[i + 1] << 8);
  } else {
    url.Attach(SysAllocStringLen(nullptr, static_cast<uint32_t>(urlLength)));
    for (size_t i = 0; i < urlLength; ++i) url.m_str[i] = data[i];
  }

  FuzzSerializer& serializer = Serializer();
  if (!(control & 1)) {
    CheckRead(serializer, url.m_str);
    return 0;
  }

  weltPtr<IDomElement> root;
  if (nul != nullptr && !(control & 4)) {
    const size_t bodyLength = size - urlLength - 1;
    try {
      radProviderUtility::XmlToDom(nul + 1, static_cast<int32_t>(bodyLength), root);
    } catch (const zepException&) {
      // Not XML: the update would have been refused before its URL is read.
      return 0;
    }
  }
  CheckUpdate(serializer, url.m_str, root);
  return 0;
}
