#!/usr/bin/env bash
# Makes the README's picture of a replay, docs/screenshots/replay.gif: a short
# match against the bot recorded from real key events in a private X server
# (with a console line that changes the match), then its replay at twice the
# speed, caught picture after picture and put together at half size.
#   tools/replay-picture.sh [HARKWIN_MATCH]     (default build/harkwin-match)
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
match=$(realpath "${1:-$root/build/harkwin-match}")
data=$root/data
out=$root/docs/screenshots/replay.gif
# shellcheck source=tests/x11_lib.sh
source "$root/tests/x11_lib.sh"
trap 'echo "replay-picture: failed at line $LINENO" >&2' ERR

x11_start_server
new_workdir
remove_workdir() { rm -rf "$dir"; }
X11_CLEANUP_HOOKS+=(remove_workdir)

# A match: player 2 fires while it goes down and up; the console makes the
# players faster on the way.
x11_start_game "$match" "$dir" --record replay.hkr -windowed -usebot
x11_find_window
sleep 1
hold_keys_until 3 Down "$RIGHT_CTRL" -- false || true
open_console
console_line "playerSpeed 8"
close_console
hold_keys_until 4 Up "$RIGHT_CTRL" -- false || true
hold_keys_until 10 Escape -- x11_gone "$GAME_PID"

# The replay at twice the speed: 40 pictures, as fast as they can be taken.
x11_start_game "$match" "$dir" --replay replay.hkr
x11_find_window
xdotool key Up
for ((i = 0; i < 40; i++)); do
  xwd -silent -id "$WID" -out "$dir/frame-$(printf %02d "$i").xwd"
  sleep 0.04
done
convert -delay 8 -loop 0 "$dir"/frame-*.xwd -crop 800x600+0+0 +repage -resize 50% \
  -fuzz 4% -colors 48 -layers Optimize "$out"
echo "wrote docs/screenshots/replay.gif ($(stat -c %s "$out") bytes)"
