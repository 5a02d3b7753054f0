// Decoding of hexadecimal text into bytes.
#ifndef ENCODINGS_ZEPHEX_H
#define ENCODINGS_ZEPHEX_H

class zepHex {
 public:
  // Decodes hexLength characters of hex into out and returns the bytes
  // written. Tab, line feed, carriage return and space are skipped. A
  // character that is neither white space nor a digit ends the decoding
  // there; a last unpaired digit is dropped. Both are traced, not raised.
  // Throws zepRangeException, before writing anything, when outSize is below
  // hexLength / 2.
  static unsigned ToBytes(unsigned char* out, unsigned outSize, const char* hex,
                          unsigned hexLength);
};

#endif
