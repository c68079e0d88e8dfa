#!/usr/bin/env bash
# Makes docs/main-window.png, the README's picture of the main window: the
# program's start-up test starts the main window offscreen in an empty home
# and saves what grab() shows. Run it again whenever the window changes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}"
cmake -S . -B build/picture -G Ninja -DCMAKE_BUILD_TYPE=Release -DVD_TESTS=ON >/dev/null
cmake --build build/picture -j "$(nproc)" --target t_app_main_app_delegate_test
mkdir -p docs
QT_QPA_PLATFORM=offscreen VD_README_PICTURE="$PWD/docs/main-window.png" \
  build/picture/tests/t_app_main_app_delegate_test --gtest_also_run_disabled_tests \
  --gtest_filter=AppDelegateRun.DISABLED_saves_the_readme_picture
echo "docs/main-window.png written"
