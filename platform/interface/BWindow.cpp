#include "platform/interface/BWindow.h"

BWindow::BWindow(BRect windowFrame, const char* windowTitle, window_type windowType,
                 uint32 windowFlags, uint32 windowWorkspace)
    : BLooper(windowTitle, B_DISPLAY_PRIORITY), frame(windowFrame),
      title(windowTitle != nullptr ? windowTitle : ""), type(windowType), flags(windowFlags),
      workspace(windowWorkspace)
{
}

BWindow::~BWindow() = default;

void BWindow::Quit()
{
    BLooper::Quit();
}

bool BWindow::QuitRequested()
{
    return true;
}

void BWindow::Show()
{
    // The first Show starts the window's thread, as a window is shown once it is built.
    if (Thread() < 0)
        Run();
    if (hideLevel > 0)
        hideLevel--;
}

void BWindow::Hide()
{
    hideLevel++;
}

void BWindow::Activate(bool isActive)
{
    active = isActive;
    if (isActive && IsHidden())
        Show();
}

void BWindow::MoveTo(BPoint where)
{
    frame.OffsetTo(where);
}

void BWindow::ResizeTo(float width, float height)
{
    frame.right = frame.left + width;
    frame.bottom = frame.top + height;
}

void BWindow::SetTitle(const char* newTitle)
{
    title = newTitle != nullptr ? newTitle : "";
}
