#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the programs need.
# Idempotent: packages already present are skipped. Run as root (or with sudo available).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev libssl-dev libpugixml-dev
  libavcodec-dev libavutil-dev libswscale-dev libturbojpeg0-dev
  libsdl2-dev libasound2-dev libfreetype-dev libfontconfig-dev
  fonts-dejavu-core fonts-wqy-microhei
  libxcb1-dev libxcb-shm0-dev libxcb-damage0-dev openbox
  ffmpeg python3 xvfb x11-utils libx11-dev xdg-utils file iproute2
  # What xdg-utils recommends, as on every Debian desktop: with it xdg-mime types a file by
  # the desktop's file-type data (the `mimetype` tool) rather than by `file` alone.
  libfile-mimeinfo-perl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
