#include "common/radHexText.h"

#include "encodings/zepHex.h"

namespace radHexText {
namespace {

template <class Bytes>
bool DecodeInto(const std::string& text, Bytes& bytes) {
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned char byte = 0;
    if (!zepHex::PairToByte(text[i], text[i + 1], byte)) return false;
    bytes.push_back(static_cast<typename Bytes::value_type>(byte));
  }
  return true;
}

}  // namespace

std::string Encode(const void* bytes, size_t count) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) zepHex::AppendByte(text, at[i]);
  return text;
}

std::string HexForm(const uint8_t* bytes, size_t count) {
  std::string text;
  if (bytes == nullptr || count == 0) return text;
  text.reserve(count * 2 + count / 4);
  for (size_t i = 0; i < count; ++i) {
    if (i != 0 && i % 4 == 0) text.push_back(' ');
    zepHex::AppendByte(text, bytes[i]);
  }
  return text;
}

int DigitValue(char16_t unit) { return zepHex::DigitValue(unit); }

bool Decode(const std::string& text, std::vector<uint8_t>& bytes) { return DecodeInto(text, bytes); }
bool Decode(const std::string& text, std::string& bytes) { return DecodeInto(text, bytes); }

}  // namespace radHexText
