#!/usr/bin/env bash
# Makes the Wine prefix named by WINEPREFIX ready for tests: boots it and
# switches off Wine's crash debugger. With the debugger on, a program that
# crashes is taken over by winedbg, which prints a backtrace and may end it
# with exit status 0, so a crashed test program could count as passed. With
# the debugger's command empty, a crash ends the program at once with the
# exception's code as its exit status (0xc0000005 & 0xff = 5 for an access
# violation), and the test fails. Its graphics driver is the null one: with
# no display, windows can still be made (the settings-change broadcast's test
# makes a top-level window that hears it).
#   usage: WINEPREFIX=<folder> scripts/win-prefix.sh
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the prefix folder}"
wineboot -i >/dev/null 2>&1 || true
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null
wineserver -w
