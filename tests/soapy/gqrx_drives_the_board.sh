#!/bin/sh
# gqrx on the simulated board through the module: opened with a configuration of the test's
# own, tuned through its remote-control port to a station, whose signal level it shows
# against a frequency between stations, while the simulated board decodes the pass for it.
# In a network namespace of its own (gqrx's start-up probe of other device kinds looks on
# the network), under an Xvfb display of its own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/foreign_clients.sh"
. "$here/private_network.sh"
for tool in gqrx nc pulseaudio pactl; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install gqrx-sdr, netcat-openbsd, pulseaudio," \
             "pulseaudio-utils; skipped" >&2
        exit 77
    fi
done
. "$here/../support/x_display.sh"

# gqrx plays what it demodulates: a sound server of the test's own with a null sink.
mkdir -p "$work/pulse"
HOME="$work" XDG_RUNTIME_DIR="$work/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no --system=false --disable-shm=yes \
    --log-target="file:$work/pulse/log" \
    -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=speaker rate=48000" &
pulse_pid=$!
export PULSE_SERVER="unix:$work/pulse/native" PULSE_CLIENTCONFIG=/dev/null
for _ in $(seq 300); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
trap 'code=$?; kill "$pulse_pid" 2>/dev/null || true; (exit "$code"); end_x_session' EXIT

port=7356  # gqrx's own; free in the namespace
mkdir -p "$XDG_CONFIG_HOME/gqrx"
cat >"$XDG_CONFIG_HOME/gqrx/default.conf" <<CONF
[General]
configversion=2
crashed=false

[input]
device="soapy=0,driver=quendal,adapter=sim"
sample_rate=96000
frequency=6063000

[receiver]
demod=3

[remote_control]
enabled=true
port=$port
allowed_hosts=127.0.0.1
CONF

app_log="$work/gqrx.log"
HOME="$work" gqrx >"$app_log" 2>&1 &
app_pid=$!

# One remote-control command, its first line of answer on stdout.
ask() {
    /usr/bin/python3 -c '
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as link:
    link.sendall(sys.argv[2].encode() + b"\n")
    answer = b""
    while not answer.endswith(b"\n"):
        answer += link.recv(256)
print(answer.decode().strip())
' "$port" "$1"
}
for _ in $(seq 300); do
    nc -z 127.0.0.1 "$port" && break
    if ! kill -0 "$app_pid" 2>/dev/null; then
        echo "gqrx ended at start" >&2
        exit 1
    fi
    sleep 0.1
done
if ! ask f >/dev/null; then
    echo "gqrx's remote control did not answer within 30 s" >&2
    exit 1
fi
ask "U DSP 1" >/dev/null
ask "M AM 6000" >/dev/null

# Waits up to 30 s for gqrx's signal level to pass a bound ("above" or "below"): the meter
# follows the signal in steps. The last level read is in $level.
level=""
wait_for_level() {
    for _ in $(seq 150); do
        level=$(ask "l STRENGTH")
        awk -v l="$level" -v b="$2" -v way="$1" \
            'BEGIN { exit !(way == "above" ? l > b : l < b) }' && return 0
        sleep 0.2
    done
    return 1
}
ask "F 15440000" >/dev/null  # "Shortwave 15440", AM at -32 dBFS
if ! wait_for_level above -50; then
    echo "gqrx shows no station at 15440 kHz (level $level dBFS)" >&2
    exit 1
fi
station=$level
# The board took the pass for it: decoded within half the stream's width of 15440 kHz.
decoded=$(grep -o 'simulated board decoded [0-9.]* kHz' "$app_log" | tail -n1 | awk '{print $4}')
if ! awk -v d="$decoded" 'BEGIN { exit !(d > 15440 - 48 && d < 15440 + 48) }'; then
    echo "the simulated board decoded \"$decoded\" kHz, not near 15440" >&2
    exit 1
fi
ask "F 15470000" >/dev/null  # no station within 18 kHz
if ! wait_for_level below "$(awk -v s="$station" 'BEGIN { print s - 30 }')"; then
    echo "gqrx shows as much between stations ($level dBFS) as on one ($station dBFS)" >&2
    exit 1
fi
echo "level at the station $station dBFS, between stations $level dBFS"
stop_app
