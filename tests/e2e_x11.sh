#!/usr/bin/env bash
# End-to-end run of the real game and launcher in a private X server: real X
# key and mouse events drive the game, and the checks look at its window and
# its message log.
#   tests/e2e_x11.sh HARKWIN LAUNCHER DATA_DIR
set -euo pipefail

harkwin=$(realpath "$1")
launcher=$(realpath "$2")
data=$(realpath "$3")
# shellcheck source=tests/x11_lib.sh
source "$(dirname "$(realpath "$0")")/x11_lib.sh"

WORKDIRS=()
keep_workdirs=1
remove_workdirs() {
  ((keep_workdirs)) && return 0
  rm -rf "${WORKDIRS[@]}"
}
X11_CLEANUP_HOOKS+=(remove_workdirs)

new_workdir() {
  dir=$(x11_make_workdir "$data")
  WORKDIRS+=("$dir")
}

# Runs one check; on failure shows what the game left and stops the run.
check() {
  local name=$1 start=$SECONDS
  shift
  if "$@"; then
    echo "PASS: $name ($((SECONDS - start)) s)"
    return 0
  fi
  echo "FAIL: $name ($((SECONDS - start)) s)"
  x11_show_workdir "$dir"
  if [ -S "$dir/tmux.sock" ]; then
    echo "--- launcher terminal:"
    tmux_cmd capture-pane -p -t launcher 2>/dev/null | grep -v '^$' || true
  fi
  exit 1
}

# The colours that pick out the players and the bullets in a screenshot.
P1_COLOUR=$(screen_colour "$data/player1.bmp")
P2_COLOUR=$(screen_colour "$data/player2.bmp")
BULLET_COLOUR=$(screen_colour "$data/bullet.bmp")

# --- Game run ---------------------------------------------------------------

start_game() {
  new_workdir
  x11_start_game "$harkwin" "$dir" -windowed &&
    x11_find_window &&
    log_has "$dir" "data/splash.jpg" 1
}

splash_shown() {
  shot "$dir/splash.xwd" &&
    differs_by_at_most "$dir/splash.xwd" "$data/splash.jpg" 800x600+0+0 2
}

# The arena: the background picture with little drawn over it, and its middle
# line, which no player may cross, untouched.
arena_shown() {
  shot "$dir/arena.xwd" &&
    differs_by_at_most "$dir/arena.xwd" "$data/background.jpg" 800x600+0+0 10 &&
    differs_by_at_most "$dir/arena.xwd" "$data/background.jpg" 8x600+396+0 5
}

leave_splash() {
  hold_keys_until 10 Return -- log_has "$dir" "data/background.jpg" 1 &&
    poll 10 arena_shown
}

# Obstacles appear at random places and swallow bullets; the match is
# restarted without them so that what the keys do shows the same every run.
restart_round_in_console() {
  local before
  before=$(log_count "$dir" "Loading image:")
  console_line "noObstacles 1" &&
    console_line "roundrestart" &&
    poll 10 log_has "$dir" "Loading image:" $((before + 25)) &&
    (($(log_count "$dir" "Loading image:") == before + 25))
}

# Sets P1 and P2 to "x y w h" of each player in a fresh screenshot.
locate_players() {
  shot "$dir/players.xwd" || return 1
  P1=$(find_colour "$dir/players.xwd" "$P1_COLOUR")
  P2=$(find_colour "$dir/players.xwd" "$P2_COLOUR")
  [ -n "$P1" ] && [ -n "$P2" ]
}

# Player 1 goes down and right from its corner, player 2 left from its own.
players_moved() {
  locate_players || return 1
  local x1 y1 x2
  read -r x1 y1 _ _ <<<"$P1"
  read -r x2 _ _ _ <<<"$P2"
  ((x1 >= 50 && y1 >= 90 && x2 <= 700))
}

move_players() { hold_keys_until 10 s d Left -- players_moved; }

# Bullets in the row of player $2 ("x y w h"), on the side it fires to: right
# of player 1, left of player 2. Prints their pixel count.
bullets_in_row() {
  local x y w h
  read -r x y w h <<<"$2"
  if [ "$3" = right ]; then
    count_colour "$1" "$BULLET_COLOUR" "$((800 - x - w))x${h}+$((x + w))+${y}"
  else
    count_colour "$1" "$BULLET_COLOUR" "${x}x${h}+0+${y}"
  fi
}

# firing OP1 N1 OP2 N2: in a fresh screenshot, the bullet pixels in the row
# of player 1 compare with N1 by OP1 (-eq, -ge...), those of player 2 with N2.
firing() {
  local n1 n2
  shot "$dir/firing.xwd" || return 1
  n1=$(bullets_in_row "$dir/firing.xwd" "$P1" right)
  n2=$(bullets_in_row "$dir/firing.xwd" "$P2" left)
  test "$n1" "$1" "$2" && test "$n2" "$3" "$4"
}

# player2_bullets OPERATOR COUNT: the count of player 2's bullet pixels
# compares so with COUNT.
player2_bullets() {
  shot "$dir/mouse.xwd" || return 1
  local n
  n=$(bullets_in_row "$dir/mouse.xwd" "$P2" left)
  test "$n" "$1" "$2"
}

# Each fire key fires its own player's gun and not the other's.
fire_left_ctrl() {
  locate_players && hold_keys_until 10 Control_L -- firing -ge 8 -eq 0
}

fire_right_ctrl() {
  poll 10 firing -eq 0 -eq 0 && hold_keys_until 10 "$RIGHT_CTRL" -- firing -eq 0 -ge 8
}

# Moves the pointer 40 pixels further right across the window, then looks
# whether player 2 has got at least two steps right of $1: every mouse reading
# beyond 10 pixels moves it one step. It stands at most at 700 of 750 after
# the keys, so there is room.
pointer_x=260
nudge_mouse_right() {
  local x2
  pointer_x=$((pointer_x + 40))
  xdotool mousemove --window "$WID" "$pointer_x" 300
  locate_players || return 1
  read -r x2 _ _ _ <<<"$P2"
  ((x2 >= $1 + 8))
}

# The mouse moves player 2, and its left button fires once the bullets of
# Right Ctrl have left the screen.
mouse_moves_and_fires() {
  local x0
  xdotool mousemove --window "$WID" "$pointer_x" 300
  locate_players || return 1
  read -r x0 _ _ _ <<<"$P2"
  poll 15 nudge_mouse_right "$x0" &&
    poll 5 player2_bullets -eq 0 &&
    xdotool click 1 &&
    poll 5 player2_bullets -ge 8
}

log_ends_with_shutdown() {
  [ "$(tail -n 2 "$1/messages.txt")" = $'Shutting down everything...\nGame is shut down.' ]
}

quit_with_escape() {
  hold_keys_until 10 Escape -- x11_gone "$GAME_PID" &&
    x11_wait_exit "$GAME_PID" 5 &&
    ((EXIT_STATUS == 0)) &&
    log_ends_with_shutdown "$dir"
}

# --- Launcher run -------------------------------------------------------------

tmux_cmd() { tmux -S "$dir/tmux.sock" "$@"; }

pane_field() { tmux_cmd display-message -p -t launcher "#{$1}"; }

prompts_shown() { (($(tmux_cmd capture-pane -p -t launcher | grep -c '^Selection:') >= $1)); }

# The launcher runs under a shell on the terminal that notes its exit status
# in launcher.status once it has ended.
start_launcher() {
  new_workdir
  # shellcheck disable=SC2016 # $1 and $? belong to the inner shell
  tmux_cmd -f /dev/null new-session -d -s launcher -x 100 -y 40 -c "$dir" \
    env DISPLAY="$DISPLAY" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    sh -c '"$1"; echo $? >launcher.status' sh "$launcher" || return 1
  tmux_cmd set-option -t launcher remain-on-exit on >/dev/null
  x11_track_pid "$(pane_field pid)"
  x11_track_pid "$(pane_field pane_pid)"
  poll 5 launcher_started "$(pane_field pane_pid)" && x11_track_pid "$LAUNCHER_PID"
}

launcher_started() {
  LAUNCHER_PID=$(pgrep -P "$1" | head -n 1)
  [ -n "$LAUNCHER_PID" ]
}

# Answers 1 (two players), 2 (windowed) and 1 (sound), each once its prompt
# is on the terminal, below its menu.
answer_launcher() {
  local answers=(1 2 1) titles=("GAME MODE" "VIDEO SETTINGS" "SOUND SETTINGS") i
  for i in 0 1 2; do
    poll 10 prompts_shown $((i + 1)) || return 1
    tmux_cmd capture-pane -p -t launcher | grep -qx "${titles[i]}" || return 1
    tmux_cmd send-keys -t launcher "${answers[i]}" Enter
  done
}

# The game the launcher started: a window of the game's own size, not the
# whole screen, and the splash in its log.
launched_game_windowed() {
  local geometry
  x11_find_window || return 1
  GAME_PID=$(pgrep -P "$LAUNCHER_PID" | head -n 1)
  [ -n "$GAME_PID" ] || return 1
  x11_track_pid "$GAME_PID"
  geometry=$(xdotool getwindowgeometry "$WID" | sed -n 's/ *Geometry: //p')
  [ "$geometry" = 800x600 ] && poll 10 log_has "$dir" "data/splash.jpg" 1
}

launcher_done() { [ -s "$dir/launcher.status" ]; }

quit_launched_game() {
  hold_keys_until 10 Return -- log_has "$dir" "data/background.jpg" 1 &&
    hold_keys_until 10 Escape -- launcher_done &&
    [ "$(cat "$dir/launcher.status")" = 0 ] &&
    log_ends_with_shutdown "$dir"
}

# --- The run ------------------------------------------------------------------

dir=""
check "X server starts" x11_start_server
check "game window appears" start_game
check "splash screen is shown" poll 10 splash_shown
check "Return leaves the splash for the arena" leave_splash
check "Tab opens the console band over the arena" open_console
check "roundrestart typed in the console reloads the match" restart_round_in_console
check "Tab closes the console" close_console
check "W A S D and the arrow keys move both players" move_players
check "Left Ctrl fires player 1 only" fire_left_ctrl
check "Right Ctrl fires player 2 only" fire_right_ctrl
check "arena is shown with the players in it" arena_shown
check "mouse moves player 2 and its button fires" mouse_moves_and_fires
check "Escape ends the game with status 0 and a full log" quit_with_escape
# A terminal needs a pseudo-terminal; a bare chroot without /dev/pts has none.
if script -q -c true /dev/null >/dev/null 2>&1; then
  check "launcher starts in a terminal" start_launcher
  check "launcher asks its three questions, answered 1, 2, 1" answer_launcher
  check "launcher starts the game in a window" launched_game_windowed
  check "game and launcher end after Return and Escape" quit_launched_game
else
  echo "SKIP: launcher in a terminal: this machine offers no pseudo-terminals"
fi
keep_workdirs=0
echo "PASS: all real-window checks"
