#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
# Idempotent: when everything is present it prints nothing and touches nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libgif-dev libfreetype-dev
  libbz2-dev libjson-c-dev libzip-dev libvorbisidec-dev libvorbis-dev libbox2d-dev
  libsdl2-dev libegl-dev libgl-dev libgl1-mesa-dri libgles-dev
  libcurl4-openssl-dev libssl-dev fonts-dejavu-core
  lua5.4  # benchmarks only: the interpreter benchmark runs the Lua anchor beside it
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
