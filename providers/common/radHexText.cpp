#include "common/radHexText.h"

#include "common/radProviderTextDetail.h"

namespace radHexText {
namespace {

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
  static const char kDigits[] = "0123456789abcdef";
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  std::string text(count * 2, '0');
  for (size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[at[i] >> 4];
    text[2 * i + 1] = kDigits[at[i] & 0x0f];
  }
  return text;
}

bool Decode(const std::string& text, std::vector<uint8_t>& bytes) { return DecodeInto(text, bytes); }
bool Decode(const std::string& text, std::string& bytes) { return DecodeInto(text, bytes); }

}  // namespace radHexText
