#!/usr/bin/env bash
# Boots the updater firmware on the desktop board and shows its console.
# Installs what a fresh Debian machine lacks, configures and builds first.
#
#   scripts/run.sh                         virtual time, stops after 60 s of device time
#   scripts/run.sh --real-time --stop-after-ms 5000
#   scripts/run.sh --state-dir card        keep backup registers (and later flash, card) in ./card
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j"$(nproc 2>/dev/null || echo 2)" --target r48_simulator >/dev/null
args=("$@")
if [[ ${#args[@]} -eq 0 ]]; then args=(--stop-after-ms 60000); fi
exec build/host/targets/host/r48_simulator "${args[@]}"
