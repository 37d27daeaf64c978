#!/usr/bin/env bash
# Builds the Debian package from the build tree's install rules.
#
#   make-deb.sh BUILD_DIR WORK_DIR CONTROL COPYRIGHT CHANGELOG MANPAGE OUT.deb \
#               [REPOSITORY_URL REPOSITORY_KEY SUITE SCRIPTS_DIR]
#
# With a repository address and its OpenPGP public key (binary), the package
# carries the key as its keyring under /usr/share/keyrings and maintainer
# scripts (from SCRIPTS_DIR/postinst.in, postrm.in) that add and remove the
# repository's deb822 source entry.
#
# The package's tree is staged in WORK_DIR/debian/<package>, the layout of a
# Debian source tree, where dpkg-shlibdeps expects the binaries it reads.
# CONTROL is the control file with %INSTALLED_SIZE% and %DEPENDS% still to
# fill: both are measured here, the dependencies by dpkg-shlibdeps from the
# installed program.
set -euo pipefail
build=$1 work=$2 control=$3 copyright=$4 changelog=$5 manpage=$6 out=$7
repo_url=${8:-} repo_key=${9:-} suite=${10:-} scripts=${11:-}
package=$(sed -n 's/^Package: //p' "$control")
stage=$work/debian/$package
umask 022

rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
doc="$stage/usr/share/doc/$package"
mkdir -p "$doc"
install -m 644 "$copyright" "$doc/copyright"
# -n: no name or time stamp inside, so the same input gives the same bytes.
gzip -9n <"$changelog" >"$doc/changelog.gz"
chmod 644 "$doc/changelog.gz"
man="$stage/usr/share/man/man1"
mkdir -p "$man"
gzip -9n <"$manpage" >"$man/$(basename "$manpage").gz"
chmod 644 "$man/$(basename "$manpage").gz"

if [ -n "$repo_url" ]; then
  install -D -m 644 "$repo_key" "$stage/usr/share/keyrings/$package-archive-keyring.gpg"
fi

size=$(du -sk --apparent-size "$stage" | cut -f1)
# dpkg-shlibdeps finds the package's root by its DEBIAN folder and runs at
# the top of the source tree, where an empty debian/control is all it reads.
mkdir -p "$stage/DEBIAN"
: >"$work/debian/control"
elves=()
while IFS= read -r -d '' f; do
  if [ "$(od -An -tx1 -N4 "$f" | tr -d ' \n')" = 7f454c46 ]; then elves+=("${f#"$work"/}"); fi
done < <(find "$stage" -type f -print0)
depends=$(cd "$work" && dpkg-shlibdeps -O "${elves[@]}" | sed -n 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
  echo "make-deb.sh: dpkg-shlibdeps found no dependencies" >&2
  exit 1
fi
sed -e "s|%INSTALLED_SIZE%|$size|" -e "s|%DEPENDS%|$depends|" "$control" >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
if [ -n "$repo_url" ]; then
  arch=$(sed -n 's/^Architecture: //p' "$control")
  marker="# Written by the $package package: replaced on upgrade, removed with it. Delete this line to keep your changes."
  for script in postinst postrm; do
    # '|' cannot occur in the address (CMake checks it) or the other values.
    sed -e "s|@PACKAGE@|$package|g" -e "s|@URL@|$repo_url|g" -e "s|@SUITE@|$suite|g" -e "s|@ARCH@|$arch|g" \
        -e "s|@MARKER@|$marker|g" "$scripts/$script.in" >"$stage/DEBIAN/$script"
    chmod 755 "$stage/DEBIAN/$script"
  done
fi

dpkg-deb --root-owner-group -Zxz --build "$stage" "$out" >/dev/null
echo "built $out (Depends: $depends)"
