#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds, default 20, starting
# from a copy of its seed corpus. Fails when a target finds a crash, a sanitizer report, a broken
# property, a hang or a leak; the input that did it is kept in build/fuzz/findings/<target>/.
#   fuzz/run.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
targets="entry_file_fuzz display_rule_fuzz entry_table_fuzz list_model_fuzz"

work=build/fuzz/run
mkdir -p "$work"

echo "+ cmake --preset fuzz && cmake --build --preset fuzz -j2"
if ! cmake --preset fuzz >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    exit 1
fi
cmake --build --preset fuzz -j2
failed=""
for target in $targets; do
    corpus=$work/corpus/$target
    findings=build/fuzz/findings/$target
    rm -rf "$corpus"
    mkdir -p "$corpus" "$findings"
    cp fuzz/corpus/"$target"/* "$corpus"/
    # Entry files reach past the 4 KiB steps of the line index.
    max_len=4096
    [ "$target" = entry_file_fuzz ] && max_len=16384
    echo "+ $target for ${seconds} s"
    if ! build/fuzz/bin/"$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings"/ \
        "$corpus" >"$work/$target.log" 2>&1; then
        tail -n 60 "$work/$target.log"
        failed="$failed $target"
    else
        grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" || true
    fi
done

if [ -n "$failed" ]; then
    echo "fuzzing found faults in:$failed (inputs in build/fuzz/findings/)" >&2
    exit 1
fi
