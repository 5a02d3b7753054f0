// Reading a stored value by its layout, field by field, so that a value is
// shown only when its reader has accounted for every stored byte.
#ifndef PROVIDERS_COMMON_RADSTOREDLAYOUT_H
#define PROVIDERS_COMMON_RADSTOREDLAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace radStoredLayout {

// Why stored bytes are not wholly a value of their layout. A value shown
// without some of its bytes would be written back without them, so every
// reader of a stored layout names one of these and leaves its item out.
enum class Fault : uint8_t {
  none = 0,
  // A field, a count's values or a stated length run past the stored bytes.
  runsPast,
  // Bytes follow the layout's end.
  bytesAfterEnd,
  // A text holds bytes after the NUL that ends it.
  bytesAfterNul,
  // A text lacks the NUL that ends it where the layout puts one.
  unterminated,
  // A reserved field is not 0.
  reservedNotZero,
  // A value is not as many bytes as its type holds.
  notItsWidth,
  // The bytes have no text form in their type.
  noTextForm,
  // A one-value record holds another number of values.
  notOneValue,
  // A type code that the layout, or the attribute's dictionary entry, does
  // not give.
  unknownTypeCode,
  // Flags that the layout does not give the value.
  unknownFlags,
  // A reply marked as echoed carries value bytes, which an echo never has.
  bytesBehindEcho,
  // A number that the layout does not give the field.
  unknownNumber,
  // The text that shows the value names another value too: a local time
  // in the hour that repeats when summer time ends.
  namesTwoValues,
};

// The phrase that ends a cause: "holds bytes after a NUL".
const char* FaultText(Fault fault);

// The cause of an item left out: "Item could not be read whole: its " +
// what + " " + the fault's phrase. Made only when an item is left out, so
// reading whole values costs no text.
std::string NotWholeText(const std::string& what, Fault fault);

// Takes a stored value's fields in layout order. The first field that the
// bytes cannot give records its fault, and every later take fails too, so a
// reader may take a whole layout and ask once at its end.
class Reader {
 public:
  Reader(const uint8_t* bytes, size_t length) : bytes(bytes), length(bytes != nullptr ? length : 0) {}

  bool UInt16(uint16_t& value) { return Copy(&value, sizeof value); }
  bool UInt32(uint32_t& value) { return Copy(&value, sizeof value); }
  // count bytes in place; null when fewer are left.
  const uint8_t* Bytes(size_t count) {
    if (fault != Fault::none) return nullptr;
    if (length - at < count) return Fail(Fault::runsPast), nullptr;
    const uint8_t* taken = bytes + at;
    at += count;
    return taken;
  }
  // count bytes that the layout keeps 0.
  bool Reserved(size_t count) {
    const uint8_t* taken = Bytes(count);
    if (taken == nullptr) return false;
    for (size_t i = 0; i < count; ++i)
      if (taken[i] != 0) return Fail(Fault::reservedNotZero);
    return true;
  }
  // A text and the NUL that ends it; text is its bytes before the NUL.
  bool Text(std::string_view& text) {
    if (fault != Fault::none) return false;
    const void* nul = std::memchr(bytes + at, 0, length - at);
    if (nul == nullptr) return Fail(Fault::unterminated);
    const size_t size = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (bytes + at));
    text = std::string_view(reinterpret_cast<const char*>(bytes + at), size);
    at += size + 1;
    return true;
  }
  // Whether no fault was met and every byte was taken; bytesAfterEnd when
  // bytes are left.
  bool End() {
    if (fault != Fault::none) return false;
    if (at != length) return Fail(Fault::bytesAfterEnd);
    return true;
  }
  // Records a fault that the layout's own rule found; always false.
  bool Fail(Fault found) {
    if (fault == Fault::none) fault = found;
    return false;
  }

  size_t Left() const { return length - at; }
  Fault Result() const { return fault; }

 private:
  bool Copy(void* value, size_t size) {
    const uint8_t* taken = Bytes(size);
    if (taken == nullptr) return false;
    std::memcpy(value, taken, size);
    return true;
  }

  const uint8_t* bytes;
  size_t length;
  size_t at = 0;
  Fault fault = Fault::none;
};

// A text of count bytes that may end in NULs: its bytes before the first
// NUL, or bytesAfterNul when anything but NULs follows that NUL. Texts kept
// in a zero-filled area mean the same with or without the fill.
inline Fault PaddedText(const uint8_t* bytes, size_t count, std::string_view& text) {
  // A value of no bytes may come with no address at all.
  if (count == 0) {
    text = std::string_view();
    return Fault::none;
  }
  const void* nul = std::memchr(bytes, 0, count);
  const size_t size = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : count;
  for (size_t at = size + 1; at < count; ++at)
    if (bytes[at] != 0) return Fault::bytesAfterNul;
  text = std::string_view(reinterpret_cast<const char*>(bytes), size);
  return Fault::none;
}

}  // namespace radStoredLayout

#endif
