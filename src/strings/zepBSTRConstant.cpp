// Module-wide constant 16-bit strings.
#include "strings/zepBSTRConstant.h"

#include "strings/zepStringUtility.h"
#include "zep/zepBstr.h"

// Each byte of text becomes one 16-bit unit of the same value, with no UTF-8 decoding; a null text
// stores a null string.
zepBSTRConstant::zepBSTRConstant(const char* text) { zepStringUtility::CToBstr(&m_bstr, text); }

zepBSTRConstant::~zepBSTRConstant() {
  SysFreeString(m_bstr);
  m_bstr = nullptr;
}

uint32_t zepBSTRConstant::Length() const { return SysStringLen(m_bstr); }
