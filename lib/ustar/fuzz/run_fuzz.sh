#!/bin/sh
# Runs one fuzz target on its seeds and its growing corpus for a bounded
# time: the given seconds, or VORA_FUZZ_SECONDS when set (scripts/fuzz.sh).
#   run_fuzz.sh TARGET WORK_DIR SECONDS
target=$1 work=$2 seconds=${VORA_FUZZ_SECONDS:-$3}
mkdir -p "$work/corpus"
# -detect_leaks stays on: a leak fails the run like a crash.
exec "$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -artifact_prefix="$work/" \
    "$work/corpus" "$work/seeds"
