# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the tests that drive the real window with xdotool: a folder of their
# own ($work), an Xvfb display of their own, and one program at a time under
# test ($app_pid, its output in $app_log). Exits 77 (skipped) without Xvfb or xdotool.

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install xvfb and xdotool; skipped" >&2
        exit 77
    fi
done

work=$(mktemp -d)
server_pid=""
app_pid=""
app_log=""

# The program ends on SIGTERM as on a closed window, writing its settings into
# $work: wait for it before the folder goes, or the removal races its writes.
# One that hangs on its way out fails the test, killed after a minute.
stop_app() {
    local pid=$app_pid status=0
    app_pid=""
    kill "$pid" 2>/dev/null || true
    (sleep 60 && kill -KILL "$pid") >/dev/null 2>&1 &
    local watchdog=$!
    wait "$pid" 2>/dev/null || status=$?
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
    if [ "$status" -eq 137 ]; then
        echo "the program did not end within 60 s of SIGTERM" >&2
        return 1
    fi
}

end_x_session() {
    local status=$?
    if [ -n "$app_pid" ] && ! stop_app; then
        status=1
    fi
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
trap end_x_session EXIT

# A 1280 x 1024 screen, where the windows' places can be worked out: there is no
# window manager. Xvfb names a free display on the descriptor. -noreset: by
# default the server resets as its last client goes, and a program connecting
# just then (the real program right after the test binary) is refused.
exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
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
# Settings of its own: a band view the user left open would cover the panel.
export XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data"

# A fresh search each time: one long `search --sync` was seen to miss a window
# that had been shown for a while on a busy machine.
# wait_for_window NAME [SECONDS]
wait_for_window() {
    local seconds=${2:-60}
    local deadline=$((SECONDS + seconds))
    until xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "no window \"$1\" within $seconds s" >&2
            exit 1
        fi
        sleep 0.2
    done
}
