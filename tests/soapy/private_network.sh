# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced first by tests that start programs which announce themselves or look for devices
# on the network (Avahi, SoapyRemote's SSDP, gqrx's probes): the rest of the script runs in
# a network namespace of its own, only loopback in it, and a mount namespace of its own, so
# that no packet leaves the machine. Exits 77 (skipped) where namespaces cannot be made.
if [ -z "${QUENDAL_PRIVATE_NETWORK:-}" ]; then
    if [ "$(id -u)" = 0 ]; then
        namespaces="unshare --net --mount --propagation private"
    else
        namespaces="unshare --map-root-user --net --mount --propagation private"
    fi
    if ! $namespaces true 2>/dev/null; then
        echo "this machine cannot make a network namespace ($namespaces): skipped" >&2
        exit 77
    fi
    QUENDAL_PRIVATE_NETWORK=1 exec $namespaces sh "$0" "$@"
fi
ip link set lo up
# Multicast (mDNS, SSDP) stays on loopback too.
ip route add 224.0.0.0/4 dev lo 2>/dev/null || true
