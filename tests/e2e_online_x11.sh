#!/usr/bin/env bash
# End-to-end online match in a private X server: two harkwin-match windows on
# this computer, one hosting and one joining over loopback, each driven by
# its own real X key events. What one player does shows in the other's
# window; the joining player's Escape ends the match for both, and both
# leave the same recording and a log that ends with the normal shut-down.
#   tests/e2e_online_x11.sh HARKWIN_MATCH DATA_DIR
set -euo pipefail

match=$(realpath "$1")
data=$(realpath "$2")
# shellcheck source=tests/x11_lib.sh
source "$(dirname "$(realpath "$0")")/x11_lib.sh"

port=$((36000 + $$ % 1000))
P1_COLOUR=$(screen_colour "$data/player1.bmp")
P2_COLOUR=$(screen_colour "$data/player2.bmp")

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

# The two windows side by side, so neither hides the other.
start_joining() {
  start_side JOIN --join "127.0.0.1:$port" -windowed -nosound &&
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

both_gone() { x11_gone "$HOST_PID" && x11_gone "$JOIN_PID"; }

escape_ends_both() {
  local status
  xdotool windowfocus --sync "$JOIN_WID" &&
    hold_keys_until 15 Escape -- x11_gone "$JOIN_PID" &&
    x11_wait_exit "$JOIN_PID" 5 && status=$EXIT_STATUS &&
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
check "Escape on one side ends the match on both" escape_ends_both
check "both recorded the same match, which verifies" same_match_on_both
check "both logs end with a clean goodbye" clean_goodbye_in_both_logs
keep_workdirs=0
echo "PASS: all real-window checks of online play"
