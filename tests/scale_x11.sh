#!/usr/bin/env bash
# The installed command harkwin on a real X server with a 2560 x 1440 screen:
# by default the game's window is twice 800 x 600, the largest whole factor
# that fits; --scale 1 keeps it at 800 x 600; with --sharp every pixel of the
# game is a sharp 2 x 2 block, while the default smoothing blends
# neighbouring pixels.
#   tests/scale_x11.sh BUILD_DIR [CMAKE]
set -euo pipefail

build=$(cd "$1" && pwd -P)
cmake=${2:-cmake}
# shellcheck source=tests/x11_lib.sh
source "$(dirname "$(realpath "$0")")/x11_lib.sh"
scratch=$(mktemp -d)
remove_scratch() { rm -rf "$scratch"; }
X11_CLEANUP_HOOKS+=(remove_scratch)

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
x11_start_server 2560x1440
export HOME=$scratch/home SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
unset XDG_STATE_HOME SDL12COMPAT_WINDOW_SCALING SDL12COMPAT_SCALE_METHOD
dir=$HOME/.local/state/harkwin

# The window's size, WxH.
window_size() { xwininfo -id "$WID" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }

# The match is drawn: the window is no longer mostly black.
match_drawn() { shot "$scratch/shot.xwd" && (($(percent_of "$scratch/shot.xwd" "$1+0+0" "$BLACK") < 50)); }

# Pixels of the window's region $1 that differ from the same picture made of
# uniform 2 x 2 blocks.
pixels_off_blocks() {
  convert "$scratch/shot.xwd" -crop "$1+0+0" +repage -sample 50% -sample 200% "$scratch/blocks.png"
  { compare -metric AE "$scratch/shot.xwd[$1+0+0]" "$scratch/blocks.png" null: 2>&1 || true; } |
    awk '{ printf "%d\n", $1 }'
}

# The game has written its log and loaded the match.
match_loaded() { [ -f "$dir/messages.txt" ] && log_has "$dir" data/background.jpg 1; }

# harkwin's arguments | window size | pixels: blocks, blended or - (not looked at)
while IFS='|' read -r args want_size want_pixels; do
  rm -f "$dir/messages.txt"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  "$scratch/prefix/bin/harkwin" $args --direct -windowed -nosplash -usebot >"$scratch/out" 2>&1 &
  pid=$!
  x11_track_pid "$pid"
  poll 30 match_loaded || { cat "$scratch/out"; exit 1; }
  x11_find_window
  size=$(window_size)
  [ "$size" = "$want_size" ] || { echo "FAIL: harkwin $args: window $size, not $want_size"; exit 1; }
  if [ "$want_pixels" != - ]; then
    poll 15 match_drawn "$size" || { echo "FAIL: harkwin $args: no match drawn"; exit 1; }
    off=$(pixels_off_blocks "$size")
    if [ "$want_pixels" = blocks ]; then
      [ "$off" = 0 ] || { echo "FAIL: harkwin $args: $off pixels outside sharp blocks"; exit 1; }
    else
      ((off > 10000)) || { echo "FAIL: harkwin $args: only $off pixels blended"; exit 1; }
    fi
  fi
  kill -TERM "$pid"
  wait "$pid" || { echo "FAIL: harkwin $args ended with status $?"; exit 1; }
  echo "PASS: harkwin $args: window $size${off:+, $off pixels outside 2 x 2 blocks}"
  off=""
done <<'TABLE'
|1600x1200|blended
--sharp|1600x1200|blocks
--scale 1|800x600|-
TABLE
