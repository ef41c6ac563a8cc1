# shellcheck shell=bash
# Helpers for driving the real game in a private X server (Xvfb) with real X
# key and mouse events (xdotool) and looking at its window. Sourced by
# tests/e2e_x11.sh, tests/e2e_match_x11.sh and tools/screenshots.sh; needs
# Xvfb, xdotool, xdpyinfo, xprop, xwd and ImageMagick's convert (and openbox
# for x11_start_wm).
#
# Every process started here is recorded and ended by its PID when the
# sourcing script exits: the game before the X server it draws on, since the
# game cannot shut down once its display has gone.

X11_PIDS=()
X11_CLEANUP_HOOKS=()

# In a build with AddressSanitizer, leak checking is off for the programs run
# here: against a real X server the X, GL and D-Bus client libraries leave
# blocks behind at exit that are not the game's (the headless tests check the
# game's own). Address errors still end them with a failure.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

x11_track_pid() { X11_PIDS+=("$1"); }

# Ends one process: SIGTERM (the game turns it into a window-close request),
# then SIGKILL if it is still there after a few seconds.
x11_end_pid() {
  local pid=$1 i
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# Ends the recorded processes, the last started first, then runs the hooks
# in X11_CLEANUP_HOOKS (the work directories are no longer written then).
x11_cleanup() {
  local i hook
  for ((i = ${#X11_PIDS[@]} - 1; i >= 0; i--)); do
    x11_end_pid "${X11_PIDS[i]}"
  done
  X11_PIDS=()
  for hook in "${X11_CLEANUP_HOOKS[@]}"; do
    "$hook" || true
  done
}
trap x11_cleanup EXIT

# Runs "$@" until it succeeds; fails once SECONDS seconds have passed.
poll() {
  local seconds=$1 end
  shift
  end=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

# --- Checks -------------------------------------------------------------------
# A run of checks in work directories made by new_workdir, each linking the
# sourcing script's $data. They are kept when a check fails, for a look at
# what the game left; a run that passes sets keep_workdirs=0 at its end.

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

# --- X server ---------------------------------------------------------------

# True once Xvfb (PID $2) has written the number of its display, which it
# does when it is ready for clients, to file $1; false at once if it died.
x11_number_written() {
  grep -q '^[0-9][0-9]*$' "$1" && return 0
  kill -0 "$2" 2>/dev/null || exit 1
  return 1
}

# Starts Xvfb (1024x768 unless a size WxH is given, 24 bits), exports
# DISPLAY and sets X11_SERVER_PID. Xvfb picks a display number that no other
# server holds, so runs side by side never share one.
# shellcheck disable=SC2034 # X11_SERVER_PID is read by the sourcing script
x11_start_server() {
  local size=${1:-1024x768} numfile pid ok=0
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  pid=$!
  X11_SERVER_PID=$pid
  x11_track_pid "$pid"
  # In a subshell, so that a dead server ends the wait at once.
  (poll 15 x11_number_written "$numfile" "$pid") || ok=1
  if ((ok == 0)); then
    DISPLAY=":$(cat "$numfile")"
    export DISPLAY
  fi
  rm -f "$numfile"
  return "$ok"
}

# True once a window manager has announced itself on the root window.
x11_wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# Starts a window manager (openbox) on $DISPLAY and waits until it manages the
# screen: full screen windows need one.
x11_start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  x11_track_pid "$!"
  poll 15 x11_wm_running
}

# --- The game -------------------------------------------------------------

# A scratch working directory for one run of the game: data/ links to the
# shipped assets, the message log is written beside it.
x11_make_workdir() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/harkwin-x11.XXXXXX")
  ln -s "$1" "$dir/data"
  echo "$dir"
}

# Starts the game (path $1) in working directory $2 with the switches that
# follow, on SDL's X11 video driver and its silent audio driver. Sets
# GAME_PID.
x11_start_game() {
  local exe=$1 dir=$2
  shift 2
  (cd "$dir" && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy exec "$exe" "$@") \
    >"$dir/game.out" 2>&1 &
  GAME_PID=$!
  x11_track_pid "$GAME_PID"
}

# Sets WID to a shown window whose caption starts with "Harkwin". While the
# game sets its video mode, windows come and go, and a search that meets one
# just destroyed fails; the next search is then tried.
x11_window_shown() {
  WID=$(xdotool search --onlyvisible --name '^Harkwin' 2>/dev/null | head -n 1)
  [ -n "$WID" ]
}

# Waits for the game's window and gives it the keyboard focus.
x11_find_window() {
  poll 15 x11_window_shown && xdotool windowfocus --sync "$WID"
}

# Waits up to $2 seconds for process $1 (a child of this shell) to end and
# sets EXIT_STATUS to its status.
# shellcheck disable=SC2034 # EXIT_STATUS is read by the sourcing script
x11_wait_exit() {
  local pid=$1 seconds=$2
  poll "$seconds" x11_gone "$pid" || return 1
  EXIT_STATUS=0
  wait "$pid" || EXIT_STATUS=$?
}

x11_gone() { ! kill -0 "$1" 2>/dev/null; }

# Shows what a failed run of the game left in work directory $1: the end of
# its message log and of its output.
x11_show_workdir() {
  echo "--- work directory (kept): $1"
  echo "--- last lines of messages.txt:"
  tail -n 8 "$1/messages.txt" 2>/dev/null || true
  echo "--- game output:"
  tail -n 20 "$1/game.out" 2>/dev/null || true
}

# --- Message log ------------------------------------------------------------

log_count() { grep -cxF -- "$2" "$1/messages.txt" 2>/dev/null || true; }

# True once the log in directory $1 holds line $2 at least $3 times.
log_has() { (($(log_count "$1" "$2") >= $3)); }

# --- Window contents --------------------------------------------------------

# Writes the window's contents to file $1 as an X window dump (.xwd), which
# ImageMagick reads as it is.
shot() { xwd -silent -id "$WID" -out "$1"; }

# A digest of the window's contents: it changes exactly when the game has
# drawn something new.
window_digest() { xwd -silent -id "$WID" | md5sum; }

# Share in percent of the pixels in region $3 of picture $1 that differ
# noticeably from the same region of picture $2.
percent_differing() {
  local n
  n=$(compare -metric AE -fuzz 10% "$1[$3]" "$2[$3]" null: 2>&1 >/dev/null || true)
  echo $((${n%%.*} * 100 / $(region_pixels "$3")))
}

# True when at most $4 percent of region $3 of picture $1 differs noticeably
# from the same region of picture $2.
differs_by_at_most() { (($(percent_differing "$1" "$2" "$3") <= $4)); }

# A colour of sprite file $1 as the game's 16-bit screen shows it: the most
# frequent colour that is not the transparent magenta (or the $2-th most
# frequent), cut to 5-6-5 bits and scaled back to 8 bits the way the screen
# reaches the 24-bit window. Prints "rgb(r,g,b)".
screen_colour() {
  local r g b
  read -r r g b < <(convert "$1" -format %c histogram:info:- | sort -rn |
    grep -v '(255,0,255)' | sed -n "${2:-1}p" | sed -E 's/^[^(]*\(([0-9]+),([0-9]+),([0-9]+)[,)].*/\1 \2 \3/')
  echo "rgb($(((r >> 3) * 255 / 31)),$(((g >> 2) * 255 / 63)),$(((b >> 3) * 255 / 31)))"
}

# Number of pixels in region $1 (WxH+X+Y).
region_pixels() {
  local w=${1%%x*} h=${1#*x}
  echo $((w * ${h%%+*}))
}

# Number of pixels in region $2 (WxH+X+Y) of picture $1 whose colour meets
# the awk condition $3 on r, g and b (0 to 255).
count_pixels() {
  convert "$1" -crop "$2" +repage -format %c histogram:info:- |
    sed -E 's/^ *([0-9]+): *\(([0-9]+),([0-9]+),([0-9]+)[,)].*/\1 \2 \3 \4/' |
    awk "{ r = \$2; g = \$3; b = \$4 } $3 { n += \$1 } END { print n + 0 }"
}

# Applies the ImageMagick format $4 to a mask of the pixels of colour $2 (not
# near black) in region $3 (WxH+X+Y) of picture $1: white where the colour is.
# A pixel counts when it is within a step or two of the colour, since the
# scaling from 16 to 24 bits may round either way.
colour_mask_info() {
  convert "$1" -crop "$3" +repage -fuzz 0.6% -fill black +opaque "$2" -fill white -opaque "$2" \
    -format "$4" info: 2>/dev/null
}

# Number of pixels of colour "rgb(r,g,b)" $2 (not black) in region $3 of
# picture $1.
count_colour() { colour_mask_info "$1" "$2" "$3" '%[fx:round(mean*w*h)]'; }

# Prints "x y w h" of the box around the pixels of colour $2 (not black) in
# picture $1, or nothing if there are none.
find_colour() {
  local n box
  read -r n box < <(colour_mask_info "$1" "$2" 800x600+0+0 '%[fx:round(mean*w*h)] %@')
  ((n > 0)) || return 0
  sed -E 's/^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$/\3 \4 \1 \2/' <<<"$box"
}

# --- The console --------------------------------------------------------------
# These take screenshots into $dir, the working directory of the game driven.

# The console draws a black band from the top edge, with its 15 history rows
# and the input line in cyan text, blended into the black at its edges.
BLACK='r + g + b == 0'
CYAN_TEXT='r < 16 && g >= 200 && b >= 200'
CONSOLE_TEXT_AREA=800x280+0+0
CONSOLE_BAND_FOOT=800x4+0+290

# Share in percent of region $2 of picture $1 whose colour meets condition $3
# (see count_pixels).
percent_of() { echo $(($(count_pixels "$1" "$2" "$3") * 100 / $(region_pixels "$2"))); }

# Open: the band reaches below the input line, black with cyan text.
console_open() {
  shot "$dir/console.xwd" &&
    (($(percent_of "$dir/console.xwd" "$CONSOLE_BAND_FOOT" "$BLACK") >= 99)) &&
    (($(percent_of "$dir/console.xwd" "$CONSOLE_TEXT_AREA" "$BLACK") >= 85)) &&
    (($(count_pixels "$dir/console.xwd" "$CONSOLE_TEXT_AREA" "$CYAN_TEXT") >= 30))
}

console_closed() {
  shot "$dir/closed.xwd" &&
    (($(percent_of "$dir/closed.xwd" "$CONSOLE_TEXT_AREA" "$BLACK") < 3))
}

# Tab is read as a held key outside the console, and as a key press in it.
open_console() { hold_keys_until 10 Tab -- console_open; }

close_console() {
  xdotool key Tab
  poll 10 console_closed
}

# --- Input ------------------------------------------------------------------

# Right Ctrl by its keycode in Xvfb's keymap: named by its keysym, xdotool
# presses Left Ctrl first, the key it holds for the Control modifier.
# shellcheck disable=SC2034 # used by the sourcing scripts
RIGHT_CTRL=105

# The game reads the keys it acts on as held states once per frame, so a key
# is held down until what it does can be seen, and released then.
# hold_keys_until SECONDS KEYS... -- CONDITION...
hold_keys_until() {
  local seconds=$1 keys=() ok=0
  shift
  while [ "$1" != "--" ]; do
    keys+=("$1")
    shift
  done
  shift
  xdotool keydown "${keys[@]}"
  poll "$seconds" "$@" || ok=1
  xdotool keyup "${keys[@]}"
  return "$ok"
}

# True once the window differs from digest $1; LAST_DIGEST is then what it
# shows.
digest_changed() {
  LAST_DIGEST=$(window_digest)
  [ "$LAST_DIGEST" != "$1" ]
}

# Presses the key $1 (with Shift held when $2 is "shift") and waits until the
# window shows its effect. The console takes one character per frame, and
# reads Shift when it handles the key, so each key waits for the frame that
# drew the one before it. The window stands still in between (the open
# console stops the match), so the digest seen after one key is the one
# before the next.
LAST_DIGEST=""
press_and_wait_for_frame() {
  local key=$1 modifier=${2:-} before=$LAST_DIGEST ok=0
  [ -n "$before" ] || before=$(window_digest)
  [ "$modifier" = shift ] && xdotool keydown Shift_L
  xdotool key "$key"
  poll 5 digest_changed "$before" || ok=1
  [ "$modifier" = shift ] && xdotool keyup Shift_L
  return "$ok"
}

# Types line $1 into the open console, key by key, and runs it with Return.
console_line() {
  local text=$1 i c
  LAST_DIGEST=""
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      ' ') press_and_wait_for_frame space ;;
      [A-Z]) press_and_wait_for_frame "${c,,}" shift ;;
      *) press_and_wait_for_frame "$c" ;;
    esac || return 1
  done
  press_and_wait_for_frame Return
}
