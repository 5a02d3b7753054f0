#!/usr/bin/env bash
# Makes the self-signed test certificates of the certificate provider's tests
# and of the example configuration with the openssl command line (and g++
# with libssl-dev for one). Run once;
# the results are committed. Password of both PKCS#12 files: "secret".
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl ecparam -name prime256v1 -genkey -noout -out "$work/ca.key"
openssl req -x509 -new -key "$work/ca.key" -subj "/O=RadKym Test/CN=RadKym Test Root CA" -days 4552 \
  -out "$work/ca.pem"
openssl x509 -in "$work/ca.pem" -outform DER -out root-ca.der
openssl ecparam -name prime256v1 -genkey -noout -out "$work/server.key"
openssl req -new -key "$work/server.key" -subj "/O=RadKym Test/CN=radius.example.test" -out "$work/server.csr"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 1000 \
  -out "$work/server.pem"
# Older tools: RC2-40 for the certificates, 3DES for the key.
openssl pkcs12 -export -legacy -in "$work/server.pem" -inkey "$work/server.key" -name radius-server \
  -passout pass:secret -out server-legacy.p12
# Today's defaults: AES-256 with PBKDF2.
openssl pkcs12 -export -in "$work/server.pem" -inkey "$work/server.key" -name radius-server \
  -passout pass:secret -out server-modern.p12
# The server certificate again under a friendly name that holds a NUL,
# which the command line cannot pass: a few lines against libcrypto do.
cat >"$work/alias.cpp" <<'CODE'
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <cstdio>
int main(int, char** argv) {
  FILE* in = std::fopen(argv[1], "r");
  X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  in = std::fopen(argv[2], "r");
  EVP_PKEY* key = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
  std::fclose(in);
  static const unsigned char kAlias[] = {'r', 'a', 'd', 'i', 'u', 's', 0, 'n', 'u', 'l'};
  X509_alias_set1(certificate, kAlias, sizeof kAlias);
  PKCS12* p12 = PKCS12_create("secret", nullptr, key, certificate, nullptr, 0, 0, 0, 0, 0);
  FILE* out = std::fopen(argv[3], "wb");
  const int written = p12 != nullptr && i2d_PKCS12_fp(out, p12);
  std::fclose(out);
  return written ? 0 : 1;
}
CODE
g++ -x c++ "$work/alias.cpp" -o "$work/alias" -lcrypto
"$work/alias" "$work/server.pem" "$work/server.key" server-nul-alias.p12
# A root whose names a one-line rendering would cut or mislead: an issuer of
# 25 long units before its common name, and a subject whose organisation
# spells "/CN=" and whose common name holds a "/".
issuer=""
for i in $(seq 1 25); do issuer="$issuer/OU=$(printf 'u%.0s' $(seq 1 48))$i"; done
openssl ecparam -name prime256v1 -genkey -noout -out "$work/long.key"
openssl req -x509 -new -key "$work/long.key" -subj "$issuer/CN=Long Issuer" -days 4552 -out "$work/long.pem"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/crafted.key"
openssl req -new -key "$work/crafted.key" -subj '/O=x\/CN=fake-name/CN=real\/name' -out "$work/crafted.csr"
openssl x509 -req -in "$work/crafted.csr" -CA "$work/long.pem" -CAkey "$work/long.key" -CAcreateserial -days 4552 \
  -outform DER -out crafted-names.der
