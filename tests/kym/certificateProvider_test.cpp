// The certificate provider: checks before a server or root certificate is
// stored, the certificate file beside each item, the details shown on read
// (legacy and current PKCS#12 alike), expiry times in 64 bits, and the
// reload of the EAP methods' files after every update.
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/ScrambledValue.h"
#include "common/radHexText.h"
#include "host/policyTesting.h"
#include "kym/CRadKymCertificateProvider.h"
#include "kym/radKymCertificateInspection.h"
#include "kymItemFixture.h"
#include "serializer/radKymValueFormats.h"
#include "testSupport/testXml.h"
#include "testSupport/testShell.h"
#include "testSupport/propertyRounds.h"

namespace {

// The server mapping sends both cleartextPassword and encryptedPassword to the one stored property
// "--Password". Entries with an empty kym_name have no stored property; the tests below expect
// their values to come from the certificate file on each read.
const char kServerMapping[] =
    "<config><mapping xml_name_inner='serverCertificate' xml_name_outer='serverCertificates'>"
    "<selectors><s kym_name='++Server-Certificates'/></selectors>"
    "<property_map kym_name='--Password' kym_type='to_be_encrypted' xml_name='cleartextPassword' "
    "is_attribute='false'/>"
    "<property_map kym_name='--Password' kym_type='encrypted' xml_name='encryptedPassword'/>"
    "<property_map kym_name='' kym_type='' xml_name='issued_to'/>"
    "<property_map kym_name='' kym_type='' xml_name='issued_by'/>"
    "<property_map kym_name='' kym_type='' xml_name='friendly_name'/>"
    "<property_map kym_name='' kym_type='' xml_name='expiration_date'/>"
    "<property_map kym_name='' kym_type='' xml_name='data'/>"
    "</mapping></config>";

// The root mapping stores only Description. issued_to, issued_by, friendly_name, expiration_date
// and data are filled from the item's file, as for server certificates, and it carries no
// password.
const char kRootMapping[] =
    "<config><mapping xml_name_inner='rootCertificate' xml_name_outer='rootCertificates'>"
    "<selectors><s kym_name='Root-Certificates'/></selectors>"
    "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
    "<property_map kym_name='' kym_type='' xml_name='issued_to'/>"
    "<property_map kym_name='' kym_type='' xml_name='issued_by'/>"
    "<property_map kym_name='' kym_type='' xml_name='friendly_name'/>"
    "<property_map kym_name='' kym_type='' xml_name='expiration_date'/>"
    "<property_map kym_name='' kym_type='' xml_name='data'/>"
    "</mapping></config>";

// notAfter of the committed certificates.
const char kServerExpiry[] = "1883641297";  // 2029-09-09 09:41:37 UTC
// expiration_date is shown as these decimal seconds, not as calendar text.
const char kRootExpiry[] = "2190534097";    // 2039-06-01 09:41:37 UTC
// A single read that finds or shows nothing has a body of exactly this declaration.
const std::string kDeclaration = "<?xml version = \"1.0\"?>";

using testSupport::ParsedAttribute;

// Returns the hex of the ScrambledValue's own bytes, sizeof value of them, which is the form the
// encryptedPassword attribute takes.
std::string ScrambledHex(const std::string& password) {
  const ScrambledValue value = ScrambledValue::Scramble(password.data(), password.size());
  return radHexText::HexForm(reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

// One entry of a certificate name, its string given as it is encoded.
struct NameEntry {
  // The NID picks the attribute; the tests use the common name, organisation and organisational
  // unit.
  int nid;
  // The ASN.1 string type the bytes are stored under; the bytes are never converted to it.
  int type;  // V_ASN1_UTF8STRING, V_ASN1_BMPSTRING, ...
  // Raw bytes in the encoding of type, e.g. two bytes per character for V_ASN1_BMPSTRING, with
  // NULs kept.
  std::string bytes;
};
using Name = std::vector<NameEntry>;

// Defaults to UTF8String; a second argument gives any other string type with raw bytes, as the BMP
// rows do.
NameEntry Cn(const std::string& text, int type = V_ASN1_UTF8STRING) { return {NID_commonName, type, text}; }
NameEntry Org(const std::string& text) { return {NID_organizationName, V_ASN1_UTF8STRING, text}; }
NameEntry Unit(const std::string& text) { return {NID_organizationalUnitName, V_ASN1_UTF8STRING, text}; }

// The entries' strings are set as they are, past the lengths that the
// standard allows, as a certificate from elsewhere may carry them.
X509_NAME* MakeName(const Name& entries) {
  // The caller owns the returned name and frees it with X509_NAME_free.
  X509_NAME* name = X509_NAME_new();
  for (const NameEntry& given : entries) {
    X509_NAME_ENTRY* entry =
        X509_NAME_ENTRY_create_by_NID(nullptr, given.nid, given.type, reinterpret_cast<const unsigned char*>(""), 0);
    EXPECT_NE(nullptr, entry);
    EXPECT_EQ(1, ASN1_STRING_set(X509_NAME_ENTRY_get_data(entry), given.bytes.data(),
                                 static_cast<int>(given.bytes.size())));
    // A location of -1 appends, so entries keep their order; the common-name rows rely on the
    // first of two CNs being first.
    EXPECT_EQ(1, X509_NAME_add_entry(name, entry, -1, 0));
    // X509_NAME_add_entry adds its own copy, so the local entry is freed each round.
    X509_NAME_ENTRY_free(entry);
  }
  return name;
}

EVP_PKEY* TestKey() {
  // Generated once, on first use, and shared by every certificate and PKCS#12 file the tests
  // build. Each certificate is therefore self-signed with the same P-256 key, whatever its issuer
  // name says.
  static EVP_PKEY* const key = EVP_EC_gen("P-256");
  return key;
}

// A certificate with these names, signed by a key of its own.
X509* MakeCertificate(const Name& subject, const Name& issuer) {
  EVP_PKEY* const key = TestKey();
  X509* certificate = X509_new();
  // Version value 2 is X.509 v3, as the field counts from zero.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  // Valid from now until 86400 seconds, one day, later; none of these tests checks this expiry.
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_NAME* name = MakeName(subject);
  X509_set_subject_name(certificate, name);
  X509_NAME_free(name);
  name = MakeName(issuer);
  X509_set_issuer_name(certificate, name);
  X509_NAME_free(name);
  X509_set_pubkey(certificate, key);
  // X509_sign returns the signature size, so any positive value is success.
  EXPECT_LT(0, X509_sign(certificate, key, EVP_sha256()));
  return certificate;
}

std::string CertificateDer(const Name& subject, const Name& issuer) {
  X509* certificate = MakeCertificate(subject, issuer);
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  // An encoding failure gives an empty string rather than an invalid one.
  std::string bytes = length > 0 ? std::string(reinterpret_cast<char*>(der), length) : std::string();
  OPENSSL_free(der);
  X509_free(certificate);
  return bytes;
}

// A PKCS#12 file of such a certificate and its key under the password
// "secret".
// With a friendly name when alias is not empty: all of its bytes, a NUL
// among them, go into the file.
std::string ServerP12(const Name& subject, const Name& issuer, const std::string& alias = std::string()) {
  // Each call builds a fresh certificate, so the alias set below touches no other file.
  X509* certificate = MakeCertificate(subject, issuer);
  if (!alias.empty()) {
    // The length is passed explicitly, so an alias with a NUL keeps the bytes after it.
    EXPECT_EQ(1, X509_alias_set1(certificate, reinterpret_cast<const unsigned char*>(alias.data()),
                                 static_cast<int>(alias.size())));
  }
  // No name is given, so the friendly name comes from the alias set on the certificate, if any.
  // The zeros leave the algorithms and counts to the library, and the password is "secret", as
  // every server row expects.
  PKCS12* p12 = PKCS12_create("secret", nullptr, TestKey(), certificate, nullptr, 0, 0, 0, 0, 0);
  EXPECT_NE(nullptr, p12);
  unsigned char* der = nullptr;
  // With no PKCS12 built the length stays 0 and the result is empty.
  const int length = p12 != nullptr ? i2d_PKCS12(p12, &der) : 0;
  std::string bytes = length > 0 ? std::string(reinterpret_cast<char*>(der), length) : std::string();
  OPENSSL_free(der);
  PKCS12_free(p12);
  X509_free(certificate);
  return bytes;
}

// Makes count organisational-unit entries of length bytes each, lettered a, b, c and so on. For
// example, LongUnits(25, 50) is 1250 bytes of text placed before any common name.
Name LongUnits(int count, size_t length) {
  Name units;
  for (int i = 0; i < count; ++i) units.push_back(Unit(std::string(length, static_cast<char>('a' + i % 26))));
  return units;
}

// The root "ca" is left out of its single read and of the listing, each
// with the read record that names the cause.
void ExpectRootLeftOut(const jixhostOutcome& one, const jixhostOutcome& all, const std::string& cause) {
  // The record is matched only up to the start of the cause, so a cause can be given as a prefix
  // such as the cannotRead text, which ends in "(".
  const std::string record = "<Read success='0' type='Root-Certificates' id='ca' Comment='" + cause;
  // The single read shows nothing but the declaration; the failure goes only to readFailures.
  EXPECT_EQ(kDeclaration, one.body);
  EXPECT_NE(std::string::npos, one.readFailures.find(record)) << one.readFailures;
  // The listing must not carry the item at all, while the failure record still appears.
  EXPECT_EQ(std::string::npos, all.body.find("\"ca\"")) << all.body;
  EXPECT_NE(std::string::npos, all.readFailures.find(record)) << all.readFailures;
}

class CertificateProviderTest : public KymItemProviderTest<CRadKymCertificateProvider> {
 protected:
  // The base fixture sets up the host first; dir is applied after it so files land under
  // dir.Path("ROOT").
  void SetUp() override {
    KymItemProviderTest::SetUp();
    dir.Apply();
  }
  // Builds a self-closing serverCertificate element; attributes is spliced in unescaped, so
  // callers pass character references themselves.
  std::string Server(const std::string& id, const std::string& attributes) {
    return "<serverCertificate id='" + id + "' " + attributes + "/>";
  }

  // Every test reads and writes the item files through dir.Path("ROOT/<id>").
  TestPrivateDir dir;
  // Both server files open with the password "secret" and carry the same certificate.
  const std::string modern = TestData("server-modern.p12");
  const std::string legacy = TestData("server-legacy.p12");
  // A DER root certificate whose expiry is kRootExpiry.
  const std::string root = TestData("root-ca.der");
};

// Each row states the status a single add must get. A refusal must also return the given message,
// keep the audit entry, and leave neither item nor file.
TEST_F(CertificateProviderTest, ServerCertificateIsStoredOnlyWhenItsPasswordOpensIt) {
  ASSERT_EQ(S_OK, Start(kServerMapping, "/certs/"));
  const std::string data = "data='" + HexOf(modern) + "'";
  struct Row {
    const char* name;
    std::string body;
    int32_t status;
    const char* message;  // of a refusal
  } rows[] = {
      {"clear text", Server("a", data + " cleartextPassword='secret'"), 200, ""},
      {"legacy encryption", Server("a", "data='" + HexOf(legacy) + "' cleartextPassword='secret'"), 200, ""},
      {"scrambled password", Server("a", data + " encryptedPassword='" + ScrambledHex("secret") + "'"), 200, ""},
      {"clear text before a bad scrambled one", Server("a", data + " cleartextPassword='secret' encryptedPassword='zz'"),
       200, ""},
      {"wrong password", Server("a", data + " cleartextPassword='wrong'"), 403,
       "Password does not match with Certificate!\n"},
      // U+0165 narrowed to its low byte would spell "secret".
      {"a password character above a byte", Server("a", data + " cleartextPassword='s&#x165;cret'"), 400,
       "cleartextPassword holds a character above U+00FF, which is no byte of a password: nothing is stored!\n"},
      {"empty data", Server("a", "data='' cleartextPassword='secret'"), 403,
       "Password does not match with Certificate!\n"},
      {"data that is no hex", Server("a", "data='30z1' cleartextPassword='secret'"), 403, "Invalid HexString!\n"},
      {"data of odd length", Server("a", "data='308' cleartextPassword='secret'"), 403, "Invalid HexString!\n"},
      {"empty scrambled password", Server("a", data + " encryptedPassword=''"), 403,
       "Server Certificates require a password!\n"},
      {"scrambled password that is no hex", Server("a", data + " encryptedPassword='zz'"), 403, "Invalid HexString!\n"},
      {"no password", Server("a", data), 403, "Illegal Format of Certificate XML!\n"},
      {"no data", Server("a", "cleartextPassword='secret'"), 403, "Illegal Format of Certificate XML!\n"},
      {"id with a slash", Server("x/y", data + " cleartextPassword='secret'"), 403, "Invalid Certificate id!\n"},
      {"id ..", Server("..", data + " cleartextPassword='secret'"), 403, "Invalid Certificate id!\n"},
      {"id with ..", Server("a..b", data + " cleartextPassword='secret'"), 403, "Invalid Certificate id!\n"},
      {"overlong id", Server(std::string(256, 'i'), data + " cleartextPassword='secret'"), 403,
       "Invalid Certificate id!\n"},
  };
  // Every row writes id "a" (the id rows use other ids and must store nothing), so the earlier
  // row's item and file are removed first.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The item is deleted directly in the store so the next add starts from nothing.
    jixlib_kymDelete("++Server-Certificates", "a", nullptr, nullptr);
    ::unlink(dir.Path("ROOT/a").c_str());
    const jixhostOutcome outcome = host.Put("/certs/?mode=add", row.body);
    EXPECT_EQ(row.status, outcome.status) << outcome.message;
    if (row.status == 200) {
      EXPECT_TRUE(exists("++Server-Certificates", "a"));
      EXPECT_TRUE(dir.Exists("ROOT/a"));
      // The stored file is owner-only, 0600, inside an owner-only 0700 folder.
      EXPECT_EQ(0600u, dir.Mode("ROOT/a"));
      EXPECT_EQ(0700u, dir.Mode("ROOT"));
    } else {
      EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
      // A refused write is still recorded in the audit as an Add/Modify.
      EXPECT_NE(std::string::npos, outcome.audit.find("Add/Modify")) << outcome.audit;
      EXPECT_FALSE(exists("++Server-Certificates", "a"));
      EXPECT_FALSE(dir.Exists("ROOT/a"));
    }
  }
  // The "x/y" row must not have made a folder "x" beside ROOT.
  EXPECT_FALSE(dir.Exists("x"));
}

TEST_F(CertificateProviderTest, ServerCertificateReadShowsItsDetails) {
  ASSERT_EQ(S_OK, Start(kServerMapping, "/certs/"));
  // Both files are added under "srv", the second replacing the first. This shows a
  // legacy-encrypted file reads as fully as a current one.
  for (const std::string* p12 : {&modern, &legacy}) {
    SCOPED_TRACE(p12 == &modern ? "current encryption" : "legacy encryption");
    ASSERT_EQ(200, host.Put("/certs/?mode=add", Server("srv", "data='" + HexOf(*p12) + "' cleartextPassword='secret'"))
                       .status);
    // The file holds the uploaded PKCS#12 bytes exactly, not a re-encoding.
    EXPECT_EQ(*p12, dir.Read("ROOT/srv"));
    const std::string read = Get("/certs/[@id='srv']");
    EXPECT_EQ("radius.example.test", ParsedAttribute(read, "issued_to"));
    EXPECT_EQ("RadKym Test Root CA", ParsedAttribute(read, "issued_by"));
    EXPECT_EQ("radius-server", ParsedAttribute(read, "friendly_name"));
    EXPECT_EQ(kServerExpiry, ParsedAttribute(read, "expiration_date"));
    EXPECT_EQ(HexOf(*p12), ParsedAttribute(read, "data"));
    // The certificate alone, as DER, comes out the same for both files, so the modern file's
    // certificate is the expected value in both rounds.
    EXPECT_EQ(HexOf(DerOfServerCertificate(modern)), ParsedAttribute(read, "certificate"));
    // A read never gives back the clear text, only the placeholder.
    EXPECT_EQ("(none)", ParsedAttribute(read, "cleartextPassword"));
    // Only the length of the scrambled password is checked, since its bytes are not fixed here.
    EXPECT_EQ(296u, ParsedAttribute(read, "encryptedPassword").size());
    // The listing shows the same, and reads back as it was written.
    const std::string list = Get("/certs/");
    // The part from "<serverCertificate" on skips the declaration. The single read's element must
    // then appear character for character in the listing.
    EXPECT_NE(std::string::npos, list.find(read.substr(read.find("<serverCertificate")))) << list;
  }
  // What a read shows is accepted as it is.
  const std::string read = Get("/certs/[@id='srv']");
  // A write built from what the read returned must be accepted, so the scrambled form round-trips.
  const std::string again = "<serverCertificate id='srv' data='" + ParsedAttribute(read, "data") +
                            "' encryptedPassword='" + ParsedAttribute(read, "encryptedPassword") + "'/>";
  ASSERT_EQ(200, host.Put("/certs/?mode=add", again).status);
  EXPECT_EQ("radius.example.test", ParsedAttribute(Get("/certs/[@id='srv']"), "issued_to"));

  // Without its password in the answer the certificate cannot be opened.
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  // The brief answer holds only issued_to. Without the password the file cannot be opened, so the
  // value is empty and an error is logged instead.
  const std::string brief = Get("/certs/brief=issued_to");
  EXPECT_NE(std::string::npos, brief.find("<serverCertificate id=\"srv\" issued_to=\"\">")) << brief;
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_FALSE(lines.empty());
  // The failure to open the file is the last error logged.
  EXPECT_EQ("CRadKymCertificateProvider:Error parsing server certificate and private key", lines.back());
}

TEST_F(CertificateProviderTest, RootCertificateMustBeX509AndShowsItsRealExpiry) {
  // Rows differ only in the data attribute; each is written over a certificate stored just before
  // under the same id.
  ASSERT_EQ(S_OK, Start(kRootMapping, "/roots/"));
  struct Row {
    const char* name;
    std::string data;
    int32_t status;
    bool file;
  } rows[] = {
      {"DER certificate", HexOf(root), 200, true},
      {"no certificate", HexOf("not a certificate"), 403, false},
      {"a PKCS#12 file", HexOf(modern), 403, false},
      {"no hex", "3082zz", 403, false},
      {"empty", "", 200, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An earlier certificate under the id: kept on refusal, replaced else.
    ASSERT_EQ(200, host.Put("/roots/?mode=add", "<rootCertificate id='ca' description='old' data='" + HexOf(root) +
                                                    "'/>")
                       .status);
    const jixhostOutcome outcome =
        host.Put("/roots/?mode=add", "<rootCertificate id='ca' description='new' data='" + row.data + "'/>");
    EXPECT_EQ(row.status, outcome.status);
    // The description changes only when the write succeeds, so a refused write leaves the whole
    // item untouched.
    EXPECT_EQ(row.status == 200 ? "new" : "old", property("Root-Certificates", "ca", "Description"));
    // The file remains after a refusal, is rewritten for a valid certificate, and is removed by an
    // accepted empty data. For the "empty" row: status 200 and file false, so the file written
    // before it is gone.
    EXPECT_EQ(row.status != 200 || row.file, dir.Exists("ROOT/ca"));
    const std::string read = Get("/roots/[@id='ca']");
    // With no file, the details fall back to empty text and an expiry of "0".
    if (row.status != 200 || row.file) {
      EXPECT_EQ("RadKym Test Root CA", ParsedAttribute(read, "issued_to"));
      EXPECT_EQ("RadKym Test Root CA", ParsedAttribute(read, "issued_by"));
      EXPECT_EQ(kRootExpiry, ParsedAttribute(read, "expiration_date"));
      EXPECT_EQ(HexOf(root), ParsedAttribute(read, "certificate"));
    } else {
      EXPECT_EQ("", ParsedAttribute(read, "issued_to"));
      EXPECT_EQ("0", ParsedAttribute(read, "expiration_date"));
      EXPECT_EQ("", ParsedAttribute(read, "data"));
    }
  }
}

// The names come from the certificate's own entries, whole: another
// entry's text never passes for the common name, and a common name that no
// answer can carry whole leaves the item out with why.
TEST_F(CertificateProviderTest, NamesAreTheCommonNamesOfTheCertificateWhole) {
  // Errors are logged so the rows can check which missing common name was reported.
  ASSERT_EQ(S_OK, Start(kRootMapping, "/roots/"));
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  // Twenty-five long units come before the issuer's common name, so it sits far into the name.
  Name longIssuer = LongUnits(25, 50);
  longIssuer.push_back(Cn("Long Issuer"));
  const std::string longName(2000, 'n');
  struct Row {
    const char* name;
    Name subject;
    Name issuer;
    std::string issuedTo;
    std::string issuedBy;
    // Null when no log line is expected for the row.
    const char* logged;  // the log line of a missing common name
    // Null for rows the write should accept; otherwise the write is refused and a read must leave
    // the item out with this cause.
    const char* leftOut;  // the cause of an item left out
  } rows[] = {
      {"an organisation that spells a common name", {Org("x/CN=fake-name"), Cn("real/name")}, longIssuer,
       "real/name", "Long Issuer", nullptr, nullptr},
      {"no common name, a long one", {Org("only")}, {Cn(longName)}, "", longName,
       "CRadKymCertificateProvider:Error reading issuee", nullptr},
      {"two common names", {Cn("first"), Cn("second")}, {Cn("Z\xc3\xbcrich")}, "first", "Z\xc3\xbcrich", nullptr,
       nullptr},
      {"a common name in 16-bit units", {Cn(std::string("\0Z\0\xfc\0r", 6), V_ASN1_BMPSTRING)}, {Org("none")},
       "Z\xc3\xbcr", "", "CRadKymCertificateProvider:Error reading issuer", nullptr},
      {"a NUL in the common name", {Cn(std::string("real\0evil", 9))}, {Cn("ca")}, "", "", nullptr,
       "Item could not be read whole: the common name of the subject of its certificate is no text that an answer "
       "can carry"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    jixhostLoggingTest::ClearMessages();
    // Each row starts without item "ca" or its file.
    jixlib_kymDelete("Root-Certificates", "ca", nullptr, nullptr);
    ::unlink(dir.Path("ROOT/ca").c_str());
    // Self-signed DER with the row's exact name bytes.
    const std::string der = CertificateDer(row.subject, row.issuer);
    const jixhostOutcome written =
        host.Put("/roots/?mode=add", "<rootCertificate id='ca' data='" + HexOf(der) + "'/>");
    if (row.leftOut != nullptr) {
      // No write stores it; one stored otherwise is left out of reads.
      EXPECT_EQ(400, written.status) << written.message;
      EXPECT_FALSE(exists("Root-Certificates", "ca"));
      EXPECT_FALSE(dir.Exists("ROOT/ca"));
      // The item and file are then made by hand, bypassing the write checks, so the read path
      // meets the same certificate.
      Put("Root-Certificates", "ca", "Description", "d");
      std::ofstream(dir.Path("ROOT/ca"), std::ios::binary) << der;
      ExpectRootLeftOut(host.Get("/roots/[@id='ca']"), host.Get("/roots/"), row.leftOut);
      continue;
    }
    // Every other row stores the certificate even when a common name is missing; only the read
    // details are empty.
    ASSERT_EQ(200, written.status) << written.message;
    const jixhostOutcome one = host.Get("/roots/[@id='ca']");
    const jixhostOutcome all = host.Get("/roots/");
    // A missing common name is logged but is no read failure.
    EXPECT_EQ("", one.readFailures);
    EXPECT_EQ(row.issuedTo, ParsedAttribute(one.body, "issued_to"));
    EXPECT_EQ(row.issuedBy, ParsedAttribute(one.body, "issued_by"));
    EXPECT_EQ(HexOf(der), ParsedAttribute(one.body, "certificate"));
    const std::vector<std::string> lines = ErrorLines();
    // The expected line is looked for only when the row gives one. An empty string stands in
    // otherwise, and the log holds no such line.
    EXPECT_EQ(row.logged != nullptr, std::find(lines.begin(), lines.end(), row.logged != nullptr ? row.logged : "") !=
                                         lines.end());
  }
}

// A name of drawn entries: common names of every string type, with NULs,
// control characters, bytes that are no UTF-8 and markup among their bytes,
// sometimes none and sometimes two.
Name DrawnName(std::mt19937& draw) {
  // Every string type DrawnName may use for a common name; organisation entries always use
  // UTF8String.
  static const int kTypes[] = {V_ASN1_UTF8STRING,      V_ASN1_BMPSTRING, V_ASN1_PRINTABLESTRING,
                               V_ASN1_IA5STRING,       V_ASN1_T61STRING, V_ASN1_UNIVERSALSTRING,
                               V_ASN1_VISIBLESTRING};
  // Byte pool for drawn strings: NUL, control characters, bytes invalid as UTF-8, plain letters, a
  // slash, markup characters and a space.
  static const char kBytes[] = {'\0', '\x01', '\x7f', '\x80', '\xc3', '\xbc', '\xff', 'a', 'Z', '/', '"', '<', '&', ' '};
  Name name;
  // Each name has 0, 1 or 2 entries.
  const int entries = static_cast<int>(draw() % 3);
  for (int i = 0; i < entries; ++i) {
    const int type = kTypes[draw() % (sizeof kTypes / sizeof kTypes[0])];
    // A certificate carries whole units of its string type.
    const size_t unit = type == V_ASN1_BMPSTRING ? 2 : type == V_ASN1_UNIVERSALSTRING ? 4 : 1;
    // The length is a whole number of units, 0 to 4 of them. For example, BMPString with draw 3
    // gives 6 bytes.
    std::string bytes(unit * (draw() % 5), ' ');
    for (char& byte : bytes) byte = kBytes[draw() % sizeof kBytes];
    // About one entry in four is an organisation, so some names hold no common name at all.
    const NameEntry entry = draw() % 4 == 0 ? Org(bytes) : Cn(bytes, type);
    // OpenSSL takes no entry whose bytes its own reader refuses: such a name
    // never reaches a certificate.
    X509_NAME_ENTRY* made = X509_NAME_ENTRY_create_by_NID(nullptr, entry.nid, entry.type,
                                                          reinterpret_cast<const unsigned char*>(""), 0);
    X509_NAME* scratch = X509_NAME_new();
    // The entry is tried on a scratch name, the same way MakeName builds it, but without EXPECT
    // checks. A refusal here drops the entry instead of failing the test.
    const bool taken = made != nullptr &&
                       ASN1_STRING_set(X509_NAME_ENTRY_get_data(made), bytes.data(), static_cast<int>(bytes.size())) == 1 &&
                       X509_NAME_add_entry(scratch, made, -1, 0) == 1;
    X509_NAME_free(scratch);
    X509_NAME_ENTRY_free(made);
    // The error queue is emptied so refused entries leave no OpenSSL errors for the provider's
    // calls to meet.
    ERR_clear_error();
    if (taken) name.push_back(entry);
  }
  return name;
}

// A friendly name of whole UTF-8 characters, a NUL among them.
std::string DrawnAlias(std::mt19937& draw) {
  // Each choice is one whole UTF-8 character, including "\xc3\xbc" and a NUL, so an alias is valid
  // UTF-8 however they combine.
  static const std::string kCharacters[] = {"a", "Z", std::string(1, '\0'), "\xc3\xbc", "/", "<", "&", " "};
  std::string alias;
  // Appends 0 to 3 characters; an alias of 0 characters means no friendly name is set.
  for (size_t i = draw() % 4; i > 0; --i) alias += kCharacters[draw() % (sizeof kCharacters / sizeof *kCharacters)];
  return alias;
}

// What a write accepts can be shown: every drawn certificate is either
// stored and read back whole (alone and in the listing, with no item left
// out), or refused as the request's fault with nothing stored.
TEST_F(CertificateProviderTest, EveryCertificateThatAWriteAcceptsIsShownWhole) {
  // Roots are sent as DER and server certificates as PKCS#12 with "secret", so every server write
  // has its password.
  struct Kind {
    const char* mapping;
    const char* prefix;
    const char* table;
    bool server;
  } kinds[] = {{kRootMapping, "/roots/", "Root-Certificates", false},
               {kServerMapping, "/certs/", "++Server-Certificates", true}};
  // A fixed seed makes the drawn rounds, and so any failure, repeat exactly.
  std::mt19937 draw(20261215);
  const int rounds = testSupport::PropertyRounds(12);
  // Counted over both kinds, out of 2 * rounds writes.
  int refused = 0;
  for (const Kind& kind : kinds) {
    ASSERT_EQ(S_OK, Start(kind.mapping, kind.prefix));
    for (int round = 0; round < rounds; ++round) {
      const Name subject = DrawnName(draw);
      const Name issuer = DrawnName(draw);
      const std::string alias = kind.server ? DrawnAlias(draw) : std::string();
      const std::string bytes = kind.server ? ServerP12(subject, issuer, alias) : CertificateDer(subject, issuer);
      const std::string inner = kind.server ? "serverCertificate" : "rootCertificate";
      const std::string body = "<" + inner + " id='c' data='" + HexOf(bytes) + "'" +
                               (kind.server ? " cleartextPassword='secret'" : "") + "/>";
      // The trace carries the whole body, so a failing round can be replayed by hand.
      SCOPED_TRACE(std::string(kind.prefix) + " round " + std::to_string(round) + ": " + body);
      const jixhostOutcome written = host.Put(std::string(kind.prefix) + "?mode=add", body);
      if (written.status != 200) {
        // Any refusal must be the request's fault, 400, never a 403 or a server error.
        EXPECT_EQ(400, written.status) << written.message;
        EXPECT_FALSE(exists(kind.table, "c"));
        EXPECT_FALSE(dir.Exists("ROOT/c"));
        ++refused;
        continue;
      }
      const jixhostOutcome one = host.Get(std::string(kind.prefix) + "[@id='c']");
      const jixhostOutcome all = host.Get(kind.prefix);
      // An accepted write must read back with no failure record, both alone and in the list.
      EXPECT_EQ("", one.readFailures);
      EXPECT_EQ("", all.readFailures);
      EXPECT_EQ(HexOf(bytes), ParsedAttribute(one.body, "data"));
      if (kind.server) {
        // The friendly name must come back with all its bytes, NUL included.
        EXPECT_EQ(alias, ParsedAttribute(one.body, "friendly_name"));
      }
      EXPECT_NE(std::string::npos, all.body.find(" id=\"c\"")) << all.body;
      // Round items share the id "c", so each is removed before the next round.
      jixlib_kymDelete(kind.table, "c", nullptr, nullptr);
      ::unlink(dir.Path("ROOT/c").c_str());
    }
  }
  // The drawn names hold both kinds.
  EXPECT_LT(0, refused);
  // Some drawn certificates must be refused and some accepted, so both paths are exercised.
  EXPECT_LT(refused, 2 * rounds);
}

// "data" is the file's bytes whenever the file was read, whether or not
// they parse; only the parsed details are empty then. A file that is there
// but cannot be read whole leaves the item out with why, on a single read
// and in a list. Written back, what was read never removes the file.
TEST_F(CertificateProviderTest, AReadFileIsShownWholeAndAnUnreadableOneLeavesTheItemOut) {
  ASSERT_EQ(S_OK, Start(kRootMapping, "/roots/"));
  // The folder is made by hand; no write made it.
  ASSERT_EQ(0, ::mkdir(dir.Path("ROOT").c_str(), 0700));
  // A folder that holds an item's file: one that holds none of them (empty,
  // or the operator's notes only) while items name files in it is not the
  // folder they name.
  std::ofstream(dir.Path("ROOT/notes"), std::ios::binary) << "the operator's notes";
  // "other" has a real file here, which marks ROOT as the items' folder; the notes file alone
  // would not.
  std::ofstream(dir.Path("ROOT/other"), std::ios::binary) << root;
  Put("Root-Certificates", "other", "Description", "o");
  const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n";
  // Rows whose cause begins with this end it with the reason in parentheses; the link row checks
  // only this prefix.
  const std::string cannotRead = "Item could not be read whole: its certificate file cannot be read (";
  // The kind of thing placed at ROOT/ca before the reads.
  enum class Kind { file, none, folder, pipe, link };
  const struct Row {
    const char* what;
    Kind kind;
    std::string bytes;
    const char* issuedTo;
    std::string leftOut;  // the start of the failed read's comment
  } rows[] = {
      {"a DER certificate", Kind::file, root, "RadKym Test Root CA", ""},
      {"PEM text", Kind::file, pem, "", ""},
      {"bytes that are no DER", Kind::file, std::string("\x30\x03\x01\xff\x00", 5), "", ""},
      {"an empty file", Kind::file, "", "", ""},
      {"no file", Kind::none, "", "", ""},
      {"a folder", Kind::folder, "", "", cannotRead + "not a regular file)"},
      {"a named pipe", Kind::pipe, "", "", cannotRead + "not a regular file)"},
      {"a link", Kind::link, "", "", cannotRead},
      {"a file larger than any certificate", Kind::file,
       std::string(CRadKymCertificateProvider::kMaxCertificateSize + 1, 'x'), "",
       "Item is too large to be read whole: its certificate file is larger than 1048576 bytes"},
  };
  // All rows put their kind of thing at this one path.
  const std::string file = dir.Path("ROOT/ca");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // rm -rf clears whatever the earlier row left there, including a folder or a pipe.
    ASSERT_TRUE(testSupport::Shell("rm -rf '" + file + "'"));
    // An item written before witnesses were kept: any file there is its.
    jixlib_kymDelete("Root-Certificates", "ca", nullptr, nullptr);
    // The item is stored straight into the store, so whatever is at the path counts as its file.
    Put("Root-Certificates", "ca", "Description", "d");
    if (row.kind == Kind::file) std::ofstream(file, std::ios::binary) << row.bytes;
    if (row.kind == Kind::folder) {
      ASSERT_EQ(0, ::mkdir(file.c_str(), 0700));
    }
    if (row.kind == Kind::pipe) {
      ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600));
    }
    if (row.kind == Kind::link) {
      // The link's target does not exist; the read must fail on the link itself.
      ASSERT_EQ(0, ::symlink(dir.Path("outside").c_str(), file.c_str()));
    }

    const jixhostOutcome one = host.Get("/roots/[@id='ca']");
    const jixhostOutcome all = host.Get("/roots/");
    // Whatever happens to "ca", "other" still appears in the listing.
    EXPECT_NE(std::string::npos, all.body.find("<rootCertificate id=\"other\"")) << all.body;
    if (!row.leftOut.empty()) {
      ExpectRootLeftOut(one, all, row.leftOut);
      continue;
    }
    EXPECT_EQ("", one.readFailures);
    EXPECT_EQ(HexOf(row.bytes), ParsedAttribute(one.body, "data"));
    EXPECT_EQ(row.issuedTo, ParsedAttribute(one.body, "issued_to"));
    // The expiry is "0" exactly when the file gave no parsed details.
    EXPECT_EQ(std::string(row.issuedTo).empty() ? "0" : kRootExpiry, ParsedAttribute(one.body, "expiration_date"));
    EXPECT_NE(std::string::npos, all.body.find("<rootCertificate id=\"ca\"")) << all.body;
    // Rows with no bytes are not written back, since an accepted empty data removes the file.
    if (row.bytes.empty()) continue;
    // Stored again or refused, the file keeps its bytes.
    host.Put("/roots/?mode=add", "<rootCertificate id='ca' data='" + ParsedAttribute(one.body, "data") + "'/>");
    EXPECT_EQ(row.bytes, dir.Read("ROOT/ca"));
  }
}

// An id with a control character would become a file name with it: refused
// for both kinds, with nothing stored and no file written.
TEST_F(CertificateProviderTest, IdsWithControlCharactersAreRefused) {
  const struct {
    // XML character references, so the element text stays printable.
    const char* id;   // as it stands in the body
    // The id after XML decoding, used to check the store and the folder.
    std::string key;  // as the item would be stored
  } ids[] = {
      {"x&#13;&#10;y", "x\r\ny"}, {"a&#9;b", "a\tb"}, {"&#127;", "\x7f"}, {"tail&#10;", "tail\n"},
  };
  const struct {
    const char* mapping;
    const char* prefix;
    const char* table;
    const char* inner;
    std::string attributes;
  } kinds[] = {
      {kServerMapping, "/certs/", "++Server-Certificates", "serverCertificate",
       "data='" + HexOf(modern) + "' cleartextPassword='secret'"},
      {kRootMapping, "/roots/", "Root-Certificates", "rootCertificate", "data='" + HexOf(root) + "'"},
  };
  // Both kinds must refuse every id, each under its own mapping.
  for (const auto& kind : kinds) {
    ASSERT_EQ(S_OK, Start(kind.mapping, kind.prefix));
    for (const auto& row : ids) {
      SCOPED_TRACE(std::string(kind.prefix) + " " + row.id);
      const std::string body = std::string("<") + kind.inner + " id='" + row.id + "' " + kind.attributes + "/>";
      const jixhostOutcome outcome = host.Put(std::string(kind.prefix) + "?mode=add", body);
      // Control characters are refused like a slash or "..", as 403 with the same message.
      EXPECT_EQ(403, outcome.status) << outcome.message;
      EXPECT_NE(std::string::npos, outcome.message.find("Invalid Certificate id!\n")) << outcome.message;
      EXPECT_FALSE(exists(kind.table, row.key.c_str()));
      EXPECT_FALSE(dir.Exists("ROOT/" + row.key));
    }
    // The provider is stopped before the next kind starts under its own mapping and prefix.
    host.StopAll();
  }
}

// The items of a raw list: the text of each, read from its big-endian
// length; false when the bytes do not end after a whole item.
bool RawItems(const std::string& bytes, std::vector<std::string>& items) {
  // Each item is a 2-byte big-endian length followed by that many bytes. For example, "\x00\x02ab"
  // yields "ab", so one item holds at most 65535 bytes.
  size_t at = 0;
  while (at < bytes.size()) {
    // A dangling first length byte makes the list invalid.
    if (bytes.size() - at < 2) return false;
    const size_t length = static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
    // A length past the end of the bytes makes the list invalid.
    if (bytes.size() - at - 2 < length) return false;
    items.push_back(bytes.substr(at + 2, length));
    at += 2 + length;
  }
  return true;
}

TEST_F(CertificateProviderTest, ACertificateTooLargeForARawItemHidesNoOther) {
  ASSERT_EQ(S_OK, Start(kRootMapping, "/roots/"));
  // A DER certificate followed by more bytes than the hex of one raw item
  // can hold; the parser reads the certificate and ignores the rest.
  const std::string large = root + std::string(40000, '\x5a');
  // "big" sits between "a" and "c", so the checks can see whether it hides its neighbours.
  for (const char* id : {"a", "big", "c"}) {
    const std::string data = std::string(id) == "big" ? large : root;
    ASSERT_EQ(200, host.Put("/roots/?mode=add", std::string("<rootCertificate id='") + id + "' description='d-" + id +
                                                    "' data='" + HexOf(data) + "'/>")
                       .status)
        << id;
  }
  struct Row {
    const char* url;
    std::vector<std::string> ids;  // the ids the answer shows, in order
    bool failed;                   // the answer records the large one as failed
  } rows[] = {
      {"/roots/raw", {"a", "c"}, true},
      {"/roots/raw/brief=description", {"a", "big", "c"}, false},
      {"/roots/raw[@id='big']", {}, true},
      {"/roots/raw[@id='c']", {"c"}, false},
  };
  for (const Row& row : rows) {
    const jixhostOutcome outcome = host.Get(row.url);
    ASSERT_EQ(S_OK, outcome.hr) << row.url;
    ASSERT_TRUE(outcome.hasBody) << row.url;
    EXPECT_EQ(row.failed, outcome.readFailures.find("id='big'") != std::string::npos)
        << row.url << " " << outcome.readFailures;
    // Apart from big's, no failure record is ever expected.
    EXPECT_EQ(row.failed, !outcome.readFailures.empty()) << row.url;
    std::vector<std::string> items;
    ASSERT_TRUE(RawItems(outcome.body, items)) << row.url;
    // A URL without @id asks for a list, whose answer starts with a header.
    const bool list = std::string(row.url).find("@id") == std::string::npos;
    std::vector<std::string> ids;
    if (list) {
      // count, body length, outer, inner, column count, the columns, then
      // the records; the header tells exactly the body that follows.
      ASSERT_GE(items.size(), 5u) << row.url;
      // The fifth header item is the number of column items that follow it.
      const size_t columns = std::stoul(items[4]);
      ASSERT_EQ(std::to_string(row.ids.size()), items[0]) << row.url;
      size_t header = 0;
      // Each header item costs its 2 length bytes plus its text.
      for (size_t i = 0; i < 5 + columns; ++i) header += 2 + items[i].size();
      // The second header item must equal the size of everything after the header.
      EXPECT_EQ(std::to_string(outcome.body.size() - header), items[1]) << row.url;
      items.erase(items.begin(), items.begin() + 5 + static_cast<std::ptrdiff_t>(columns));
    }
    // Column values such as descriptions are skipped, keeping only the ids in order.
    for (const std::string& item : items)
      if (item == "a" || item == "big" || item == "c") ids.push_back(item);
    EXPECT_EQ(row.ids, ids) << row.url;
  }
  // The XML form carries the large certificate whole.
  const jixhostOutcome xml = host.Get("/roots/");
  EXPECT_TRUE(xml.readFailures.empty()) << xml.readFailures;
  // XML attributes have no per-item limit, so the same certificate appears there whole.
  EXPECT_NE(std::string::npos, xml.body.find(HexOf(large)));
}

TEST_F(CertificateProviderTest, FilesFollowTheirItems) {
  ASSERT_EQ(S_OK, Start(kRootMapping, "/roots/"));
  const std::string item = "data='" + HexOf(root) + "'";
  ASSERT_EQ(200, host.Put("/roots/?mode=add", "<rootCertificate id='a' " + item + "/>").status);
  ASSERT_EQ(200, host.Put("/roots/?mode=add", "<rootCertificate id='b' " + item + "/>").status);

  // Replaced under a new id: the old file goes, the new one comes.
  ASSERT_EQ(200, host.Put("/roots/mode=replace&child=[@id='a']", "<rootCertificate id='c' " + item + "/>").status);
  EXPECT_FALSE(dir.Exists("ROOT/a"));
  EXPECT_TRUE(dir.Exists("ROOT/c"));
  // Replaced under its own id: the file stays.
  ASSERT_EQ(200, host.Put("/roots/mode=replace&child=[@id='c']", "<rootCertificate id='c' " + item + "/>").status);
  // Replacing c with itself must leave its file as the same bytes.
  EXPECT_EQ(root, dir.Read("ROOT/c"));

  // A bodiless put addressed at one item deletes that item and its file only.
  ASSERT_EQ(200, host.PutWithoutBody("/roots/[@id='b']").status);
  EXPECT_FALSE(dir.Exists("ROOT/b"));
  EXPECT_TRUE(dir.Exists("ROOT/c"));

  // delete_all removes the remaining item and its file.
  ASSERT_EQ(200, host.PutWithoutBody("/roots/?mode=delete_all").status);
  EXPECT_FALSE(dir.Exists("ROOT/c"));
  EXPECT_FALSE(exists("Root-Certificates", "c"));
}

TEST_F(CertificateProviderTest, FailedWriteLeavesItemAndFileAsTheyWere) {
  ASSERT_EQ(S_OK, Start(kServerMapping, "/certs/"));
  // The modern file is stored first; every failed write below must leave it as it was.
  ASSERT_EQ(200,
            host.Put("/certs/?mode=add", Server("srv", "data='" + HexOf(modern) + "' cleartextPassword='secret'")).status);
  const std::string newer = Server("srv", "data='" + HexOf(legacy) + "' cleartextPassword='secret'");

  struct Row {
    const char* name;
    // count_ injects no host failure; such rows fail some other way.
    jixhostCall call;  // count_: no host failure
    bool rootIsAFile;
  } rows[] = {
      {"host refuses the rename", jixhostCall::kymRename, false},
      {"private directory unknown", jixhostCall::get_gszPrivateDir, false},
      {"folder cannot be made", jixhostCall::count_, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string saved;
    if (row.rootIsAFile) {
      saved = dir.Read("ROOT/srv");
      // ROOT is replaced by a plain file, so the folder the write needs cannot be made. The old
      // file is saved to restore afterwards.
      ASSERT_TRUE(testSupport::Shell("rm -rf '" + dir.Path("ROOT") + "' && touch '" + dir.Path("ROOT") + "'"));
    }
    // Makes the named host call fail during the write that follows.
    if (row.call != jixhostCall::count_) jixhostFailCall(row.call);
    const jixhostOutcome outcome = host.Put("/certs/?mode=add", newer);
    // The injected failure is cleared before the checks, and the directory is applied again, so
    // the reads below work normally.
    jixhostResetTesting();
    dir.Apply();
    EXPECT_EQ(500, outcome.status);
    if (row.rootIsAFile) {
      // The folder and the saved file are restored, so the checks compare against the state before
      // the write.
      ASSERT_TRUE(testSupport::Shell("rm -f '" + dir.Path("ROOT") + "' && mkdir -m 700 '" + dir.Path("ROOT") + "'"));
      std::ofstream(dir.Path("ROOT/srv"), std::ios::binary) << saved;
    }
    // The failed write must not have replaced the stored bytes.
    EXPECT_EQ(modern, dir.Read("ROOT/srv"));
    // ROOT may hold only srv and "..journals"; any other entry is a leftover of the failed write.
    EXPECT_TRUE(testSupport::Shell("test -z \"$(ls -A '" + dir.Path("ROOT") + "' | grep -v '^srv$' | grep -v '^[.][.]journals$')\""))
        << "a new file was left behind";
    // No scratch item may remain in the store after a failure.
    EXPECT_FALSE(exists("++Server-Certificates", CRadKymCertificateProvider::ScratchItemName));
    EXPECT_EQ("radius.example.test", ParsedAttribute(Get("/certs/[@id='srv']"), "issued_to"));
  }
}

TEST_F(CertificateProviderTest, RefusedReplaceLeavesTheOldCertificate) {
  ASSERT_EQ(S_OK, Start(kServerMapping, "/certs/"));
  ASSERT_EQ(200,
            host.Put("/certs/?mode=add", Server("srv", "data='" + HexOf(modern) + "' cleartextPassword='secret'")).status);
  // The legacy file with a wrong password is refused by the password check.
  const std::string wrong = "data='" + HexOf(legacy) + "' cleartextPassword='wrong'";
  const struct {
    const char* url;
    std::string body;
  } rows[] = {
      {"/certs/mode=replace&child=[@id='srv']", Server("srv", wrong)},
      {"/certs/mode=replace&child=[@id='srv']", Server("other", wrong)},
      {"/certs/?mode=merge_all", "<serverCertificates>" + Server("srv", wrong) + "</serverCertificates>"},
      {"/certs/?mode=replace_all", "<serverCertificates>" + Server("srv", wrong) + "</serverCertificates>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    // Each is refused as 403, and srv keeps its file, item and details.
    EXPECT_EQ(403, host.Put(row.url, row.body).status);
    EXPECT_EQ(modern, dir.Read("ROOT/srv"));
    EXPECT_TRUE(exists("++Server-Certificates", "srv"));
    // The replace under "other" created no file before being refused.
    EXPECT_FALSE(dir.Exists("ROOT/other"));
    EXPECT_EQ("radius.example.test", ParsedAttribute(Get("/certs/[@id='srv']"), "issued_to"));
  }
  // A replace that passes its checks puts the new file in place.
  ASSERT_EQ(200, host.Put("/certs/mode=replace&child=[@id='srv']",
                          Server("srv", "data='" + HexOf(legacy) + "' cleartextPassword='secret'"))
                     .status);
  EXPECT_EQ(legacy, dir.Read("ROOT/srv"));
  EXPECT_TRUE(testSupport::Shell("test -z \"$(ls -A '" + dir.Path("ROOT") + "' | grep -v '^srv$' | grep -v '^[.][.]journals$')\""))
      << "a new file was left behind";
}

TEST_F(CertificateProviderTest, LogLinesCarryNoPasswordAndNoRawControlCharacters) {
  // Error logging is on before the writes, so every log line they cause is checked.
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  ASSERT_EQ(S_OK, Start(kServerMapping, "/certs/"));
  const std::string data = "data='" + HexOf(modern) + "'";
  // The id holds a carriage return; the password is wrong, so the write is refused and logged.
  EXPECT_EQ(403, host.Put("/certs/?mode=add", Server("a&#13;b", data + " cleartextPassword='wrong-pw'")).status);
  // The id holds a line feed; the scrambled password opens nothing.
  EXPECT_EQ(403, host.Put("/certs/?mode=add", Server("c&#10;d", data + " encryptedPassword='" +
                                                                   ScrambledHex("other-pw") + "'")).status);
  EXPECT_EQ(200, host.Put("/certs/?mode=add", Server("ok", data + " cleartextPassword='secret'")).status);
  // Reads are included, as they also log.
  Get("/certs/");
  Get("/certs/brief=issued_to");
  const std::vector<std::string> lines = ErrorLines();
  ASSERT_FALSE(lines.empty());
  bool escaped = false;
  for (const std::string& line : lines) {
    // No clear-text or scrambled-in password, right or wrong, may show in any line.
    for (const char* secret : {"wrong-pw", "other-pw", "secret"}) EXPECT_EQ(std::string::npos, line.find(secret)) << line;
    EXPECT_EQ(std::string::npos, line.find_first_of("\r\n")) << line;
    // The carriage return in "a\rb" is logged as a backslash and the letter r, so at least one
    // line carries the id in that form.
    escaped = escaped || line.find("a\\rb") != std::string::npos;
  }
  EXPECT_TRUE(escaped);
}

TEST_F(CertificateProviderTest, LinksAreNeitherReadNorWrittenThrough) {
  ASSERT_EQ(S_OK, Start(kRootMapping, "/roots/"));
  // The folder is made by hand, so ROOT/ca can be a link before any write.
  ASSERT_EQ(0, ::mkdir(dir.Path("ROOT").c_str(), 0700));
  std::ofstream(dir.Path("outside.der"), std::ios::binary) << root;
  // ROOT/ca is a link to a real, readable certificate outside the folder.
  ASSERT_EQ(0, ::symlink(dir.Path("outside.der").c_str(), dir.Path("ROOT/ca").c_str()));
  Put("Root-Certificates", "ca", "Description", "linked");
  // The folder proves itself the items' by another item's file: a link
  // proves nothing.
  std::ofstream(dir.Path("ROOT/held"), std::ios::binary) << root;
  Put("Root-Certificates", "held", "Description", "held");
  // A link is there but is not read: the item is left out, not shown
  // without its file.
  const jixhostOutcome linked = host.Get("/roots/[@id='ca']");
  // The link's target is a valid certificate, yet the item is not shown.
  EXPECT_EQ(kDeclaration, linked.body);
  EXPECT_NE(std::string::npos, linked.readFailures.find("id='ca' Comment='Item could not be read whole: its "
                                                         "certificate file cannot be read"))
      << linked.readFailures;

  const std::string other = TestData("root-ca.der");
  // The write must replace the link with a real file rather than write through it.
  ASSERT_EQ(200, host.Put("/roots/?mode=add", "<rootCertificate id='ca' data='" + HexOf(other) + "'/>").status);
  // The outside file keeps its bytes.
  EXPECT_EQ(root, dir.Read("outside.der"));
  // ROOT/ca is now a regular file with mode 0600.
  EXPECT_EQ(0600u, dir.Mode("ROOT/ca"));
  EXPECT_EQ("RadKym Test Root CA", ParsedAttribute(Get("/roots/[@id='ca']"), "issued_to"));
}

TEST_F(CertificateProviderTest, EveryUpdateReloadsTheEapMethodFilesBelowThePrivateDirectory) {
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  // Answers /eapMethods/ with fixed XML: a plain file name, a parent escape, an absolute path, a
  // method with no file, and a name in a subfolder.
  FixedAnswerProvider eap(host.Server(), u"/eapMethods/",
                          "<eapMethods><eapMethod name='TLS' filename='eap-tls.conf'/>"
                          "<group><eapMethod name='PEAP' filename='../etc/passwd'/>"
                          "<eapMethod name='TTLS' filename='/etc/ttls.conf'/><eapMethod name='MD5'/>"
                          "<eapMethod name='FAST' filename='sub/fast.conf'/></group></eapMethods>");
  ASSERT_EQ(S_OK, Start(kRootMapping, "/roots/"));
  const std::vector<std::pair<std::string, std::string>> urls = {
      {"/roots/?mode=add", "<rootCertificate id='ca' data='" + HexOf(root) + "'/>"},
      {"/roots/?mode=add", "<rootCertificate id='bad' data='00'/>"},  // refused
      {"/roots/[@id='ca']", ""},
  };
  // Each update adds one reload per accepted file name, two here: eap-tls.conf and sub/fast.conf.
  size_t expected = 0;
  for (const auto& url : urls) {
    SCOPED_TRACE(url.first);
    // A bodiless put deletes the item, which counts as an update too.
    if (url.second.empty()) host.PutWithoutBody(url.first);
    else host.Put(url.first, url.second);
    expected += 2;
    const std::vector<jixhostProviderUpdate> calls = jixhostProviderUpdates();
    ASSERT_EQ(expected, calls.size());
    // The two calls of each update are the last two recorded, in file order.
    EXPECT_EQ("eapMethod", calls[expected - 2].name);
    // Accepted names are joined to the private directory, including one in a subfolder.
    EXPECT_EQ(dir.dir + "/eap-tls.conf", calls[expected - 2].path);
    EXPECT_EQ(dir.dir + "/sub/fast.conf", calls[expected - 1].path);
  }
  bool refusedParent = false;
  bool refusedAbsolute = false;
  // The parent escape and the absolute path are logged as refused and never reloaded; MD5 has no
  // file and is skipped quietly.
  for (const std::string& line : ErrorLines()) {
    refusedParent = refusedParent || line == "CRadKymCertificateProvider:Refused EAP method file name ../etc/passwd";
    refusedAbsolute = refusedAbsolute || line == "CRadKymCertificateProvider:Refused EAP method file name /etc/ttls.conf";
  }
  EXPECT_TRUE(refusedParent);
  EXPECT_TRUE(refusedAbsolute);
  // A read reloads nothing.
  Get("/roots/");
  // The count is unchanged after a read.
  EXPECT_EQ(expected, jixhostProviderUpdates().size());
}

TEST(CertificateInspectionTest, ExpiryTimesAreSecondsSince1970In64Bits) {
  struct Row {
    int type;
    const char* text;
    int32_t error;
    int64_t seconds;
  } rows[] = {
      {V_ASN1_GENERALIZEDTIME, "20300101000000Z", 0, 1893456000},
      {V_ASN1_GENERALIZEDTIME, "20390601094137Z", 0, 2190534097},
      {V_ASN1_GENERALIZEDTIME, "20380119031408Z", 0, 2147483648},
      {V_ASN1_GENERALIZEDTIME, "21000301000000Z", 0, 4107542400},
      {V_ASN1_GENERALIZEDTIME, "19691231235959Z", 0, -1},
      {V_ASN1_GENERALIZEDTIME, "20300101000000.25Z", 0, 1893456000},
      {V_ASN1_GENERALIZEDTIME, "203001010000Z", 0, 1893456000},
      {V_ASN1_GENERALIZEDTIME, "20300101013000+0130", 0, 1893456000},
      {V_ASN1_GENERALIZEDTIME, "20291231223000-0130", 0, 1893456000},
      {V_ASN1_UTCTIME, "391231235959Z", 0, 2208988799},
      {V_ASN1_UTCTIME, "500101000000Z", 0, -631152000},
      {V_ASN1_UTCTIME, "491231235959Z", 0, 2524607999},
      {V_ASN1_GENERALIZEDTIME, "20301301000000Z", 1, 0},
      {V_ASN1_GENERALIZEDTIME, "20300132000000Z", 1, 0},
      {V_ASN1_GENERALIZEDTIME, "20300101240000Z", 1, 0},
      {V_ASN1_GENERALIZEDTIME, "20300101000000Q", 1, 0},
      {V_ASN1_GENERALIZEDTIME, "20300101000000ZZ", 1, 0},
      {V_ASN1_GENERALIZEDTIME, "20300101000000+1300", 1, 0},
      {V_ASN1_GENERALIZEDTIME, "2030", 1, 0},
      {V_ASN1_UTCTIME, "20300101000000Z", 1, 0},
      {V_ASN1_GENERALIZEDTIME, "18991231235959Z", 2, 0},
      {V_ASN1_OCTET_STRING, "20300101000000Z", 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ASN1_STRING* time = ASN1_STRING_type_new(row.type);
    // A length of -1 makes ASN1_STRING_set take the text up to its NUL.
    ASSERT_EQ(1, ASN1_STRING_set(time, row.text, -1));
    // -1 is no expected value, so each row proves the function sets error.
    int32_t error = -1;
    EXPECT_EQ(row.seconds, radKymCertificate::Asn1TimeToEpoch(time, error));
    EXPECT_EQ(row.error, error);
    ASN1_STRING_free(time);
  }
}

TEST(CertificateInspectionTest, LegacyProviderServesOnlyTheModulesOwnContext) {
  const radKymCertificate::Bytes legacy = [] {
    const std::string bytes = TestData("server-legacy.p12");
    return radKymCertificate::Bytes(bytes.begin(), bytes.end());
  }();
  // A right password gives 0 and a wrong one -1; the check is case-sensitive.
  EXPECT_EQ(0, radKymCertificate::CheckServerCertificatePassword(legacy, "secret"));
  EXPECT_EQ(-1, radKymCertificate::CheckServerCertificatePassword(legacy, "Secret"));
  // Empty bytes are refused like a wrong password.
  EXPECT_EQ(-1, radKymCertificate::CheckServerCertificatePassword(radKymCertificate::Bytes(), "secret"));
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  // The legacy file also parses into certificate and key, which the caller frees.
  ASSERT_EQ(0, radKymCertificate::ParseServerCertificate(legacy, "secret", &certificate, &key));
  X509_free(certificate);
  EVP_PKEY_free(key);
  EXPECT_TRUE(radKymCertificate::LegacyAvailable());
  // The legacy provider is loaded into the module's own library context.
  EXPECT_TRUE(OSSL_PROVIDER_available(radKymCertificate::LibraryContext(), "legacy"));
  // A null context means the default one, where legacy must not be loaded.
  EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
  // OSSL_LIB_CTX_set0_default returns the previous default, so this checks that the module never
  // replaced the global default.
  EXPECT_EQ(OSSL_LIB_CTX_get0_global_default(), OSSL_LIB_CTX_set0_default(nullptr));
}

TEST(CertificateInspectionTest, PlainNames) {
  const struct {
    std::string key;
    bool plain;
  } rows[] = {{"ca", true},           {".hidden", true},         {"a.b", true},  {"", false},
              {".", false},           {"..", false},             {"a..b", false}, {"a/b", false},
              {"/", false},           {std::string("a\0b", 3), false},
              {"x\r\ny", false},       {"a\tb", false},            {"a\x1f", false}, {"\x7f", false},
              {"caf\xc3\xa9", true},
              {std::string(255, 'x'), true}, {std::string(256, 'x'), false}};
  for (const auto& row : rows) EXPECT_EQ(row.plain, CRadKymCertificateProvider::IsPlainName(row.key)) << row.key;
}

TEST(CertificateInspectionTest, TheCommonNameIsTheTextOfItsFirstEntry) {
  using radKymCertificate::NameRead;
  // A name 1250 bytes long before its common name.
  Name longUnits = LongUnits(25, 50);
  longUnits.push_back(Cn("after"));
  const struct {
    const char* what;
    Name name;
    NameRead read;
    std::string text;
  } rows[] = {
      {"an organisation that spells a common name", {Org("x/CN=fake-name"), Cn("real")}, NameRead::found, "real"},
      {"a slash in the common name", {Cn("real/name")}, NameRead::found, "real/name"},
      {"a name longer than a line", longUnits, NameRead::found, "after"},
      {"a long common name", {Cn(std::string(3000, 'n'))}, NameRead::found, std::string(3000, 'n')},
      {"an empty common name", {Cn("")}, NameRead::found, ""},
      {"two common names", {Cn("first"), Cn("second")}, NameRead::found, "first"},
      {"16-bit units", {Cn(std::string("\0Z\0\xfc", 4), V_ASN1_BMPSTRING)}, NameRead::found, "Z\xc3\xbc"},
      {"no common name", {Org("only")}, NameRead::none, ""},
      {"no entry at all", {}, NameRead::none, ""},
      {"a NUL", {Cn(std::string("a\0b", 3))}, NameRead::notText, ""},
      {"a character beyond Unicode", {Cn(std::string("\0\x11\0\0", 4), V_ASN1_UNIVERSALSTRING)}, NameRead::notText,
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    X509_NAME* name = MakeName(row.name);
    // text starts non-empty, so rows expecting "" show CommonName clears it on none and notText.
    std::string text = "before";
    EXPECT_EQ(row.read, radKymCertificate::CommonName(name, text));
    EXPECT_EQ(row.text, text);
    X509_NAME_free(name);
  }
}

}  // namespace
