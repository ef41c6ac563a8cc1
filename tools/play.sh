#!/usr/bin/env bash
# Installs what the game needs, builds it and starts the launcher from the
# repository root, where the game finds its data/ folder.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/launcher "$@"
