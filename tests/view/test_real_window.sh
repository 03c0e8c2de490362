#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window on a real X server, driven from outside with xdotool: clicks and
# keys must reach the board as the panel's passes, checked against quendalctl.
# Usage: test_real_window.sh QUENDAL_SDR QUENDALCTL
set -euo pipefail
program=$(realpath "$1")
ctl=$(realpath "$2")

source "$(dirname "$0")/../support/x_display.sh"
cd "$work"

app_log="$work/app.log"
"$program" --adapter sim --trace t.txt >app.log 2>&1 &
app_pid=$!

# Waits until the trace holds $1 lines, then a little longer for stragglers.
wait_lines() {
    for _ in $(seq 600); do
        [ -f t.txt ] && [ "$(wc -l <t.txt)" -ge "$1" ] && break
        sleep 0.05
    done
    sleep 0.3
    local lines=0
    [ -f t.txt ] && lines=$(wc -l <t.txt)
    if [ "$lines" -ne "$1" ]; then
        echo "expected $1 trace lines, got $lines" >&2
        cut -c1-60 t.txt app.log >&2 || true
        exit 1
    fi
}

wait_lines 10   # the two passes of a start without init.txt
# The window shows only after them; clicks must wait for it.
wait_for_window "Quendal SDR Tuning"
sleep 0.3

# Client area at 192,124 (no window manager here): the centres of the controls.
click() { xdotool mousemove "$1" "$2" click 1; }
click $((192 + 184 + 16)) $((124 + 296 + 12)); wait_lines 15   # "In8"
click $((192 + 384 + 20)) $((124 + 296 + 12)); wait_lines 20   # "-20 dB"
click $((192 + 16 + 465 - 6)) $((124 + 72 + 8)); wait_lines 25  # the tuning bar's right arrow
xdotool key End; wait_lines 30                                  # End, the bar has the focus

# The pin states of a write, without its first (the bus lines' level before
# the pass, which differs between a first pass and a later one).
write_tail() { sed -n "$1p" t.txt | sed -e 's/^FT_Write [0-9]* [0-9A-F][0-9A-F] //' -e 's/ -> 0$//'; }
expect_tail() { "$ctl" stream "$@" | cut -d' ' -f2-; }

check() {
    local line=$1; shift
    if [ "$(write_tail "$line")" != "$(expect_tail "$@")" ]; then
        echo "trace line $line differs from quendalctl stream $*" >&2
        sed -n "${line}p" t.txt >&2
        exit 1
    fi
}
check 14 6063 --input 8
check 19 6063 --input 8 --atten 20
check 24 6064 --input 8 --atten 20
check 29 30000 --input 8 --atten 20

# A preset at the end of the number range shows the error box, which stands in
# the centre of the screen once laid out: its centre is the screen's, as Qt
# counts centres (QRect::center of 1280x1024 is 639,511).
click $((192 + 16 + 36)) $((124 + 128 + 10))   # into the field above F1
xdotool key ctrl+a
xdotool type 2147483647
click $((192 + 16 + 36)) $((124 + 152 + 12))   # F1
wait_for_window '^Fehler$' 30
box=$(xdotool search --onlyvisible --name '^Fehler$' | head -n1)
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$box")"
expected_x=$((639 - (WIDTH - 1) / 2))
expected_y=$((511 - (HEIGHT - 1) / 2))
if [ "$X" -ne "$expected_x" ] || [ "$Y" -ne "$expected_y" ]; then
    echo "the ${WIDTH}x${HEIGHT} error box is at $X,$Y, not centred at $expected_x,$expected_y" >&2
    exit 1
fi
wait_lines 30   # the refused preset sent nothing
echo "1 passed, 0 failed"
