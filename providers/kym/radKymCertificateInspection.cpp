// Certificate inspection in the module's own OpenSSL library context.
#include "kym/radKymCertificateInspection.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <cstring>
#include <ctime>
#include <memory>

namespace radKymCertificate {

namespace {

// The context lives from its first use until the module is unloaded. It
// is made after OpenSSL's own initialisation, so it is freed before
// OpenSSL's exit handler runs.
class ContextHolder {
 public:
  // Each provider is loaded into the module's context only, so the host's default context gains
  // neither. A failed load leaves its pointer null, which LegacyAvailable reports for the legacy
  // one. Clearing the queue keeps a failed load's errors from surfacing in a later, unrelated
  // OpenSSL call on this thread.
  ContextHolder() {
    context = OSSL_LIB_CTX_new();
    if (context != nullptr) {
      legacy = OSSL_PROVIDER_load(context, "legacy");
      base = OSSL_PROVIDER_load(context, "default");
    }
    ERR_clear_error();
  }
  // The providers are unloaded before the context that holds them is freed.
  ~ContextHolder() {
    if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
    if (base != nullptr) OSSL_PROVIDER_unload(base);
    if (context != nullptr) OSSL_LIB_CTX_free(context);
  }
  ContextHolder(const ContextHolder&) = delete;
  ContextHolder& operator=(const ContextHolder&) = delete;

  OSSL_LIB_CTX* context = nullptr;
  OSSL_PROVIDER* legacy = nullptr;
  OSSL_PROVIDER* base = nullptr;
};

// A function-local static is built once, on the first call, even when several threads arrive at
// once, and is destroyed at exit in reverse order of construction.
ContextHolder& Holder() {
  static ContextHolder holder;
  return holder;
}

// Makes the module's context this thread's default while a PKCS#12 or X.509
// object is decoded: objects read from DER fetch their algorithms from the
// default context of the calling thread. Other threads are not touched.
class ScopedContext {
 public:
  // OSSL_LIB_CTX_set0_default answers the default it replaced, or null when it fails. Only a
  // successful switch is undone, so a null module context or a failed switch leaves the thread's
  // default as it was.
  ScopedContext() {
    OSSL_LIB_CTX* own = LibraryContext();
    if (own != nullptr) {
      previous = OSSL_LIB_CTX_set0_default(own);
      switched = previous != nullptr;
    }
  }
  // A failed decode leaves errors on this thread's queue; clearing them here keeps them out of the
  // host's next OpenSSL call.
  ~ScopedContext() {
    if (switched) OSSL_LIB_CTX_set0_default(previous);
    ERR_clear_error();
  }
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;

 private:
  OSSL_LIB_CTX* previous = nullptr;
  bool switched = false;
};

// Empty input gives null without touching OpenSSL. The memory BIO reads the caller's bytes in
// place and is freed as soon as the PKCS12 object is decoded.
PKCS12* ReadPkcs12(const Bytes& bytes) {
  if (bytes.empty()) return nullptr;
  BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (bio == nullptr) return nullptr;
  PKCS12* p12 = d2i_PKCS12_bio(bio, nullptr);
  BIO_free(bio);
  return p12;
}

// Days from 1970-01-01 to the Gregorian date.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // January and February count as months 13 and 14 of the year before, so a leap day falls at the
  // end of the counted year. Traced for 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear
  // 306, dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  // Rounds negative years down rather than toward zero, so an era always spans 400 whole years.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

OSSL_LIB_CTX* LibraryContext() { return Holder().context; }

bool LegacyAvailable() { return Holder().legacy != nullptr; }

int32_t ParseServerCertificate(const Bytes& bytes, const std::string& password, X509** certificate,
                               EVP_PKEY** key) {
  *certificate = nullptr;
  *key = nullptr;
  const ScopedContext scope;
  PKCS12* p12 = ReadPkcs12(bytes);
  if (p12 == nullptr) return -1;
  X509* cert = nullptr;
  EVP_PKEY* pkey = nullptr;
  // The && runs the parse only once the MAC verifies, so a wrong password fails before any key is
  // decrypted.
  const bool parsed = PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) == 1 &&
                      PKCS12_parse(p12, password.c_str(), &pkey, &cert, nullptr) == 1;
  PKCS12_free(p12);
  // A parse may hand back one part without the other. Both frees accept null, so whichever part
  // was set is released and the caller's pointers stay null.
  if (!parsed || cert == nullptr || pkey == nullptr) {
    X509_free(cert);
    EVP_PKEY_free(pkey);
    return -1;
  }
  *certificate = cert;
  *key = pkey;
  return 0;
}

int32_t ParseRootCertificate(const Bytes& bytes, X509** certificate) {
  *certificate = nullptr;
  if (bytes.empty()) return -1;
  const ScopedContext scope;
  const unsigned char* at = bytes.data();
  // d2i_X509 advances at past the bytes it decoded.
  X509* cert = d2i_X509(nullptr, &at, static_cast<long>(bytes.size()));
  if (cert == nullptr) return -1;
  *certificate = cert;
  return 0;
}

int32_t CheckServerCertificatePassword(const Bytes& bytes, const std::string& password) {
  const ScopedContext scope;
  PKCS12* p12 = ReadPkcs12(bytes);
  if (p12 == nullptr) return -1;
  const bool verified = PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) == 1;
  PKCS12_free(p12);
  return verified ? 0 : -1;
}

// Stops at the first non-digit, leaving at there. The terminating NUL of the text counts as a
// non-digit, so a short field never reads past the end. The range is checked only after all digits
// are read: "13" against 1..12 returns 13 and sets error.
int32_t Asn1ParseDigits(const char*& at, int32_t count, int32_t lowest, int32_t highest, bool& error) {
  int32_t value = 0;
  for (int32_t i = 0; i < count; ++i, ++at) {
    if (!IsDigit(*at)) {
      error = true;
      return 0;
    }
    value = value * 10 + (*at - '0');
  }
  if (value < lowest || value > highest) error = true;
  return value;
}

int64_t Asn1TimeToEpoch(const ASN1_TIME* time, int32_t& error) {
  // Starts as malformed, so every early return below reports 1.
  error = 1;
  if (time == nullptr) return 0;
  const int type = ASN1_STRING_type(time);
  if (type != V_ASN1_GENERALIZEDTIME && type != V_ASN1_UTCTIME) return 0;
  const int length = ASN1_STRING_length(time);
  const auto* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(time));
  // The parse treats the copy's terminating NUL as the end of the text, so a NUL inside it would
  // cut the text short without a word.
  if (data == nullptr || length < 0 || std::memchr(data, 0, static_cast<size_t>(length)) != nullptr) return 0;
  const std::string text(data, static_cast<size_t>(length));
  const char* at = text.c_str();
  const bool generalized = type == V_ASN1_GENERALIZEDTIME;

  bool bad = false;
  int32_t year = 0;
  if (generalized) {
    year = Asn1ParseDigits(at, 4, 0, 9999, bad);
  } else {
    year = Asn1ParseDigits(at, 2, 0, 99, bad);
    // Two-digit years pivot at 50: "49" gives 2049 and "50" gives 1950.
    year += year < 50 ? 2000 : 1900;
  }
  const int32_t month = bad ? 0 : Asn1ParseDigits(at, 2, 1, 12, bad);
  const int32_t day = bad ? 0 : Asn1ParseDigits(at, 2, 1, 31, bad);
  const int32_t hour = bad ? 0 : Asn1ParseDigits(at, 2, 0, 23, bad);
  const int32_t minute = bad ? 0 : Asn1ParseDigits(at, 2, 0, 59, bad);
  int32_t second = 0;
  // Seconds are optional: "2401011230Z" reads as 12:30:00.
  if (!bad && IsDigit(*at)) second = Asn1ParseDigits(at, 2, 0, 59, bad);
  if (bad) return 0;

  if (generalized) {
    while (*at == '.' || *at == ',' || IsDigit(*at)) ++at;
    if (*at == '\0') {
      // No zone: the server's local time.
      std::tm fields{};
      fields.tm_year = year - 1900;
      fields.tm_mon = month - 1;
      fields.tm_mday = day;
      fields.tm_hour = hour;
      fields.tm_min = minute;
      fields.tm_sec = second;
      // -1 lets mktime decide from the local rules whether daylight saving applies.
      fields.tm_isdst = -1;
      const std::time_t local = std::mktime(&fields);
      if (local == static_cast<std::time_t>(-1)) {
        error = 2;
        return 0;
      }
      error = 0;
      return static_cast<int64_t>(local);
    }
  }

  int32_t offset = 0;
  if (*at == 'Z') {
    ++at;
  } else if (*at == '+' || *at == '-') {
    const int32_t sign = *at == '-' ? -1 : 1;
    ++at;
    const int32_t hours = Asn1ParseDigits(at, 2, 0, 12, bad);
    const int32_t minutes = bad ? 0 : Asn1ParseDigits(at, 2, 0, 59, bad);
    if (bad) return 0;
    // Minutes east of UTC: "+0130" gives 90.
    offset = sign * (hours * 60 + minutes);
  } else {
    return 0;
  }
  // Anything after the zone makes the whole text malformed.
  if (*at != '\0') return 0;
  // A UTCTime year always falls in 1950..2049, so only a GeneralizedTime can fail this check.
  if (year < 1900 || year > 9999) {
    error = 2;
    return 0;
  }
  error = 0;
  // Subtracting the offset turns local time into UTC: 12:00+0130 gives 10:30 UTC. Traced for
  // "19700102000000Z": 1 day times 86400 = 86400.
  return DaysFromCivil(year, month, day) * 86400 + int64_t{hour} * 3600 + (int64_t{minute} - offset) * 60 + second;
}

NameRead CommonName(const X509_NAME* name, std::string& text) {
  text.clear();
  if (name == nullptr) return NameRead::none;
  // Searching from -1 finds the first common-name entry.
  const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index < 0) return NameRead::none;
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  if (data == nullptr) return NameRead::notText;
  unsigned char* utf8 = nullptr;
  // The conversion allocates the UTF-8 copy; held frees it on every return below.
  const int length = ASN1_STRING_to_UTF8(&utf8, data);
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> held(
      utf8, [](unsigned char* bytes) { OPENSSL_free(bytes); });
  ERR_clear_error();
  if (length < 0 || utf8 == nullptr) return NameRead::notText;
  const char* begin = reinterpret_cast<const char*>(utf8);
  if (std::memchr(begin, 0, static_cast<size_t>(length)) != nullptr) return NameRead::notText;
  text.assign(begin, static_cast<size_t>(length));
  return NameRead::found;
}

// The alias points into the certificate itself, so nothing here is freed. A zero length counts as
// no name.
NameRead FriendlyName(X509* certificate, std::string& text) {
  text.clear();
  int length = 0;
  const unsigned char* alias = X509_alias_get0(certificate, &length);
  if (alias == nullptr || length <= 0) return NameRead::none;
  const char* begin = reinterpret_cast<const char*>(alias);
  if (std::memchr(begin, 0, static_cast<size_t>(length)) != nullptr) return NameRead::notText;
  text.assign(begin, static_cast<size_t>(length));
  return NameRead::found;
}

Bytes DerEncoding(X509* certificate) {
  // The first call with a null output only measures the encoding. The second writes it and
  // advances at, and a different length means the bytes cannot be trusted as whole.
  const int length = i2d_X509(certificate, nullptr);
  if (length <= 0) return Bytes();
  Bytes der(static_cast<size_t>(length));
  unsigned char* at = der.data();
  if (i2d_X509(certificate, &at) != length) return Bytes();
  return der;
}

}  // namespace radKymCertificate
