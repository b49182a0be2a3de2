#!/usr/bin/env bash
# The main job on the desktop board: an update of the device.
# Installs what a fresh Debian machine lacks, configures and builds first.
#
#   scripts/run.sh                 builds a demo update package (firmware,
#                                  both co-processor images, resources), puts
#                                  it on a simulated SD card and runs the
#                                  update as the device does, in virtual time
#   scripts/run.sh --log           the same, with the firmware's console log
#   scripts/run.sh --real-time     at the device's own pace
#   scripts/run.sh boot [ARGS]     boots the firmware alone and shows its
#                                  console (r48_simulator --help for ARGS)
#
# The demo lives in build/demo: inputs in in/, the package in package/, the
# card in card/ (bkp/ and ext/ partitions) and the board's flash and backup
# registers in card.board/. Break it on purpose by editing the card before a
# run, e.g. truncate card/ext/update/*/firmware.dfu, or run
#   build/host/tools/run_update/run_update --card build/demo/card --log
# again after changing files on the card.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset host >/dev/null
jobs="$(nproc 2>/dev/null || echo 2)"

if [[ "${1:-}" == "boot" ]]; then
  shift
  cmake --build --preset host -j"$jobs" --target r48_simulator >/dev/null
  args=("$@")
  if [[ ${#args[@]} -eq 0 ]]; then args=(--stop-after-ms 60000); fi
  exec build/host/targets/host/r48_simulator "${args[@]}"
fi

cmake --build --preset host -j"$jobs" --target update_package run_update device_assets >/dev/null
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/in/resources/apps_assets/shared" "$demo/card/bkp" "$demo/card/ext"
python3 - "$demo/in" <<'PY'
import random, sys
out = sys.argv[1]
r = random.Random(48)
def blob(name, size):
    with open(f"{out}/{name}", "wb") as f:
        f.write(bytes(r.getrandbits(8) for _ in range(size)))
blob("firmware.bin", 192 * 1024)
blob("updater_stage.bin", 4096)
blob("917_fw.rps", 96 * 1024)
blob("917_nwp.rps", 128 * 1024)
with open(f"{out}/resources/readme.txt", "w") as f:
    f.write("Resources of the demo update.\n")
PY
# The device's fonts, images and animations, as the asset tools make them.
cp -r build/host/tools/assets/card/apps_assets "$demo/in/resources/"
# An old resource set, removed by the update through its manifest.
mkdir -p "$demo/card/ext/old_assets"
echo "stale" > "$demo/card/ext/old_assets/stale.txt"
printf 'V:1\nT:0\nD:old_assets\nF:0123456789abcdef0123456789abcdef:6:old_assets/stale.txt\n' > "$demo/card/ext/Manifest"

tools=build/host/tools
"$tools/update_package/update_package" build --out "$demo/package" --stage "$demo/in/updater_stage.bin" \
  --firmware "$demo/in/firmware.bin@0x08000000" --sil-fw "$demo/in/917_fw.rps" \
  --sil-radio "$demo/in/917_nwp.rps" --resources "$demo/in/resources" --name "demo update"
"$tools/update_package/update_package" install --card "$demo/card" --package "$demo/package"
exec "$tools/run_update/run_update" --card "$demo/card" "$@"
