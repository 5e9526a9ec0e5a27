// The Qt display server, made without including Qt, so that main can install it.
#pragma once

#include <string>

class DisplayServer;

// A new Qt display server (the caller owns it), connected to the display, or null with the
// reason in *problem when there is none to use: no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM (offscreen works without a display), or none of the platforms they name can
// be reached. Call it on the main thread; install the server, run the application, and delete
// it on the main thread after the loop ended.
DisplayServer* CreateQtDisplayServer(std::string* problem = nullptr);
