#!/bin/sh
# make_certificates.sh DIR: the certificates of the Windows TLS tests, made
# afresh in DIR for each run (valid for a day): two certificate authorities,
# an intermediate one under the first, and servers for localhost and
# 127.0.0.1 signed by the first, by the intermediate and by themselves.
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
names="DNS:localhost,IP:127.0.0.1"

# RSA keys: Wine's crypt32 refuses a valid P-256 signature now and then (seen
# for a self-signed authority whose signature's r is 31 bytes long), which
# made these tests fail for about one run in a hundred.
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1-key.pem" 2>/dev/null; }

# authority NAME: a self-signed certificate authority.
authority() {
  key "$1"
  openssl req -x509 -new -key "$1-key.pem" -subj "/CN=$1" -days 1 -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}

# signed NAME ISSUER EXTENSIONS: a certificate NAME that ISSUER signs.
signed() {
  key "$1"
  openssl req -new -key "$1-key.pem" -subj "/CN=$1" -out "$1.csr"
  printf '%s\n' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2-key.pem" -CAcreateserial -days 1 \
    -extfile "$1.ext" -out "$1.pem"
}

server="subjectAltName=$names
extendedKeyUsage=serverAuth
basicConstraints=CA:FALSE"
authority ca
authority other-ca
signed intermediate ca "basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign"
signed server ca "$server"
signed server-via-intermediate intermediate "$server"
key self-signed
openssl req -x509 -new -key self-signed-key.pem -subj /CN=localhost -days 1 \
  -addext "subjectAltName=$names" -out self-signed.pem
