#!/bin/sh
# Builds the Debian binary package from a configured and built build
# directory:
#
#     tools/build-deb.sh BUILD_DIR OUT_DIR
#
# writes OUT_DIR/quillane_<version>_<arch>.deb and prints its path. The
# programs are laid out by the build's own install rules under /usr, stripped
# as Debian strips them, the manual pages and the changelog compressed; the
# dependencies come from dpkg-shlibdeps, the control file from
# dpkg-gencontrol, and dpkg-deb builds the archive with every file owned by
# root. The version is the one at the top of packaging/debian/changelog.
# Nothing is written outside OUT_DIR except what the build's install step
# writes into BUILD_DIR, which is put back as it was.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR OUT_DIR" >&2
    exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
out_dir=$(cd "$2" && pwd)
debian=$source_dir/packaging/debian

for tool in dpkg-deb dpkg-shlibdeps dpkg-gencontrol dpkg-parsechangelog strip gzip; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$0: $tool is missing (dpkg-dev, binutils)" >&2; exit 1; }
done

work=$(mktemp -d "$out_dir/.quillane-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM HUP
root=$work/debian/quillane
mkdir -p "$root"
umask 022

# The install step writes its manifest into the build directory; a manifest
# of a real install there is kept as it was.
manifest=$build_dir/install_manifest.txt
if [ -f "$manifest" ]; then cp -p "$manifest" "$work/manifest"; fi
DESTDIR=$root cmake --install "$build_dir" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }
if [ -f "$work/manifest" ]; then mv -f "$work/manifest" "$manifest"; else rm -f "$manifest"; fi

# Debug information and symbol tables stay out of the package, as Debian's
# own packaging does it.
find "$root" -type f | while read -r file; do
    if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
        strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
    fi
done

doc=$root/usr/share/doc/quillane
mkdir -p "$doc"
install -m 0644 "$debian/copyright" "$doc/copyright"
gzip -9n <"$debian/changelog" >"$doc/changelog.Debian.gz"
if [ -d "$root/usr/share/man" ]; then
    find "$root/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +
fi
if [ -s "$debian/lintian-overrides" ]; then
    install -D -m 0644 "$debian/lintian-overrides" "$root/usr/share/lintian/overrides/quillane"
fi

# Where quillane-setup records the host directories it installed into; the
# maintainer scripts name them on removal and forget them on purge.
mkdir -p "$root/var/lib/quillane"

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod go-w {} +

# dpkg-shlibdeps and dpkg-gencontrol work on a source tree's debian/
# directory: control and changelog are the project's, the rest is made here.
cp "$debian/control" "$debian/changelog" "$work/debian/"
mkdir -p "$root/DEBIAN"
binaries=$(cd "$work" && find debian/quillane -type f -perm -u+x | LC_ALL=C sort)
set --
for binary in $binaries; do set -- "$@" "-e$binary"; done
(cd "$work" && dpkg-shlibdeps -Tdebian/quillane.substvars "$@")
(cd "$work" && dpkg-gencontrol -pquillane -Pdebian/quillane -Tdebian/quillane.substvars -fdebian/files)

(cd "$root" && find . -type f ! -path './DEBIAN/*' -printf '%P\n' | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
install -m 0755 "$debian/prerm" "$debian/postrm" "$root/DEBIAN/"

SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l"$debian/changelog" -STimestamp)
export SOURCE_DATE_EPOCH
version=$(dpkg-parsechangelog -l"$debian/changelog" -SVersion)
arch=$(dpkg --print-architecture)
deb=$out_dir/quillane_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
