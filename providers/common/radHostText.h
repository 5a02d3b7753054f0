// Text that the host reports (names, paths, log lines, file texts), or that
// a request brought (a URI echoed in an error document), on its way into an
// XML answer. Database text that an update can write back takes the escape
// of radStoredText.h instead, which that update decodes.
#ifndef COMMON_RADHOSTTEXT_H
#define COMMON_RADHOSTTEXT_H

#include <cstddef>
#include <string>

namespace radProviderUtility {

// Rewrites the text so that any XML 1.0 parser reads it and no two texts
// read alike. Kept as they are: the printable ASCII characters but "%", and
// every well-formed UTF-8 sequence of a printable character (U+00A0 and up,
// without surrogates and without U+FFFE and U+FFFF). Every other byte is
// written as "%" and two lower-case hexadecimal digits: the control
// characters (tab, line feed and carriage return included, which a parser
// would turn into blanks inside an attribute), DEL, the C1 controls, each
// byte of a sequence that is not well-formed UTF-8, and "%" itself, so the
// escape reads back as exactly one text. The markup characters are left to
// the writer that quotes the value (EscapeXml, or the DOM's serializer).
void EscapeHostText(std::string& text);

// The escaped form of count bytes from text (a null text is empty).
std::string HostText(const char* text, size_t count);
// The escaped form of text up to its first NUL (a null text is empty).
std::string HostText(const char* text);

// Text that is XML markup already (another answer's audit log, a written
// node) on its way into a record that carries it whole: the markup stays,
// and so does "%"; what no XML 1.0 parser reads (the controls but tab, line
// feed and carriage return, bytes of no well-formed UTF-8 sequence,
// surrogates, U+FFFE and U+FFFF) is written as "%" and two hexadecimal
// digits, as EscapeHostText writes it.
void EscapeHostMarkup(std::string& text);

// EscapeHostText and then EscapeXml: a host value ready to stand between
// the quotes of an attribute that the caller writes as text itself.
void EscapeHostXml(std::string& text);

}  // namespace radProviderUtility

#endif
