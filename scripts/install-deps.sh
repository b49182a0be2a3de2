#!/usr/bin/env bash
# Installs what the build, the tests and the cross-compile check need on a
# Debian machine. Safe to run again: packages already present are skipped.
set -euo pipefail

host_pkgs=(cmake ninja-build ccache g++ clang pkg-config libclang-rt-14-dev git python3
           libgtest-dev libgmock-dev libbenchmark-dev
           zlib1g-dev libcjson-dev libstb-dev
           tar gzip socat gkermit ckermit dfu-util
           libpng-dev libqrencode-dev libgif-dev python3-pil python3-fonttools xfonts-base fonts-dejavu-core
           dosfstools exfatprogs mtools fdisk)
arm_pkgs=(gcc-arm-none-eabi libnewlib-arm-none-eabi
          libstdc++-arm-none-eabi-newlib libstdc++-arm-none-eabi-dev
          qemu-system-arm)

want=("${host_pkgs[@]}")
if [[ "${1:-}" == "--with-arm" ]]; then
  want+=("${arm_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# lv_font_conv writes the toolkit's binary fonts (the card's .font files and
# the test fonts); it comes from the npm registry.
if ! command -v lv_font_conv >/dev/null 2>&1; then
  if ! command -v npm >/dev/null 2>&1; then
    echo "install-deps: installing nodejs and npm"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
  fi
  echo "install-deps: installing lv_font_conv"
  npm_sudo=()
  [[ $(id -u) -ne 0 ]] && npm_sudo=(sudo)
  "${npm_sudo[@]}" npm install -g --no-audit --no-fund lv_font_conv@1.5.3 >/dev/null
fi
