// The parts of an update body that an item provider knows: derived from its
// mapping and its own layouts, so that a part no read shows and no write
// takes is refused rather than dropped.
#include <string>
#include <utility>

#include "common/radBodyShape.h"
#include "common/radCallerFault.h"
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

namespace {

// How many first children down from root the element lies.
uint32_t DepthBelow(IDomNode* root, IDomNode* element) {
  uint32_t depth = 0;
  weltPtr<IDomNode> at = element;
  while (!!at && static_cast<IDomNode*>(at) != root) {
    weltPtr<IDomNode> parent;
    zepDomUtility::GetParentNode(at, parent);
    at = parent;
    ++depth;
  }
  return depth;
}

}  // namespace

std::string radKymSerializer::UnknownBodyPart(IDomNode* root, IDomNode* element, RequestKind kind,
                                              const radCallerFault::BodyBytes* bytes) const {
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
  // A body of records is read from its bytes as a parser streams them: the
  // tree would make a node of every attribute, value and all, to name it.
  if (bytes != nullptr && bytes->data && kind != delete_all) {
    radBodyShape::Reader reader(shape, DepthBelow(root, record));
    if (radBodyShape::FindUnknownInBytes(bytes->data.get(), bytes->size, reader)) {
      const radBodyShape::Unknown unknown = reader.Found();
      return unknown.Found() ? radBodyShape::RefusalText(unknown) : std::string();
    }
  }
  radBodyShape::Unknown unknown = radBodyShape::FindUnknownAround(root, record);
  if (!unknown.Found()) unknown = radBodyShape::FindUnknown(record, shape);
  return unknown.Found() ? radBodyShape::RefusalText(unknown) : std::string();
}

radBodyShape::Element radKymSerializer::CollectionShape() const {
  return radBodyShape::Element{outerTag, {}, {ItemShape()}, false};
}
