#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows package of one build: quendal-sdr.exe, quendalctl.exe, the
# README for Windows users (CR LF line ends) and the licence, in one zip.
# Usage: make-zip.sh BUILD_DIR BITS VERSION OUT_DIR
set -euo pipefail
build=$(realpath "$1")
bits=$2
version=$3
out=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)

name="quendal-sdr-$version-win$bits"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$name"
case "$bits" in
    64) strip=x86_64-w64-mingw32-strip ;;
    32) strip=i686-w64-mingw32-strip ;;
    *) echo "BITS must be 32 or 64" >&2; exit 2 ;;
esac
# The builds keep their debugging information; the package does not need it.
for program in win32/quendal-sdr.exe cli/quendalctl.exe; do
    "$strip" -o "$staging/$name/$(basename "$program")" "$build/$program"
done
sed -e "s/@VERSION@/$version/" -e "s/@BITS@/$bits/g" -e 's/$/\r/' "$here/README.txt" \
    >"$staging/$name/README.txt"
sed -e 's/$/\r/' "$here/../../LICENSE" >"$staging/$name/LICENSE.txt"
mkdir -p "$out"
rm -f "$out/$name.zip"
(cd "$staging" && zip -q -X -r "$out/$name.zip" "$name")
echo "$out/$name.zip"
