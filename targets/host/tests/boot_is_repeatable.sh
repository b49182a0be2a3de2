#!/usr/bin/env bash
# Boots the firmware twice in virtual time for 60 s of device time: both runs
# must reach "Startup complete" and print the same log, ticks included.
set -euo pipefail
simulator="$1"
first=$(mktemp); second=$(mktemp)
trap 'rm -f "$first" "$second"' EXIT
"$simulator" --stop-after-ms 60000 >"$first" 2>&1
"$simulator" --stop-after-ms 60000 >"$second" 2>&1
grep -q "\[I\]\[Tavrine\] .*Startup complete" "$first" || { echo "no start-up line"; cat "$first"; exit 1; }
grep -q "board stopped: time limit at 60.000 s" "$first" || { echo "run did not end at 60 s"; cat "$first"; exit 1; }
diff "$first" "$second"
echo "1 passed, 0 failed"
