// The read answer document's allocations, counted: a program of its own,
// since the counting replaces operator new for the whole program.
#include <gtest/gtest.h>

#include <string>

#include "common/CRadKymCollectionDocument.h"
#include "platform/countedAllocations.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"

namespace {

// A long answer's lists of blocks and regions grow by doubling: the
// allocations of writing it grow with the logarithm of its length, not once
// a block (each of which would copy the whole list).
TEST(CRadKymCollectionDocumentAllocations, ALongTailGrowsItsListsByDoubling) {
  COUNTED_ALLOCATIONS_OR_SKIP();
  const size_t kBlock = 64 * 1024;
  const struct {
    size_t blocks;
    uint64_t most;  // allocations while writing
  } rows[] = {{1, 2}, {64, 6}, {65, 7}, {1024, 10}, {4096, 14}};
  const std::string piece(4096, 'x');
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.blocks) + " blocks");
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    std::ostream& tail = document->Tail();
    const uint64_t before = countedAllocations::Made();
    for (size_t written = 0; written < row.blocks * kBlock; written += piece.size())
      tail.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    const uint64_t made = countedAllocations::Made() - before;
    ASSERT_TRUE(tail.good());
    EXPECT_LE(made, row.most);
    EXPECT_EQ(row.blocks * kBlock, document->TailLength());
  }
}

}  // namespace
