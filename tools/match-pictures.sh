#!/usr/bin/env bash
# Makes the README's pictures of harkwin-match's windows in a private X
# server: docs/screenshots/replay.gif, a short match against the bot recorded
# from real key events (with a console line that changes the match), then its
# replay at twice the speed, caught picture after picture and put together at
# half size; and docs/screenshots/online.png, a hosted match waiting for the
# other player.
#   tools/match-pictures.sh [HARKWIN_MATCH]     (default build/harkwin-match)
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
match=$(realpath "${1:-$root/build/harkwin-match}")
data=$root/data
out=$root/docs/screenshots
# shellcheck source=tests/x11_lib.sh
source "$root/tests/x11_lib.sh"
trap 'echo "match-pictures: failed at line $LINENO" >&2' ERR

# The whole window: the 800 x 600 match and the band below it.
WINDOW=800x752+0+0

x11_start_server 1024x800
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
convert -delay 8 -loop 0 "$dir"/frame-*.xwd -crop "$WINDOW" +repage -resize 50% \
  -fuzz 4% -colors 48 -layers Optimize "$out/replay.gif"
echo "wrote docs/screenshots/replay.gif ($(stat -c %s "$out/replay.gif") bytes)"
hold_keys_until 10 Escape -- x11_gone "$GAME_PID"

# Hosting: the window waits, with this computer's address in the band.
waiting() { grep -q "waiting for the other player" "$dir/game.out"; }
x11_start_game "$match" "$dir" --host -windowed -nosound
x11_find_window
poll 10 waiting
sleep 1
xwd -silent -id "$WID" -out "$dir/online.xwd"
convert "$dir/online.xwd" -crop "$WINDOW" +repage "$out/online.png"
echo "wrote docs/screenshots/online.png ($(stat -c %s "$out/online.png") bytes)"
