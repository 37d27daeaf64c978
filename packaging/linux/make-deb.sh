#!/usr/bin/env bash
# Builds the Debian package from the build tree's install rules.
#
#   make-deb.sh BUILD_DIR STAGE_DIR CONTROL COPYRIGHT CHANGELOG OUT.deb
#
# CONTROL is the control file with @INSTALLED_SIZE@ and @DEPENDS@ still to
# fill: both are measured here, the dependencies by dpkg-shlibdeps from the
# installed program.
set -euo pipefail
build=$1 stage=$2 control=$3 copyright=$4 changelog=$5 out=$6
package=$(sed -n 's/^Package: //p' "$control")
umask 022

rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
doc="$stage/usr/share/doc/$package"
mkdir -p "$doc"
install -m 644 "$copyright" "$doc/copyright"
# -n: no name or time stamp inside, so the same input gives the same bytes.
gzip -9n <"$changelog" >"$doc/changelog.gz"
chmod 644 "$doc/changelog.gz"

elves=()
while IFS= read -r -d '' f; do
  if [ "$(head -c 4 "$f")" = $'\x7fELF' ]; then elves+=("${f#"$stage"/}"); fi
done < <(find "$stage" -type f -print0)
# dpkg-shlibdeps wants to run in a source tree: an empty debian/control
# outside the package's root is enough.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debian"
: >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O "${elves[@]/#/$stage/}" | sed -n 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
  echo "make-deb.sh: dpkg-shlibdeps found no dependencies" >&2
  exit 1
fi

size=$(du -sk --apparent-size "$stage" | cut -f1)
mkdir -p "$stage/DEBIAN"
sed -e "s|@INSTALLED_SIZE@|$size|" -e "s|@DEPENDS@|$depends|" "$control" >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$stage" "$out" >/dev/null
echo "built $out (Depends: $depends)"
