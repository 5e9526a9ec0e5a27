#!/usr/bin/env python3
# Plays the pointer and the keys of a documentation screenshot on the X server of $DISPLAY
# through XTest (libXtst). Each argument: move:X,Y, click, ctrl:KEY or sleep:SECONDS, done in
# order.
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
