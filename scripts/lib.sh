# SPDX-License-Identifier: MIT
# Shared by the scripts: package installation and messages.

say() { printf '\n== %s\n' "$*"; }

# skip_or_fail MESSAGE: a part of a script that cannot run here (MESSAGE
# names it and why). Says it is skipped and returns 0; under CI (CI=true),
# where every part must run, says it failed and returns 1, which ends a
# script under set -e (or fails a stage of scripts/test-evidence.sh).
skip_or_fail() {
    if [ "${CI:-}" = true ]; then
        echo "FAILED: $* (under CI every part must run)" >&2
        return 1
    fi
    say "SKIPPED: $*"
}

# need_packages PKG...: installs the Debian packages that are missing, when we
# are root and apt-get is there. Returns nonzero if any is still missing.
need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        say "installing ${missing[*]}"
        case " ${missing[*]} " in
            *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
        esac
        apt-get update -qq || true
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" && return 0
    fi
    echo "missing packages: ${missing[*]}" >&2
    echo "install them as root with: apt-get install ${missing[*]}" >&2
    return 1
}

# forced_kernels: the forced conversion kernels this processor can run, one a
# line (ssse3 and avx2 only where the processor has them, neon on aarch64).
forced_kernels() {
    echo reference
    echo portable
    case "$(uname -m)" in
        x86_64 | i?86)
            echo sse2
            if grep -qw ssse3 /proc/cpuinfo; then
                echo ssse3
            else
                echo "no SSSE3 on this processor: leaving out the ssse3 kernel" >&2
            fi
            if grep -qw avx2 /proc/cpuinfo; then
                echo avx2
            else
                echo "no AVX2 on this processor: leaving out the avx2 kernel" >&2
            fi
            if grep -qw avx512vbmi /proc/cpuinfo && grep -qw avx512bw /proc/cpuinfo; then
                echo avx512
            else
                echo "no AVX-512 VBMI on this processor: leaving out the avx512 kernel" >&2
            fi
            ;;
        aarch64 | arm64)
            echo neon
            ;;
    esac
}

# take_kernels DEFAULT [KERNEL...]: the kernels a script is given, into the
# array kernels. Every script that takes kernels takes them so: as its
# arguments, each a value of LUMIQAR_KERNEL (auto: the default build, the
# best kernel the processor runs at each call; or a forced kernel); with none
# given, DEFAULT: auto, forced (forced_kernels) or all (forced, then auto).
take_kernels() {
    local default=$1
    shift
    kernels=("$@")
    [ ${#kernels[@]} -ne 0 ] && return 0
    case $default in
        auto) kernels=(auto) ;;
        forced) mapfile -t kernels < <(forced_kernels) ;;
        all)
            mapfile -t kernels < <(forced_kernels)
            kernels+=(auto)
            ;;
        *)
            echo "take_kernels: no such default: $default" >&2
            return 2
            ;;
    esac
}

# The Linux cross targets (scripts/test-cross.sh), by processor: each is built
# with preset <arch>-linux and Debian's cross g++ for <arch>-linux-gnu, and
# its programs run under qemu-<arch> with /usr/<arch>-linux-gnu as their root.
cross_targets=(aarch64 s390x)
cross_packages=(cmake make googletest qemu-user g++-aarch64-linux-gnu g++-s390x-linux-gnu)

# cross_run ARCH [VAR=VALUE...] PROGRAM [ARG...]: runs a program built for
# ARCH under qemu, with the variables set in its environment (and not in
# qemu's own).
cross_run() {
    local arch=$1
    shift
    local env=()
    while [ $# -gt 0 ] && [[ $1 == [A-Za-z_]*=* ]]; do
        env+=(-E "$1")
        shift
    done
    "qemu-$arch" -L "/usr/$arch-linux-gnu" "${env[@]}" "$@"
}

# cross_ready: installs the cross toolchains and qemu where it can; where they
# cannot be had, says what is missing and returns nonzero (the caller skips
# or fails: skip_or_fail).
cross_ready() {
    local missing=() a
    need_packages "${cross_packages[@]}" || true
    for a in "${cross_targets[@]}"; do
        command -v "$a-linux-gnu-g++" >/dev/null || missing+=("$a-linux-gnu-g++")
        command -v "qemu-$a" >/dev/null || missing+=("qemu-$a")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "the cross toolchains are not complete; missing: ${missing[*]}" >&2
    return 1
}

# The multilib package the 32-bit x86 builds (-m32) need, and m32_flags, their
# compiler flags. Debian's meta-package g++-multilib conflicts with the cross
# compilers of scripts/test-cross.sh, so that installing either removes the
# other; the compiler's own multilib package does not, and lacks only the
# link /usr/include/asm, which a link in build/m32-include stands in for.
m32_package=g++-12-multilib
m32_flags() {
    if [ -e /usr/include/asm ]; then
        echo -m32
        return
    fi
    mkdir -p build/m32-include
    ln -sfn "/usr/include/$(gcc -print-multiarch)/asm" build/m32-include/asm
    echo "-m32 -isystem $PWD/build/m32-include"
}

# must_catch FAULT DIR COMMAND...: runs the residue test of a build with a
# planted fault (COMMAND, its output kept in DIR/residue.txt), which must catch
# it: the program exits with 1 (something left behind), not 0 (nothing found)
# nor anything else (a failed call, a crash). Ends the script if not. Prints
# what each of its checks (the shape search, the strict check) caught.
must_catch() {
    local fault=$1 dir=$2 status=0
    shift 2
    "$@" >"$dir/residue.txt" || status=$?
    tail -n 1 "$dir/residue.txt"
    if [ "$status" -ne 1 ]; then
        echo "FAILED: the residue test did not catch the planted fault $fault (exit status $status; see $dir/residue.txt)" >&2
        exit 1
    fi
    echo "caught: by the shape search in $(grep -c ' leaves:$' "$dir/residue.txt" || true) calls," \
        "by the strict check in $(grep -c '^strict check: .* is not clean:$' "$dir/residue.txt" || true); first:"
    grep -m 1 -A 1 ' leaves:$' "$dir/residue.txt" || true
    grep -m 1 -A 2 '^strict check: .* is not clean:$' "$dir/residue.txt" || true
}
