#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
# Idempotent: when everything is present it prints nothing and touches nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libgif-dev libfreetype-dev
  libbz2-dev libjson-c-dev libzip-dev libvorbis-dev libbox2d-dev
  libsdl2-dev libegl-dev libgl-dev libgl1-mesa-dri libgles-dev
  libcurl4-openssl-dev libssl-dev fonts-dejavu-core
  # video playback: GStreamer and its plugins (MJPEG/AVI, Vorbis/Theora/WebM,
  # H.264 and AAC in MP4)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # game shaders: bytecode to SPIR-V to GLSL, and the command-line tools the
  # shader fixture test runs every fixture through
  libvkd3d-dev libvkd3d-headers libspirv-cross-c-shared-dev vkd3d-compiler spirv-cross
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

# Another package manager (a fresh machine installing its own updates) may
# hold the package locks: apt-get waits for them up to LOCK_WAIT seconds, and
# a lock it does not wait for (the package lists') is tried again until then.
LOCK_WAIT=${KILN_APT_LOCK_WAIT:-600}
echo "(if another package manager is busy, this waits up to $((LOCK_WAIT / 60)) minutes for it to finish)"
apt_get() {
  local start=$SECONDS said="" out status
  while :; do
    status=0
    out=$($SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" "$@" 2>&1) || status=$?
    [ "$status" -eq 0 ] && return 0
    if grep -qiE 'could not get lock|unable to acquire|unable to lock' <<<"$out" &&
       [ $((SECONDS - start)) -lt "$LOCK_WAIT" ]; then
      [ -n "$said" ] || echo "Another package manager holds the package lock: waiting for it..."
      said=1
      sleep 5
      continue
    fi
    printf '%s\n' "$out" >&2
    return "$status"
  done
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
