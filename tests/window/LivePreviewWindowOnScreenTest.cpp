// The main window on the Qt display server (offscreen): its views lie on screen where the
// layout puts them for a 320 by 240 picture.
#include "window/LivePreviewWindow.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/VideoView.h"
#include "platform/interface/BBitmap.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/BTextView.h"
#include "window/LivePreviewDefs.h"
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

// Relative luminance of a colour, as contrast ratios are reckoned on screens (sRGB).
double Luminance(rgb_color color)
{
    auto channel = [](uint8 value) {
        double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red) + 0.7152 * channel(color.green)
           + 0.0722 * channel(color.blue);
}

double Contrast(rgb_color a, rgb_color b)
{
    double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn inside rect to the background there: the commonest colour
// is the background, the colour farthest from it the text's.
double TextContrast(const RenderedImage& image, BRect rect)
{
    std::map<uint32, int> counts;
    for (int32 y = static_cast<int32>(rect.top); y <= static_cast<int32>(rect.bottom); y++) {
        for (int32 x = static_cast<int32>(rect.left); x <= static_cast<int32>(rect.right); x++)
            counts[image.pixels[static_cast<size_t>(y) * image.width + x] | 0xff000000u]++;
    }
    auto commonest = std::max_element(counts.begin(), counts.end(),
                                      [](auto& a, auto& b) { return a.second < b.second; });
    auto colour = [](uint32 p) {
        return make_color((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
    };
    rgb_color background = colour(commonest->first);
    double best = 1;
    for (const auto& [pixel, count] : counts)
        best = std::max(best, Contrast(colour(pixel), background));
    return best;
}

// A 320 by 240 main window with a 900-frame ring, on screen.
LivePreviewWindow* ShownWindow(Settings* settings, media_format* format)
{
    *format = testkit::RawFormat(320, 240, B_RGB16, 29.97f);
    auto* window = new LivePreviewWindow(BRect(28, 28, 128, 128), "Velmora", B_TITLED_WINDOW,
                                         0x80010, 0, 0, nullptr, settings, format);
    window->Show();
    BMessage frames(msg_frame_count_set);
    frames.AddInt32(kFrameCountField, 900);
    testkit::Notify(window, frames);
    return window;
}

// A node's text for the status line, as the capture node sends one with a frame count.
void ShowStatus(LivePreviewWindow* window, const std::string& text)
{
    BMessage frames(msg_frame_count_set);
    frames.AddInt32(kFrameCountField, 900);
    frames.AddString(kStatusTextField, text.c_str());
    testkit::Notify(window, frames);
}

}  // namespace

TEST_F(LivePreviewWindowOnScreen, StatusLineMessagesAreDrawnLegibly)
{
    Scenario([&] {
        Settings settings;
        media_format format;
        LivePreviewWindow* window = ShownWindow(&settings, &format);
        ShowStatus(window, "Delete Ring Buffer On Exit: on");
        window->Lock();
        BRect line = window->StatusView()->Frame();
        bool enabled = window->StatusView()->IsEnabled();
        window->Unlock();
        EXPECT_FALSE(enabled) << "a message is shown in the disabled line";
        RenderedImage image;
        ASSERT_EQ(robot->Render(window, &image), B_OK);
        // Inside the frame of the line, under the 20-pixel menu bar.
        BRect inside(line.left + 3, line.top + 20 + 3, line.right - 3, line.bottom + 20 - 3);
        EXPECT_GE(TextContrast(image, inside), 4.5) << "the message's text to its background";
        Close(window);
    });
}

TEST_F(LivePreviewWindowOnScreen, LongStatusTextLosesItsMiddleButNeverInAPrompt)
{
    const std::string longText =
        "Ring buffer file /var/tmp/velmora-recordings/camera-one/velmora.ring: No space left "
        "on device (0 bytes free of 1.4 GB); recording stopped at frame 1234";
    Scenario([&] {
        Settings settings;
        media_format format;
        LivePreviewWindow* window = ShownWindow(&settings, &format);
        ShowStatus(window, longText);
        window->Lock();
        BTextControl* status = window->StatusView();
        BView* field = status->TextView();
        std::string model = status->Text();
        window->Unlock();
        EXPECT_EQ(model, longText) << "only the screen shortens it";

        std::string shown, tip;
        ASSERT_EQ(robot->ShownText(window, field, &shown, &tip), B_OK);
        const std::string ellipsis = "\u2026";
        ASSERT_NE(shown.find(ellipsis), std::string::npos) << shown;
        EXPECT_LT(shown.size(), longText.size());
        std::string head = shown.substr(0, shown.find(ellipsis));
        std::string tail = shown.substr(shown.find(ellipsis) + ellipsis.size());
        EXPECT_FALSE(head.empty());
        EXPECT_FALSE(tail.empty());
        EXPECT_EQ(longText.compare(0, head.size(), head), 0) << "the start stays: " << shown;
        EXPECT_EQ(longText.compare(longText.size() - tail.size(), tail.size(), tail), 0)
            << "the end stays: " << shown;
        EXPECT_EQ(tip, longText) << "the whole text is the tool tip";

        // A short text is shown as it is, without a tool tip.
        ShowStatus(window, "cancel");
        ASSERT_EQ(robot->ShownText(window, field, &shown, &tip), B_OK);
        EXPECT_EQ(shown, "cancel");
        EXPECT_EQ(tip, "");

        // A prompt holding a long value shows all of it, for editing.
        settings.SetString(SettingsKeys::kRingBufferFilename, longText.c_str());
        ASSERT_EQ(window->PostMessage(msg_ask_ring_filename), B_OK);
        ASSERT_EQ(testkit::Settle(window), B_OK);
        ASSERT_EQ(robot->ShownText(window, field, &shown, &tip), B_OK);
        EXPECT_EQ(shown, std::string(pmt_set_ring_buffer_filename) + ": " + longText);
        EXPECT_EQ(tip, "");
        Close(window);
    });
}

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

// A user works the transport over and over: pause, scrub back, select with Shift, Home, Live.
// Each pause and resume changes the Transport menu; the screen keeps one set of widgets,
// menus and actions for the window however many cycles go by.
TEST_F(LivePreviewWindowOnScreen, TransportCyclesKeepOneSetOfQtObjects)
{
    constexpr int32 kCycles = 10;
    Scenario([&] {
        Settings settings;
        testkit::FakeNodePort capture("fake capture node");
        testkit::FakeNodePort consumer("fake display node");
        media_format format = testkit::RawFormat(320, 240, B_RGB16, 29.97f);
        auto* window = new LivePreviewWindow(BRect(28, 28, 128, 128), "Velmora",
                                             B_TITLED_WINDOW, 0x80010, capture.Port(),
                                             consumer.Port(), nullptr, &settings, &format);
        window->Show();
        BMessage frames(msg_frame_count_set);
        frames.AddInt32(kFrameCountField, 900);
        testkit::Notify(window, frames);
        BMessage formatSet(msg_format_set);
        add_media_format(&formatSet, kFormatField, format);
        testkit::Notify(window, formatSet);
        int32 captured = 0;
        // Live: the node records frames on, so each pause finds newer frames to scrub back over.
        auto record = [&](int32 count) {
            for (int32 i = 0; i < count; i++)
                testkit::Notify(window, testkit::CapturedMessage(++captured));
        };
        record(400);

        // Answers every scrub read the window posted, as the capture node would.
        auto answerReads = [&] {
            for (const media_timed_event& event : capture.Take()) {
                if (event.type == evt_scrub_to_frame) {
                    testkit::Notify(window, testkit::SlotMessage(
                                                msg_scrub_complete,
                                                static_cast<int32>(event.bigdata)));
                }
            }
        };
        auto key = [&](char code, uint32 held) {
            char bytes[2] = {code, '\0'};
            testkit::Send(window, nullptr, InputMessages::KeyDown(bytes, held));
            testkit::SettleInput(window);
            answerReads();
        };
        // The display server's view of the keyboard, which the scrub view's messages follow.
        auto holdShift = [&](bool held) {
            uint32 keys = held ? static_cast<uint32>(B_SHIFT_KEY) : 0u;
            ASSERT_EQ(robot->RunOnDisplayThread([&] { server->NoteModifiers(keys); }), B_OK);
        };
        auto cycle = [&] {
            ASSERT_EQ(window->PostMessage(msg_pause), B_OK);
            ASSERT_EQ(testkit::Settle(window), B_OK);
            testkit::Notify(window, BMessage(msg_capture_offline));
            ASSERT_EQ(robot->Settle(window), B_OK);
            for (int32 step = 0; step < 20; step++)
                key(B_LEFT_ARROW, 0);
            holdShift(true);
            for (int32 step = 0; step < 10; step++)
                key(B_LEFT_ARROW, B_SHIFT_KEY);
            holdShift(false);
            window->Lock();
            int32 head = window->ScrubSlider()->SelectionHead();
            int32 tail = window->ScrubSlider()->SelectionTail();
            window->Unlock();
            EXPECT_EQ(tail - head, 10) << "the Shift steps select the ten frames stepped over";
            key(B_HOME, 0);
            ASSERT_EQ(window->PostMessage(msg_go_live), B_OK);
            ASSERT_EQ(testkit::Settle(window), B_OK);
            testkit::Notify(window, BMessage(msg_capture_online));
            capture.Take();
            record(40);
            ASSERT_EQ(robot->Settle(window), B_OK);
        };

        ASSERT_NO_FATAL_FAILURE(cycle());
        int32 before = 0;
        ASSERT_EQ(robot->CountObjects(window, &before), B_OK);
        for (int32 i = 0; i < kCycles; i++)
            ASSERT_NO_FATAL_FAILURE(cycle());
        int32 after = 0;
        ASSERT_EQ(robot->CountObjects(window, &after), B_OK);
        EXPECT_EQ(after, before) << "Qt objects left over from " << kCycles << " cycles";
        window->Lock();
        EXPECT_STREQ(window->PlayPauseButton()->Label(), "Pause");
        EXPECT_EQ(window->ScrubSlider()->SelectionTail(), -1) << "Home ends the selection";
        window->Unlock();
        Close(window);
    });
}
