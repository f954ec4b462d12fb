#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every release artifact of the commit checked out (HEAD) into dist/:
#   liblumiqar1_<version>-1_<arch>.deb, liblumiqar-dev_<version>-1_<arch>.deb
#                                        Debian packages (preset deb), checked
#                                        by scripts/test-packages.sh
#   lumiqar-<version>-linux-x86_64.tar.gz the Linux install tree (preset release),
#                                        in one folder; LICENSE, README and docs
#                                        in its share/doc/lumiqar
#   lumiqar-<version>-linux-aarch64.tar.gz the same for 64-bit Arm (preset
#                                        aarch64-linux, Debian's cross g++)
#   lumiqar-<version>-win32.zip, -win64.zip the Windows DLLs (presets mingw-i686,
#                                        mingw-x86_64), stripped, in one folder
#                                        with LICENSE, README and docs
#   lumiqar-<version>-win32-debug.zip, -win64-debug.zip
#                                        their debug information, lumiqar.dll.debug,
#                                        which unpacks beside the DLL
#   SHA256SUMS                           sha256sum's list of all the others
# The version is the one project() in CMakeLists.txt gives, as configured.
#
# It builds from `git archive HEAD`, unpacked in a scratch directory, never
# from the working tree: the artifacts are those of the commit, whatever is
# changed but not committed (it says so when something is) and whatever
# build trees lie about. It does not run the test suite: scripts/test.sh
# does.
#
# RELEASE_JOBS sets the parallel build jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

need_packages cmake g++ make pkgconf git file dpkg-dev binutils \
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
    llvm g++-aarch64-linux-gnu

# Linux install trees, one tarball each: the configure preset, then the
# platform part of the tarball's name.
tarballs=(
    "release linux-x86_64"
    "aarch64-linux linux-aarch64"
)
# Windows DLLs, two zips each (named in cmake/install.cmake:
# lumiqar-<version>-win32.zip and -win32-debug.zip, and the same for win64).
zips=(mingw-i686 mingw-x86_64)

jobs=${RELEASE_JOBS:-$(nproc)}
dist=$PWD/dist
commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain)" ]; then
    echo "note: the working tree has changes that are not committed; they are not in the release" >&2
fi
# File dates and the packages' changelog date: the commit's.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/lumiqar
mkdir "$src"
git archive --format=tar HEAD | tar -x -C "$src"
rm -rf "$dist"
mkdir -p "$dist"

# build PRESET [CMAKE OPTION...]: configures the preset in $work/build/PRESET,
# without tests or demo, and builds it.
build() {
    local preset=$1
    shift
    say "$preset: configure and build"
    cmake -S "$src" --preset "$preset" -B "$work/build/$preset" \
        -DLUMIQAR_BUILD_TESTS=OFF -DLUMIQAR_BUILD_EXAMPLES=OFF "$@" >/dev/null
    cmake --build "$work/build/$preset" -j "$jobs"
}

# package PRESET GENERATOR: CPack's packages of a built preset, into dist/.
package() {
    local out=$work/packages/$1
    cpack --config "$work/build/$1/CPackConfig.cmake" -G "$2" -B "$out" >/dev/null
    find "$out" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) -exec cp {} "$dist/" \;
}

say "release of $commit"
(
    cd "$src"
    build deb
    package deb DEB
)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$work/build/deb/CPackConfig.cmake")
[ -n "$version" ] || { echo "no version in $work/build/deb/CPackConfig.cmake" >&2; exit 1; }
say "version $version"
"$src/scripts/test-packages.sh" "$dist"

for entry in "${tarballs[@]}"; do
    read -r preset platform <<<"$entry"
    name=lumiqar-$version-$platform
    (cd "$src" && build "$preset")
    cmake --install "$work/build/$preset" --prefix "$work/stage/$name" --strip >/dev/null
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
        -C "$work/stage" -cf - "$name" | gzip -9n >"$dist/$name.tar.gz"
done

for preset in "${zips[@]}"; do
    (cd "$src" && build "$preset")
    package "$preset" ZIP
done

say "checksums"
(
    cd "$dist"
    find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS
    sha256sum --check --quiet SHA256SUMS
    cat SHA256SUMS
)
say "dist/: the release of $version ($commit)"
ls -l "$dist"
