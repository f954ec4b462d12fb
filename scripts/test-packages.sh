#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian packages (preset deb: liblumiqar1 and liblumiqar-dev) and
# checks them as shipped: lintian finds neither error nor warning in either
# (beyond its overrides, which the packages carry); each holds its own files
# and no other's, the licence among them (copyright in the machine-readable
# format, naming MIT, and LICENSE) and, in liblumiqar-dev, the README and the
# documents; neither has a maintainer script; liblumiqar-dev depends on this
# very liblumiqar1; installed and removed with dpkg, in a dpkg database and
# root of their own, they leave nothing behind, not even a line of `dpkg -l`;
# and the consumer of the install test (tests/consumer/), built against the two
# packages unpacked into a scratch root (dpkg-deb -x: nothing is installed
# into the system), through their CMake package and through their pkg-config
# file, runs with the unpacked library.
#   scripts/test-packages.sh [DEB_DIR]
# With DEB_DIR (scripts/release.sh) the packages already there are checked
# instead of building them.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make pkgconf lintian dpkg-dev binutils file

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

if [ $# -ge 1 ]; then
    debs=$1
else
    say "Debian packages: build"
    cmake --preset deb
    cmake --build --preset deb -j "$(nproc)"
    rm -f build/deb/*.deb
    cpack --preset deb
    debs=build/deb
fi
runtime=$(ls "$debs"/liblumiqar[0-9]*_*.deb)
dev=$(ls "$debs"/liblumiqar-dev_*.deb)

say "lintian"
# An error or a warning fails; the notes (I:) and the overridden tags (O:,
# with the reason the package gives, N:) are shown. (lintian's own --fail-on
# counts overridden tags too once they are shown: hence the grep.)
report=$(lintian --display-info --show-overrides "$runtime" "$dev" 2>&1) || true
echo "$report"
! grep -qE '^[EW]: ' <<<"$report" || fail "lintian reports errors or warnings"
lintian "$runtime" "$dev" >/dev/null 2>&1 || fail "lintian fails on the packages"

say "contents and relations"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=usr/lib/$multiarch
version=$(dpkg-deb -f "$runtime" Version)
runtime_name=$(dpkg-deb -f "$runtime" Package)
[ "$(dpkg-deb -f "$dev" Version)" = "$version" ] || fail "the two packages differ in version"
[ "$(dpkg-deb -f "$dev" Depends)" = "$runtime_name (= $version)" ] ||
    fail "liblumiqar-dev depends on '$(dpkg-deb -f "$dev" Depends)', not '$runtime_name (= $version)'"
upstream=${version%-*}
dpkg-deb -I "$runtime" shlibs | grep -qx "liblumiqar 1 $runtime_name (>= $version)" ||
    fail "liblumiqar1's shlibs file does not bind liblumiqar.so.1 to it"

# Every path of each package, as "path" or "path -> target", against what it
# must hold exactly (the directories aside).
listing() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | sort
}
expect() {
    local deb=$1
    shift
    local want
    want=$(printf '%s\n' "$@" | sort)
    if [ "$(listing "$deb")" != "$want" ]; then
        echo "$(basename "$deb") holds:" >&2
        listing "$deb" >&2
        echo "but should hold:" >&2
        echo "$want" >&2
        fail "$(basename "$deb"): wrong contents"
    fi
}
# What each package holds besides its files of code.
doc_files() {
    local package=$1
    printf '%s\n' "usr/share/doc/$package/changelog.Debian.gz" "usr/share/doc/$package/copyright" \
        "usr/share/doc/$package/LICENSE" "usr/share/lintian/overrides/$package"
}
mapfile -t runtime_docs < <(doc_files "$runtime_name")
mapfile -t dev_docs < <(doc_files liblumiqar-dev)
mapfile -t documents < <(find docs -type f | sort | sed 's|^|usr/share/doc/liblumiqar-dev/|')
expect "$runtime" \
    "$lib/liblumiqar.so.$upstream" \
    "$lib/liblumiqar.so.1 -> liblumiqar.so.$upstream" \
    "${runtime_docs[@]}"
expect "$dev" \
    usr/include/lumiqar.h \
    "$lib/liblumiqar.so -> liblumiqar.so.1" \
    "$lib/cmake/lumiqar/lumiqarConfig.cmake" \
    "$lib/cmake/lumiqar/lumiqarConfigVersion.cmake" \
    "$lib/cmake/lumiqar/lumiqarTargets.cmake" \
    "$lib/cmake/lumiqar/lumiqarTargets-release.cmake" \
    "$lib/pkgconfig/lumiqar.pc" \
    usr/share/doc/liblumiqar-dev/README.md \
    "${documents[@]}" \
    "${dev_docs[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

say "licence and maintainer scripts"
for deb in "$runtime" "$dev"; do
    name=$(dpkg-deb -f "$deb" Package)
    dpkg-deb --fsys-tarfile "$deb" >"$work/files.tar"
    copyright=$(tar -xOf "$work/files.tar" "./usr/share/doc/$name/copyright")
    tar -xOf "$work/files.tar" "./usr/share/doc/$name/LICENSE" | cmp -s - LICENSE ||
        fail "$name: its LICENSE is not the source tree's"
    for line in "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
        "Files: *" "Copyright: 2026 the lumiqar authors" "License: MIT"; do
        grep -qxF "$line" <<<"$copyright" || fail "$name: its copyright file has no line '$line'"
    done
    # The licence text of the copyright file, unindented, is LICENSE's own.
    sed -n '/^License: MIT$/,$p' <<<"$copyright" | sed -n '/^ /p' | sed 's/^ //; s/^\.$//' >"$work/licence"
    diff -u <(sed -n '/^Permission/,$p' LICENSE) "$work/licence" ||
        fail "$name: the licence text of its copyright file differs from LICENSE"
    # Only data in the control archive: the trigger runs ldconfig.
    scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -xE 'preinst|postinst|prerm|postrm|config' || true)
    [ -z "$scripts" ] || fail "$name has maintainer scripts: $scripts"
    echo "$name: copyright names MIT and the lumiqar authors; LICENSE; no maintainer script"
done

say "installed and removed with dpkg, in a root of their own"
if [ "$(id -u)" -eq 0 ]; then
    sysroot=$work/sysroot
    mkdir -p "$sysroot/var/lib/dpkg/info" "$sysroot/var/lib/dpkg/updates"
    touch "$sysroot/var/lib/dpkg/status"
    # The C library, which liblumiqar1 depends on, is not in that root.
    dpkg --root="$sysroot" --force-depends -i "$runtime" "$dev" >"$work/dpkg.txt" 2>&1 ||
        { cat "$work/dpkg.txt" >&2; fail "dpkg -i"; }
    dpkg --root="$sysroot" -l | grep '^ii ' || fail "dpkg -l lists no installed package"
    dpkg --root="$sysroot" -r liblumiqar-dev "$runtime_name" >"$work/dpkg.txt" 2>&1 ||
        { cat "$work/dpkg.txt" >&2; fail "dpkg -r"; }
    left=$(dpkg --root="$sysroot" -l 2>/dev/null | grep -E '^[a-z]{2}' || true)
    [ -z "$left" ] || fail "after dpkg -r, dpkg -l still lists: $left"
    files=$(find "$sysroot" -path "$sysroot/var/lib/dpkg" -prune -o ! -type d -print)
    [ -z "$files" ] || fail "after dpkg -r these remain: $files"
    echo "after dpkg -r, dpkg -l lists nothing and no file remains"
else
    echo "SKIPPED: dpkg -i and -r in a scratch root need root"
fi

say "the consumer, built against the unpacked packages"
root=$work/root
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$dev" "$root"

# The program must load the unpacked library: there is no other to find.
run_consumer() {
    local program=$1
    local found
    found=$(LD_LIBRARY_PATH=$root/$lib ldd "$program" | awk '$1 == "liblumiqar.so.1" { print $3 }')
    [ "$found" = "$root/$lib/liblumiqar.so.1" ] || fail "$program loads liblumiqar.so.1 from '$found'"
    LD_LIBRARY_PATH=$root/$lib "$program"
}

# find_package, from the CMake package of liblumiqar-dev.
cmake -S tests/consumer -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
grep -qx "lumiqar_DIR:PATH=$root/$lib/cmake/lumiqar" "$work/cmake-build/CMakeCache.txt" ||
    fail "find_package(lumiqar) did not use the unpacked package: $(grep '^lumiqar_DIR' "$work/cmake-build/CMakeCache.txt")"
cmake --build "$work/cmake-build" >/dev/null
run_consumer "$work/cmake-build/consumer"

# pkg-config, from the .pc file, which names /usr: the unpacked root is the
# system root it is read against.
flags=$(PKG_CONFIG_LIBDIR=$root/$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root pkg-config --cflags --libs lumiqar)
echo "pkg-config --cflags --libs lumiqar: $flags"
for want in "-I$root/usr/include" "-L$root/$lib"; do
    case " $flags " in
        *" $want "*) ;;
        *) fail "pkg-config gives '$flags': no $want" ;;
    esac
done
# shellcheck disable=SC2086 # the flags are words
cc tests/consumer/consumer.c $flags -o "$work/pc-consumer"
run_consumer "$work/pc-consumer"

say "Debian packages: $(basename "$runtime") and $(basename "$dev") pass"
