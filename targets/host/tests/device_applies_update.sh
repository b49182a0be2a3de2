#!/usr/bin/env bash
# The whole device on the desktop board applies an update from its card:
# the scenes follow each other in order, the flash holds the new firmware,
# the co-processor took both images, the resources are in place, the session
# file is gone after the restart, and the panels' pictures were written.
# The card is a disk image made and read with card_image.
#   device_applies_update.sh SIMULATOR UPDATE_PACKAGE CARD_IMAGE ASSETS_DIR
set -euo pipefail
simulator="$1"; update_package="$2"; card_image="$3"; assets="$4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; [[ -f "$work/console.log" ]] && tail -n 40 "$work/console.log"; exit 1; }

mkdir -p "$work/in/resources" "$work/board"
head -c 65536 /dev/urandom > "$work/in/firmware.bin"
head -c 4096 /dev/urandom > "$work/in/stage.bin"
head -c 20000 /dev/urandom > "$work/in/917_fw.rps"
head -c 30000 /dev/urandom > "$work/in/917_nwp.rps"
echo "new resources" > "$work/in/resources/readme.txt"
cp -r "$assets/apps_assets" "$work/in/resources/"
"$card_image" make "$work/card.img" 1G
"$card_image" put "$work/card.img" "$assets/apps_assets" /ext/apps_assets
"$update_package" build --out "$work/package" --stage "$work/in/stage.bin" \
  --firmware "$work/in/firmware.bin@0x08000000" --sil-fw "$work/in/917_fw.rps" \
  --sil-radio "$work/in/917_nwp.rps" --resources "$work/in/resources" --name "test update" >/dev/null
"$update_package" install --card "$work/card.img" --package "$work/package" --session u5,917,nwp,res >/dev/null
"$card_image" ls "$work/card.img" /ext | grep -q "/ext/.update_session.json" || fail "no session file before the update"

"$simulator" --card "$work/card.img" --state-dir "$work/board" --out "$work/out" --max-resets 0 \
  --stop-after-ms 120000 >"$work/console.log" 2>&1 || fail "simulator exit status $?"

scenes=$(grep -a -o "\[UpdExec\] .*Showing [A-Za-z]*" "$work/console.log" | sed 's/.*Showing //' | tr '\n' ' ')
[[ "$scenes" == "Install Success Reboot " ]] || fail "scenes were: $scenes"
grep -aq "board stopped: reset" "$work/console.log" || fail "the device did not restart"
"$card_image" get "$work/card.img" /ext "$work/ext"
[[ ! -e "$work/ext/.update_session.json" ]] || fail "the session file is still there"
cmp -n 65536 "$work/board/flash.bin" "$work/in/firmware.bin" || fail "flash does not hold the new firmware"
cmp "$work/ext/readme.txt" "$work/in/resources/readme.txt" || fail "resources not installed"
# The co-processor's model reports each received image with its size.
grep -aq "917 FW flashed" "$work/console.log" || fail "co-processor firmware not installed"
grep -aq "917 NWP flashed" "$work/console.log" || fail "co-processor radio stack not installed"
for picture in 01-install-front 01-install-back 02-success-front 02-success-back 03-reboot-front 03-reboot-back; do
  [[ -s "$work/out/boot-1/$picture.png" ]] || fail "no picture $picture"
done
[[ -s "$work/out/boot-1/run.gif" ]] || fail "no run.gif"
echo "1 passed, 0 failed"
