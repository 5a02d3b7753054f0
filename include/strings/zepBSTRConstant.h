// A module-wide constant 16-bit string built from a narrow literal.
#ifndef STRINGS_ZEPBSTRCONSTANT_H
#define STRINGS_ZEPBSTRCONSTANT_H

#include <cstdint>

#include "welt/weltTypes.h"

// Built by a load-time initialiser, freed when the library is unloaded.
class zepBSTRConstant {
 public:
  // Each byte becomes the unit of the same value; the literals are ASCII.
  explicit zepBSTRConstant(const char* text);
  virtual ~zepBSTRConstant();

  zepBSTRConstant(const zepBSTRConstant&) = delete;
  zepBSTRConstant& operator=(const zepBSTRConstant&) = delete;

  operator BSTR() const { return m_bstr; }
  BSTR Get() const { return m_bstr; }
  uint32_t Length() const;

 private:
  BSTR m_bstr = nullptr;
};

#endif
