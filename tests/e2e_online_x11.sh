#!/usr/bin/env bash
# End-to-end online match in a private X server: two harkwin-match windows on
# this computer, one hosting and one joining through a UDP relay that holds
# every packet 75 ms (plus or minus 10), a 150 ms round trip; each window is
# driven by its own real X key events. What one player does shows in the
# other's window; the joining player's own key moves its fighter in the very
# next frame its window shows; its Escape ends the match for both, and both
# leave the same recording and a log that ends with the normal shut-down.
#   tests/e2e_online_x11.sh HARKWIN_MATCH DATA_DIR UDP_RELAY
set -euo pipefail

match=$(realpath "$1")
data=$(realpath "$2")
relay=$(realpath "$3")
# shellcheck source=tests/x11_lib.sh
source "$(dirname "$(realpath "$0")")/x11_lib.sh"

port=$((36000 + $$ % 1000 * 2))
relay_port=$((port + 1))
P1_COLOUR=$(screen_colour "$data/player1.bmp")
P2_COLOUR=$(screen_colour "$data/player2.bmp")
BULLET_COLOUR=$(screen_colour "$data/bullet.bmp")

# Starts harkwin-match in a new work directory; sets the variables named
# $1_DIR, $1_PID and $1_WID once its window is up.
start_side() {
  local side=$1 wid
  shift
  new_workdir
  x11_start_game "$match" "$dir" "$@" || return 1
  printf -v "${side}_DIR" %s "$dir"
  printf -v "${side}_PID" %s "$GAME_PID"
  poll 15 window_of "$GAME_PID" || return 1
  printf -v "${side}_WID" %s "$FOUND_WID"
}

window_of() { FOUND_WID=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1) && [ -n "$FOUND_WID" ]; }

host_waits() { grep -q "waiting for the other player" "$HOST_DIR/game.out"; }

start_host() { start_side HOST --host "$port" -windowed -nosound && poll 10 host_waits; }

# The relay between the joining window and the host, for as long as the
# test can last.
start_relay() {
  "$relay" "$relay_port" "$port" 75 10 0 20261216 300 >/dev/null 2>&1 &
  x11_track_pid "$!"
}

# The two windows side by side, so neither hides the other.
start_joining() {
  start_relay &&
    start_side JOIN --join "127.0.0.1:$relay_port" -windowed -nosound &&
    xdotool windowmove --sync "$HOST_WID" 0 0 &&
    xdotool windowmove --sync "$JOIN_WID" 850 0
}

# Each window says whose it is, and carries the project's icon.
titled() {
  xprop -id "$1" _NET_WM_NAME | grep -qxF "_NET_WM_NAME(UTF8_STRING) = \"$2\"" &&
    xprop -id "$1" _NET_WM_ICON | grep -q 'Icon (64 x 64)'
}

windows_name_their_sides() {
  poll 10 titled "$HOST_WID" "Harkwin - hosting, player 1" && poll 10 titled "$JOIN_WID" "Harkwin - joining, player 2"
}

# The host's console holds the match on both computers while lines that
# change it run on both: no power-ups or obstacles, a new round, so that the
# fighters alone carry their colours.
clear_the_arena_from_the_host() {
  WID=$HOST_WID
  dir=$HOST_DIR
  xdotool windowfocus --sync "$HOST_WID" &&
    open_console &&
    console_line "noPowerups 1" && console_line "noObstacles 1" && console_line "roundrestart" &&
    close_console
}

# box COLOUR WID: "x y w h" of the fighter of that outline in that window.
box() {
  xwd -silent -id "$2" -out "$HOST_DIR/look.xwd" && find_colour "$HOST_DIR/look.xwd" "$1"
}

# y of player 1 as the joining window shows it is at least $1.
player1_down_there() {
  local found y
  found=$(box "$P1_COLOUR" "$JOIN_WID") && [ -n "$found" ] || return 1
  read -r _ y _ _ <<<"$found"
  ((y >= $1))
}

# x of player 2 as the host's window shows it is at most $1.
player2_left_there() {
  local found x
  found=$(box "$P2_COLOUR" "$HOST_WID") && [ -n "$found" ] || return 1
  read -r x _ _ _ <<<"$found"
  ((x <= $1))
}

host_moves_player1() {
  xdotool windowfocus --sync "$HOST_WID" && hold_keys_until 15 s -- player1_down_there 120
}

joining_moves_player2() {
  xdotool windowfocus --sync "$JOIN_WID" && hold_keys_until 15 Left -- player2_left_there 600
}

# x of each bullet (its left edge) crossing the middle row of the bullets in
# picture $1, left to right.
bullets_in() {
  local found y h
  found=$(find_colour "$1" "$BULLET_COLOUR") && [ -n "$found" ] || return 0
  read -r _ y _ h <<<"$found"
  convert "$1" -crop "800x1+0+$((y + h / 2))" +repage -fuzz 0.6% -fill black +opaque "$BULLET_COLOUR" \
    -fill white -opaque "$BULLET_COLOUR" txt:- |
    awk -F'[,:]' 'NR > 1 { white = ($0 ~ /#FFFFFF/); if (white && !run) print $1 + 0; run = white }'
}

# A bullet of the joining player's stream well inside the screen: flying
# left, 200 pixels behind the one before, and not about to leave.
bullet_in_flight() {
  shot "$JOIN_DIR/flight.xwd" && [ -n "$(bullets_in "$JOIN_DIR/flight.xwd" | awk '$1 >= 100 && $1 <= 480')" ]
}

window_changed() { [ "$(window_digest)" != "$1" ]; }

# One try: the joining process is frozen between two frames with its fighter
# firing, Left goes down, and the process goes on. The first picture it then
# shows must have the fighter moved 4 pixels for every frame run since the
# freeze, which the bullets count (each flies exactly 20 pixels a frame): its
# own key is in the very first frame it runs. With a frame of input delay the
# fighter would lag a frame behind the bullets. A freeze that happens to fall
# between reading the keys and drawing looks like that lag too, so a failed
# try is tried again.
own_key_in_next_frame() {
  local before found x0 x1 b0 b1 frames steps
  poll 10 bullet_in_flight || return 1
  kill -STOP "$JOIN_PID"
  shot "$JOIN_DIR/frozen.xwd"
  before=$(window_digest)
  found=$(find_colour "$JOIN_DIR/frozen.xwd" "$P2_COLOUR")
  read -r x0 _ <<<"$found"
  b0=$(bullets_in "$JOIN_DIR/frozen.xwd" | awk '$1 >= 100 && $1 <= 480' | tail -n 1)
  xdotool keydown Left
  kill -CONT "$JOIN_PID"
  poll 5 window_changed "$before"
  shot "$JOIN_DIR/next.xwd"
  xdotool keyup Left
  found=$(find_colour "$JOIN_DIR/next.xwd" "$P2_COLOUR")
  read -r x1 _ <<<"$found"
  b1=$(bullets_in "$JOIN_DIR/next.xwd" | awk -v b="$b0" '$1 < b && $1 > b - 200' | tail -n 1)
  [ -n "$x0" ] && [ -n "$x1" ] && [ -n "$b0" ] && [ -n "$b1" ] || return 1
  frames=$(((b0 - b1) / 20))
  steps=$(((x0 - x1) / 4))
  echo "  the first picture after the freeze: $frames frame(s) run, the fighter moved $steps step(s)"
  ((frames >= 1 && steps == frames))
}

joining_key_moves_in_next_frame() {
  local try
  WID=$JOIN_WID
  xdotool windowfocus --sync "$JOIN_WID" && xdotool keydown $RIGHT_CTRL || return 1
  for try in 1 2 3; do
    if own_key_in_next_frame; then
      xdotool keyup $RIGHT_CTRL
      return 0
    fi
  done
  xdotool keyup $RIGHT_CTRL
  return 1
}

both_gone() { x11_gone "$HOST_PID" && x11_gone "$JOIN_PID"; }

# The host keeps telling that the other player left, in its window, until
# its own player's Escape.
host_tells_until_escape() {
  poll 5 grep -qxF "The other player left the match." "$HOST_DIR/messages.txt" && ! x11_gone "$HOST_PID" &&
    xdotool windowfocus --sync "$HOST_WID" &&
    hold_keys_until 5 Escape -- x11_gone "$HOST_PID"
}

escape_ends_both() {
  local status
  xdotool windowfocus --sync "$JOIN_WID" &&
    hold_keys_until 15 Escape -- x11_gone "$JOIN_PID" &&
    x11_wait_exit "$JOIN_PID" 5 && status=$EXIT_STATUS &&
    host_tells_until_escape &&
    x11_wait_exit "$HOST_PID" 10 &&
    ((status == 0 && EXIT_STATUS == 0))
}

ends_with_shutdown() {
  [ "$(tail -n 2 "$1/messages.txt")" = $'Shutting down everything...\nGame is shut down.' ]
}

# The lines typed on the host ran at the same frame on both computers: the
# two recordings are one. Each side's last line names its recording from the
# folder it was started in.
recording_named() {
  local named
  named=$(sed -n 's/^[0-9]* frames played online.*; recorded in \(.*\)$/\1/p' "$1/game.out") &&
    [ -n "$named" ] && (cd "$1" && realpath "$named")
}

same_match_on_both() {
  local host_rec join_rec frames
  host_rec=$(recording_named "$HOST_DIR") && join_rec=$(recording_named "$JOIN_DIR") &&
    [ "$host_rec" = "$(realpath "$HOST_DIR"/recordings/online-*-host.hkr)" ] &&
    [ "$join_rec" = "$(realpath "$JOIN_DIR"/recordings/online-*-join.hkr)" ] &&
    cmp -s "$host_rec" "$join_rec" &&
    frames=$(sed -n 's/^\([0-9]*\) frames played online.*/\1/p' "$HOST_DIR/game.out") &&
    [ -n "$frames" ] && grep -q "^$frames frames played online" "$JOIN_DIR/game.out" &&
    new_workdir &&  # the verify's own log must not replace the host's
    [ "$(cd "$dir" && "$match" --verify "$host_rec")" = "$frames frames verified" ]
}

clean_goodbye_in_both_logs() {
  grep -qxF "The other player left the match." "$HOST_DIR/messages.txt" &&
    ends_with_shutdown "$HOST_DIR" && ends_with_shutdown "$JOIN_DIR"
}

dir=""
check "X server starts" x11_start_server 1700x800
check "host waits for the other player in its window" start_host
check "the other player joins in a window of its own" start_joining
check "each window names its mode and its player" windows_name_their_sides
check "the host's console lines change the match on both computers" clear_the_arena_from_the_host
check "the host's S moves player 1 in the joining window" host_moves_player1
check "the joining player's Left moves player 2 in the host's window" joining_moves_player2
check "the joining player's own key moves its fighter in the next frame shown" joining_key_moves_in_next_frame
check "Escape on one side ends the match on both" escape_ends_both
check "both recorded the same match, which verifies" same_match_on_both
check "both logs end with a clean goodbye" clean_goodbye_in_both_logs
keep_workdirs=0
echo "PASS: all real-window checks of online play"
