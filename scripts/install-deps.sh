#!/usr/bin/env bash
# Installs what the build, the tests and the cross-compile check need on a
# Debian machine. Safe to run again: packages already present are skipped.
set -euo pipefail

host_pkgs=(cmake ninja-build ccache g++ clang libclang-rt-14-dev git python3
           libgtest-dev libgmock-dev libbenchmark-dev
           zlib1g-dev libcjson-dev libstb-dev
           tar gzip socat gkermit ckermit dfu-util
           libpng-dev libqrencode-dev python3-pil
           dosfstools exfatprogs mtools fdisk)
arm_pkgs=(gcc-arm-none-eabi libnewlib-arm-none-eabi
          libstdc++-arm-none-eabi-newlib libstdc++-arm-none-eabi-dev)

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
