// The parts of an update body that an item provider knows: derived from its
// mapping and its own layouts, so that a part no read shows and no write
// takes is refused rather than dropped.
#include <string>
#include <utility>

#include "common/radBodyShape.h"
#include "common/radProviderUtility.h"
#include "content/zepDomUtility.h"
#include "serializer/radKymSerializer.h"

namespace {

const char kCheckList[] = "check_list";
const char kReplyList[] = "reply_list";

}  // namespace

void radKymSerializer::DescribeOwnElement(radBodyShape::Element& /*element*/) const {}

void radKymSerializer::DescribeOwnAttributes(radBodyShape::Element& /*item*/) const {}

radBodyShape::Element radKymSerializer::ItemShape() const {
  using namespace radProviderUtility::XmlNames;
  radBodyShape::Element item{innerTag, {szId}, {}, false};
  if (!selectorAttribute.empty()) item.Attribute(selectorAttribute);
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node)) {
    if (node->kym_type == kCheckList || node->kym_type == kReplyList) {
      radBodyShape::Element& value = item.Child(node->xml_name).Child(szAttributeElement);
      for (const char* name : kAttributeElementNames) value.Attribute(name);
      continue;
    }
    // Every other typed property is read from an attribute, whatever the
    // mapping says of how a read places it.
    item.Attribute(node->xml_name);
  }
  for (SpecialPropertyMap* node = specialPropertyMap.First(); node != nullptr; node = specialPropertyMap.Next(node)) {
    if (node->is_attribute)
      item.Attribute(node->xml_name);
    else
      DescribeOwnElement(item.Child(node->xml_name));
  }
  DescribeOwnAttributes(item);
  return item;
}

std::string radKymSerializer::UnknownBodyPart(IDomNode* root, IDomNode* element, RequestKind kind) const {
  if (root == nullptr) return std::string();
  radBodyShape::Element shape = ItemShape();
  IDomNode* record = element;
  weltPtr<IDomNode> leaf;
  switch (kind) {
    case add_one:
    case replace_one:
      break;
    case merge_all:
    case merge_nooverwrite:
    case replace_all:
      shape = radBodyShape::Element{outerTag, {}, {std::move(shape)}, false};
      break;
    case delete_all: {
      // An empty collection that replace_all takes for the deletion of
      // every item: the end of the chain of first children.
      shape = radBodyShape::Element{outerTag, {}, {}, false};
      leaf = root;
      while (true) {
        weltPtr<IDomNode> child;
        zepDomUtility::GetFirstChild(leaf, child);
        if (!child) break;
        leaf = child;
      }
      record = leaf;
      break;
    }
    default:
      return std::string();
  }
  if (record == nullptr) return std::string();
  radBodyShape::Unknown unknown = radBodyShape::FindUnknownAround(root, record);
  if (!unknown.Found()) unknown = radBodyShape::FindUnknown(record, shape);
  return unknown.Found() ? radBodyShape::RefusalText(unknown) : std::string();
}

std::string radKymSerializer::UnknownCollectionPart(IDomNode* root) const {
  weltPtr<IDomNode> at = root;
  while (!!at && zepDomUtility::GetNodeNameUtf8(at) != outerTag) {
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(at, child);
    at = child;
  }
  // A body without the collection is the update's to refuse.
  if (!at) return std::string();
  weltPtr<IDomNode> first;
  zepDomUtility::GetFirstChild(at, first);
  return UnknownBodyPart(root, at, !first ? delete_all : merge_all);
}
