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
cat > "$work/input.py" <<'PY'
# Each argument: move:X,Y, click, ctrl:KEY or sleep:SECONDS, done in order on the X server.
import ctypes, sys, time
x11 = ctypes.CDLL("libX11.so.6")
xtest = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
display = ctypes.c_void_p(x11.XOpenDisplay(None))
if not display:
    sys.exit("input.py: no X display")
def code(name):
    return x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
for step in sys.argv[1:]:
    kind, _, argument = step.partition(":")
    if kind == "move":
        x, y = map(int, argument.split(","))
        xtest.XTestFakeMotionEvent(display, -1, x, y, 0)
    elif kind == "click":
        xtest.XTestFakeButtonEvent(display, 1, True, 0)
        x11.XSync(display, False)
        time.sleep(0.1)
        xtest.XTestFakeButtonEvent(display, 1, False, 0)
    elif kind == "ctrl":
        xtest.XTestFakeKeyEvent(display, code("Control_L"), True, 0)
        xtest.XTestFakeKeyEvent(display, code(argument), True, 0)
        x11.XSync(display, False)
        time.sleep(0.05)
        xtest.XTestFakeKeyEvent(display, code(argument), False, 0)
        xtest.XTestFakeKeyEvent(display, code("Control_L"), False, 0)
    elif kind == "sleep":
        time.sleep(float(argument))
    x11.XSync(display, False)
PY
export VELMORA_BINARY="$PWD/$build/velmora" SHOT="$PWD/docs/video-prefs.png" WORK="$work"
export GREY_RAMP=${GREY_RAMP:-60,111}
xvfb-run -a -s "-screen 0 900x520x24 -wr" bash -c '
  cd "$WORK"
  XDG_CONFIG_HOME="$WORK" MEDIA_VIDEO_INPUT=test-pattern "$VELMORA_BINARY" &
  app=$!
  sleep 4
  python3 input.py move:200,150 click sleep:0.3 ctrl:p sleep:1.5 move:$GREY_RAMP click sleep:1.5
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 900x520 -i "$DISPLAY" \
    -frames:v 1 full.png
  kill -INT $app
  wait $app || true
  ffmpeg -loglevel error -y -i full.png -vf crop=362:466:28:28 -frames:v 1 "$SHOT"'
