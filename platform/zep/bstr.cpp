// The runtime's BSTR allocator. Its blocks must stay interchangeable with
// weltUnicodeString's, so both take them with the array form of the global
// allocator on char and give them back the same way.
#include "zep/zepBstr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr size_t kCountBytes = sizeof(uint32_t);

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* source, uint32_t length) {
  // Counted in 64 bits: on a 32-bit size_t the byte size could wrap around,
  // so it must survive the narrowing.
  const uint64_t wanted = kCountBytes + (static_cast<uint64_t>(length) + 1) * sizeof(OLECHAR);
  const size_t bytes = static_cast<size_t>(wanted);
  if (bytes != wanted) return nullptr;
  char* block = new (std::nothrow) char[bytes];
  if (block == nullptr) return nullptr;
  std::memcpy(block, &length, kCountBytes);
  BSTR text = reinterpret_cast<BSTR>(block + kCountBytes);
  if (source != nullptr && length != 0) std::memcpy(text, source, length * sizeof(OLECHAR));
  text[length] = 0;
  return text;
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  delete[] (reinterpret_cast<char*>(text) - kCountBytes);
}

uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const char*>(text) - kCountBytes, kCountBytes);
  return length;
}
