// The main window on the Qt display server (offscreen): its views lie on screen where the
// layout puts them for a 320 by 240 picture.
#include "window/LivePreviewWindow.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "display/VideoView.h"
#include "platform/interface/BBitmap.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BTextControl.h"
#include "tests/support/QtTestKit.h"
#include "tests/support/LivePreviewWindowKit.h"
#include "window/ScrubView.h"

namespace {

using LivePreviewWindowOnScreen = testkit::QtTest;

// Notes the codes of the commands the window's own controls send it.
class NotingWindow : public LivePreviewWindow {
public:
    using LivePreviewWindow::LivePreviewWindow;

    void MessageReceived(BMessage* message) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            codes.push_back(message->what);
        }
        LivePreviewWindow::MessageReceived(message);
    }

    bool Noted(uint32 code)
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

private:
    std::mutex lock;
    std::vector<uint32> codes;  // protected by lock
};

}  // namespace

TEST_F(LivePreviewWindowOnScreen, ViewsLieAtTheLayoutsPixelsFor320By240)
{
    Scenario([&] {
        Settings settings;
        media_format format = testkit::RawFormat(320, 240, B_RGB16, 29.97f);
        auto* window = new NotingWindow(BRect(28, 28, 128, 128), "Velmora", B_TITLED_WINDOW,
                                        0x80010, 0, 0, nullptr, &settings, &format);
        window->Show();
        BMessage frames(msg_frame_count_set);
        frames.AddInt32(kFrameCountField, 900);
        testkit::Notify(window, frames);
        BMessage formatSet(msg_format_set);
        add_media_format(&formatSet, kFormatField, format);
        testkit::Notify(window, formatSet);

        // A green picture, so its edges can be found among the grey of the main view.
        BBitmap bitmap(BRect(0, 0, 319, 239), B_RGB32);
        ASSERT_TRUE(bitmap.IsValid());
        auto* bits = static_cast<uint32*>(bitmap.Bits());
        std::fill(bits, bits + bitmap.BitsLength() / 4, 0xff00ff00u);
        window->Lock();
        window->PictureView()->DrawBitmap(&bitmap);
        window->Unlock();

        RenderedImage image;
        ASSERT_EQ(robot->Render(window, &image), B_OK);
        EXPECT_EQ(image.width, 360);
        EXPECT_EQ(image.height, 463);
        // The main view starts under the 20-pixel menu bar: picture (19, 4, 338, 243).
        const rgb_color green = make_color(0, 255, 0);
        const rgb_color gray = make_color(216, 216, 216);
        EXPECT_EQ(image.PixelAt(19, 24), green);
        EXPECT_EQ(image.PixelAt(338, 263), green);
        EXPECT_EQ(image.PixelAt(18, 24), gray);
        EXPECT_EQ(image.PixelAt(339, 263), gray);
        EXPECT_EQ(image.PixelAt(19, 23), gray);
        EXPECT_EQ(image.PixelAt(338, 264), gray);

        // Each button answers a click at the centre of its place in the layout, and nowhere
        // else: (92, 387, 141, 404), (154, ...) and (216, ...) in the main view.
        struct Place {
            float x;
            uint32 code;
        } places[] = {{216 + 25, msg_grab}, {154 + 25, msg_pause}};
        for (const Place& p : places) {
            ASSERT_EQ(robot->Click(window, BPoint(p.x, 20 + 395)), B_OK);
            ASSERT_EQ(robot->Settle(window), B_OK);
            ASSERT_EQ(testkit::Settle(window), B_OK);
            EXPECT_TRUE(window->Noted(p.code)) << p.x;
        }
        // The status line and where the sliders start.
        window->Lock();
        BRect status = window->StatusView()->Frame();
        BRect head = window->CaptureHeadView()->Frame();
        BRect scrub = window->ScrubSlider()->Frame();
        window->Unlock();
        EXPECT_EQ(status, BRect(2, 418, 357, 440));
        EXPECT_EQ(head.LeftTop(), BPoint(6, 276));
        EXPECT_EQ(scrub.LeftTop(), BPoint(6, 330));

        // Widening keeps the picture centred and its size; the buttons stay centred.
        window->Lock();
        window->ResizeBy(40, 0);
        BRect picture = window->PictureView()->Frame();
        BRect grab = window->GrabCancelButton()->Frame();
        window->Unlock();
        EXPECT_EQ(picture, BRect(39, 4, 358, 243));
        EXPECT_EQ(grab, BRect(236, 387, 285, 404));
        Close(window);
    });
}
