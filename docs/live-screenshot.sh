#!/usr/bin/env bash
# Takes docs/velmora-live.png: Velmora itself on the built-in test pattern, grabbed from the
# screen of an X server of its own (Xvfb) with FFmpeg's x11grab. Pass the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target velmora
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELMORA_BINARY="$PWD/$build/velmora" SHOT="$PWD/docs/velmora-live.png" WORK="$work"
xvfb-run -a -s "-screen 0 420x520x24" bash -c '
  cd "$WORK"
  XDG_CONFIG_HOME="$WORK" MEDIA_VIDEO_INPUT=test-pattern "$VELMORA_BINARY" &
  app=$!
  sleep 4
  ffmpeg -loglevel error -y -f x11grab -video_size 420x520 -i "$DISPLAY" -frames:v 1 "$SHOT"
  kill -INT $app
  wait $app'
