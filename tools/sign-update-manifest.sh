#!/usr/bin/env bash
# Writes the signed update manifest for a Windows installer.
#
#   tools/sign-update-manifest.sh KEY.pem INSTALLER URL VERSION > manifest.json
#   tools/sign-update-manifest.sh --public-key KEY.pem      (the build setting's 64 hex digits)
#
# KEY.pem is the release's Ed25519 private key (openssl genpkey -algorithm
# ed25519), kept where releases are made and never in the repository. URL
# is the installer's address on the service's origin, as it will be served.
set -euo pipefail
hex() { od -An -v -tx1 | tr -d ' \n'; }

if [ "${1:-}" = --public-key ]; then
  # The last 32 bytes of the DER public key are the raw Ed25519 key.
  openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | hex
  echo
  exit 0
fi
[ $# -eq 4 ] || { echo "usage: $0 KEY.pem INSTALLER URL VERSION" >&2; exit 2; }
key=$1 installer=$2 url=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

size=$(stat -c %s "$installer")
sha256=$(sha256sum "$installer" | cut -c1-64)
# The body's exact bytes are what is signed, so they are written once, here,
# and carried in the envelope as a string.
URL=$url VERSION=$version SIZE=$size SHA256=$sha256 python3 -c '
import json, os, sys
sys.stdout.write(json.dumps({"version": os.environ["VERSION"], "url": os.environ["URL"],
                             "size": int(os.environ["SIZE"]), "sha256": os.environ["SHA256"]},
                            separators=(",", ":")))' >"$work/body"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/body" | hex >"$work/signature"
python3 -c '
import json, sys
body = open(sys.argv[1], encoding="utf-8").read()
signature = open(sys.argv[2]).read().strip()
print(json.dumps({"manifest": body, "signature": signature}, separators=(",", ":")))' "$work/body" "$work/signature"
