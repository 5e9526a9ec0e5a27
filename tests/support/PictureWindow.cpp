/*
 * Counts msg_view_dirty messages without acting on them and hands every other message on to
 * BWindow.
 */
#include "tests/support/PictureWindow.h"

#include "display/VideoView.h"
#include "platform/app/BMessage.h"

PictureWindow::PictureWindow(BRect frame) : BWindow(frame, "picture", B_TITLED_WINDOW, 0) {}

void PictureWindow::MessageReceived(BMessage* message)
{
    if (message->what == msg_view_dirty) {
        requests.fetch_add(1);
        return;
    }
    BWindow::MessageReceived(message);
}
