#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where; then
# starts the installed game and the installed launcher through the command
# harkwin from an unrelated directory, headless, and ends the game with
# SIGTERM (sent to harkwin, which hands it on), which SDL turns into a quit
# event. Both runs must end with status 0 and leave the message log in the
# per-user directory, none in the directory they were started from. Then
# harkwin's own options, its report of a failed start, its sound fallback,
# the one-time move of the old per-user folder, the window scale it hands to
# the game, a moved install, and the uninstall target.
#   tests/install_test.sh BUILD_DIR [CMAKE]
set -euo pipefail

build=$(cd "$1" && pwd -P)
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

# The first child process of process $1, empty if it has none.
child_of() {
  local children
  children=$(cat "/proc/$1/task/$1/children" 2>/dev/null) || true
  echo "${children%% *}"
}

# Runs harkwin through env with the settings and arguments given, from the
# directory elsewhere, until its game has loaded the match (log $1); keeps the
# game's environment in $scratch/environ and harkwin's standard error in
# $scratch/err, then ends the game through harkwin, which must end well.
play_round() {
  local log=$1 pid game
  shift
  rm -f "$log"
  env "$@" >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  started+=("$pid")
  wait_for_line "$log" data/background.jpg
  game=$(child_of "$pid")
  tr '\0' '\n' <"/proc/$game/environ" >"$scratch/environ"
  kill -TERM "$pid"
  wait "$pid" || fail "$* ended with status $?"
  check_log_ends "$log"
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
for exe in Harkwin launcher harkwin-match; do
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
unset XDG_DATA_HOME XDG_STATE_HOME SDL12COMPAT_WINDOW_SCALING SDL12COMPAT_SCALE_METHOD

# The game directly, per-user directory under HOME.
user_dir=$scratch/home/.local/state/harkwin
HOME=$scratch/home "$prefix/bin/harkwin" --direct -nosplash -usebot -windowed &
game=$!
started+=("$game")
wait_for_line "$user_dir/messages.txt" data/obstacle2pic4.bmp
kill -TERM "$game"
wait "$game" || fail "the game ended with status $?"
check_log_ends "$user_dir/messages.txt"
[ "$(readlink -f "$user_dir/data")" = "$(cd "$prefix/share/harkwin/data" && pwd -P)" ] ||
  fail "$user_dir/data does not lead to the installed data"

# The launcher, per-user directory under XDG_STATE_HOME: bot, window, no sound.
user_dir=$scratch/xdg/harkwin
printf '2\n2\n2\n' >"$scratch/answers"
XDG_STATE_HOME=$scratch/xdg HOME=$scratch/home "$prefix/bin/harkwin" <"$scratch/answers" >"$scratch/launcher.out" &
harkwin=$!
started+=("$harkwin")
wait_for_line "$user_dir/messages.txt" data/splash.jpg
launcher=$(child_of "$harkwin")
game=$(child_of "$launcher")
[ -n "$game" ] || fail "the launcher started no game"
started+=("$game")
[ "$(tr '\0' ' ' <"/proc/$game/cmdline")" = "$prefix/libexec/harkwin/Harkwin -usebot -windowed -nosound " ] ||
  fail "the launcher started: $(tr '\0' ' ' <"/proc/$game/cmdline")"
kill -TERM "$game"
wait "$harkwin" || fail "the launcher ended with status $?"
check_log_ends "$user_dir/messages.txt"

# --- harkwin's own options -------------------------------------------------
version=$(sed -n 's/.*GAME_VERSION = "\(.*\)";/\1/p' "$source_dir/game/harkwin.h")
usage='Usage: harkwin [--scale FACTOR] [--sharp] [--direct [SWITCH...]]'
# arguments | exit status | first line on standard output | on standard error
while IFS='|' read -r args want_status want_out want_err; do
  status=0
  # shellcheck disable=SC2086 # the arguments are split on purpose
  HOME=$scratch/options-home "$prefix/bin/harkwin" $args >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" = "$want_status" ] || fail "harkwin $args: status $status, not $want_status"
  [ "$(head -n 1 "$scratch/out")" = "${want_out/VERSION/$version}" ] || fail "harkwin $args printed: $(cat "$scratch/out")"
  [ "$(head -n 1 "$scratch/err")" = "$want_err" ] || fail "harkwin $args said: $(cat "$scratch/err")"
  if ((status == 2)); then
    [ "$(sed -n 2p "$scratch/err")" = "Try 'harkwin --help' for more information." ] ||
      fail "harkwin $args: no hint at --help"
  fi
done <<EOF
--version|0|harkwin VERSION|
--help|0|$usage|
-h|0|$usage|
--scale 2 --help|0|$usage|
--bogus|2||harkwin: unknown option '--bogus'
-nosplash|2||harkwin: unknown option '-nosplash'
stray|2||harkwin: unexpected argument 'stray'
--scale|2||harkwin: option '--scale' needs a factor
--scale 0|2||harkwin: invalid scale factor '0' (a number above 0, such as 2 or 1.5)
--scale=2x|2||harkwin: invalid scale factor '2x' (a number above 0, such as 2 or 1.5)
--scale -1|2||harkwin: invalid scale factor '-1' (a number above 0, such as 2 or 1.5)
--bogus --help|2||harkwin: unknown option '--bogus'
EOF
[ ! -e "$scratch/options-home" ] || fail "harkwin made a folder while only answering options"

# --- a start that fails is reported ------------------------------------------
home=$scratch/home
user_dir=$home/.local/state/harkwin
status=0
HOME=$home SDL_VIDEODRIVER=nonexistent "$prefix/bin/harkwin" --direct -nosplash 2>"$scratch/err" || status=$?
[ "$status" = 1 ] || fail "a failed start ended with status $status"
printf '%s\n' "harkwin: the game did not shut down normally; the last lines of its message log $user_dir/messages.txt:" \
  "  Initializing Simple DirectMedia Layer..." "  Failed to init SDL!" | diff - "$scratch/err" ||
  fail "the report of a failed start"

# --- without working sound the game plays silently, after one line ----------
# Two ways audio fails: SDL cannot start the driver at all, or it starts it
# and the device cannot be opened (the disk driver's file cannot be made).
no_device="SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$scratch/no/such/folder/audio"
while IFS='|' read -r setting game_says; do
  # The game alone stops at once under this setting...
  # shellcheck disable=SC2086 # the settings are split on purpose
  (cd "$user_dir" && env $setting "$prefix/libexec/harkwin/Harkwin" -nosplash)
  [ "$(tail -n 1 "$user_dir/messages.txt")" = "$game_says" ] || fail "under $setting the game does not fail"
  # ...through harkwin it plays.
  # shellcheck disable=SC2086
  play_round "$user_dir/messages.txt" HOME="$home" $setting "$prefix/bin/harkwin" --direct -nosplash -usebot
  [ "$(wc -l <"$scratch/err")" = 1 ] &&
    grep -qx 'harkwin: no sound: the audio device cannot be opened (.*); playing silently' "$scratch/err" ||
    fail "under $setting harkwin said: $(cat "$scratch/err")"
  grep -qxF SDL_AUDIODRIVER=dummy "$scratch/environ" || fail "under $setting the game kept its audio driver"
done <<EOF
SDL_AUDIODRIVER=nonexistent|Failed to init SDL!
$no_device|Failed to start audio subsystem!
EOF

# --- window scale and sharp pixels reach the game ------------------------------
# SDL's dummy video driver reports a 1024 x 768 screen: whole factor 1.
# harkwin's arguments | environment set beforehand | the game's scale | method
while IFS='|' read -r args preset want_scale want_method; do
  # shellcheck disable=SC2086
  play_round "$user_dir/messages.txt" HOME="$home" $preset "$prefix/bin/harkwin" $args --direct -nosplash -usebot
  [ ! -s "$scratch/err" ] || fail "harkwin $args said: $(cat "$scratch/err")"
  [ "$(sed -n 's/^SDL12COMPAT_WINDOW_SCALING=//p' "$scratch/environ")" = "$want_scale" ] ||
    fail "harkwin $args ($preset): $(grep SDL12COMPAT_WINDOW_SCALING "$scratch/environ")"
  [ "$(sed -n 's/^SDL12COMPAT_SCALE_METHOD=//p' "$scratch/environ")" = "$want_method" ] ||
    fail "harkwin $args ($preset): $(grep SDL12COMPAT_SCALE_METHOD "$scratch/environ")"
done <<'EOF'
||1|
--scale 3 --sharp||3|nearest
--scale=1.5||1.5|
--sharp|SDL12COMPAT_WINDOW_SCALING=2|2|nearest
EOF

# --- the old per-user folder moves to the state folder, once ------------------
home=$scratch/move-home
old=$home/.local/share/harkwin
user_dir=$home/.local/state/harkwin
mkdir -p "$old"
echo "an old log" >"$old/messages.txt"
ln -s "$scratch/gone" "$old/data"
play_round "$user_dir/messages.txt" HOME="$home" "$prefix/bin/harkwin" --direct -nosplash -usebot
[ "$(cat "$scratch/err")" = "harkwin: your game folder is now $user_dir (moved from $old)" ] ||
  fail "the move said: $(cat "$scratch/err")"
[ ! -e "$old" ] || fail "the old folder is still there: $(ls -A "$old")"
play_round "$user_dir/messages.txt" HOME="$home" "$prefix/bin/harkwin" --direct -nosplash -usebot
[ ! -s "$scratch/err" ] || fail "a second start said: $(cat "$scratch/err")"
# An install with the prefix ~/.local has its data in the old folder: the
# data stays, the log moves.
home=$scratch/local-prefix-home
old=$home/.local/share/harkwin
mkdir -p "$old/data"
echo "installed" >"$old/data/file"
echo "an old log" >"$old/messages.txt"
play_round "$home/.local/state/harkwin/messages.txt" HOME="$home" "$prefix/bin/harkwin" --direct -nosplash -usebot
[ "$(cat "$old/data/file")" = installed ] && [ ! -e "$old/messages.txt" ] ||
  fail "the move from a folder with data: $(ls -A "$old")"

# --- recorded matches: the recording is named from where harkwin started ------
records=$scratch/records
home=$scratch/match-home
mkdir -p "$records"
cd "$records"
HOME=$home "$prefix/bin/harkwin" --record bot.hkr -usebot -windowed >"$scratch/out" 2>"$scratch/err" &
pid=$!
started+=("$pid")
for ((tries = 0; tries < 600; tries++)); do
  (($(stat -c %s bot.hkr 2>/dev/null || echo 0) > 1000)) && break
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid" || fail "harkwin --record ended with status $?: $(cat "$scratch/err")"
frames=$(sed -n "s|^\([0-9]*\) frames recorded in $records/bot.hkr\$|\1|p" "$scratch/out")
[ -n "$frames" ] || fail "harkwin --record said: $(cat "$scratch/out" "$scratch/err")"
[ "$(HOME=$home "$prefix/bin/harkwin" --verify bot.hkr)" = "$frames frames verified" ] ||
  fail "harkwin --verify of a recording named from here"
status=0
HOME=$home "$prefix/bin/harkwin" --verify missing.hkr 2>"$scratch/err" || status=$?
[ "$status" = 2 ] && grep -q "cannot read $records/missing.hkr" "$scratch/err" ||
  fail "harkwin --verify of a missing recording: status $status, $(cat "$scratch/err")"
# A tournament of the installed bots, headless, in the player's folder.
line=$(HOME=$home "$prefix/bin/harkwin" --tournament 2 classic --rounds 2 --seed 5 2>"$scratch/err") ||
  fail "harkwin --tournament: $(cat "$scratch/err")"
[[ $line =~ ^2\ vs\ classic:\ 2\ won\ [0-9]+,\ classic\ won\ [0-9]+,\ drawn\ [0-9]+\ of\ 2\ rounds$ ]] ||
  fail "harkwin --tournament said: $line"
cd "$elsewhere"

# --- a moved install still works ----------------------------------------------
mv "$prefix" "$scratch/moved"
play_round "$scratch/home/.local/state/harkwin/messages.txt" HOME="$scratch/home" \
  "$scratch/moved/bin/harkwin" --direct -nosplash -usebot
[ "$(readlink "$scratch/home/.local/state/harkwin/data")" = "$scratch/moved/share/harkwin/data" ] ||
  fail "the data link does not follow the moved install"
mv "$scratch/moved" "$prefix"

# --- uninstall removes what the install put in place ---------------------------
"$cmake" --build "$build" --target uninstall >/dev/null
[ -z "$(find "$prefix" ! -type d)" ] || fail "left after uninstall: $(find "$prefix" ! -type d)"
[ -z "$(find "$prefix" -name harkwin)" ] || fail "folders left after uninstall: $(find "$prefix" -name harkwin)"

[ -z "$(ls -A "$elsewhere")" ] || fail "files written into the starting directory: $(ls -A "$elsewhere")"
echo "install test passed"
