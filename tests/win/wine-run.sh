#!/usr/bin/env bash
# Runs a Windows test program under Wine: ctest's emulator for the Windows build.
# scripts/test-windows gives the whole run one fresh WINEPREFIX; run by hand,
# a prefix of the user's own in the temporary folder is made on first use.
set -u
# Quiet, but for the line Wine prints when a program crashes.
export WINEDEBUG=${WINEDEBUG:--all,err+seh}
# No Mono or Gecko installer dialogs in a new prefix: the program needs neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/vintra-wine-$(id -u)}
exec wine "$@"
