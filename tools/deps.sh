#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing need.
#   tools/deps.sh          build and play
#   tools/deps.sh --deb    also what building the Debian package needs
#   tools/deps.sh --test   also the test, benchmark and fuzzing tools, and the
#                          package's checkers
set -euo pipefail

packages=(g++ make cmake pkg-config
  libsdl1.2-compat-dev libsdl-image1.2-dev libsdl-mixer1.2-dev libsdl-ttf2.0-dev libenet-dev
  nettle-dev libnice-dev)
if [ "${1:-}" = "--deb" ] || [ "${1:-}" = "--test" ]; then
  packages+=(dpkg-dev fonts-dejavu-core)
fi
if [ "${1:-}" = "--test" ]; then
  packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev clang-format clang-tidy git
    xvfb xdotool x11-utils x11-apps openbox tmux imagemagick procps util-linux
    lintian appstream desktop-file-utils man-db debootstrap
    coturn nftables iproute2)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
