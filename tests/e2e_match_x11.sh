#!/usr/bin/env bash
# End-to-end run of harkwin-match in a private X server: a short match
# against the bot recorded from real X key events, with a console line that
# changes the match; then the recording watched in a window to its end at a
# higher speed, and verified.
#   tests/e2e_match_x11.sh HARKWIN_MATCH DATA_DIR
set -euo pipefail

match=$(realpath "$1")
data=$(realpath "$2")
# shellcheck source=tests/x11_lib.sh
source "$(dirname "$(realpath "$0")")/x11_lib.sh"

P2_COLOUR=$(screen_colour "$data/player2.bmp")

# Sets P2Y to player 2's top edge in a fresh screenshot.
locate_player2() {
  local box
  shot "$dir/match.xwd" || return 1
  box=$(find_colour "$dir/match.xwd" "$P2_COLOUR")
  [ -n "$box" ] || return 1
  read -r _ P2Y _ _ <<<"$box"
}

player2_below() { locate_player2 && ((P2Y >= $1)); }
player2_above() { locate_player2 && ((P2Y <= $1)); }

# The window's title, as the window manager reads it.
window_title() { xprop -id "$WID" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }

# The window names the mode and carries the project's 64 x 64 icon.
titled() {
  [ "$(window_title)" = "$1" ] && xprop -id "$WID" _NET_WM_ICON | grep -q 'Icon (64 x 64)'
}

start_recording() {
  new_workdir
  x11_start_game "$match" "$dir" --record rec.hkr -windowed -usebot &&
    x11_find_window &&
    poll 10 locate_player2 &&
    poll 10 titled "Harkwin - recording rec.hkr"
}

# The console holds the recorded match while a line that changes it is typed.
change_speed_in_console() {
  open_console && console_line "playerSpeed 8" && close_console
}

recording_ended() {
  hold_keys_until 10 Escape -- x11_gone "$GAME_PID" &&
    x11_wait_exit "$GAME_PID" 5 &&
    ((EXIT_STATUS == 0)) &&
    RECORDED=$(sed -n 's/^\([0-9][0-9]*\) frames recorded in rec.hkr$/\1/p' "$dir/game.out") &&
    ((RECORDED > 25)) &&
    grep -q "playerSpeed 8" "$dir/rec.hkr"
}

# The replay's caption: cyan text in the band below the 800 x 600 arena.
BAND=800x152+0+600
caption_shown() {
  shot "$dir/replay.xwd" && (($(count_pixels "$dir/replay.xwd" "$BAND" "$CYAN_TEXT") >= 20))
}

# Where the fighters start, the top corners of the arena, and the arena's top
# rows, where captions used to be drawn: no caption text over them while the
# band shows one. The band itself is dark behind its text.
START_CORNERS=(80x80+0+0 80x80+720+0 800x60+0+0)
corners_clear() {
  local region
  caption_shown || return 1
  for region in "${START_CORNERS[@]}"; do
    (($(count_pixels "$dir/replay.xwd" "$region" "$CYAN_TEXT") == 0)) || return 1
  done
  (($(percent_of "$dir/replay.xwd" "$BAND" 'r < 40 && g < 40 && b < 60') >= 80))
}

start_replay() {
  x11_start_game "$match" "$dir" --replay rec.hkr &&
    x11_find_window &&
    poll 10 caption_shown &&
    poll 10 locate_player2 &&
    poll 10 titled "Harkwin - replay of rec.hkr"
}

replay_reached_end() { grep -qx "The recording ended after $RECORDED frames." "$dir/game.out"; }

# Up speeds the replay up; it plays to the end and stays until Escape.
replay_to_the_end() {
  xdotool key Up Up Up
  poll 60 replay_reached_end &&
    caption_shown &&
    hold_keys_until 10 Escape -- x11_gone "$GAME_PID" &&
    x11_wait_exit "$GAME_PID" 5 &&
    ((EXIT_STATUS == 0))
}

recording_verifies() {
  [ "$(cd "$dir" && SDL_VIDEODRIVER=x11 "$match" --verify rec.hkr)" = "$RECORDED frames verified" ]
}

dir=""
check "X server starts" x11_start_server
check "recording starts in a window with the match" start_recording
check "Down moves player 2 in the recorded match" hold_keys_until 10 Down -- player2_below 100
check "console line changes the recorded match" change_speed_in_console
check "Up moves player 2 back up" hold_keys_until 10 Up -- player2_above 30
check "Escape ends the recording, every frame written" recording_ended
check "replay shows the match with its caption" start_replay
check "the caption's band leaves the start corners clear" corners_clear
check "replay plays faster to its end and Escape leaves" replay_to_the_end
check "the recording verifies frame by frame" recording_verifies
keep_workdirs=0
echo "PASS: all real-window checks of recorded matches"
