// The Qt display server, made without including Qt, so that main can install it.
#pragma once

class DisplayServer;

// A new Qt display server (the caller owns it), or null when no display is available: no
// DISPLAY or WAYLAND_DISPLAY and no QT_QPA_PLATFORM (offscreen works without a display).
// Install it, run the application, and delete it on the main thread after the loop ended.
DisplayServer* CreateQtDisplayServer();
