#!/usr/bin/env bash
# Builds and runs the whole test suite, as CI runs it. Installs what a fresh
# Debian machine lacks. Each configuration earns its place:
#
#   arm           the firmware for the Cortex-M33: the linked image and its
#                 reports, and the firmware's checks on an emulated Cortex-M33
#   host-asan     clang with warnings as errors, every test under the address
#                 and undefined-behaviour sanitizers, and the fuzz targets
#   host          g++ with warnings as errors, every test
#   host-release  the optimised benchmarks, built (they are run by hand)
#
# host-clang (clang without sanitizers) adds nothing to host-asan here; it
# is kept as a preset for debugging and for scripts/fuzz.sh.
#
#   scripts/test.sh                 everything, as CI runs it
#   scripts/test.sh host            one configuration (host, host-clang, host-asan, arm,
#                                   host-release, host-release-clang)
#   scripts/test.sh host -L kernel  extra arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."

configs=()
while [[ $# -gt 0 && "$1" != -* ]]; do configs+=("$1"); shift; done
if [[ ${#configs[@]} -eq 0 ]]; then configs=(arm host-asan host host-release); fi

phases=()
started=$(date +%s)
phase_start=$started
# Ends a phase: records its name and wall time for the summary.
phase_done() {
  local now; now=$(date +%s)
  phases+=("$(printf '%-28s %5d s' "$1" $((now - phase_start)))")
  phase_start=$now
}
summary() {
  local rc=$?
  echo "=== times"
  for p in "${phases[@]}"; do echo "  $p"; done
  printf '  %-28s %5d s\n' total $(($(date +%s) - started))
  if command -v ccache >/dev/null 2>&1; then
    echo "=== compiler cache"
    ccache --show-stats 2>/dev/null | sed -n '/^Cacheable calls/,/^ *Misses/p;/^Cache size/p' | sed 's/^/  /'
  fi
  exit $rc
}
trap summary EXIT

need_arm=
for c in "${configs[@]}"; do [[ "$c" == arm ]] && need_arm=--with-arm; done
scripts/install-deps.sh $need_arm
command -v ccache >/dev/null 2>&1 && ccache --zero-stats >/dev/null
phase_done deps

jobs=$(nproc 2>/dev/null || echo 2)
for c in "${configs[@]}"; do
  echo "=== ${c}: configure"
  cmake --preset "$c" >/dev/null
  phase_done "${c}: configure"
  echo "=== ${c}: build"
  if [[ "$c" == host-release* ]]; then
    cmake --build --preset "$c" -j"$jobs" --target benchmarks
  else
    cmake --build --preset "$c" -j"$jobs"
  fi
  phase_done "${c}: build"
  if [[ "$c" == arm ]]; then
    # The firmware's own checks on an emulated Cortex-M33.
    echo "=== ${c}: tests"
    ctest --preset arm -j"$jobs" -L chip
    phase_done "${c}: tests"
  elif [[ "$c" != host-release* ]]; then
    echo "=== ${c}: tests"
    ctest --preset "$c" -j"$jobs" "$@"
    phase_done "${c}: tests"
  fi
done
