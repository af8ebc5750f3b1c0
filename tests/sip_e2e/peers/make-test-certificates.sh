#!/bin/sh
# Makes the certificates of the TLS tests in the folder given: a test CA the tests trust, an
# unknown CA nobody trusts, server certificates for 127.0.0.1 from each, one from the test CA
# for another name, and a self-signed one. Valid for two days; RSA, as every TLS stack takes.
# Usage: make-test-certificates.sh <folder>
set -eu
cd "$1"

authority() { # <file base> <common name>
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -keyout "$1.key" -out "$1.pem" \
        -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

server() { # <file base> <authority> <common name> <subjectAltName>
    openssl req -new -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" \
        -subj "/CN=$3" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
        "$4" > "$1.ext"
    openssl x509 -req -sha256 -days 2 -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" \
        -CAcreateserial -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}

authority test-ca "Didud test CA"
authority unknown-ca "Unknown CA"
server trusted test-ca 127.0.0.1 "IP:127.0.0.1"
server other-name test-ca other.example "DNS:other.example"
server unknown unknown-ca 127.0.0.1 "IP:127.0.0.1"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -keyout self-signed.key \
    -out self-signed.pem -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
    -addext "extendedKeyUsage=serverAuth" 2>/dev/null

# The CA goes into the Windows side's trusted roots as DER; the pins are SHA-256 fingerprints.
openssl x509 -in test-ca.pem -outform DER -out test-ca.der
for c in trusted other-name unknown self-signed; do
    openssl x509 -in "$c.pem" -noout -fingerprint -sha256 | sed 's/.*=//' > "$c.sha256"
done
echo made > done
