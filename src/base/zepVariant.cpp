// Release, copy and ordering of variants.
#include "base/zepVariant.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "welt/weltUnicodeString.h"
#include "welt/weltUnknown.h"
#include "zep/zepBstr.h"
#include "zep/zepException.h"
#include "zep/zepTrace.h"

namespace {

const char kUnsupportedType[] = "invalid or unsupported variant type encountered";

// The size of one element or cell of a base type; 0 for a type that cannot
// be held in an array or by reference.
size_t ElementSize(uint32_t base) {
  // Arrays and by-reference cells are laid out with these sizes, and a 0 tells Clear, DeepCopy and
  // Compare that the base type has no element storage they can handle.
  switch (base) {
    case zepVariant::kBstr:
      return sizeof(BSTR);
    case zepVariant::kUnknown:
      return sizeof(IUnknown*);
    case zepVariant::kInt8:
    case zepVariant::kChar:
    case zepVariant::kUInt8:
      return 1;
    case zepVariant::kInt16:
      return 2;
    case zepVariant::kInt32:
      return 4;
    case zepVariant::kInt64:
      return 8;
    default:
      return 0;
  }
}

// This depends on the order of the type codes: only types with an element size whose code lies at
// or above kInt8 pass.
bool IsNumeric(uint32_t base) { return ElementSize(base) != 0 && base >= zepVariant::kInt8; }

// A string copy of the same length: null stays null. A failed allocation is
// reported by the string class and gives null.
BSTR CopyString(BSTR source) {
  if (source == nullptr) return nullptr;
  const uint32_t length = SysStringLen(source);
  // An empty string is reallocated rather than shared, so the copy owns its own string and freeing
  // one never affects the other.
  if (length == 0) return SysAllocStringLen(nullptr, 0);
  return weltUnicodeString::AllocateCopy(source, length);
}

void* AllocateOrThrow(size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr)
    ZEP_THROW_RESULT(zepRunTimeException, "invalid variant encountered", E_OUTOFMEMORY);
  return p;
}

// Fills one element or cell from the source's, with a new string or one more
// reference where it holds one.
void CopyElement(uint32_t base, void* target, const void* source) {
  // Strings are duplicated and interfaces get one more reference, so source and target can each be
  // released once. Plain numbers are copied bytewise.
  if (base == zepVariant::kBstr) {
    *static_cast<BSTR*>(target) = CopyString(*static_cast<BSTR const*>(source));
  } else if (base == zepVariant::kUnknown) {
    IUnknown* p = *static_cast<IUnknown* const*>(source);
    if (p != nullptr) p->AddRef();
    *static_cast<IUnknown**>(target) = p;
  } else {
    std::memcpy(target, source, ElementSize(base));
  }
}

// Releases what one element or cell holds.
void ReleaseElement(uint32_t base, void* element) {
  if (base == zepVariant::kBstr) {
    BSTR& text = *static_cast<BSTR*>(element);
    SysFreeString(text);
    // Nulling the slot after freeing keeps a second release of the same element harmless.
    text = nullptr;
  } else if (base == zepVariant::kUnknown) {
    IUnknown*& p = *static_cast<IUnknown**>(element);
    if (p != nullptr) p->Release();
    p = nullptr;
  }
}

template <class T>
int CompareValues(T a, T b) {
  // Uses only operator<, giving -1, 0 or 1. For example, 3 and 7 give -1.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Numeric and character values of a base type, read from their storage.
int CompareNumeric(uint32_t base, const void* a, const void* b) {
  switch (base) {
    case zepVariant::kInt8:
      return CompareValues(*static_cast<const int8_t*>(a), *static_cast<const int8_t*>(b));
    case zepVariant::kChar:
      return CompareValues(*static_cast<const signed char*>(a),
                           *static_cast<const signed char*>(b));
    case zepVariant::kUInt8:
      return CompareValues(*static_cast<const uint8_t*>(a), *static_cast<const uint8_t*>(b));
    // Wider values are read through memcpy because a by-reference cell or the value union gives no
    // alignment that the shown code guarantees.
    case zepVariant::kInt16: {
      int16_t x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      return CompareValues(x, y);
    }
    case zepVariant::kInt32: {
      int32_t x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      return CompareValues(x, y);
    }
    default: {  // kInt64, taken as signed
      int64_t x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      return CompareValues(x, y);
    }
  }
}

char16_t FoldAscii(char16_t unit) {
  // Only ASCII 'A' to 'Z' are folded, by adding 0x20 ('A' 0x41 becomes 'a' 0x61). Other letters
  // keep their case.
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit;
}

int CompareStrings(BSTR a, BSTR b, bool caseSensitive) {
  // Null sorts before any string, and two nulls are equal.
  if (a == nullptr || b == nullptr) return CompareValues(a != nullptr, b != nullptr);
  const uint32_t lengthA = SysStringLen(a);
  const uint32_t lengthB = SysStringLen(b);
  for (uint32_t i = 0; i < lengthA && i < lengthB; ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    if (x == y) continue;
    if (!caseSensitive) {
      x = FoldAscii(x);
      y = FoldAscii(y);
      if (x == y) continue;
    }
    return x < y ? -1 : 1;
  }
  // When the shared prefix is equal, the shorter string sorts first: "ab" comes before "abc".
  // Case-insensitively, "abc" against "ABD" folds to 'c' and 'd' and gives -1.
  return CompareValues(lengthA, lengthB);
}

// The object's IUnknown identity; the reference taken is given back at once,
// only the address is kept.
uintptr_t IdentityOf(IUnknown* p) {
  if (p == nullptr) return 0;
  void* pIdentity = nullptr;
  // Asking for IUnknown gives one address per object, so two interface pointers to the same object
  // compare equal. A failed query counts as 0, the same as null.
  if (FAILED(p->QueryInterface(weltUuidOf<IUnknown>(), &pIdentity)) || pIdentity == nullptr)
    return 0;
  static_cast<IUnknown*>(pIdentity)->Release();
  return reinterpret_cast<uintptr_t>(pIdentity);
}

int CompareInterfaces(IUnknown* a, IUnknown* b) {
  return CompareValues(IdentityOf(a), IdentityOf(b));
}

int CompareArrays(uint32_t base, const zepVariant& a, const zepVariant& b, bool caseSensitive) {
  // Null data or a count of zero or less counts as an empty array.
  const uint32_t countA = a.m_value.array.pData != nullptr && a.m_value.array.nCount > 0
                              ? static_cast<uint32_t>(a.m_value.array.nCount)
                              : 0;
  const uint32_t countB = b.m_value.array.pData != nullptr && b.m_value.array.nCount > 0
                              ? static_cast<uint32_t>(b.m_value.array.nCount)
                              : 0;
  const uint32_t common = countA < countB ? countA : countB;
  const unsigned char* x = static_cast<const unsigned char*>(a.m_value.array.pData);
  const unsigned char* y = static_cast<const unsigned char*>(b.m_value.array.pData);
  // Case-insensitive ordering applies only to character arrays and folds each byte through
  // FoldAscii. Every other type compares raw storage.
  if (base == zepVariant::kChar && !caseSensitive) {
    for (uint32_t i = 0; i < common; ++i) {
      const signed char cx = static_cast<signed char>(FoldAscii(static_cast<char16_t>(x[i])));
      const signed char cy = static_cast<signed char>(FoldAscii(static_cast<char16_t>(y[i])));
      if (cx != cy) return cx < cy ? -1 : 1;
    }
  } else if (common != 0) {
    // The stored bytes, as unsigned bytes.
    const int result = std::memcmp(x, y, common * ElementSize(base));
    if (result != 0) return result < 0 ? -1 : 1;
  }
  // When the common part is equal, the shorter array sorts first.
  return CompareValues(countA, countB);
}

int Unsupported() {
  // An unsupported type traces a warning and compares equal, so sorting continues instead of
  // throwing.
  zepTrace("warning: unsupported variant type compared, returning equal");
  return 0;
}

}  // namespace

zepVariant::zepVariant(const zepVariant& other) {
  // The value starts zeroed before Copy fills in the fields that the source's type uses.
  m_value.llVal = 0;
  Copy(*this, other);
}

zepVariant& zepVariant::operator=(const zepVariant& other) {
  if (&other == this) return *this;
  // Copied first, so that a failed copy leaves this value as it was.
  zepVariant copy(other);
  Clear();
  m_nType = copy.m_nType;
  m_value = copy.m_value;
  copy.m_nType = kEmpty;
  return *this;
}

void zepVariant::Clear() {
  const uint32_t base = m_nType & kBaseTypeMask;
  if (m_nType & kArray) {
    if (m_value.array.pData != nullptr) {
      // Without an element size, the storage is neither walked nor freed; only the type is reset.
      if (ElementSize(base) == 0) {
        // Storage of an unknown type is not ours to interpret.
        m_nType = kEmpty;
        return;
      }
      // Only string and interface elements hold anything to release before the block itself is
      // freed.
      if (base == kBstr || base == kUnknown) {
        char* element = static_cast<char*>(m_value.array.pData);
        for (int32_t i = 0; i < m_value.array.nCount; ++i, element += ElementSize(base))
          ReleaseElement(base, element);
      }
      std::free(m_value.array.pData);
    }
    m_value.array.pData = nullptr;
    m_value.array.nCount = 0;
  } else if (m_nType & kByRef) {
    // A by-reference cell of an unknown type is left as it is; the type still becomes empty below.
    if (m_value.pRef != nullptr && ElementSize(base) != 0) {
      ReleaseElement(base, m_value.pRef);
      std::free(m_value.pRef);
      m_value.pRef = nullptr;
    }
  } else if (base == kBstr) {
    SysFreeString(m_value.bstrVal);
    m_value.bstrVal = nullptr;
  } else if (base == kUnknown) {
    if (m_value.punkVal != nullptr) m_value.punkVal->Release();
    m_value.punkVal = nullptr;
  }
  m_nType = kEmpty;
}

void zepVariant::Copy(zepVariant& target, const zepVariant& source) {
  // Plain scalars own nothing, so their bits are copied directly. Anything holding strings,
  // references or heap storage goes through DeepCopy.
  if (IsPlainScalar(source.m_nType)) {
    target.m_nType = source.m_nType;
    target.m_value = source.m_value;
    return;
  }
  DeepCopy(target, source);
}

void zepVariant::DeepCopy(zepVariant& target, const zepVariant& source) {
  const uint32_t type = source.m_nType;
  const uint32_t base = type & kBaseTypeMask;
  if (type & kArray) {
    const void* pSource = source.m_value.array.pData;
    const int32_t count = source.m_value.array.nCount;
    // An empty or null source array becomes a null array of count 0, whatever its element type.
    if (pSource == nullptr || count <= 0) {
      target.m_value.array.pData = nullptr;
      target.m_value.array.nCount = 0;
    } else {
      const size_t size = ElementSize(base);
      if (size == 0) ZEP_THROW(zepRangeException, kUnsupportedType);
      // This check rejects a count whose byte total would overflow size_t before malloc sees it.
      if (static_cast<uint32_t>(count) > SIZE_MAX / size)
        ZEP_THROW_RESULT(zepRunTimeException, "invalid variant encountered", E_OUTOFMEMORY);
      char* pCopy = static_cast<char*>(AllocateOrThrow(size * static_cast<uint32_t>(count)));
      // A string that fails to copy comes back as null and does not stop the loop.
      for (int32_t i = 0; i < count; ++i)
        CopyElement(base, pCopy + i * size, static_cast<const char*>(pSource) + i * size);
      target.m_value.array.pData = pCopy;
      target.m_value.array.nCount = count;
    }
  } else if (type & kByRef) {
    if (source.m_value.pRef == nullptr) {
      target.m_value.pRef = nullptr;
    } else {
      const size_t size = ElementSize(base);
      if (size == 0) ZEP_THROW(zepRangeException, kUnsupportedType);
      void* pCell = AllocateOrThrow(size);
      CopyElement(base, pCell, source.m_value.pRef);
      target.m_value.pRef = pCell;
    }
  } else if (base == kBstr) {
    target.m_value.bstrVal = CopyString(source.m_value.bstrVal);
  } else if (base == kUnknown) {
    target.m_value.punkVal = source.m_value.punkVal;
    if (target.m_value.punkVal != nullptr) target.m_value.punkVal->AddRef();
  } else {
    // Any remaining type that IsPlainScalar did not accept is copied as raw bits.
    target.m_value = source.m_value;
  }
  // Last, so that a copy that failed leaves the target's type alone.
  target.m_nType = type;
}

int zepVariant::Compare(const zepVariant& a, const zepVariant& b, bool caseSensitive) {
  // Values of different types order by their type codes, taken through int64_t so unsigned codes
  // do not wrap. Codes 3 and 8 give -5.
  if (a.m_nType != b.m_nType)
    return static_cast<int>(static_cast<int64_t>(a.m_nType) - static_cast<int64_t>(b.m_nType));
  const uint32_t type = a.m_nType;
  const uint32_t base = type & kBaseTypeMask;
  if (IsPlainScalar(type)) {
    // Two empty values are equal.
    if (base == kEmpty) return 0;
    if (!IsNumeric(base)) return Unsupported();
    return CompareNumeric(base, &a.m_value, &b.m_value);
  }
  if (type & kArray) {
    // Arrays are ordered only for types that IsNumeric accepts; others are reported as
    // unsupported.
    if (!IsNumeric(base)) return Unsupported();
    return CompareArrays(base, a, b, caseSensitive);
  }
  if (type & kByRef) {
    // By-reference cells order by what they point to, using the same string, interface and number
    // comparisons as direct values.
    if (ElementSize(base) == 0) return Unsupported();
    const void* x = a.m_value.pRef;
    const void* y = b.m_value.pRef;
    // A missing cell sorts first, for numbers as for strings and interfaces.
    if (x == nullptr || y == nullptr) return CompareValues(x != nullptr, y != nullptr);
    if (base == kBstr)
      return CompareStrings(*static_cast<BSTR const*>(x), *static_cast<BSTR const*>(y),
                            caseSensitive);
    if (base == kUnknown)
      return CompareInterfaces(*static_cast<IUnknown* const*>(x),
                               *static_cast<IUnknown* const*>(y));
    return CompareNumeric(base, x, y);
  }
  // A direct string or interface compares like a by-reference one. Any other type is reported as
  // unsupported and compares equal.
  if (base == kBstr) return CompareStrings(a.m_value.bstrVal, b.m_value.bstrVal, caseSensitive);
  if (base == kUnknown) return CompareInterfaces(a.m_value.punkVal, b.m_value.punkVal);
  return Unsupported();
}
