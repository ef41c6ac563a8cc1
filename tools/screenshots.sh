#!/usr/bin/env bash
# Takes the README's screenshots from the real game in a private X server:
# the splash screen, a match in progress (damaged fighters, bullets, power-ups,
# obstacles) and the open console after `cvarlist`; then a match in the window
# that the installed command harkwin opens on a large screen.
#   tools/screenshots.sh [HARKWIN]
# HARKWIN defaults to build/Harkwin; writes docs/screenshots/splash.png,
# match.png and console.png, each the game's 800x600 window, and
# scaled-match.png, a 1600x1200 window with sharp pixels.
set -Eeuo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
harkwin=$(realpath "${1:-$root/build/Harkwin}")
data=$root/data
out=$root/docs/screenshots
# shellcheck source=tests/x11_lib.sh
source "$root/tests/x11_lib.sh"
trap 'echo "screenshots: failed at line $LINENO" >&2' ERR

dir=$(x11_make_workdir "$data")
remove_workdir() { rm -rf "$dir"; }
X11_CLEANUP_HOOKS+=(remove_workdir)

# Outline colours find the fighters; the highlight colour of the picture of
# player 1 after two hits, and of player 2 after one, tells their wounds.
P1_COLOUR=$(screen_colour "$data/player1.bmp")
P2_COLOUR=$(screen_colour "$data/player2.bmp")
P1_TWO_HITS=$(screen_colour "$data/player1hurt2.bmp" 2)
P2_ONE_HIT=$(screen_colour "$data/player2hurt1.bmp" 2)
BULLET_COLOUR=$(screen_colour "$data/bullet.bmp")

save() {
  convert "$1" -crop 800x600+0+0 +repage "$out/$2"
  echo "wrote docs/screenshots/$2"
}

# Region "WxH+X+Y" of the box of colour $2 in picture $1, empty if none.
box_of() {
  local x y w h
  read -r x y w h < <(find_colour "$1" "$2") || return 0
  echo "${w}x${h}+${x}+${y}"
}

# The fighter with outline $2 shows colour $3 in picture $1.
shows() {
  local box
  box=$(box_of "$1" "$2")
  [ -n "$box" ] && (($(count_colour "$1" "$3" "$box") > 0))
}

# The same in a fresh screenshot.
fighter_shows() { shot "$dir/scene.xwd" && shows "$dir/scene.xwd" "$@"; }

# Busy: the fighters still wounded, bullets in flight, and power-ups and
# obstacles covering a good part of the arena.
busy() {
  shot "$dir/scene.xwd" &&
    shows "$dir/scene.xwd" "$P1_COLOUR" "$P1_TWO_HITS" &&
    shows "$dir/scene.xwd" "$P2_COLOUR" "$P2_ONE_HIT" &&
    (($(count_colour "$dir/scene.xwd" "$BULLET_COLOUR" 800x600+0+0) >= 64)) &&
    (($(percent_differing "$dir/scene.xwd" "$data/background.jpg" 800x600+0+0) >= 4))
}

# Both fighters stand in the top row at the start of a round, facing each
# other. With a long reload time a held fire key sends one bullet until the
# hit shows: player 2 takes one hit, player 1 two. Obstacles, which would
# swallow the bullets, are kept away meanwhile. God mode then lets bullets pass
# through the fighters and keeps their wounds as they are.
wound_fighters() {
  open_console
  console_line "cheats 1"
  console_line "reloadTime 5000"
  console_line "noObstacles 1"
  console_line "roundrestart"
  close_console
  hold_keys_until 15 Control_L -- fighter_shows "$P2_COLOUR" "$P2_ONE_HIT"
  hold_keys_until 15 "$RIGHT_CTRL" -- fighter_shows "$P1_COLOUR" "$P1_TWO_HITS"
  open_console
  console_line "god"
  console_line "reloadTime 100"
  console_line "noObstacles 0"
  close_console
}

x11_start_server
x11_start_game "$harkwin" "$dir" -windowed
x11_find_window
mkdir -p "$out"

poll 10 log_has "$dir" "data/splash.jpg" 1
splash_drawn() {
  shot "$dir/splash.xwd" && differs_by_at_most "$dir/splash.xwd" "$data/splash.jpg" 800x600+0+0 2
}
poll 10 splash_drawn
save "$dir/splash.xwd" splash.png

hold_keys_until 10 Return -- log_has "$dir" "data/background.jpg" 1
wound_fighters
# Both fire while power-ups and obstacles come up around them.
hold_keys_until 90 Control_L "$RIGHT_CTRL" -- busy
save "$dir/scene.xwd" match.png

open_console
console_line "cvarlist"
shot "$dir/console.xwd"
save "$dir/console.xwd" console.png

close_console
hold_keys_until 10 Escape -- x11_gone "$GAME_PID"

# A match in the window that the installed command harkwin opens on a
# 2560 x 1440 screen: twice 800 x 600, with --sharp. The build beside HARKWIN
# is installed into a scratch prefix for it.
prefix=$dir/prefix
cmake --install "$(dirname "$harkwin")" --prefix "$prefix" >/dev/null
x11_start_server 2560x1440
user_dir=$dir/home/.local/state/harkwin
(unset XDG_STATE_HOME SDL12COMPAT_WINDOW_SCALING SDL12COMPAT_SCALE_METHOD
  HOME=$dir/home SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    exec "$prefix/bin/harkwin" --sharp --direct -windowed -nosplash -usebot) >"$dir/harkwin.out" 2>&1 &
x11_track_pid $!
x11_find_window
bullets_flying() {
  shot "$dir/scaled.xwd" && (($(count_colour "$dir/scaled.xwd" "$BULLET_COLOUR" 1600x1200+0+0) >= 4 * 64))
}
poll 60 bullets_flying
convert "$dir/scaled.xwd" -crop 1600x1200+0+0 +repage -define png:compression-level=9 "$out/scaled-match.png"
echo "wrote docs/screenshots/scaled-match.png"
