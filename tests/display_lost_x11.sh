#!/usr/bin/env bash
# The X server dies under the running game (Xvfb killed by its PID): the game
# ends on its own at once, with status 1 and "Display connection lost!" as the
# last line of its message log, instead of spinning for ever on the dead
# connection.
#   tests/display_lost_x11.sh HARKWIN DATA_DIR
set -euo pipefail

harkwin=$(realpath "$1")
data=$(realpath "$2")
# shellcheck source=tests/x11_lib.sh
source "$(dirname "$(realpath "$0")")/x11_lib.sh"

dir=$(x11_make_workdir "$data")
passed=0
remove_workdir() { ((passed)) && rm -rf "$dir"; }
X11_CLEANUP_HOOKS+=(remove_workdir)

fail() {
  echo "FAIL: $*"
  x11_show_workdir "$dir"
  exit 1
}

x11_start_server || fail "Xvfb did not start"
server=${X11_PIDS[-1]}
x11_start_game "$harkwin" "$dir" -windowed -nosplash -usebot
x11_find_window || fail "no game window"
poll 30 log_has "$dir" "data/obstacle2pic4.bmp" 1 || fail "the match was not loaded"

kill -KILL "$server"
start=$(date +%s%N)
# Generous: the game needs one frame (40 ms) to notice.
x11_wait_exit "$GAME_PID" 10 || fail "the game still runs 10 s after its X server died"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))

((EXIT_STATUS == 1)) || fail "exit status $EXIT_STATUS, not 1"
last=$(tail -n 1 "$dir/messages.txt")
[ "$last" = "Display connection lost!" ] || fail "last log line: $last"
if grep -q "Sanitizer" "$dir/game.out"; then fail "sanitizer report"; fi
passed=1
echo "PASS: the game ended ${elapsed_ms} ms after its X server died"
