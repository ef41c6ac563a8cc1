#!/usr/bin/env bash
# Runs clang-tidy with the checked-in .clang-tidy over the programs we ship
# (game/, launcher/, runner/, wrapper/, modes/, harkwin-match/, match/,
# online/, bots/) and the headers in those folders (.clang-tidy's
# HeaderFilterRegex), using the compile commands of an existing build (configured
# with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON); any finding fails.
#   tools/check-tidy.sh BUILD_DIR
set -euo pipefail
build="$(realpath "${1:?usage: tools/check-tidy.sh BUILD_DIR}")"
cd "$(dirname "$0")/.."
[ -f "$build/compile_commands.json" ] || {
  echo "no $build/compile_commands.json: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 1
}
mapfile -t files < <(git ls-files 'game/*.cpp' 'launcher/*.cpp' 'runner/*.cpp' 'wrapper/*.cpp' 'modes/*.cpp' \
  'harkwin-match/*.cpp' 'match/*.cpp' 'online/*.cpp' 'bots/*.cpp' 'server/*.cpp' 'meet/*.cpp')
# Its count of the warnings it suppressed in system headers is noise.
clang-tidy -p "$build" --quiet "${files[@]}" 2> >(grep -v ' warnings\? generated\.$' >&2)
echo "clang-tidy: ${#files[@]} files, no findings"
