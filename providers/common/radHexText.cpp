#include "common/radHexText.h"

#include "common/radProviderTextDetail.h"

namespace radHexText {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

template <class Bytes>
bool DecodeInto(const std::string& text, Bytes& bytes) {
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned char byte = 0;
    if (!radProviderUtility::detail::HexPairToByte(text[i], text[i + 1], &byte)) return false;
    bytes.push_back(static_cast<typename Bytes::value_type>(byte));
  }
  return true;
}

}  // namespace

std::string Encode(const void* bytes, size_t count) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  std::string text(count * 2, '0');
  for (size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[at[i] >> 4];
    text[2 * i + 1] = kDigits[at[i] & 0x0f];
  }
  return text;
}

std::string HexForm(const uint8_t* bytes, size_t count) {
  std::string text;
  if (bytes == nullptr || count == 0) return text;
  text.reserve(count * 2 + count / 4);
  for (size_t i = 0; i < count; ++i) {
    if (i != 0 && i % 4 == 0) text.push_back(' ');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return text;
}

int DigitValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

bool Decode(const std::string& text, std::vector<uint8_t>& bytes) { return DecodeInto(text, bytes); }
bool Decode(const std::string& text, std::string& bytes) { return DecodeInto(text, bytes); }

}  // namespace radHexText
