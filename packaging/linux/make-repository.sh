#!/usr/bin/env bash
# Makes (or refreshes) a signed package repository with the given packages.
#
#   make-repository.sh REPO_DIR SUITE SIGNING_KEY PACKAGE.deb...
#
# The packages are copied into REPO_DIR/pool/main/<letter>/<name>/, named
# <name>_<version>_<arch>.deb; whatever
# the pool already holds stays, so a published repository copied back into
# REPO_DIR keeps its older versions. Then, for every architecture in the
# pool: dists/SUITE/main/binary-<arch>/Packages and Packages.gz, and
# dists/SUITE/Release, signed with SIGNING_KEY (a key id or fingerprint in
# the signer's gpg keyring: GNUPGHOME, or ~/.gnupg) as Release.gpg and
# InRelease. The key never needs to be anywhere else.
set -euo pipefail
mkdir -p "$1"
repo=$(realpath "$1") suite=$2 key=$3
shift 3
umask 022
for tool in apt-ftparchive dpkg-deb gpg gzip; do
  command -v "$tool" >/dev/null || { echo "make-repository.sh: '$tool' is missing (tools/install-deps.sh)" >&2; exit 1; }
done

for deb in "$@"; do
  name=$(dpkg-deb -f "$deb" Package)
  version=$(dpkg-deb -f "$deb" Version)
  arch=$(dpkg-deb -f "$deb" Architecture)
  dir=$repo/pool/main/${name:0:1}/$name
  mkdir -p "$dir"
  # Debian's own file name (no epoch): the indexes below pick packages by it.
  cp -f "$deb" "$dir/${name}_${version#*:}_$arch.deb"
done

dists=$repo/dists/$suite
rm -rf "$dists"
archs=()
cd "$repo"
while IFS= read -r arch; do
  archs+=("$arch")
  index=dists/$suite/main/binary-$arch
  mkdir -p "$index"
  apt-ftparchive --arch "$arch" packages pool/main >"$index/Packages"
  # -n: no name or time stamp inside, so the same index gives the same bytes.
  gzip -9n <"$index/Packages" >"$index/Packages.gz"
done < <(find pool/main -name '*.deb' -exec dpkg-deb -f {} Architecture \; | sort -u)
[ ${#archs[@]} -gt 0 ] || { echo "make-repository.sh: no packages in $repo/pool" >&2; exit 1; }

# Made outside dists/ and moved in: apt-ftparchive would list a half-written
# Release among the files it hashes.
apt-ftparchive \
  -o APT::FTPArchive::Release::Origin=harumona-agent \
  -o APT::FTPArchive::Release::Label=harumona-agent \
  -o APT::FTPArchive::Release::Suite="$suite" \
  -o APT::FTPArchive::Release::Codename="$suite" \
  -o APT::FTPArchive::Release::Architectures="${archs[*]}" \
  -o APT::FTPArchive::Release::Components=main \
  release "dists/$suite" >"$repo/.Release.new"
mv -f "$repo/.Release.new" "dists/$suite/Release"
# SHA-512 digests: apt refuses signatures over SHA-1.
gpg --batch --yes --local-user "$key" --digest-algo SHA512 --armor --detach-sign \
    --output "dists/$suite/Release.gpg" "dists/$suite/Release"
gpg --batch --yes --local-user "$key" --digest-algo SHA512 --clearsign \
    --output "dists/$suite/InRelease" "dists/$suite/Release"
echo "made $repo (suite $suite: ${archs[*]})"
