// The read answer document: media content over a byte body.
#include "common/CRadKymCollectionDocument.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <streambuf>
#include <vector>

#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const char kNullTarget[] = "cannot fetch into NULL pointer";
const char kExistingString[] = "cannot fetch into existing BSTR";

// Room for one more entry, made before the thing the entry records exists,
// so that recording it cannot fail and lose it. The room doubles, so a long
// answer copies its lists a few times in all rather than once a block.
template <class T>
void RoomForOneMore(std::vector<T>& list) {
  if (list.size() == list.capacity()) list.reserve(list.size() < 16 ? 16 : 2 * list.size());
}

}  // namespace

// Blocks of a fixed size, filled one after the other. The blocks lie in
// regions mapped for the answer alone, outside the heap: a block's pages are
// had in one system call as it is begun rather than in a fault each (in the
// first region; the others take large pages), only the blocks begun hold
// memory, and when the answer is gone its memory goes back in a few pieces
// rather than leaving holes in the heap.
class CRadKymCollectionDocument::TailBuffer : public std::streambuf {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kBlocksPerRegion = 64;
  static constexpr size_t kRegionSize = kBlockSize * kBlocksPerRegion;
  static constexpr size_t kLargePage = 2 * 1024 * 1024;

  explicit TailBuffer(const CRadKymCollectionDocument& owner) : document(owner) {}
  ~TailBuffer() override {
    for (char* region : regions) munmap(region, kRegionSize);
  }
  TailBuffer(const TailBuffer&) = delete;
  TailBuffer& operator=(const TailBuffer&) = delete;

  uint64_t Length() const { return full + static_cast<uint64_t>(pptr() - pbase()); }

  // Gives back the whole pages after the answer's end that hold nothing: a
  // block, or a large page, is taken whole as it is begun, and the answer's
  // end leaves part of it unused. A later write would only fault them in
  // again.
  void ReleaseUnused() {
    if (blocks.empty()) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(pptr()) + page - 1) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(regions.back()) + kRegionSize;
    if (from < end) madvise(reinterpret_cast<void*>(from), end - from, MADV_DONTNEED);
  }

  // Copies the first count bytes of the tail.
  void CopyTo(uint8_t* destination, uint64_t count) const {
    for (size_t i = 0; i < blocks.size() && count != 0; ++i) {
      const uint64_t inBlock = i + 1 < blocks.size() ? kBlockSize : static_cast<uint64_t>(pptr() - pbase());
      const size_t n = static_cast<size_t>(count < inBlock ? count : inBlock);
      std::memcpy(destination, blocks[i], n);
      destination += n;
      count -= n;
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (document.body.Size() + Length() + 1 > static_cast<uint64_t>(INT32_MAX)) return traits_type::eof();
    if (pptr() == epptr() && !NextBlock()) return traits_type::eof();
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (document.body.Size() + Length() + static_cast<uint64_t>(count) > static_cast<uint64_t>(INT32_MAX)) return 0;
    std::streamsize written = 0;
    while (written < count) {
      if (pptr() == epptr() && !NextBlock()) break;
      const std::streamsize room = epptr() - pptr();
      const std::streamsize n = count - written < room ? count - written : room;
      std::memcpy(pptr(), text + written, static_cast<size_t>(n));
      pbump(static_cast<int>(n));
      written += n;
    }
    return written;
  }

 private:
  bool NextBlock() {
    RoomForOneMore(blocks);
    if (blocks.size() % kBlocksPerRegion == 0) {
      RoomForOneMore(regions);
      char* region = MapRegion(!regions.empty());
      if (region == nullptr) return false;
      regions.push_back(region);
    }
    char* block = regions.back() + blocks.size() % kBlocksPerRegion * kBlockSize;
#ifdef MADV_POPULATE_WRITE
    // A system without it (EINVAL) gives the pages as they are touched. A
    // region of large pages takes them a large page at a time anyway.
    if (regions.size() == 1 && madvise(block, kBlockSize, MADV_POPULATE_WRITE) != 0 && errno != EINVAL)
      return false;
#endif
    if (!blocks.empty()) full += kBlockSize;
    blocks.push_back(block);
    setp(block, block + kBlockSize);
    return true;
  }

  // A region of the answer; null when none can be had. The first region is
  // of ordinary pages, as most answers end in it. A long answer's further
  // regions lie on large-page boundaries and ask for large pages: a fault
  // then brings 2 MiB instead of 4 KiB, and fresh memory is most of what
  // writing a long answer costs.
  static char* MapRegion(bool large) {
    const size_t extra = large ? kLargePage : 0;
    void* mapped = mmap(nullptr, kRegionSize + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    if (!large) return static_cast<char*>(mapped);
    // Only the aligned region is kept of what was mapped.
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned != start) munmap(mapped, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + kRegionSize), start + kLargePage - aligned);
    char* region = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(region, kRegionSize, MADV_HUGEPAGE);
#endif
    return region;
  }

  const CRadKymCollectionDocument& document;
  std::vector<char*> regions;
  std::vector<char*> blocks;
  // The bytes of every block but the last.
  uint64_t full = 0;
};

CRadKymCollectionDocument::CRadKymCollectionDocument() = default;

CRadKymCollectionDocument::~CRadKymCollectionDocument() = default;

std::ostream& CRadKymCollectionDocument::Tail() {
  if (!tailStream) {
    tailBuffer.reset(new TailBuffer(*this));
    tailStream.reset(new std::ostream(tailBuffer.get()));
  }
  return *tailStream;
}

uint64_t CRadKymCollectionDocument::TailLength() const { return tailBuffer ? tailBuffer->Length() : 0; }

HRESULT CRadKymCollectionDocument::GetContentType(BSTR* pContentType) {
  return ZEP_BOUNDARY([&] {
    if (pContentType == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    if (*pContentType != nullptr) ZEP_THROW(zepRangeException, kExistingString);
    BSTR copy = nullptr;
    if (FAILED(contentType.CopyTo(&copy))) ZEP_THROW(zepOutOfMemoryException, "copy != NULL");
    *pContentType = copy;
  });
}

HRESULT CRadKymCollectionDocument::GetContentLength(int32_t* length) {
  return ZEP_BOUNDARY([&] {
    if (length == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    // Readers ask for the length first, once the answer is written.
    if (tailBuffer) tailBuffer->ReleaseUnused();
    *length = static_cast<int32_t>(body.Size() + TailLength());
  });
}

HRESULT CRadKymCollectionDocument::GetContent(uint8_t* destination, int32_t count) {
  return ZEP_BOUNDARY([&] {
    if (destination == nullptr) ZEP_THROW(zepRangeException, kNullTarget);
    if (count < 0 || static_cast<uint64_t>(count) > body.Size() + TailLength())
      ZEP_THROW(zepRangeException, "content count out of range");
    const uint32_t fromBody = static_cast<uint32_t>(count) < body.Size() ? static_cast<uint32_t>(count) : body.Size();
    if (fromBody != 0) std::memcpy(destination, body.Data(), fromBody);
    if (tailBuffer) tailBuffer->CopyTo(destination + fromBody, static_cast<uint64_t>(count) - fromBody);
  });
}

void CRadKymCollectionDocument::AppendBody(const void* bytes, uint32_t count) {
  if (static_cast<uint64_t>(count) + body.Size() + TailLength() > static_cast<uint64_t>(INT32_MAX))
    ZEP_THROW(zepOutOfMemoryException, "count <= INT32_MAX - body.Size()");
  body.Append(static_cast<const unsigned char*>(bytes), count);
}
