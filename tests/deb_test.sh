#!/usr/bin/env bash
# Checks the Debian package as a distribution would, then as a new player's
# machine would: its fields, lintian, the desktop entry and the AppStream
# metadata; then, in a brand-new minimal Debian 12 root made with debootstrap
# (nothing cached between runs), `apt-get install ./harkwin_*.deb`,
# `harkwin --version`, a headless bot round of the installed game on this
# machine without a sound device, and `apt-get remove --purge harkwin`, which
# must leave no file behind.
#   tests/deb_test.sh DEB        (as root, with Debian's mirror reachable)
set -euo pipefail

deb=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd -P)
version=$(sed -n 's/.*GAME_VERSION = "\(.*\)";/\1/p' "$source_dir/game/harkwin.h")
scratch=$(mktemp -d)
trap 'rm -rf --one-file-system "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

echo "== package fields"
dpkg-deb -f "$deb" Package Version Section Depends
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not the game's $version"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package's section is not games"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends =~ (^|, )libsdl1.2-compat-shim(,| |$) ]] || fail "no dependency on libsdl1.2-compat-shim"
[[ $depends != *libsdl1.2debian* ]] || fail "a dependency names the classic SDL 1.2 library"

echo "== lintian"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian"

echo "== desktop entry and AppStream metadata"
dpkg-deb -x "$deb" "$scratch/contents"
desktop-file-validate "$scratch/contents/usr/share/applications/harkwin.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$scratch"/contents/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"

echo "== a brand-new Debian 12 root"
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || fail "no Debian mirror in this machine's apt sources"
root=$scratch/root
start=$SECONDS
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$scratch/debootstrap.log" 2>&1 ||
  { tail -n 20 "$scratch/debootstrap.log"; fail "debootstrap"; }
echo "debootstrap: $((SECONDS - start)) s"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
  rm -f "$root/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

# Runs inside the root. No /dev of this machine's is brought in, so the new
# root has no sound device, like a computer whose sound does not work.
cat >"$scratch/inside.sh" <<'EOF'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/usr/games
cd /tmp
fail() { echo "FAIL: $*" >&2; exit 1; }
# Every file and folder but the package manager's own records and caches.
snapshot() {
  find / -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \) -prune \
    -o -printf '%y %p\n' | sort >"$1"
}

echo "== apt-get install ./harkwin_*.deb"
apt-get update -qq
apt-get install -y -q ./harkwin_*.deb >apt.log || { tail -n 30 apt.log; fail "apt-get install"; }
grep -E '^(The following NEW|[0-9]+ upgraded)' apt.log
dpkg-query -W -f '${Status}\n' libsdl1.2-compat-shim | grep -q ' installed$' || fail "no libsdl1.2-compat-shim"
! dpkg-query -W -f '${Status}\n' libsdl1.2debian 2>/dev/null | grep -q ' installed$' || fail "classic SDL 1.2 installed"
snapshot installed.list
dpkg -L harkwin | sort >harkwin.list

echo "== harkwin --version"
harkwin --version | tee version.out
[ "$(cat version.out)" = "harkwin $VERSION" ] || fail "harkwin --version"

echo "== a bot round, headless, without a sound device"
export HOME=/tmp/player SDL_VIDEODRIVER=dummy
log=$HOME/.local/state/harkwin/messages.txt
harkwin --direct -nosplash -usebot 2>game.err &
game=$!
# The first round loads the background once; a new round loads it again.
rounds_begun() { cat "$log" 2>/dev/null | grep -cx 'data/background.jpg' || true; }
for ((tries = 0; tries < 600; tries++)); do
  (($(rounds_begun) >= 2)) && break
  sleep 0.1
done
rounds=$(rounds_begun)
echo "rounds begun within $((tries / 10)) s: $rounds"
((rounds >= 1)) || fail "the match did not start"
kill -TERM "$game"
wait "$game" || fail "harkwin ended with status $?"
[ "$(tail -n 1 "$log")" = "Game is shut down." ] || fail "the game did not shut down normally"
cat game.err
[ "$(wc -l <game.err)" = 1 ] && grep -q '^harkwin: no sound: ' game.err || fail "not one line about the sound"

echo "== apt-get remove --purge harkwin"
apt-get remove --purge -y -q harkwin >remove.log || { tail -n 30 remove.log; fail "apt-get remove"; }
snapshot removed.list
comm -13 installed.list removed.list >added.list
[ ! -s added.list ] || { cat added.list; fail "files appeared while removing"; }
comm -23 installed.list removed.list | cut -d' ' -f2- | sort >gone.list
echo "removed: $(wc -l <gone.list) files and folders"
comm -23 gone.list harkwin.list >others.list
[ ! -s others.list ] || { cat others.list; fail "files of others removed"; }
# Shared folders such as /usr/share stay; every file of the package goes.
while read -r path; do
  if [ -L "$path" ] || { [ -e "$path" ] && [ ! -d "$path" ]; }; then
    fail "left behind: $path"
  fi
done <harkwin.list
for dir in /usr/lib/harkwin /usr/share/games/harkwin /usr/share/doc/harkwin; do
  [ ! -e "$dir" ] || fail "left behind: $dir"
done
echo "deb test passed"
EOF

start=$SECONDS
unshare --mount --propagation private bash -euo pipefail -c '
  root=$1
  mount -t proc proc "$root/proc"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  mount -t tmpfs tmpfs "$root/tmp"
  cp "$2" "$3" "$root/tmp/"
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb VERSION="$4" \
    /bin/bash /tmp/inside.sh
' unshare-root "$root" "$deb" "$scratch/inside.sh" "$version"
echo "inside the root: $((SECONDS - start)) s"
