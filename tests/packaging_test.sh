#!/usr/bin/env bash
# Checks the files that describe the game to desktops, software centres and
# man: the desktop entry (desktop-file-validate), the AppStream metadata as
# the build configured it (appstreamcli validate), and every manual page,
# harkwin-server's too (man --warnings prints nothing).
#   tests/packaging_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2

desktop-file-validate "$source_dir/packaging/harkwin.desktop"
grep -qxF StartupWMClass=Harkwin "$source_dir/packaging/harkwin.desktop"
appstreamcli validate --no-net "$build"/packaging/*.metainfo.xml
for page in "$build"/packaging/*.6 "$source_dir"/packaging/server/*.8; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "FAIL: $page: $warnings" >&2; exit 1; }
  echo "$(basename "$page"): no warnings"
done
