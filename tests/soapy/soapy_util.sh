#!/bin/sh
# SoapySDRUtil, SoapySDR's own tool, as a client of the module: find, probe, and a rate test.
set -eu
. "$(dirname "$0")/foreign_clients.sh"
if ! command -v SoapySDRUtil >/dev/null; then
    echo "SoapySDRUtil is missing: install soapysdr-tools; skipped" >&2
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() {  # file, text
    if ! grep -qF -- "$2" "$1"; then
        echo "no \"$2\" in:" >&2
        cat "$1" >&2
        exit 1
    fi
}

SoapySDRUtil --find="driver=quendal" >"$work/find" 2>&1
expect "$work/find" "adapter = sim"
expect "$work/find" "label = Quendal board: simulated receiver board"
expect "$work/find" "adapter = d2xx"

SoapySDRUtil --probe="driver=quendal,adapter=sim" >"$work/probe" 2>&1
expect "$work/probe" "Antennas: In1, In2, In3, In4, In5, In6, In7, In8"
expect "$work/probe" "ATT gain range: [-20, 0, 10] dB"
expect "$work/probe" "Sample rates: 0.048, 0.096, 0.192 MSps"
expect "$work/probe" "RF freq range: [0.02, 30] MHz"
expect "$work/probe" "Stream formats: CF32, CS16"
expect "$work/probe" "Native format: CF32 [full-scale=1]"

SoapySDRUtil --probe="driver=quendal,adapter=sim,input=9" >"$work/refused" 2>&1 || true
expect "$work/refused" "input=9 is not a whole number in 1..8"

# The tool prints the rate it measured every few seconds until it is interrupted.
SoapySDRUtil --args="driver=quendal,adapter=sim" --rate=96000 --direction=RX \
    >"$work/rate" 2>&1 &
tool=$!
for _ in $(seq 600); do
    grep -q "MBps" "$work/rate" && break
    sleep 0.1
done
kill -INT "$tool"
wait "$tool" || true
expect "$work/rate" "Begin RX rate test at 0.096 Msps"
rate=$(tr '\r\b' '\n\n' <"$work/rate" | grep -o '^[0-9.]* Msps' | head -n1 | cut -d' ' -f1)
# Paced by the simulated band's clock: near 96 kS/s, never far above (no test of speed).
if [ -z "$rate" ] || ! awk -v r="$rate" 'BEGIN { exit !(r > 0.05 && r < 0.12) }'; then
    echo "rate test gave \"$rate\" Msps:" >&2
    cat "$work/rate" >&2
    exit 1
fi
