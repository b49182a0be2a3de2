#!/usr/bin/env bash
# Runs every fuzz target for longer than CI does: builds the clang preset and
# gives each target the seconds asked for (default 300) on its seeds and the
# corpus it grew in earlier runs (kept in the build folder). Findings are
# written beside the corpus as crash-*, leak-* or timeout-* files.
#
#   scripts/fuzz.sh [SECONDS] [ctest -R pattern]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
pattern=${2:-.}
scripts/install-deps.sh
cmake --preset host-clang >/dev/null
cmake --build --preset host-clang -j"$(nproc 2>/dev/null || echo 2)"
VORA_FUZZ_SECONDS=$seconds ctest --preset host-clang -L fuzz -R "$pattern" --timeout $((seconds + 120))
