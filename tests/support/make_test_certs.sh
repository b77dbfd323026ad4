#!/bin/sh
# Makes a throw-away certificate authority and server certificates in FOLDER:
#   ca.pem                  the test CA (point SSL_CERT_FILE here to trust it)
#   server.pem server.key   for localhost, 127.0.0.1 and ::1, signed by the CA
#   other.pem other.key     for other.example only, signed by the CA
#   rogue.pem rogue.key     for localhost, 127.0.0.1 and ::1, signed by a CA nobody trusts
# Elliptic-curve keys, so that it takes milliseconds.
set -eu
dir="$1"
mkdir -p "$dir"
cd "$dir"
key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
ca() {  # name subject
  openssl req -x509 $key -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
}
leaf() {  # name ca names
  openssl req -x509 $key -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=$1" \
    -CA "$2.pem" -CAkey "$2.key" -addext "subjectAltName=$3" -addext basicConstraints=CA:FALSE 2>/dev/null
}
ca ca "Wendlow Test CA"
ca rogue-ca "Unknown Test CA"
local_names="DNS:localhost,IP:127.0.0.1,IP:::1"
leaf server ca "$local_names"
leaf other ca "DNS:other.example"
leaf rogue rogue-ca "$local_names"
