#!/bin/sh
# SoapyRemote serving the board: SoapySDRServer with its Avahi daemon (on a private D-Bus)
# and a client in another process streaming the simulated board through it, all inside a
# network namespace of their own. The client checks the same stations as on this machine.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/foreign_clients.sh"
. "$here/private_network.sh"
for tool in SoapySDRServer avahi-daemon dbus-daemon nc; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install soapyremote-server, avahi-daemon, dbus-daemon," \
             "netcat-openbsd; skipped" >&2
        exit 77
    fi
done
if ! /usr/bin/python3 -c "import SoapySDR, numpy" 2>/dev/null; then
    echo "Debian's python3-soapysdr and python3-numpy are missing; skipped" >&2
    exit 77
fi

work=$(mktemp -d)
pids=""
finish() {
    status=$?
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ "$status" -ne 0 ]; then
        for log in "$work"/*.log; do
            echo "--- $log:" >&2
            tail -n 30 "$log" >&2
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT

wait_for() {  # what, command...
    what=$1
    shift
    for _ in $(seq 300); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "$what did not come up within 30 s" >&2
    exit 1
}

# Avahi's runtime folder, and a system bus that is only this test's.
mkdir -p /run/avahi-daemon
mount -t tmpfs tmpfs /run/avahi-daemon
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/dbus.log" 2>&1 &
pids="$pids $!"
wait_for "the private D-Bus" test -S "$work/bus"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"

cat >"$work/avahi.conf" <<CONF
[server]
allow-interfaces=lo
use-ipv6=no
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
avahi-daemon --file="$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits \
    >"$work/avahi.log" 2>&1 &
pids="$pids $!"
wait_for "avahi-daemon" avahi-daemon --check

port=55132  # any port: the namespace has nothing else
SoapySDRServer --bind="127.0.0.1:$port" >"$work/server.log" 2>&1 &
pids="$pids $!"
wait_for "SoapySDRServer" nc -z 127.0.0.1 "$port"

/usr/bin/python3 "$here/soapy_python.py" \
    "driver=remote,remote=tcp://127.0.0.1:$port,remote:driver=quendal,remote:prot=tcp,adapter=sim" \
    >"$work/client.log" 2>&1
