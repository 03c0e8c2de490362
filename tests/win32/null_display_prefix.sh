#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# A wine prefix of the window tests' own whose display is wine's null driver:
# windows, boxes and dialogs work without an X server, and nothing shows.
# Usage: null_display_prefix.sh setup|cleanup PREFIX
set -eu
export WINEPREFIX="$2" WINEDEBUG=-all
case "$1" in
    setup)
        mkdir -p "$WINEPREFIX"
        if [ ! -f "$WINEPREFIX/.null-display" ]; then
            wine wineboot </dev/null >/dev/null 2>&1
            wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
            # The display driver is chosen when the prefix's server starts.
            wineserver -k || true
            wineserver -w
            touch "$WINEPREFIX/.null-display"
        fi
        # One server for all the cases, away from ctest's output pipes.
        # (One may still be running from the last cases: that one serves as well.)
        wineserver -p 30 </dev/null >/dev/null 2>&1 || true
        wine wineboot </dev/null >/dev/null 2>&1
        ;;
    cleanup)
        wineserver -k </dev/null >/dev/null 2>&1 || true
        ;;
esac
