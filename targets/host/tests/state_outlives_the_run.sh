#!/usr/bin/env bash
# The board's state folder (flash, backup registers, card) is made when it
# does not exist yet, and what the first run stored is there for the second.
set -euo pipefail
simulator="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
state="$work/not/yet/there"
"$simulator" --state-dir "$state" --card "$state/card.img" --card-size-mib 300 --stop-after-ms 2000 >"$work/first" 2>&1
"$simulator" --state-dir "$state" --card "$state/card.img" --card-size-mib 300 --stop-after-ms 2000 >"$work/second" 2>&1
for file in flash.bin backup_registers.bin card.img; do
  [[ -s "$state/$file" ]] || { echo "no $file in the state folder"; cat "$work/first"; exit 1; }
done
grep -q "\[W\]\[VoraHalNvm\] Data was reset" "$work/first" || { echo "the first run found backup data"; cat "$work/first"; exit 1; }
if grep -q "Data was reset" "$work/second"; then
  echo "the second run lost the backup registers"; cat "$work/second"; exit 1
fi
echo "1 passed, 0 failed"
