#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the band view's X tests on an Xvfb server of their own, then starts the
# real program there: --band opens the band view, and so does the panel's
# "Band" button clicked with xdotool. Exit 77 (skipped) without Xvfb or xdotool.
# Usage: run_under_xvfb.sh TEST_BINARY QUENDAL_SDR
set -euo pipefail
tests=$(realpath "$1")
program=$(realpath "$2")

source "$(dirname "$0")/../support/x_display.sh"

"$tests"

# Both windows wholly on the 1280 x 1024 screen and apart: there is no window manager to
# place the band view, which would open at 0,0 over the panel otherwise.
both_windows_visible_apart() {
    local X Y WIDTH HEIGHT px py pw ph
    eval "$(xdotool search --onlyvisible --name "Quendal SDR Tuning" getwindowgeometry --shell)"
    px=$X py=$Y pw=$WIDTH ph=$HEIGHT
    eval "$(xdotool search --onlyvisible --name "Quendal SDR Band" getwindowgeometry --shell)"
    local name x y w h
    for name in panel band; do
        if [ "$name" = panel ]; then x=$px y=$py w=$pw h=$ph; else x=$X y=$Y w=$WIDTH h=$HEIGHT; fi
        if ((x < 0 || y < 0 || x + w > 1280 || y + h > 1024)); then
            echo "the $name window at $x,$y ${w}x$h is not wholly on the 1280x1024 screen" >&2
            exit 1
        fi
    done
    if ((X < px + pw && px < X + WIDTH && Y < py + ph && py < Y + HEIGHT)); then
        echo "the band view at $X,$Y ${WIDTH}x$HEIGHT covers the panel at $px,$py ${pw}x$ph" >&2
        exit 1
    fi
}

# The real program: --band opens the band view at once, beside the panel.
mkdir -p "$work/run1" "$work/run2"
app_log="$work/run1/app.log"
(cd "$work/run1" && exec "$program" --adapter sim --band >app.log 2>&1) &
app_pid=$!
wait_for_window "Quendal SDR Band"
wait_for_window "Quendal SDR Tuning"
both_windows_visible_apart
stop_app

# Without --band, with a fresh settings file: the panel's Band button opens it.
rm -rf "$XDG_CONFIG_HOME"
app_log="$work/run2/app.log"
(cd "$work/run2" && exec "$program" --adapter sim >app.log 2>&1) &
app_pid=$!
wait_for_window "Quendal SDR Tuning"
sleep 0.3
if xdotool search --onlyvisible --name "Quendal SDR Band" >/dev/null; then
    echo "the band view opened without being asked" >&2
    exit 1
fi
# The button at 232,264 (48 x 25) in the panel's client area at 192,124.
xdotool mousemove $((192 + 232 + 24)) $((124 + 264 + 12)) click 1
wait_for_window "Quendal SDR Band"
both_windows_visible_apart
echo "band view opened beside the panel by --band and by the panel's button"
