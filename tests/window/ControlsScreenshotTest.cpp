// Takes the screenshot of the controls for the documentation when VELMORA_SCREENSHOT names
// the file to write (docs/screenshot.sh runs it under Xvfb); skipped otherwise.
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/interface/BButton.h"
#include "platform/interface/BMenu.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BSlider.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/BTextView.h"
#include "tests/support/QtTestKit.h"
#include "window/ScrubView.h"

namespace {

using ControlsScreenshot = testkit::QtTest;

// Builds a menu from label and shortcut pairs in the order given. A null label makes a separator,
// and its key is not used, as in {nullptr, 0}.
BMenu* Menu(const char* name, std::initializer_list<std::pair<const char*, char>> items)
{
    auto* menu = new BMenu(name);
    for (const auto& [label, key] : items) {
        if (label == nullptr)
            menu->AddSeparatorItem();
        else
            menu->AddItem(new BMenuItem(label, new BMessage('item'), key));
    }
    return menu;
}

}  // namespace

// Builds a window with fixed values, so each run shows the same state, and saves the screen once
// everything has been painted. The controls are children of the main view, and their frames are in
// its coordinates: the text field's top of 185 is 205 in the window.
TEST_F(ControlsScreenshot, MenuBarSlidersButtonsAndTextField)
{
    const char* path = getenv("VELMORA_SCREENSHOT");
    // GTEST_SKIP returns from the test, so no window is opened without a path.
    if (path == nullptr)
        GTEST_SKIP() << "set VELMORA_SCREENSHOT to the file to write";
    Scenario([&] {
        auto* window = new testkit::RecordingWindow(BRect(0, 0, 359, 229));
        window->SetTitle("Velmora");
        auto* bar = new BMenuBar(BRect(), "menu bar");
        bar->AddItem(Menu("File", {{"Start Capture", 'R'}, {nullptr, 0}, {"Video Preferences", 'P'},
                                   {nullptr, 0}, {"About Velmora", 'B'}, {"Quit", 'Q'}}));
        bar->AddItem(Menu("Transport", {{"Live", '/'}, {"Pause", '.'}, {"Grab", ','}}));
        bar->AddItem(Menu("Options", {{"Ring Buffer Filename...", 'F'}, {"Ring Buffer Size...", 'M'}}));
        window->AddChild(bar);

        // Starts at 20 to leave the strip above it to the menu bar, and ends at the window's own
        // right and bottom limits, 359 and 229.
        auto* main = new BView(BRect(0, 20, 359, 229), "MainView", B_FOLLOW_ALL, B_WILL_DRAW);
        main->SetViewColor(216, 216, 216);
        window->AddChild(main);

        auto* head = new BSlider(BRect(6, 8, 353, 27), "Capture Head View", "Capture Head", nullptr,
                                 1, 900, B_TRIANGLE_THUMB, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
        head->SetHashMarks(B_HASH_MARKS_TOP);
        head->SetHashMarkCount(10);
        head->SetLimitLabels("1", "900");
        head->SetValue(700);
        // Disabled after its value is set, so the picture shows a slider at 700 that cannot be
        // moved.
        head->SetEnabled(false);
        main->AddChild(head);

        auto* scrub = new ScrubView(BRect(6, 66, 353, 85), 1, 900, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
                                    B_WILL_DRAW | B_NAVIGABLE | B_FRAME_EVENTS);
        scrub->SetHashMarks(B_HASH_MARKS_BOTTOM);
        scrub->SetHashMarkCount(10);
        scrub->SetLimitLabels("1", "900");
        scrub->SetSelection(520, 300);
        // 420 lies between the two numbers given to SetSelection, and all three are within the
        // slider's range of 1 to 900.
        scrub->SetValue(420);
        main->AddChild(scrub);

        const char* labels[] = {"Live", "Play", "Grab"};
        for (int32 k = 0; k < 3; k++) {
            // Steps of 62 with frames from 6 to 55 put the buttons at 92 to 141, 154 to 203 and
            // 216 to 265, a row about the middle of the view.
            auto* button = new BButton(BRect(6, 3, 55, 20).OffsetByCopy(86 + 62 * k, 122),
                                       labels[k], labels[k], new BMessage('butn'),
                                       B_FOLLOW_H_CENTER | B_FOLLOW_BOTTOM);
            // Just the first button, "Live", is disabled, so the picture shows both looks.
            button->SetEnabled(k != 0);
            main->AddChild(button);
        }

        auto* status = new BTextControl(BRect(2, 185, 357, 207), "StatusView", nullptr,
                                        "Ring Buffer Frame Count: 900", new BMessage('rbfc'),
                                        B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
        main->AddChild(status);
        window->Show();
        // The window has been shown, so its views are changed under its lock from here on.
        window->Lock();
        status->MakeFocus(true);
        // "Ring Buffer Frame Count: " is 25 characters long, so offsets 25 to 28 select exactly
        // "900". A change to the text needs new offsets.
        status->TextView()->Select(25, 28);
        window->Unlock();

        // A failed assertion leaves the lambda, so no picture is saved of a window that did not
        // settle or render.
        ASSERT_EQ(testkit::Settle(window), B_OK);
        RenderedImage ignored;
        // The rendered image itself is not used; the file is written by SaveScreen.
        ASSERT_EQ(robot->Render(window, &ignored), B_OK);  // settled and painted
        EXPECT_EQ(robot->SaveScreen(path), B_OK);
        Close(window);
    });
}
