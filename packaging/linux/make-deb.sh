#!/usr/bin/env bash
# Builds the Debian package from the build tree's install rules.
#
#   make-deb.sh BUILD_DIR WORK_DIR CONTROL COPYRIGHT CHANGELOG MANPAGE OUT.deb
#
# The package's tree is staged in WORK_DIR/debian/<package>, the layout of a
# Debian source tree, where dpkg-shlibdeps expects the binaries it reads.
# CONTROL is the control file with %INSTALLED_SIZE% and %DEPENDS% still to
# fill: both are measured here, the dependencies by dpkg-shlibdeps from the
# installed program.
set -euo pipefail
build=$1 work=$2 control=$3 copyright=$4 changelog=$5 manpage=$6 out=$7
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

# The AppArmor profile that lets the content sandbox make its namespaces;
# the postinst puts it in /etc/apparmor.d where AppArmor restricts them.
here=$(cd "$(dirname "$0")" && pwd)
install -D -m 644 "$here/harumona-agent.apparmor" "$stage/usr/share/$package/apparmor/$package"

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
install -m 755 "$here/postinst" "$here/postrm" "$stage/DEBIAN/"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$stage" "$out" >/dev/null
echo "built $out (Depends: $depends)"
