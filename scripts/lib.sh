# Shared by the scripts: package installation and messages.

say() { printf '\n== %s\n' "$*"; }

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
            ;;
        aarch64 | arm64)
            echo neon
            ;;
    esac
}
