#!/usr/bin/env bash
# Takes docs/grab-menus.png: Velmora itself on the built-in test pattern with Options > Still
# open, and below it Options > Clip > QuickTime Movie, the defaults marked. The menus are the
# program's own, drawn by our interface kit on the Qt display server under an X server of its
# own (Xvfb, white behind the window); the pointer is moved through XTest (libXtst, from python3) and the screen is
# grabbed with FFmpeg's x11grab. Pass the build directory (default: build).
#
# The pointer's stops are the places of the items in a fresh start (window at 28,28, the kit's
# default font): move them when the menus change.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target velmora
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INPUT="$PWD/docs/xtest-input.py" VELMORA_BINARY="$PWD/$build/velmora" SHOT="$PWD/docs/grab-menus.png" WORK="$work"
xvfb-run -a -s "-screen 0 900x520x24 -wr" bash -c '
  cd "$WORK"
  grab() {
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 900x520 -i "$DISPLAY" \
      -frames:v 1 "$1"
  }
  XDG_CONFIG_HOME="$WORK" MEDIA_VIDEO_INPUT=test-pattern "$VELMORA_BINARY" &
  app=$!
  sleep 4
  # Options, then Still.
  python3 "$INPUT" move:167,36 sleep:0.3 click sleep:0.5 move:200,50 move:200,57 sleep:1
  grab still.png
  # Clip, then along its row into QuickTime Movie.
  python3 "$INPUT" move:200,70 move:200,79 sleep:1 move:300,79 move:440,79 move:470,79 sleep:1
  grab clip.png
  kill -INT $app
  wait $app
  # The menu bar, the picture and the menus of each, one above the other.
  ffmpeg -loglevel error -y -i still.png -i clip.png -filter_complex \
    "[0]crop=712:268:28:28,pad=712:272:0:0:gray[still];[1]crop=712:268:28:28[clip];[still][clip]vstack" \
    -frames:v 1 "$SHOT"'
