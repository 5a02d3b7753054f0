// The DOM stand-in's allocations, counted: a program of its own, since the
// counting replaces operator new for the whole program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/countedAllocations.h"
#include "platform/ownedBstr.h"
#include "welt/weltPtr.h"
#include "zep/dom.h"
#include "zep/zepBstr.h"
#include "zep/zepCoCreate.h"

namespace {

using testSupport::Bstr;

std::u16string ToU16(size_t number) {
  const std::string text = std::to_string(number);
  return std::u16string(text.begin(), text.end());
}

// An element's list of attribute nodes grows by doubling: setting many
// attributes one by one allocates for the list a few times, not once an
// attribute (each of which would copy the whole list). The names are
// known to the document already, so only the nodes and their lists take
// memory: the nodes in the document's blocks of up to 64 KiB.
TEST(DomAllocations, ManyAttributesGrowTheirListByDoubling) {
  COUNTED_ALLOCATIONS_OR_SKIP();
  weltPtr<IDomFactory> factory;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CDomFactory, nullptr, 3, weltUuidOf<IDomFactory>(),
                                   reinterpret_cast<void**>(&factory)));
  const struct {
    size_t attributes;
    uint64_t most;  // allocations while setting them
  } rows[] = {{16, 8}, {512, 16}, {2048, 24}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.attributes) + " attributes");
    weltPtr<IDomDocument> document;
    ASSERT_EQ(S_OK, factory->CreateDocument(Bstr(u"built"), &document));
    std::vector<std::unique_ptr<Bstr>> names;
    for (size_t i = 0; i < row.attributes; ++i) names.push_back(std::make_unique<Bstr>(u"a" + ToU16(i)));
    const Bstr value(u"v");
    weltPtr<IDomElement> first;
    weltPtr<IDomElement> second;
    ASSERT_EQ(S_OK, document->createElement(Bstr(u"e"), &first));
    ASSERT_EQ(S_OK, document->createElement(Bstr(u"e"), &second));
    for (const auto& name : names) ASSERT_EQ(S_OK, first->setAttribute(*name, value));
    const uint64_t before = countedAllocations::Made();
    for (const auto& name : names) ASSERT_EQ(S_OK, second->setAttribute(*name, value));
    EXPECT_LE(countedAllocations::Made() - before, row.most);
    Bstr last;
    ASSERT_EQ(S_OK, second->getAttribute(*names.back(), &last));
    EXPECT_EQ(u"v", last.Text());
  }
}

}  // namespace
