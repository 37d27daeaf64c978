#!/usr/bin/env bash
# The release tool's manifest, read as the program reads it: a fresh key
# pair, a manifest for a small installer, the reader accepting it with the
# right key and installer and refusing another key, another origin and an
# altered installer.
#   release_tool_test.sh SIGN_TOOL READ_TOOL
set -euo pipefail
sign=$1 read=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
openssl genpkey -algorithm ed25519 -out release.pem 2>/dev/null
openssl genpkey -algorithm ed25519 -out other.pem 2>/dev/null
pub=$("$sign" --public-key release.pem)
other=$("$sign" --public-key other.pem)
head -c 100000 /dev/urandom >setup.exe
"$sign" release.pem setup.exe https://app.example.com/downloads/setup-0.2.0.exe 0.2.0 >manifest.json
echo "manifest: $(cat manifest.json)"

expect() {  # exit status, args of the reader
  local want=$1; shift
  local got=0
  "$read" "$@" || got=$?
  if [ "$got" != "$want" ]; then echo "FAIL: exit $got, want $want: $*" >&2; exit 1; fi
}
[ "$("$read" manifest.json "$pub" https://app.example.com setup.exe)" = 0.2.0 ]
expect 1 manifest.json "$other" https://app.example.com
expect 1 manifest.json "$pub" https://other.example.com
printf x >>setup.exe
expect 1 manifest.json "$pub" https://app.example.com setup.exe
echo "release tool: ok"
