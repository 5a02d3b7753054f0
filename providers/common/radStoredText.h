// Text of the configuration database (keys, values, attribute names, stored
// messages) on its way into an answer that can be written back.
#ifndef COMMON_RADSTOREDTEXT_H
#define COMMON_RADSTOREDTEXT_H

#include <cstddef>
#include <string>

namespace radProviderUtility {

// A database text goes out in an answer and comes back in an update body,
// where the XML parser decodes it and UnescapeXml decodes it once more
// (named entities, then "&#x" + two hexadecimal digits + ";" into a byte).
// The escape below is the inverse of that second step, so an answer written
// back stores exactly the bytes that were read, and two different texts
// never read alike.
//
// The form of a UTF-8 text between the quotes of an attribute that the
// caller writes as text itself. Kept as they are: the printable ASCII
// characters, DEL, and every well-formed UTF-8 sequence of a character that
// XML carries (no surrogates, nothing above U+10FFFF, not U+FFFE or
// U+FFFF); "&", "<", ">" and the quotes become their entities, and tab, line
// feed and carriage return the character references "&#9;", "&#10;" and
// "&#13;", which a parser reads as those characters (written as they are,
// they would be read as blanks). Written as "&amp;#x" + two upper-case
// hexadecimal digits + ";", which UnescapeXml turns back into the byte: the
// other control characters, each byte of a sequence that is not well-formed
// UTF-8, and an "&" that would otherwise begin something that UnescapeXml
// decodes ("&lt;", "&gt;", "&quot;", "&apos;", "&amp;" or a "&#x"
// reference), so that a stored "&#x41;" stays those six characters.
void EscapeStoredXml(std::string& text);

// The same escape for count bytes of 8-bit text (one character per byte,
// as the realm and settings texts are stored and written back), as UTF-8
// for a content handler, whose writer adds the entities of the markup
// characters itself: every byte from 0x80 up is the character of that
// number, and tab, line feed and carriage return are escaped with the other
// controls, since that writer has no character references.
std::string StoredEightBitText(const char* text, size_t count);

}  // namespace radProviderUtility

#endif
