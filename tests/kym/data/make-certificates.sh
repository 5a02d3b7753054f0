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
