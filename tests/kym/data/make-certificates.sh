#!/usr/bin/env bash
# Makes the self-signed test certificates of the certificate provider's tests
# and of the example configuration with the openssl command line. Run once;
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
