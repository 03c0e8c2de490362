#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the band view's X tests on an Xvfb server of their own, then starts the
# real program there: --band opens the band view, and so does the panel's
# "Band" button clicked with xdotool. Exit 77 (skipped) without Xvfb or xdotool.
# Usage: run_under_xvfb.sh TEST_BINARY QUENDAL_SDR
set -euo pipefail
tests=$(realpath "$1")
program=$(realpath "$2")

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install xvfb and xdotool" >&2
        exit 77
    fi
done

work=$(mktemp -d)
server_pid=""
app_pid=""
app_log=""
# The program ends on SIGTERM as on a closed window, saving its settings into $work:
# wait for it before the folder goes, or the removal races its writes.
stop_app() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
cleanup() {
    local status=$?
    [ -n "$app_pid" ] && stop_app
    if [ "$status" -ne 0 ] && [ -n "$app_log" ] && [ -s "$app_log" ]; then
        echo "--- the program's output ($app_log):" >&2
        tail -n 40 "$app_log" >&2
    fi
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work" || true
    exit "$status"
}
trap cleanup EXIT

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "Xvfb gave no display within 10 s" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM
export XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data"

"$tests"

wait_for_window() {
    if ! timeout 60 xdotool search --sync --onlyvisible --name "$1" >/dev/null; then
        echo "no window \"$1\" within 60 s" >&2
        exit 1
    fi
}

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
