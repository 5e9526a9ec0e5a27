// The media theme's view of a parameter web: which control each parameter gets, and that the
// controls show and change the node's own values.
#include "platform/media/BMediaTheme.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/interface/BButton.h"
#include "platform/interface/BCheckBox.h"
#include "platform/interface/BRadioButton.h"
#include "platform/interface/BSlider.h"
#include "platform/interface/BTab.h"
#include "platform/interface/BTabView.h"
#include "platform/media/BContinuousParameter.h"
#include "platform/media/BDiscreteParameter.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "platform/media/nodes/V4l2Node.h"
#include "tests/support/ScriptedV4l2Device.h"
#include "tests/support/Watchdog.h"
#include "tests/support/WindowTestKit.h"

using testkit::HeadlessTest;
using testkit::Send;
using testkit::Settle;

namespace {

// Builds views from parameter webs with BMediaTheme and checks them from both sides: the controls
// made and the values they reach. The handmade web from ThreeGroupWeb is tied to no node, so tabs,
// control kinds and layout are checked without a roster or a window. The other webs come from
// nodes registered with the roster. Their views go into a shown window, mouse messages work the
// controls, and the result is read back from the node or its device. Teardown runs in a fixed
// order: the window quits under its lock, then the node is released.
class MediaThemeTest : public HeadlessTest {};

// A web of the test's own, tied to no node: three groups, one with a subgroup.
BParameterWeb* ThreeGroupWeb()
{
    auto* web = new BParameterWeb();
    BParameterGroup* picture = web->MakeGroup("Picture");
    picture->MakeContinuousParameter(1, B_MEDIA_RAW_VIDEO, "Brightness", B_BRIGHTNESS, "", -1.0f,
                                     1.0f, 0.0f);
    BParameterGroup* colour = picture->MakeGroup("Colour");
    colour->MakeContinuousParameter(2, B_MEDIA_RAW_VIDEO, "Hue", B_HUE, "degrees", 0, 360, 10);
    BDiscreteParameter* input =
        web->MakeGroup("Input")->MakeDiscreteParameter(3, B_MEDIA_RAW_VIDEO, "Source", B_INPUT_MUX);
    input->AddItem(0, "Composite");
    input->AddItem(1, "S-Video");
    // Enable with three choices is no on/off switch.
    BDiscreteParameter* mode =
        web->MakeGroup("Advanced")->MakeDiscreteParameter(4, B_MEDIA_RAW_VIDEO, "Mode", B_ENABLE);
    mode->AddItem(0, "Off");
    mode->AddItem(1, "On");
    mode->AddItem(2, "Auto");
    return web;
}

// Asks the roster for a fresh web on each call and reads the value through it, so the answer comes
// from the node and not from the control on screen. A missing web or a failed read gives -1. The
// id has to name a parameter of that node's web.
int32 NodeValue(const media_node& node, int32 id)
{
    BParameterWeb* web = nullptr;
    if (BMediaRoster::Roster()->GetParameterWebFor(node, &web) != B_OK || web == nullptr)
        return -1;
    // Eight bytes hold either kind of value read here, a four-byte float or an int32. The size
    // goes in as the room available.
    char value[8] = {};
    size_t size = sizeof(value);
    int32 result = -1;
    if (web->ParameterForID(id)->GetValue(value, &size, nullptr) == B_OK) {
        // Motion is a continuous parameter and travels as a float, the others as an int32. Reading
        // the float's bytes as an integer would give nonsense, so it is copied out first and then
        // cut to a whole number: 10.0 becomes 10.
        if (id == TestPatternNode::kMotionParameter) {
            float motion;
            memcpy(&motion, value, sizeof(motion));
            result = static_cast<int32>(motion);
        } else {
            memcpy(&result, value, sizeof(result));
        }
    }
    // The web fetched above belongs to the caller, and this helper runs many times while a test
    // polls.
    delete web;
    return result;
}

}  // namespace

TEST_F(MediaThemeTest, NoWebGivesNoViewAndAWebWithoutGroupsAnEmptyOne)
{
    EXPECT_EQ(BMediaTheme::ViewFor(nullptr), nullptr);
    ASSERT_NE(BMediaTheme::PreferredTheme(), nullptr);
    // Two calls have to give the same object, not a new theme each time.
    EXPECT_EQ(BMediaTheme::PreferredTheme(), BMediaTheme::PreferredTheme());
    BView* view = BMediaTheme::ViewFor(new BParameterWeb());
    ASSERT_NE(view, nullptr);
    // With no groups there is nothing to make tabs from, so a plain view is expected. It still
    // needs a width to be of use in a window.
    EXPECT_EQ(dynamic_cast<BTabView*>(view), nullptr);
    EXPECT_EQ(view->CountChildren(), 0);
    EXPECT_GT(view->Bounds().Width(), 0);
    delete view;
}

TEST_F(MediaThemeTest, EachTopLevelGroupIsATabAndEachParameterGetsItsKindOfControl)
{
    BRect hint(0, 0, 399, 299);
    // Only the view is deleted at the end of the test; the web is handed over here and not touched
    // again.
    BView* view = BMediaTheme::ViewFor(ThreeGroupWeb(), &hint);
    auto* tabs = dynamic_cast<BTabView*>(view);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->Frame(), hint);
    ASSERT_EQ(tabs->CountTabs(), 3);
    const char* names[] = {"Picture", "Input", "Advanced"};
    for (int32 i = 0; i < 3; i++)
        EXPECT_STREQ(tabs->TabAt(i)->Label(), names[i]);
    EXPECT_EQ(tabs->Selection(), 0);

    BView* picture = tabs->ViewForTab(0);
    // No step: a hundred; a step of 10 over 0 to 360: 36, with the unit on the limits.
    auto* brightness = dynamic_cast<BSlider*>(picture->FindView("Brightness"));
    auto* hue = dynamic_cast<BSlider*>(picture->FindView("Hue"));
    ASSERT_NE(brightness, nullptr);
    ASSERT_NE(hue, nullptr);
    int32 low, high;
    // Slider limits are whole steps, not the parameter's own units, so Brightness from -1 to 1
    // still spans 100. Just the difference is compared, which leaves the theme free to choose
    // where the steps begin.
    brightness->GetLimits(&low, &high);
    EXPECT_EQ(high - low, 100);
    hue->GetLimits(&low, &high);
    EXPECT_EQ(high - low, 36);
    EXPECT_STREQ(hue->MaxLimitLabel(), "360 degrees");
    // The subgroup's controls lie below the group's own, indented.
    EXPECT_GT(hue->Frame().top, brightness->Frame().bottom);
    EXPECT_GT(hue->Frame().left, brightness->Frame().left);

    BView* source = tabs->ViewForTab(1)->FindView("Source");
    ASSERT_NE(source, nullptr);
    // One child for each item of the parameter, with the enclosing view found under the
    // parameter's name and each button under its item's name.
    EXPECT_EQ(source->CountChildren(), 2);
    EXPECT_NE(dynamic_cast<BRadioButton*>(source->FindView("S-Video")), nullptr);
    BView* mode = tabs->ViewForTab(2)->FindView("Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(dynamic_cast<BCheckBox*>(mode), nullptr);
    EXPECT_EQ(mode->CountChildren(), 3);
    delete view;
}

TEST_F(MediaThemeTest, ControlsShowTheNodesValuesAndWorkingThemChangesTheNode)
{
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* node = new TestPatternNode();
    ASSERT_EQ(roster->RegisterNode(node), B_OK);
    media_node input = node->Node();
    BParameterWeb* web = nullptr;
    ASSERT_EQ(roster->GetParameterWebFor(input, &web), B_OK);
    BView* view = BMediaTheme::ViewFor(web);
    ASSERT_NE(dynamic_cast<BTabView*>(view), nullptr);
    BWindow* window = Open(view->Bounds().OffsetByCopy(20, 20));
    window->AddChild(view);
    window->Show();

    // Once shown, the window runs on its own thread, so its views are looked up and read under its
    // lock. The slider's bar frame is copied here too, for working out click points after the
    // unlock.
    window->Lock();
    auto* bars = dynamic_cast<BRadioButton*>(view->FindView("Colour bars"));
    auto* ramp = dynamic_cast<BRadioButton*>(view->FindView("Grey ramp"));
    auto* stamp = dynamic_cast<BCheckBox*>(view->FindView("Frame stamp"));
    auto* motion = dynamic_cast<BSlider*>(view->FindView("Motion"));
    ASSERT_TRUE(bars != nullptr && ramp != nullptr && stamp != nullptr && motion != nullptr);
    // The node's values as it starts: colour bars, stamp on, 4 pixels a frame.
    EXPECT_EQ(bars->Value(), 1);
    EXPECT_EQ(ramp->Value(), 0);
    EXPECT_EQ(stamp->Value(), 1);
    EXPECT_EQ(motion->Value(), 4);
    BRect bar = motion->BarFrame();
    window->Unlock();

    // The cases run in order and build on one another: the stamp goes from 1 to 0 and back to 1,
    // motion from 4 to 10 to 0, and the pattern to the ramp and back to the bars. Points are in
    // the control's own coordinates. Motion runs from 0 to 16, so a click 10/16 along the bar
    // means 10 and one at its left end means 0.
    struct Case {
        BView* control;
        BPoint where;
        int32 id;
        int32 value;
    } cases[] = {
        {ramp, BPoint(4, 4), TestPatternNode::kPatternParameter, TestPatternNode::kGreyRamp},
        {stamp, BPoint(4, 4), TestPatternNode::kStampParameter, 0},
        {motion, BPoint(bar.left + bar.Width() * 10 / 16, bar.top + 2),
         TestPatternNode::kMotionParameter, 10},
        {motion, BPoint(bar.left, bar.top + 2), TestPatternNode::kMotionParameter, 0},
        {bars, BPoint(4, 4), TestPatternNode::kPatternParameter, TestPatternNode::kColourBars},
        {stamp, BPoint(4, 4), TestPatternNode::kStampParameter, 1},
    };
    for (const Case& c : cases) {
        Send(window, c.control, InputMessages::MouseDown(c.where));
        Send(window, c.control, InputMessages::MouseUp(c.where));
        ASSERT_EQ(Settle(window), B_OK);
        // The node takes a new value at its own time, on its own thread.
        EXPECT_TRUE(Watchdog::WaitUntil([&] { return NodeValue(input, c.id) == c.value; }))
            << c.control->Name() << " is " << NodeValue(input, c.id) << ", not " << c.value;
    }
    // Quit needs the lock and destroys the window along with the view in it, so the fixture's list
    // is emptied to keep no entry for it. The node goes last, once no control is left that could
    // act on it.
    window->Lock();
    window->Quit();
    windows.clear();
    roster->ReleaseNode(input);
}

TEST_F(MediaThemeTest, AButtonParameterIsAPushButtonThatActsOnTheNode)
{
    // A camera's "Do White Balance" is a button: each click presses it once.
    auto device = std::make_shared<ScriptedV4l2Device>();
    device->AddFormat(V4L2_PIX_FMT_YUYV, 640, 480, {{1, 30}});
    device->AddControl(V4L2_CID_DO_WHITE_BALANCE, V4L2_CTRL_TYPE_BUTTON, "Do White Balance", 0, 0,
                       0, 0);
    BMediaRoster* roster = BMediaRoster::Roster();
    status_t status;
    V4l2Node* node = V4l2Node::Open(device, "/dev/video-scripted", &status);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(roster->RegisterNode(node), B_OK);
    media_node camera = node->Node();
    BParameterWeb* web = nullptr;
    ASSERT_EQ(roster->GetParameterWebFor(camera, &web), B_OK);
    BView* view = BMediaTheme::ViewFor(web);
    BWindow* window = Open(view->Bounds().OffsetByCopy(20, 20));
    window->AddChild(view);
    window->Show();
    window->Lock();
    auto* button = dynamic_cast<BButton*>(view->FindView("Do White Balance"));
    window->Unlock();
    ASSERT_NE(button, nullptr);
    // The device's value for this control has to match the number of clicks so far, 1 and then 2.
    // The second round shows that the button can be pressed again and does not stay down like a
    // check box.
    for (int32 presses = 1; presses <= 2; presses++) {
        Send(window, button, InputMessages::MouseDown(BPoint(4, 4)));
        Send(window, button, InputMessages::MouseUp(BPoint(4, 4)));
        ASSERT_EQ(Settle(window), B_OK);
        EXPECT_TRUE(Watchdog::WaitUntil(
            [&] { return device->ControlValue(V4L2_CID_DO_WHITE_BALANCE) == presses; }));
    }
    window->Lock();
    window->Quit();
    windows.clear();
    roster->ReleaseNode(camera);
}
