#!/usr/bin/env bash
# The main job on the desktop board: the device applies an update, with both
# panels on screen. Installs what a fresh Debian machine lacks, configures
# and builds first.
#
#   scripts/run.sh                 builds a demo update package (firmware,
#                                  both co-processor images, the fonts, images
#                                  and animations of the resources), puts it on
#                                  a simulated SD card, boots the whole device
#                                  and lets it apply the update, in virtual time
#   scripts/run.sh --fail STAGE    the same with a package broken on purpose:
#                                  manifest, firmware, coprocessor or resources
#   scripts/run.sh --real-time     at the device's own pace (good to watch)
#   scripts/run.sh boot [ARGS]     boots the firmware alone and shows its
#                                  console (r48_simulator --help for ARGS)
# Other arguments go to the simulator (r48_simulator --help).
#
# In a terminal both panels are drawn live above the console log; otherwise
# the log is printed as plain lines. Either way the pictures land in
# build/demo/out/boot-1: a PNG of each panel at every scene change, front.png
# and back.png as the run ended, run.gif of the whole run, console.log.
#
# The demo lives in build/demo: inputs in in/, the package in package/, the
# SD card as a disk image in card.img (look inside with
# build/host/tools/card_image/card_image ls -r build/demo/card.img) and the
# board's flash and backup registers in card.board/. Break it by hand by
# changing files on the card with card_image and running
#   build/host/targets/host/r48_simulator --card build/demo/card.img \
#       --state-dir build/demo/card.board --out build/demo/out --max-resets 0
# or script updates with build/host/tools/run_update/run_update --card build/demo/card.img.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset host >/dev/null
jobs="$(nproc 2>/dev/null || echo 2)"
simulator=build/host/targets/host/r48_simulator

if [[ "${1:-}" == "boot" ]]; then
  shift
  cmake --build --preset host -j"$jobs" --target r48_simulator >/dev/null
  args=("$@")
  if [[ ${#args[@]} -eq 0 ]]; then args=(--stop-after-ms 60000); fi
  exec "$simulator" "${args[@]}"
fi

fail=
args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --fail)
      fail="${2:-}"
      case "$fail" in
        manifest|firmware|coprocessor|resources) ;;
        *) echo "run.sh: --fail takes manifest, firmware, coprocessor or resources" >&2; exit 64 ;;
      esac
      shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

cmake --build --preset host -j"$jobs" --target update_package card_image r48_simulator device_assets >/dev/null
demo=build/demo
rm -rf "$demo"
# What goes on the card's /ext besides the package, gathered in card.in/.
mkdir -p "$demo/in/resources" "$demo/card.in/ext" "$demo/out"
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
# The device's fonts, images and animations, as the asset tools make them:
# in the new resources, and already on the card from the last update (the
# updater's own screens use them).
assets=build/host/tools/assets/card/apps_assets
cp -r "$assets" "$demo/in/resources/"
cp -r "$assets" "$demo/card.in/ext/"
# An old resource set, removed by the update through its manifest.
mkdir -p "$demo/card.in/ext/old_assets"
echo "stale" > "$demo/card.in/ext/old_assets/stale.txt"
printf 'V:1\nT:0\nD:old_assets\nF:0123456789abcdef0123456789abcdef:6:old_assets/stale.txt\n' > "$demo/card.in/ext/Manifest"

tools=build/host/tools
"$tools/update_package/update_package" build --out "$demo/package" --stage "$demo/in/updater_stage.bin" \
  --firmware "$demo/in/firmware.bin@0x08000000" --sil-fw "$demo/in/917_fw.rps" \
  --sil-radio "$demo/in/917_nwp.rps" --resources "$demo/in/resources" --name "demo update" >/dev/null
package="$demo/package"
case "$fail" in
  manifest) echo '{"broken": ' > "$package/manifest.json" ;;
  firmware) printf '\x00\x00\x00\x00' | dd of="$package/firmware.dfu" bs=1 seek=600 conv=notrunc status=none ;;
  coprocessor) args+=(--no-coprocessor) ;;
  resources) truncate -s 10000 "$package/resources.tar" ;;
esac
[[ -n "$fail" ]] && echo "run.sh: the package is broken on purpose ($fail)"
# The card: made and filled with our filesystem layer, as the device formats it.
"$tools/card_image/card_image" make "$demo/card.img" 2G
"$tools/card_image/card_image" put "$demo/card.img" "$demo/card.in/ext" /ext
"$tools/update_package/update_package" install --card "$demo/card.img" --package "$package" >/dev/null

live=()
[[ -t 1 ]] && live=(--live)
# The device restarts once the update is done; what it boots then is the new
# main firmware, not this updater, so the run ends at that restart. A failed
# update stays on its failure screen until the time limit.
status=0
"$simulator" --card "$demo/card.img" --state-dir "$demo/card.board" --out "$demo/out" --max-resets 0 \
  --stop-after-ms 90000 "${live[@]}" "${args[@]}" 2>&1 | tee "$demo/out/console.log" || status=$?
[[ $status -eq 0 ]] || exit "$status"

pictures="$demo/out/boot-1"
if grep -q "Showing Success" "$demo/out/console.log" && grep -q "board stopped: reset" "$demo/out/console.log"; then
  echo "run.sh: update completed; the device restarted. Pictures: $pictures (run.gif, front.png, back.png)"
  exit 0
fi
echo "run.sh: the update failed. Pictures: $pictures (the failure screen: front.png, back.png)" >&2
grep -a "\[UpdExec\].*Update failed" "$demo/out/console.log" >&2 || true
exit 1
