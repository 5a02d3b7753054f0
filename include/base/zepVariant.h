// The framework's tagged value: a string, an interface, a small integer or
// character, an array of such values or one held by reference.
#ifndef BASE_ZEPVARIANT_H
#define BASE_ZEPVARIANT_H

#include <cstdint>

#include "welt/weltTypes.h"

class IUnknown;

// A variant owns what it holds: its strings (freed with SysFreeString), one
// reference on each interface, and its element arrays and by-reference cells,
// which are allocated with malloc. Only Clear, Copy, DeepCopy and Compare
// interpret the value; the fields are set directly.
//
// Its one user in the library is the audit log, which keys its groups by
// variants ordered with Compare(a, b, false).
class zepVariant {
 public:
  // Base type codes, in bits 0 to 15 of the type word.
  static constexpr uint32_t kEmpty = 0;
  static constexpr uint32_t kBstr = 1;
  static constexpr uint32_t kUnknown = 2;
  static constexpr uint32_t kInt8 = 0x10;
  static constexpr uint32_t kInt16 = 0x20;
  static constexpr uint32_t kInt32 = 0x30;
  static constexpr uint32_t kInt64 = 0x40;
  static constexpr uint32_t kChar = 0x50;  // signed
  static constexpr uint32_t kUInt8 = 0x60;
  static constexpr uint32_t kBaseTypeMask = 0xFFFF;
  // Flags: an array of values of the base type, or one value by reference.
  static constexpr uint32_t kArray = 0x20000;
  static constexpr uint32_t kByRef = 0x40000;

  zepVariant() { m_value.llVal = 0; }
  zepVariant(const zepVariant& other);
  zepVariant& operator=(const zepVariant& other);
  ~zepVariant() {
    if (!IsPlainScalar(m_nType)) Clear();
  }

  // Releases the content; the type becomes empty.
  void Clear();

  // Plain scalars are copied as they are, everything else with DeepCopy.
  // The target's previous content is overwritten without being released, so
  // the target must be empty or cleared.
  static void Copy(zepVariant& target, const zepVariant& source);

  // An independent copy: new strings, arrays and cells, one more reference
  // on each interface. Throws zepRangeException for an array or by-reference
  // value of an unsupported type (nothing written), and zepRunTimeException
  // carrying E_OUTOFMEMORY when an array or cell cannot be allocated (the
  // target keeps its type). A string that cannot be copied is reported and
  // becomes null.
  static void DeepCopy(zepVariant& target, const zepVariant& source);

  // Negative when a sorts first, 0 when equal, positive when b sorts first.
  // Types sort by their type words; values by value; strings unit by unit,
  // with A to Z folded to a to z unless caseSensitive; interfaces by the
  // address of their identity. Unsupported types compare equal.
  static int Compare(const zepVariant& a, const zepVariant& b, bool caseSensitive);

  // Whether only bits of 0xF0 are set: a value copied word for word.
  static bool IsPlainScalar(uint32_t type) { return (type & ~0xF0u) == 0; }

  uint32_t m_nType = kEmpty;
  union {
    int8_t cVal;
    int16_t iVal;
    int32_t lVal;
    int64_t llVal;
    char chVal;
    uint8_t bVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    // By reference: one cell of the base type (a value, a BSTR or an
    // interface pointer).
    void* pRef;
    struct {
      void* pData;
      int32_t nCount;
    } array;
  } m_value;
};

#endif
