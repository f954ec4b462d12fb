#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine, for CTest:
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]   runs PROGRAM; its exit status is ours
#   wine-run.sh PREFIX --prepare               only makes the prefix
# PREFIX is a Wine prefix of the build tree's own. It is made on first use,
# once: runs that start together wait on a lock while one of them makes it.
# After the program ends this waits until the prefix's Wine server has
# stopped, so that nothing of the run outlives it; no other prefix's server is
# touched. The exception is listing a GoogleTest program's tests, which CTest
# allows only a few seconds: that server stops by itself shortly after (or the
# next run's wait covers it).
set -u
if [ $# -lt 2 ]; then
    echo "usage: $0 PREFIX PROGRAM [ARGUMENT...] | $0 PREFIX --prepare" >&2
    exit 2
fi
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
# No Mono or Gecko install prompts (nothing here needs them), and no crash
# debugger waiting on a crashed program.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

for tool in wine wineserver flock; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is not installed (scripts/test-windows.sh installs Wine)" >&2
        exit 127
    fi
done

ready=$WINEPREFIX/.ready
if [ ! -e "$ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -e "$ready" ]; then
            wine wineboot.exe --init >/dev/null 2>&1 </dev/null
            wineserver -w
            if [ ! -d "$WINEPREFIX/drive_c/windows" ]; then
                echo "$0: could not make the Wine prefix $WINEPREFIX" >&2
                exit 1
            fi
            touch "$ready"
        fi
    ) 9>"$WINEPREFIX.lock" || exit 1
fi
[ "$1" = --prepare ] && exit 0

wine "$@" </dev/null
status=$?
# 139: the Linux wine process itself died of SIGSEGV, which Wine does now and
# then on exit under load. A crash of the Windows program is not that: Wine
# reports it as an exception and exits with its code. Run once more.
if [ $status -eq 139 ]; then
    echo "$0: wine itself crashed (SIGSEGV); running $1 once more" >&2
    wineserver -w
    wine "$@" </dev/null
    status=$?
fi
case " $* " in
    *" --gtest_list_tests "*) ;;
    *) wineserver -w ;;
esac
exit $status
