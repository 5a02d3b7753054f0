// Certificate inspection with OpenSSL: PKCS#12 server certificates and DER
// root certificates are parsed, never verified as chains. Everything runs in
// a library context of the module's own that offers the "default" and the
// "legacy" providers, so that PKCS#12 files written by older tools (RC2-40,
// 3DES) open, while the host process's default context stays as it is.
#ifndef KYM_RADKYMCERTIFICATEINSPECTION_H
#define KYM_RADKYMCERTIFICATEINSPECTION_H

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

namespace radKymCertificate {

using Bytes = std::vector<uint8_t>;

// The module's library context; null when it cannot be had. Whether the
// legacy provider loaded is LegacyAvailable().
OSSL_LIB_CTX* LibraryContext();
bool LegacyAvailable();

// 0 with the certificate and its private key (both owned by the caller),
// or -1: not PKCS#12, the MAC does not verify with the password, or either
// part is missing.
int32_t ParseServerCertificate(const Bytes& bytes, const std::string& password, X509** certificate,
                               EVP_PKEY** key);
// 0 with the certificate (owned by the caller), or -1 when the bytes are no
// DER X.509 certificate.
int32_t ParseRootCertificate(const Bytes& bytes, X509** certificate);
// 0 when the bytes are PKCS#12 and its MAC verifies with the password, else
// -1 (also for no bytes).
int32_t CheckServerCertificatePassword(const Bytes& bytes, const std::string& password);

// Reads `count` decimal digits at `at` and advances it; a non-digit or a
// value outside [lowest, highest] sets `error`.
int32_t Asn1ParseDigits(const char*& at, int32_t count, int32_t lowest, int32_t highest, bool& error);

// Seconds since 1970-01-01 UTC of a GeneralizedTime or UTCTime, in 64 bits.
// error: 0, 1 for a malformed text, 2 for a year outside 1900..9999 or a
// failed local-time conversion (a time without zone).
int64_t Asn1TimeToEpoch(const ASN1_TIME* time, int32_t& error);

// What reading a name's common name came to.
enum class NameRead {
  found,
  // The name has no common name.
  none,
  // Its common name cannot be turned into UTF-8 text, or holds a NUL that
  // no answer could carry: it cannot be shown whole.
  notText,
};

// The common name of a certificate name: the whole text of its first
// common-name entry, as UTF-8, read from the entry itself so that no other
// entry's text can pass for it. Empty unless found.
NameRead CommonName(const X509_NAME* name, std::string& text);

// The friendly name that a PKCS#12 file gave the certificate (its alias),
// all of its UTF-8 bytes; notText when it holds a NUL, which no answer
// could carry past. Empty unless found.
NameRead FriendlyName(X509* certificate, std::string& text);

// The DER encoding of the certificate; empty when it cannot be had.
Bytes DerEncoding(X509* certificate);

}  // namespace radKymCertificate

#endif
