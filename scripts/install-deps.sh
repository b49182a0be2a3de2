#!/usr/bin/env bash
# Installs what the build, the tests and the cross-compile check need on a
# Debian machine. Safe to run again: packages already present are skipped.
set -euo pipefail

host_pkgs=(cmake ninja-build ccache g++ clang pkg-config libclang-rt-14-dev git python3
           libgtest-dev libgmock-dev libbenchmark-dev
           zlib1g-dev libcjson-dev libstb-dev
           tar gzip socat gkermit ckermit dfu-util libarchive-tools libpng-dev
           libqrencode-dev libgif-dev python3-pil python3-fonttools xfonts-base fonts-dejavu-core dosfstools exfatprogs
           mtools fdisk sleuthkit)
arm_pkgs=(gcc-arm-none-eabi libnewlib-arm-none-eabi
          libstdc++-arm-none-eabi-newlib libstdc++-arm-none-eabi-dev
          qemu-system-arm dpkg-dev)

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

# The chip image builds cJSON and zlib from Debian's source packages (with
# Debian's patches applied) for the Cortex-M33. The source index is enabled
# from the binary sources already configured; the unpacked trees land in
# VORA_CHIP_SOURCES, where the arm build looks for them.
if [[ "${1:-}" == "--with-arm" ]]; then
  chip_sources=${VORA_CHIP_SOURCES:-/usr/local/src/vora-chip}
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  need_src=()
  # Each source package at the version of the desktop build's headers.
  declare -A src_of=([cjson]=libcjson-dev [zlib]=zlib1g-dev)
  for p in cjson zlib; do
    ver=$(dpkg-query -W -f='${source:Version}' "${src_of[$p]}")
    [[ "$(cat "$chip_sources/$p/.unpacked" 2>/dev/null)" == "$ver" ]] || need_src+=("$p=$ver")
  done
  if ((${#need_src[@]})); then
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      src_list=/etc/apt/sources.list.d/vora-chip-src.sources
      [[ -f "$src_list" ]] || sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
    else
      src_list=/etc/apt/sources.list.d/vora-chip-src.list
      [[ -f "$src_list" ]] || sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list \
        | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
    fi
    "${sudo_cmd[@]}" apt-get update -qq
    work=$(mktemp -d)
    chmod 0777 "$work" # apt downloads as its own user
    for wanted in "${need_src[@]}"; do
      p=${wanted%%=*}
      echo "install-deps: unpacking the source of $wanted for the chip build"
      (cd "$work" && apt-get source -qq "$wanted" >/dev/null)
      dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "${p}-*" | head -n1)
      [[ -n "$dir" ]] || { echo "install-deps: no source tree for $p" >&2; exit 1; }
      "${sudo_cmd[@]}" rm -rf "$chip_sources/$p"
      "${sudo_cmd[@]}" mkdir -p "$chip_sources"
      "${sudo_cmd[@]}" cp -a "$dir" "$chip_sources/$p"
      echo "${wanted#*=}" | "${sudo_cmd[@]}" tee "$chip_sources/$p/.unpacked" >/dev/null
    done
    rm -rf "$work"
  fi
fi
