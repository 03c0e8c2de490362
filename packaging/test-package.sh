#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of a build tree, checked as a user and Debian would:
# built with cpack, every file it shipped still in it, lintian without errors
# or warnings, the desktop entry and AppStream metadata valid; then, as root,
# installed, its programs and manual pages used, purged again, and nothing of
# it left behind.
# Usage: packaging/test-package.sh BUILD_DIR
set -euo pipefail
export LC_ALL=C
build=$(realpath "$1")
source_dir=$(realpath "$(dirname "$0")/..")
passed=0
failed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAILED: $*" >&2; failed=$((failed + 1)); }
finish() {
    echo "test-package: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The Installation's configuration, as a user runs it, asks for no test framework.
if cmake -S "$source_dir" -B "$work/plain" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr >"$work/plain.log" 2>&1; then
    if grep -E '^(GTest|GMock|benchmark)_DIR' "$work/plain/CMakeCache.txt"; then
        fail "the Installation's configuration looks for GoogleTest or Google Benchmark"
    else
        pass "the Installation's configuration needs neither GoogleTest nor Google Benchmark"
    fi
else
    cat "$work/plain.log" >&2
    fail "the Installation's configuration"
fi

rm -f "$build"/quendal-sdr_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB"
    finish
}
debs=("$build"/quendal-sdr_*.deb)
deb=${debs[0]}
echo "package: $deb"

# Everything the package ships; a file dropped from it or a stray one fails.
multiarch=$(gcc -print-multiarch)
soapy_module=/usr/lib/$multiarch/SoapySDR/modules0.8/libquendalSupport.so
expected_files="./usr/bin/quendal-sdr
./usr/bin/quendalctl
./usr/lib/udev/rules.d/60-quendal-sdr.rules
.$soapy_module
./usr/share/applications/quendal-sdr.desktop
./usr/share/doc/quendal-sdr/changelog.Debian.gz
./usr/share/doc/quendal-sdr/copyright
./usr/share/icons/hicolor/scalable/apps/quendal-sdr.svg
./usr/share/lintian/overrides/quendal-sdr
./usr/share/man/man1/quendal-sdr.1.gz
./usr/share/man/man1/quendalctl.1.gz
./usr/share/metainfo/example.c_seed_e15bb398.quendal_sdr.metainfo.xml
./usr/share/quendal-sdr/bandplan.csv"
shipped=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
if [ "$shipped" = "$expected_files" ]; then
    pass "the package ships the programs, SoapySDR module, manual pages, desktop entry, icon, metadata, rule and band plan"
else
    fail "the package's files differ from the expected ones:"
    diff <(echo "$expected_files") <(echo "$shipped") >&2 || true
fi

if lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1; then
    sed 's/^/  /' "$work/lintian.log"
    pass "lintian: no error, no warning"
else
    cat "$work/lintian.log" >&2
    fail "lintian"
fi

mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
if desktop-file-validate "$work/unpacked/usr/share/applications/quendal-sdr.desktop"; then
    pass "desktop-file-validate"
else
    fail "desktop-file-validate"
fi
if appstreamcli validate --no-net "$work"/unpacked/usr/share/metainfo/*.metainfo.xml \
    >"$work/appstream.log" 2>&1; then
    pass "appstreamcli validate"
else
    cat "$work/appstream.log" >&2
    fail "appstreamcli validate"
fi

# Installing changes the machine: only as root, and never over a copy of the
# package that someone installed for use.
if [ "$(id -u)" != 0 ]; then
    echo "not root: installing and purging the package is skipped"
    finish
fi
if dpkg-query -W -f='${Status}' quendal-sdr 2>/dev/null | grep -q 'ok installed'; then
    echo "quendal-sdr is installed on this machine: installing and purging the test package is skipped"
    finish
fi

# Where the package or its scripts and triggers could leave something. The
# caches that Debian's triggers rebuild for every package are not ours.
watched=(/usr/bin /usr/lib/udev /usr/share/applications /usr/share/icons/hicolor
         /usr/share/man/man1 /usr/share/metainfo /usr/share/doc /usr/share/lintian/overrides
         /usr/share/quendal-sdr /usr/lib/$multiarch/SoapySDR /etc /var/lib/dpkg/info)
# Some of them only exist while the package is installed: find's complaint about
# the missing ones is not a failure.
snapshot() {
    { find "${watched[@]}" -xdev 2>/dev/null || true; } |
        grep -v -E '/(icon-theme\.cache|mimeinfo\.cache)$' | sort
}

# One installation at a time on this machine, whichever build tree runs it;
# apt waits for the package database while someone else uses it.
exec 9>/run/lock/quendal-sdr-test-package.lock
flock 9
apt_options=(-y -q -o DPkg::Lock::Timeout=600)
snapshot >"$work/before"
if DEBIAN_FRONTEND=noninteractive apt-get install "${apt_options[@]}" "$deb" >"$work/install.log" 2>&1; then
    pass "installed with apt-get"
    installed=yes
else
    cat "$work/install.log" >&2
    fail "apt-get install"
    installed=no
fi

if [ "$installed" = yes ]; then
    if [ "$(/usr/bin/quendalctl --version)" = "quendalctl $(dpkg-query -W -f='${Version}' quendal-sdr | cut -d- -f1)" ]; then
        pass "the installed quendalctl runs and knows its version"
    else
        fail "quendalctl --version"
    fi
    if QT_QPA_PLATFORM=offscreen /usr/bin/quendal-sdr --version | grep -q '^quendal-sdr '; then
        pass "the installed quendal-sdr runs"
    else
        fail "quendal-sdr --version"
    fi
    if /usr/bin/quendalctl tune 6063 --adapter sim | grep -q '^board frequency 6063.291 kHz'; then
        pass "the installed quendalctl tunes the simulated board"
    else
        fail "quendalctl tune 6063 --adapter sim"
    fi
    # SoapySDR finds the module in its own folder, without SOAPY_SDR_PLUGIN_PATH.
    if ! command -v SoapySDRUtil >/dev/null; then
        echo "SoapySDRUtil is missing (soapysdr-tools): the installed module is not tried"
    elif env -u SOAPY_SDR_PLUGIN_PATH SoapySDRUtil --find="driver=quendal,adapter=sim" 2>&1 |
        grep -q 'label = Quendal board: simulated'; then
        pass "SoapySDR finds the installed module's simulated board"
    else
        fail "SoapySDRUtil --find=driver=quendal,adapter=sim with the installed module"
    fi
    # Where the program looks first: ../share/quendal-sdr beside /usr/bin.
    if head -n 20 /usr/share/quendal-sdr/bandplan.csv | grep -q '^low_hz,high_hz,kind,regions,name,note$'; then
        pass "the band plan is installed beside the program"
    else
        fail "/usr/share/quendal-sdr/bandplan.csv"
    fi
    for page in quendal-sdr quendalctl; do
        if [ "$(man -w "$page" 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz" ] &&
            MANWIDTH=80 man "$page" 2>/dev/null | grep -q 'EXIT STATUS'; then
            pass "man $page"
        else
            fail "man $page does not show the installed page"
        fi
    done
    dpkg -L quendal-sdr | sort >"$work/owned"

    if DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_options[@]}" quendal-sdr >"$work/purge.log" 2>&1; then
        pass "purged with apt-get"
    else
        cat "$work/purge.log" >&2
        fail "apt-get purge"
    fi
    if dpkg-query -W -f='${Status}' quendal-sdr 2>/dev/null | grep -q installed; then
        fail "dpkg still lists quendal-sdr as installed"
    fi
    left=""
    while read -r path; do
        if [ -f "$path" ] || [ -L "$path" ]; then
            left="$left $path"
        fi
    done <"$work/owned"
    if [ -z "$left" ]; then
        pass "every file of the package is gone"
    else
        fail "left behind:$left"
    fi
fi

snapshot >"$work/after"
# Others may install packages on this machine meanwhile: what a package of
# theirs owns is not ours.
changes=""
while read -r path; do
    owner=$(dpkg -S "$path" 2>/dev/null | cut -d: -f1 || true)
    if [ -z "$owner" ] || [ "$owner" = quendal-sdr ]; then
        changes="$changes
  added $path"
    fi
done < <(comm -13 "$work/before" "$work/after")
while read -r path; do
    changes="$changes
  removed $path"
done < <(comm -23 "$work/before" "$work/after")
if [ -z "$changes" ]; then
    pass "installing and purging leaves the watched folders as they were"
else
    fail "installing and purging changed the watched folders:$changes"
fi
finish
