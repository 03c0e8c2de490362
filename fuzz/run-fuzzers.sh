#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every fuzz target that a build folder holds for a bounded time, each on a
# fresh copy of its seed corpus, so nothing is ever written into the source tree.
# Usage: fuzz/run-fuzzers.sh BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
build_dir=$(cd "$1" && pwd)
seconds=$2
source_dir=$(cd "$(dirname "$0")" && pwd)
work="$build_dir/fuzz-run"
rm -rf "$work"
mkdir -p "$work/artifacts"

failed=0
while read -r target; do
    [ -n "$target" ] || continue
    cp -r "$source_dir/corpus/$target" "$work/$target"
    echo "== $target: ${seconds}s from $(ls "$work/$target" | wc -l) seeds"
    # -close_fd_mask=1 keeps the targets' own prints out of the log.
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build_dir/fuzz/$target" "$work/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/$target-" >"$work/$target.log" 2>&1; then
        echo "!! $target found a fault; input kept in $work/artifacts/:"
        tail -n 40 "$work/$target.log"
        failed=1
    fi
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$work/$target.log" |
        sed "s/^/   /" || true
done <"$build_dir/fuzz/targets.txt"

if [ "$failed" -ne 0 ]; then
    echo "fuzzing: FAILED"
    exit 1
fi
echo "fuzzing: no findings"
