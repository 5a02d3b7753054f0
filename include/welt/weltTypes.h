// Width-exact base types of the component object model: results, 16-bit text.
#ifndef WELT_WELTTYPES_H
#define WELT_WELTTYPES_H

#include <cstdint>

// Every interface method answers a 32-bit signed result, on every target.
typedef int32_t HRESULT;

// 16-bit text units; never wchar_t, whose width differs between targets.
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;

// The 16-bit boolean of the object model: VARIANT_TRUE is -1, every other
// value counts as false (the host's rule).
typedef int16_t VARIANT_BOOL;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOT_SUPPORTED = static_cast<HRESULT>(0x80004021u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

static_assert(sizeof(HRESULT) == 4, "HRESULT is 32 bits");
static_assert(sizeof(OLECHAR) == 2, "16-bit text units");

#endif
