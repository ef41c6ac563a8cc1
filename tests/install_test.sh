#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where; then
# starts the installed game and the installed launcher through the wrapper
# from an unrelated directory, headless, and ends the game with SIGTERM, which
# SDL turns into a quit event. Both runs must end with status 0 and leave the
# message log in the per-user directory, none in the directory they were
# started from.
#   tests/install_test.sh BUILD_DIR [CMAKE]
set -euo pipefail

build=$1
cmake=${2:-cmake}
source_dir=$(cd "$(dirname "$0")/.." && pwd -P)
scratch=$(cd "$(mktemp -d)" && pwd -P)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Polls for a whole line in a file, for at most a minute.
wait_for_line() {
  local file=$1 line=$2 tries
  for ((tries = 0; tries < 600; tries++)); do
    grep -qxF -- "$line" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no line '$line' in $file"
}

# The log of a game that was ended the normal way.
check_log_ends() {
  [ "$(tail -n 2 "$1")" = $'Shutting down everything...\nGame is shut down.' ] ||
    fail "$1 does not end with the shut-down lines"
}

prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# --- layout ---------------------------------------------------------------
[ -x "$prefix/bin/harkwin" ] || fail "no wrapper bin/harkwin"
for exe in Harkwin launcher; do
  [ -x "$prefix/libexec/harkwin/$exe" ] || fail "no libexec/harkwin/$exe"
done
diff -r "$source_dir/data" "$prefix/share/harkwin/data" >/dev/null ||
  fail "share/harkwin/data differs from data/"
desktop=$prefix/share/applications/harkwin.desktop
for entry in '[Desktop Entry]' Type=Application Name=Harkwin Exec=harkwin Icon=harkwin Terminal=true; do
  grep -qxF -- "$entry" "$desktop" || fail "harkwin.desktop lacks $entry"
done
# A PNG signature, then the header chunk with width and height 64.
icon=$prefix/share/icons/hicolor/64x64/apps/harkwin.png
[ "$(od -An -tx1 -N24 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a0000000d494844520000004000000040 ] ||
  fail "no 64 x 64 PNG icon"

# --- headless runs ----------------------------------------------------------
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
elsewhere=$scratch/elsewhere
mkdir -p "$elsewhere" "$scratch/home"
cd "$elsewhere"
unset XDG_DATA_HOME

# The game directly, per-user directory under HOME.
user_dir=$scratch/home/.local/share/harkwin
HOME=$scratch/home "$prefix/bin/harkwin" --direct -nosplash -usebot -windowed &
game=$!
started+=("$game")
wait_for_line "$user_dir/messages.txt" data/obstacle2pic4.bmp
kill -TERM "$game"
wait "$game" || fail "the game ended with status $?"
check_log_ends "$user_dir/messages.txt"
[ "$(readlink -f "$user_dir/data")" = "$(cd "$prefix/share/harkwin/data" && pwd -P)" ] ||
  fail "$user_dir/data does not lead to the installed data"

# The launcher, per-user directory under XDG_DATA_HOME: bot, window, no sound.
user_dir=$scratch/xdg/harkwin
printf '2\n2\n2\n' >"$scratch/answers"
XDG_DATA_HOME=$scratch/xdg HOME=$scratch/home "$prefix/bin/harkwin" <"$scratch/answers" >"$scratch/launcher.out" &
launcher=$!
started+=("$launcher")
wait_for_line "$user_dir/messages.txt" data/splash.jpg
game=$(<"/proc/$launcher/task/$launcher/children")
game=${game%% *}
[ -n "$game" ] || fail "the launcher started no game"
started+=("$game")
[ "$(tr '\0' ' ' <"/proc/$game/cmdline")" = "$prefix/libexec/harkwin/Harkwin -usebot -windowed -nosound " ] ||
  fail "the launcher started: $(tr '\0' ' ' <"/proc/$game/cmdline")"
kill -TERM "$game"
wait "$launcher" || fail "the launcher ended with status $?"
check_log_ends "$user_dir/messages.txt"

[ -z "$(ls -A "$elsewhere")" ] || fail "files written into the starting directory: $(ls -A "$elsewhere")"
echo "install test passed"
