#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows that a test run leaves the user's files alone: `snapshot FILE` lists the
# home's config, data and music folders with their modification times, `compare
# FILE` lists them again and fails, naming what changed, if anything did.
# Usage: home_untouched.sh snapshot|compare FILE
set -euo pipefail
mode=$1
file=$2

listing() {
    local folder
    for folder in "$HOME/.config" "$HOME/.local/share" "$HOME/Music" "$HOME"; do
        [ -d "$folder" ] || continue
        # The home itself only one level deep: the build trees and caches change there.
        if [ "$folder" = "$HOME" ]; then
            find "$folder" -maxdepth 1 -type f -printf '%p %T@\n'
        else
            find "$folder" -printf '%p %T@\n'
        fi
    done | LC_ALL=C sort
}

case "$mode" in
snapshot)
    listing >"$file"
    ;;
compare)
    if ! changes=$(listing | diff "$file" -); then
        echo "the tests changed the user's home ($HOME):" >&2
        echo "$changes" >&2
        exit 1
    fi
    echo "the user's home is as it was before the tests"
    ;;
*)
    echo "usage: $0 snapshot|compare FILE" >&2
    exit 2
    ;;
esac
