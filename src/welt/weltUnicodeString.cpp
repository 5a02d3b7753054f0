#include "welt/weltUnicodeString.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepTrace.h"

namespace {

// The blocks are shared with the runtime's SysAllocStringLen, which takes
// them with the array form of the global allocator on char: so do we.
constexpr size_t kCountBytes = sizeof(uint32_t);

constexpr uint32_t MaxLength() {
  constexpr size_t bySize = (SIZE_MAX - kCountBytes - sizeof(OLECHAR)) / sizeof(OLECHAR);
  return bySize < UINT32_MAX ? static_cast<uint32_t>(bySize) : UINT32_MAX;
}

char* BlockOf(BSTR text) { return reinterpret_cast<char*>(text) - kCountBytes; }

// The units and the terminator; the source may lie in the target's block.
void CopyUnits(OLECHAR* target, const OLECHAR* source, uint32_t length) {
  if (length != 0) std::memmove(target, source, static_cast<size_t>(length) * sizeof(OLECHAR));
  target[length] = 0;
}

}  // namespace

const uint32_t weltUnicodeString::kMaxLength = MaxLength();

void* weltUnicodeString::AllocateStorage(uint32_t length) {
  char* pStorage = nullptr;
  if (length <= kMaxLength) {
    pStorage = new (std::nothrow) char[kCountBytes + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR)];
  }
  if (pStorage == NULL) ZEP_THROW(zepOutOfMemoryException, "pStorage != NULL");
  std::memcpy(pStorage, &length, kCountBytes);
  // The terminator is the caller's to write, but a block that is never
  // filled must still end its text.
  reinterpret_cast<OLECHAR*>(pStorage + kCountBytes)[length] = 0;
  return pStorage;
}

BSTR weltUnicodeString::TextOfStorage(void* block) {
  return reinterpret_cast<BSTR>(static_cast<char*>(block) + kCountBytes);
}

void weltUnicodeString::FreeStorage(BSTR text) {
  if (text != nullptr) delete[] BlockOf(text);
}

uint32_t weltUnicodeString::StringLength(const OLECHAR* text) {
  if (text == nullptr) return 0;
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

uint32_t weltUnicodeString::LengthOf(const OLECHAR* text) {
  if (text == nullptr) return 0;
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const char*>(text) - kCountBytes, kCountBytes);
  return length;
}

BSTR weltUnicodeString::AllocateCopy(const OLECHAR* source, uint32_t length) {
  BSTR text = nullptr;
  ZEP_REPORTING_HANDLER([&] { text = TextOfStorage(AllocateStorage(length)); });
  if (text == nullptr) return nullptr;
  if (source != nullptr) {
    CopyUnits(text, source, length);
  } else {
    text[length] = 0;
  }
  return text;
}

weltUnicodeString::weltUnicodeString(const weltUnicodeString& other) : m_str(nullptr) {
  if (other.m_str == nullptr) return;
  uint32_t length = other.Length();
  BSTR text = TextOfStorage(AllocateStorage(length));
  CopyUnits(text, other.m_str, length);
  m_str = text;
}

weltUnicodeString& weltUnicodeString::operator=(const OLECHAR* text) {
  if (text == nullptr) {
    Free();
    return *this;
  }
  uint32_t length = StringLength(text);
  if (length == 0) {
    Reserve(0);
    m_str[0] = 0;
  } else if (m_str != nullptr && length == Length()) {
    CopyUnits(m_str, text, length);
  } else {
    // The copy is made before the old block goes: the text may lie in it.
    BSTR copy = AllocateCopy(text, length);
    Free();
    m_str = copy;
  }
  return *this;
}

weltUnicodeString& weltUnicodeString::operator=(const char* text) {
  if (text == nullptr) {
    Free();
    return *this;
  }
  size_t length = std::strlen(text);
  if (length > kMaxLength) ZEP_THROW(zepOutOfMemoryException, "pStorage != NULL");
  Reserve(static_cast<uint32_t>(length));
  CopyFromAnsi(text, static_cast<uint32_t>(length));
  return *this;
}

weltUnicodeString& weltUnicodeString::operator=(const weltUnicodeString& other) {
  if (other.m_str == m_str) return *this;
  if (other.m_str == nullptr) {
    Free();
    return *this;
  }
  uint32_t length = other.Length();
  if (m_str != nullptr && length == Length()) {
    CopyUnits(m_str, other.m_str, length);
    return *this;
  }
  // A new block first: the source may be a view into the old one.
  BSTR text = TextOfStorage(AllocateStorage(length));
  CopyUnits(text, other.m_str, length);
  Free();
  m_str = text;
  return *this;
}

weltUnicodeString& weltUnicodeString::operator=(weltUnicodeString&& other) noexcept {
  if (std::addressof(other) != this) {
    BSTR text = other.Detach();
    Free();
    m_str = text;
  }
  return *this;
}

HRESULT weltUnicodeString::Append(const weltUnicodeString& other) {
  uint32_t otherLength = other.Length();
  if (other.m_str == nullptr || otherLength == 0) return S_OK;
  uint32_t length = Length();
  if (otherLength > kMaxLength - length) ZEP_THROW(zepOutOfMemoryException, "pStorage != NULL");
  BSTR text = TextOfStorage(AllocateStorage(length + otherLength));
  if (m_str != nullptr && length != 0) std::memcpy(text, m_str, static_cast<size_t>(length) * sizeof(OLECHAR));
  // The other string may be this one: its units are read before the old
  // block is freed.
  CopyUnits(text + length, other.m_str, otherLength);
  Free();
  m_str = text;
  return S_OK;
}

void weltUnicodeString::Attach(BSTR text) {
  if (m_str != nullptr) ZEP_THROW(zepUnexpectedCallException, "attempt to attach to non-empty string object");
  m_str = text;
}

HRESULT weltUnicodeString::CopyTo(BSTR* pTarget) const {
  ZEP_ASSERT(pTarget != NULL);
  *pTarget = AllocateCopy(m_str, Length());
  return *pTarget == nullptr ? E_OUTOFMEMORY : S_OK;
}

void weltUnicodeString::Free() {
  FreeStorage(m_str);
  m_str = nullptr;
}

void weltUnicodeString::Reserve(uint32_t length) {
  if (m_str != nullptr && Length() == length) return;
  // Allocate before freeing, so a failure leaves the held string intact.
  BSTR text = TextOfStorage(AllocateStorage(length));
  Free();
  m_str = text;
}

void weltUnicodeString::CopyFromAnsi(const char* pszFrom, uint32_t length) {
  ZEP_ASSERT(pszFrom != NULL);
  ZEP_ASSERT(m_str != NULL);
  uint32_t units = length < Length() ? length : Length();
  for (uint32_t i = 0; i < units; ++i) m_str[i] = static_cast<OLECHAR>(static_cast<unsigned char>(pszFrom[i]));
  m_str[units] = 0;
}
