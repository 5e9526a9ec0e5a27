#!/usr/bin/env bash
# Takes docs/controls.png: a window of the interface kit's controls (menu bar, two sliders,
# one of them the scrub view with a selection, three buttons and a text field), grabbed from
# the screen of an X server of its own (Xvfb). Pass the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target window_tests
VELMORA_SCREENSHOT="$PWD/docs/controls.png" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 360x230x24" \
  "$build/tests/window/window_tests" --gtest_filter='ControlsScreenshot.*'
