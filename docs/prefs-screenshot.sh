#!/usr/bin/env bash
# Takes docs/video-prefs.png: Velmora on the built-in test pattern with its Video Preferences
# window open (Ctrl+P) over the picture, after Grey ramp has been picked in it, so the picture
# behind shows the change. Both windows are drawn by our interface kit on the Qt display server
# under an X server of its own (Xvfb, no window manager: windows stand where the program puts
# them); keys and the pointer go through XTest (libXtst, from python3) and the screen is grabbed
# with FFmpeg's x11grab. Pass the build directory (default: build).
#
# The pointer's stop is the place of Grey ramp in a fresh start (preferences window at 28,28,
# the kit's default font): move it when the theme's layout changes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target velmora
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INPUT="$PWD/docs/xtest-input.py" VELMORA_BINARY="$PWD/$build/velmora" SHOT="$PWD/docs/video-prefs.png" WORK="$work"
export GREY_RAMP=${GREY_RAMP:-60,111}
xvfb-run -a -s "-screen 0 900x520x24 -wr" bash -c '
  cd "$WORK"
  XDG_CONFIG_HOME="$WORK" MEDIA_VIDEO_INPUT=test-pattern "$VELMORA_BINARY" &
  app=$!
  sleep 4
  python3 "$INPUT" move:200,150 click sleep:0.3 ctrl:p sleep:1.5 move:$GREY_RAMP click sleep:1.5
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 900x520 -i "$DISPLAY" \
    -frames:v 1 full.png
  kill -INT $app
  wait $app || true
  ffmpeg -loglevel error -y -i full.png -vf crop=362:466:28:28 -frames:v 1 "$SHOT"'
