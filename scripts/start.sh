#!/usr/bin/env bash
# Builds the program (optimised) and starts it. Installs the Debian packages
# it needs first (as root). Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target vantrel-dictate
exec build/release/app/main/vantrel-dictate "$@"
