#!/usr/bin/env bash
# Builds the Debian packages, BUILD_DIR/harkwin_VERSION_ARCH.deb and
# BUILD_DIR/harkwin-server_VERSION_ARCH.deb (the meeting server, from the
# same build: its install component, its systemd unit and settings), from a fresh
# build with Debian's hardening flags, in Debian's places for games:
# /usr/games/harkwin, /usr/lib/harkwin/ and /usr/share/games/harkwin/data,
# whose font is a link to fonts-dejavu-core's copy of the same font.
#   tools/build-deb.sh [BUILD_DIR]      (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

tools/deps.sh --deb
cmp -s data/font.ttf "$font" ||
  echo "build-deb: note: $font differs from data/font.ttf; the package uses $font" >&2

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DHARKWIN_INSTALL_BINDIR=games \
  -DHARKWIN_INSTALL_PROGRAMDIR=lib/harkwin \
  -DHARKWIN_INSTALL_DATADIR=share/games/harkwin \
  -DHARKWIN_SYSTEM_FONT="$font" >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB)
ls "$build"/harkwin_*.deb

# harkwin-server: its component staged and packed with its own control file.
stage="$PWD/$build/harkwin-server-stage"
shlibdeps="$PWD/$build/harkwin-server-shlibdeps"
rm -rf "$stage" "$shlibdeps"
DESTDIR="$stage" cmake --install "$build" --component server --strip >/dev/null
mkdir -p "$stage/DEBIAN" "$shlibdeps/debian"
printf 'Source: harkwin\n\nPackage: harkwin-server\nArchitecture: any\n' >"$shlibdeps/debian/control"
depends=$(cd "$shlibdeps" && dpkg-shlibdeps -O "$stage/usr/sbin/harkwin-server" | sed 's/^shlibs:Depends=//')
{
  cat "$build/harkwin-server.control"
  echo "Architecture: $(dpkg --print-architecture)"
  echo "Depends: $depends"
  echo "Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
} >"$stage/DEBIAN/control"
echo /etc/harkwin-server.conf >"$stage/DEBIAN/conffiles"
server_deb="$build/harkwin-server_$(sed -n 's/^Version: //p' "$stage/DEBIAN/control")_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$server_deb" >/dev/null
ls "$server_deb"
