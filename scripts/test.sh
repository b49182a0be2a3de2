#!/usr/bin/env bash
# Builds and runs the whole test suite: with g++, with clang, under the
# address and undefined-behaviour sanitizers, plus the Cortex-M33 compile
# check of the firmware code. Installs what a fresh Debian machine lacks.
#
#   scripts/test.sh                 everything, as CI runs it
#   scripts/test.sh host            one configuration (host, host-clang, host-asan, arm)
#   scripts/test.sh host -L kernel  extra arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."

configs=()
while [[ $# -gt 0 && "$1" != -* ]]; do configs+=("$1"); shift; done
if [[ ${#configs[@]} -eq 0 ]]; then configs=(arm host-clang host-asan host); fi

need_arm=
for c in "${configs[@]}"; do [[ "$c" == arm ]] && need_arm=--with-arm; done
scripts/install-deps.sh $need_arm

jobs=$(nproc 2>/dev/null || echo 2)
for c in "${configs[@]}"; do
  echo "=== ${c}: configure and build"
  cmake --preset "$c" >/dev/null
  cmake --build --preset "$c" -j"$jobs"
  echo "=== ${c}: tests"
  if [[ "$c" == arm ]]; then
    # The firmware's own checks on an emulated Cortex-M33.
    ctest --preset arm -j"$jobs" -L chip
  else
    ctest --preset "$c" -j"$jobs" "$@"
  fi
done
