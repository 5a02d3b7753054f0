// UTF-8 decoding and encoding behind the text buffers.
#include "encodings/zepUtf.h"

#include <cstring>

namespace {

// Decodes one sequence at source[0 .. available). On success stores the value
// and the byte count and returns true. The lead byte fixes the length and the
// smallest value the sequence may encode, so overlong forms are refused.
bool DecodeSequence(const unsigned char* source, uint32_t available, uint32_t& value,
                    uint32_t& bytes) {
  const unsigned char lead = source[0];
  uint32_t minimum;
  if (lead < 0x80) {
    value = lead;
    bytes = 1;
    return true;
  } else if (lead < 0xC0) {
    return false;
  } else if (lead < 0xE0) {
    bytes = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead < 0xF0) {
    bytes = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead < 0xF8) {
    bytes = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else if (lead < 0xFC) {
    bytes = 5;
    value = lead & 0x03u;
    minimum = 0x200000;
  } else if (lead < 0xFE) {
    bytes = 6;
    value = lead & 0x01u;
    minimum = 0x4000000;
  } else {
    return false;
  }
  // A sequence cut short by the end of the text is as invalid as one with a
  // NUL in place of a continuation byte.
  if (bytes > available) return false;
  for (uint32_t i = 1; i < bytes; ++i) {
    const unsigned char next = source[i];
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3Fu);
  }
  return value >= minimum;
}

// Length of the leading run of ASCII bytes, at most 'length'.
uint32_t AsciiRun(const unsigned char* source, uint32_t length) {
  uint32_t i = 0;
  // Eight bytes at a time while no byte has its top bit set.
  while (length - i >= 8) {
    uint64_t word;
    std::memcpy(&word, source + i, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) break;
    i += 8;
  }
  while (i < length && source[i] < 0x80) ++i;
  return i;
}

// The byte count of the well-formed sequence (RFC 3629) that begins at
// source[0 .. available) with its value; 0 when none begins there: overlong
// forms, encoded surrogates, values above U+10FFFF and cut sequences.
uint32_t WellFormedSequence(const unsigned char* source, uint32_t available, uint32_t& value) {
  const unsigned char lead = source[0];
  uint32_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (available <= need) return 0;
  for (uint32_t k = 1; k <= need; ++k) {
    const unsigned char next = source[k];
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  return need + 1;
}

// Writes the unit of a byte that begins no well-formed sequence: it stands
// for itself, so text that is not UTF-8 (the host's 8-bit bytes) comes
// through whole instead of ending there.
inline uint32_t PutStray(unsigned char byte, char16_t* at) {
  *at = byte;
  return 1;
}

// Writes a scalar value as one unit or a surrogate pair; answers the units
// written.
inline uint32_t PutScalar(uint32_t value, char16_t* at) {
  if (value < 0x10000) {
    *at = static_cast<char16_t>(value);
    return 1;
  }
  value -= 0x10000;
  at[0] = static_cast<char16_t>(0xD800 | (value >> 10));
  at[1] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
  return 2;
}

// Decodes all length bytes into target, which has room for length units:
// no sequence gives more units than it has bytes, so nothing is checked
// against the room. The content handler decodes every name and value of
// every event through here, so ASCII is copied eight bytes a pass in the
// loop that finds it.
uint32_t DecodeAll(const unsigned char* in, uint32_t length, char16_t* target) {
  uint32_t read = 0;
  uint32_t written = 0;
  while (read < length) {
    while (length - read >= 8) {
      uint64_t word;
      std::memcpy(&word, in + read, sizeof word);
      if ((word & 0x8080808080808080ull) != 0) break;
      for (uint32_t k = 0; k < 8; ++k) target[written + k] = in[read + k];
      written += 8;
      read += 8;
    }
    if (read >= length) break;
    const unsigned char lead = in[read];
    if (lead < 0x80) {
      target[written++] = lead;
      ++read;
      continue;
    }
    uint32_t value;
    const uint32_t bytes = WellFormedSequence(in + read, length - read, value);
    if (bytes == 0) {
      written += PutStray(lead, target + written);
      ++read;
      continue;
    }
    written += PutScalar(value, target + written);
    read += bytes;
  }
  return written;
}

// Decodes up to length bytes into at most room units; answers the units
// written.
uint32_t Decode(const char* source, uint32_t length, char16_t* target, uint32_t room) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(source);
  if (room >= length) return DecodeAll(in, length, target);
  uint32_t written = 0;
  uint32_t read = 0;
  while (read < length && written < room) {
    const uint32_t ascii = AsciiRun(in + read, length - read);
    if (ascii != 0) {
      const uint32_t take = ascii < room - written ? ascii : room - written;
      for (uint32_t i = 0; i < take; ++i) target[written + i] = in[read + i];
      written += take;
      read += take;
      continue;
    }
    uint32_t value;
    const uint32_t bytes = WellFormedSequence(in + read, length - read, value);
    if (bytes == 0) {
      written += PutStray(in[read++], target + written);
      continue;
    }
    // A pair that would not fit whole is left for the next call.
    if (value >= 0x10000 && room - written < 2) break;
    written += PutScalar(value, target + written);
    read += bytes;
  }
  return written;
}

}  // namespace

uint32_t zepUtf::Utf8ToUtf16(const char* source, uint32_t length, char16_t* target,
                             uint32_t capacity) {
  const void* nul = length != 0 ? std::memchr(source, 0, length) : nullptr;
  if (nul != nullptr) length = static_cast<uint32_t>(static_cast<const char*>(nul) - source);
  const uint32_t written = Decode(source, length, target, capacity - 1);
  target[written] = 0;
  return written + 1;
}

uint32_t zepUtf::DecodeUtf8(const char* text, uint32_t count, char16_t* units) {
  return Decode(text, count, units, count);
}

uint32_t zepUtf::Utf16ToUtf8(const char16_t* source, uint32_t length, char* target,
                             uint32_t capacity) {
  const uint32_t room = capacity - 1;
  uint32_t written = 0;
  for (uint32_t read = 0; read < length; ++read) {
    uint32_t value = source[read];
    if (value == 0) break;
    if (value >= 0xD800 && value <= 0xDFFF) {
      if (value >= 0xDC00 || read + 1 >= length) break;
      const uint32_t low = source[read + 1];
      if (low < 0xDC00 || low > 0xDFFF) break;
      value = 0x10000 + ((value & 0x3FF) << 10) + (low & 0x3FF);
      ++read;
    }
    unsigned char* out = reinterpret_cast<unsigned char*>(target) + written;
    uint32_t bytes;
    if (value <= 0x7F) {
      if (room - written < 1) break;
      out[0] = static_cast<unsigned char>(value);
      bytes = 1;
    } else if (value <= 0x7FF) {
      if (room - written < 2) break;
      out[0] = static_cast<unsigned char>(0xC0 | (value >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (value & 0x3F));
      bytes = 2;
    } else if (value <= 0xFFFF) {
      if (room - written < 3) break;
      out[0] = static_cast<unsigned char>(0xE0 | (value >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (value & 0x3F));
      bytes = 3;
    } else {
      if (room - written < 4) break;
      out[0] = static_cast<unsigned char>(0xF0 | (value >> 18));
      out[1] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (value & 0x3F));
      bytes = 4;
    }
    written += bytes;
  }
  target[written] = '\0';
  return written + 1;
}

uint32_t zepUtf::CopyValidUtf8(const char* source, uint32_t length, char* target,
                               uint32_t capacity) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(source);
  const uint32_t room = capacity - 1;
  uint32_t read = 0;
  while (read < length) {
    uint32_t value;
    uint32_t bytes;
    if (!DecodeSequence(in + read, length - read, value, bytes) || value == 0) break;
    if (room - read < bytes) break;
    read += bytes;
  }
  // Every valid sequence is copied as it stands, so the output is the input's
  // valid prefix.
  if (read != 0) std::memmove(target, source, read);
  target[read] = '\0';
  return read + 1;
}
