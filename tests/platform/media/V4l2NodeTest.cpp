// The V4L2 input node over a scripted device (what a camera lists, refuses and says of its
// controls) and over the kernel (what this machine has: /dev/null, maybe a camera).
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/BMessenger.h"
#include "platform/media/BContinuousParameter.h"
#include "platform/media/BDiscreteParameter.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BParameter.h"
#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/nodes/SystemNodes.h"
#include "platform/media/nodes/V4l2Node.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScriptedV4l2Device.h"
#include "tests/support/Watchdog.h"

using capture_test::FrameSink;

namespace {

// A V4L2 interval is seconds per frame, so 1/30 means 30 frames a second. Code that compares it
// with a field rate divides denominator by numerator.
constexpr v4l2_fract k30 = {1, 30};
constexpr v4l2_fract k15 = {1, 15};
constexpr v4l2_fract k60 = {1, 60};

// Fills in type, size, rate and colour space only; every other field stays as media_format
// constructs it. Zeros and B_NO_COLOR_SPACE serve as wildcards that leave the choice to the node.
media_format Proposal(uint32 width, uint32 height, float rate, color_space space)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    format.u.raw_video.display.line_width = width;
    format.u.raw_video.display.line_count = height;
    format.u.raw_video.field_rate = rate;
    format.u.raw_video.display.format = space;
    return format;
}

// A scripted camera node joined to a sink, released at the end.
class V4l2NodeTest : public testing::Test {
protected:
    // The device starts with no formats or controls. A test scripts them before MakeNode(),
    // because opening a device without a usable picture format fails.
    void SetUp() override
    {
        roster = BMediaRoster::Roster();
        device = std::make_shared<ScriptedV4l2Device>();
    }

    // Undoes the setup in reverse: the node is stopped before its connection is broken, and
    // disconnected before either end is released. Each part is skipped if the test never got that
    // far. The pointers are not cleared, so a test that calls this itself must reset them before
    // building again.
    void TearDown() override
    {
        if (node != nullptr) {
            roster->StopNode(node->Node(), 0, true);
            if (connected) {
                roster->Disconnect(output.node.node, output.source, input.node.node,
                                   input.destination);
            }
            roster->ReleaseNode(node->Node());
        }
        if (sink != nullptr)
            roster->ReleaseNode(sink->Node());
        if (watcher != nullptr)
            watcher->Stop();
    }

    // The shared pointer goes to the node while the fixture keeps its own, which lets a test
    // change the device or read its record while the node is using it. Watch(), Start(), Web() and
    // ConnectWith() all use the node and must come after this.
    void MakeNode()
    {
        status_t status = B_ERROR;
        std::string why;
        node = V4l2Node::Open(device, "/dev/video-scripted", &status, &why);
        ASSERT_NE(node, nullptr) << why;
        ASSERT_EQ(roster->RegisterNode(node), B_OK);
    }

    // Connects the node to a new sink with that proposal; the format agreed comes back.
    status_t ConnectWith(media_format proposal, media_format* agreed)
    {
        // Kept in the fixture at once, so TearDown() releases the sink even when the connection is
        // refused.
        sink = new FrameSink();
        if (roster->RegisterNode(sink) != B_OK)
            return B_ERROR;
        int32 count = 0;
        media_output free;
        media_input freeInput;
        roster->GetFreeOutputsFor(node->Node(), &free, 1, &count);
        roster->GetFreeInputsFor(sink->Node(), &freeInput, 1, &count);
        // Connect negotiates in the proposal it is given, so that local copy holds the agreed
        // format afterwards. The output and input it fills in are what TearDown() needs to
        // disconnect.
        status_t status = roster->Connect(free.source, freeInput.destination, &proposal, &output,
                                          &input);
        connected = status == B_OK;
        *agreed = proposal;
        return status;
    }

    void Start()
    {
        // The start time is the present performance time of the node's own time source.
        // MakeTimeSourceFor gives a reference, which is dropped as soon as the time is read.
        BTimeSource* clock = roster->MakeTimeSourceFor(node->Node());
        bigtime_t now = clock->Now();
        clock->Release();
        ASSERT_EQ(roster->StartNode(node->Node(), now), B_OK);
    }

    // Returns a web the caller owns, so callers hold it in a unique_ptr. A failed call is recorded
    // without stopping the test and may give null, which callers check. A web describes the
    // controls at the time it was fetched; after a change it has to be fetched again.
    BParameterWeb* Web()
    {
        BParameterWeb* web = nullptr;
        EXPECT_EQ(roster->GetParameterWebFor(node->Node(), &web), B_OK);
        return web;
    }

    void Watch()
    {
        // Messages are recorded from here on, so this must run before the change a test wants to
        // see announced. Only web changes of this one node are asked for.
        watcher = MessageRecorder::Start("WebWatcher");
        ASSERT_EQ(roster->StartWatching(BMessenger(watcher), node->Node(), B_MEDIA_WEB_CHANGED),
                  B_OK);
    }

    BMediaRoster* roster = nullptr;
    std::shared_ptr<ScriptedV4l2Device> device;
    V4l2Node* node = nullptr;
    FrameSink* sink = nullptr;
    MessageRecorder* watcher = nullptr;
    media_output output;
    media_input input;
    bool connected = false;
};

}  // namespace

TEST(V4l2SeamTest, WhatIsNoCameraIsRefusedWithItsReason)
{
    // The kernel's answers on this machine.
    struct RealCase {
        const char* path;
        status_t status;
        const char* says;
    };
    for (const RealCase& c : {RealCase{"/dev/null", B_ENODEV, "is not a V4L2 device"},
                              RealCase{"/dev/video-none-such", B_ENTRY_NOT_FOUND, "does not exist"}}) {
        // Set to success beforehand, so a refusal that forgets to report its status is caught.
        status_t status = B_OK;
        std::string why;
        EXPECT_EQ(V4l2Node::Open(c.path, &status, &why), nullptr) << c.path;
        EXPECT_EQ(status, c.status) << c.path;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.path << ": " << why;
        // The reason has to name the path as well, so a user with several devices can tell which
        // one was refused.
        EXPECT_NE(why.find(c.path), std::string::npos) << why;
        // The same through the roster's form.
        std::string form = std::string("v4l2:") + c.path;
        status = B_OK;
        EXPECT_EQ(make_video_input(form.c_str(), &status), nullptr);
        EXPECT_EQ(status, c.status) << form;
    }

    // What a device may be instead of a camera, or when it cannot be had.
    struct ScriptedCase {
        const char* what;
        // Runs on a device that already has its formats, just before it is opened, and changes the
        // one thing the case is about.
        std::function<void(ScriptedV4l2Device&)> script;
        status_t status;
        const char* says;
    };
    const ScriptedCase cases[] = {
        {"busy: open refused", [](ScriptedV4l2Device& d) { d.FailOpen(EBUSY); }, B_BUSY, "in use"},
        {"busy: another program streams", [](ScriptedV4l2Device& d) { d.SetBusy(true); }, B_BUSY,
         "is in use by another program"},
        {"no permission", [](ScriptedV4l2Device& d) { d.FailOpen(EACCES); }, B_PERMISSION_DENIED,
         "permission"},
        {"metadata node",
         [](ScriptedV4l2Device& d) { d.SetCapabilities(V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING); },
         B_ENODEV, "captures no video"},
        {"read() only",
         [](ScriptedV4l2Device& d) { d.SetCapabilities(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE); },
         B_ENODEV, "cannot stream"},
        {"only formats we cannot show",
         [](ScriptedV4l2Device& d) { d.AddFormat(V4L2_PIX_FMT_H264, 640, 480, {k30}); },
         B_MEDIA_BAD_FORMAT, "no picture format"},
    };
    for (const ScriptedCase& c : cases) {
        // Each case gets its own device with an H.264 format, which the node cannot show. All but
        // one also get YUYV at 640 by 480, so their refusal comes from the script and not from a
        // lack of picture formats. The exception is picked by its text in the table, so rewording
        // that text means changing the comparison too.
        auto device = std::make_shared<ScriptedV4l2Device>();
        device->AddFormat(V4L2_PIX_FMT_H264, 1280, 720, {k30});
        if (strcmp(c.what, "only formats we cannot show") != 0)
            device->AddFormat(V4L2_PIX_FMT_YUYV, 640, 480, {k30});
        c.script(*device);
        status_t status = B_OK;
        std::string why;
        EXPECT_EQ(V4l2Node::Open(device, "/dev/video9", &status, &why), nullptr) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
        // A device opened and refused is closed again.
        EXPECT_EQ(device->Now().opens, device->Now().closes) << c.what;
    }
}

TEST(V4l2SeamTest, ARealCameraRecords)
{
    status_t status = B_OK;
    // Hardware is optional here: with no capture device the test is skipped, not failed. It does
    // not use the fixture, so it registers, connects and releases everything by hand.
    V4l2Node* camera = V4l2Node::OpenFirstCaptureDevice(&status);
    if (camera == nullptr)
        GTEST_SKIP() << "no V4L2 capture device on this machine";
    BMediaRoster* roster = BMediaRoster::Roster();
    ASSERT_EQ(roster->RegisterNode(camera), B_OK);
    auto* sink = new FrameSink();
    ASSERT_EQ(roster->RegisterNode(sink), B_OK);
    media_output free;
    media_input freeInput;
    int32 count = 0;
    roster->GetFreeOutputsFor(camera->Node(), &free, 1, &count);
    roster->GetFreeInputsFor(sink->Node(), &freeInput, 1, &count);
    // Only a wish: the camera may agree to another size or rate, and the checks below do not
    // depend on which.
    media_format format = Proposal(640, 480, 30.0f, B_RGB32);
    media_output out;
    media_input in;
    ASSERT_EQ(roster->Connect(free.source, freeInput.destination, &format, &out, &in), B_OK)
        << camera->Description();
    BTimeSource* clock = roster->MakeTimeSourceFor(camera->Node());
    ASSERT_EQ(roster->StartNode(camera->Node(), clock->Now()), B_OK);
    clock->Release();
    EXPECT_TRUE(sink->WaitForFrames(10)) << camera->Description();
    // Stopped before the frames are read, and stopped immediately, as the last argument asks.
    roster->StopNode(camera->Node(), 0, true);
    std::vector<FrameSink::Frame> frames = sink->Frames();
    // Starts at the second frame and compares each with the one before. Start times must rise
    // strictly, so two frames with the same time fail.
    for (size_t i = 1; i < frames.size(); i++)
        EXPECT_GT(frames[i].startTime, frames[i - 1].startTime);
    roster->Disconnect(out.node.node, out.source, in.node.node, in.destination);
    roster->ReleaseNode(camera->Node());
    roster->ReleaseNode(sink->Node());
}

TEST_F(V4l2NodeTest, TheNearestModeTheDeviceTakesIsTheFormat)
{
    struct Case {
        const char* what;
        media_format proposal;
        // Modes, as pixel format, width and height, that the device lists but turns down when they
        // are set. The node has to move on to the next nearest: with YUYV refused at 640 by 480 it
        // takes Motion JPEG of the same size.
        std::vector<std::tuple<uint32, uint32, uint32>> refused;
        uint32 pixelFormat;
        uint32 width;
        uint32 height;
        float rate;
        color_space space;
        bool range = false;
    };
    // Size is matched first, then rate. A wish for 50 at 1280 by 720 picks 60 over 30, being 10
    // away instead of 20, and 14 at 640 by 480 picks 15. Where YUYV and Motion JPEG both offer 640
    // by 480 at 30, YUYV wins. A colour space the node cannot produce becomes B_RGB32 instead of
    // failing the connection.
    const Case cases[] = {
        {"as asked, the cheaper format", Proposal(640, 480, 30, B_RGB32), {}, V4L2_PIX_FMT_YUYV,
         640, 480, 30, B_RGB32},
        {"slower rate of the size", Proposal(640, 480, 14, B_RGB16), {}, V4L2_PIX_FMT_YUYV, 640,
         480, 15, B_RGB16},
        {"only in Motion JPEG", Proposal(1920, 1080, 25, B_RGB32), {}, V4L2_PIX_FMT_MJPEG, 1920,
         1080, 30, B_RGB32},
        {"nearest size", Proposal(800, 600, 30, B_RGB32), {}, V4L2_PIX_FMT_YUYV, 640, 480, 30,
         B_RGB32},
        {"fastest of the size", Proposal(1280, 720, 50, B_RGB32), {}, V4L2_PIX_FMT_NV12, 1280,
         720, 60, B_RGB32},
        {"wildcard: the device's own", Proposal(0, 0, 0, B_NO_COLOR_SPACE), {}, V4L2_PIX_FMT_YUYV,
         640, 480, 30, B_RGB32},
        {"colour space we cannot make", Proposal(640, 480, 30, B_YCbCr422), {}, V4L2_PIX_FMT_YUYV,
         640, 480, 30, B_RGB32},
        {"refused: the next nearest", Proposal(640, 480, 30, B_RGB32),
         {{V4L2_PIX_FMT_YUYV, 640, 480}}, V4L2_PIX_FMT_MJPEG, 640, 480, 30, B_RGB32},
        {"a common size of a range", Proposal(1024, 768, 30, B_RGB32), {}, V4L2_PIX_FMT_RGB24,
         1024, 768, 15, B_RGB32, true},
        {"beyond a range: its largest", Proposal(4000, 3000, 15, B_RGB32), {},
         V4L2_PIX_FMT_RGB24, 2048, 1536, 15, B_RGB32, true},
        {"a size of a range, as asked", Proposal(1008, 704, 15, B_RGB32), {},
         V4L2_PIX_FMT_RGB24, 1008, 704, 15, B_RGB32, true},
        {"off a range's steps: the nearest it lists", Proposal(1000, 700, 15, B_RGB32), {},
         V4L2_PIX_FMT_RGB24, 1024, 768, 15, B_RGB32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row builds its own node and sink, so those of the row before are released first;
        // on the first row there is nothing to release. Clearing the pointers and the flag keeps a
        // later TearDown() from releasing them twice if this row fails early. The last row is left
        // to the fixture.
        TearDown();
        node = nullptr;
        sink = nullptr;
        connected = false;
        device = std::make_shared<ScriptedV4l2Device>();
        // Widths run from 64 to 2048 and heights from 48 to 1536, both in steps of 16. 1008 is 64
        // + 59 * 16 and 704 is 48 + 41 * 16, so that size is taken as asked. 1000 and 700 fall
        // between steps, and the result is the common size 1024 by 768. A proposal of 4000 by 3000
        // ends at the largest size.
        if (c.range) {
            // A device that takes any size of a range (a capture card, a virtual camera).
            device->AddStepwiseFormat(V4L2_PIX_FMT_RGB24, {64, 2048, 16, 48, 1536, 16}, {k15});
        } else {
            device->AddFormat(V4L2_PIX_FMT_YUYV, 640, 480, {k30, k15});
            device->AddFormat(V4L2_PIX_FMT_MJPEG, 640, 480, {k30});
            device->AddFormat(V4L2_PIX_FMT_MJPEG, 1920, 1080, {k30});
            device->AddFormat(V4L2_PIX_FMT_NV12, 1280, 720, {k30, k60});
        }
        for (const auto& [format, width, height] : c.refused)
            device->RefuseFormat(format, width, height);
        MakeNode();
        media_format agreed;
        ASSERT_EQ(ConnectWith(c.proposal, &agreed), B_OK);
        const media_raw_video_format& raw = agreed.u.raw_video;
        EXPECT_EQ(raw.display.line_width, c.width);
        EXPECT_EQ(raw.display.line_count, c.height);
        EXPECT_FLOAT_EQ(raw.field_rate, c.rate);
        EXPECT_EQ(raw.display.format, c.space);
        // Rows are packed without padding: two bytes a pixel for B_RGB16, so 1280 for a width of
        // 640, and four for B_RGB32, so 2560.
        EXPECT_EQ(raw.display.bytes_per_row, c.width * (c.space == B_RGB16 ? 2u : 4u));
        // The device was put in that mode.
        ScriptedV4l2Device::Record record = device->Now();
        EXPECT_EQ(record.format.pixelformat, c.pixelFormat);
        EXPECT_EQ(record.format.width, c.width);
        EXPECT_EQ(record.format.height, c.height);
        EXPECT_FLOAT_EQ(static_cast<float>(record.interval.denominator) / record.interval.numerator,
                        c.rate);
    }
}

namespace {

// A camera's controls as a UVC webcam lists them.
void AddWebcamControls(ScriptedV4l2Device& d)
{
    d.AddControl(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 1, 0);
    d.AddControl(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 100, 5, 50);
    d.AddControl(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic",
                 0, 1, 1, 1);
    d.AddControl(V4L2_CID_DO_WHITE_BALANCE, V4L2_CTRL_TYPE_BUTTON, "Do White Balance", 0, 0, 0, 0);
    d.AddControl(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2,
                 1, 1, 0, {"Disabled", "50 Hz", "60 Hz"});
    d.AddControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER,
                 "White Balance Temperature", 2800, 6500, 10, 4600, V4L2_CTRL_FLAG_INACTIVE);
    d.AddControl(V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Auto Exposure", 0, 3, 1, 3, 0,
                 {"", "Manual Mode", "", "Aperture Priority Mode"});
    d.AddControl(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Exposure Time, Absolute", 3,
                 2047, 1, 250, V4L2_CTRL_FLAG_INACTIVE);
    d.AddControl(V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN, "Focus, Automatic Continuous", 0, 1,
                 1, 1);
    d.AddControl(V4L2_CID_PRIVACY, V4L2_CTRL_TYPE_BOOLEAN, "Privacy", 0, 1, 1, 0,
                 V4L2_CTRL_FLAG_DISABLED);
}

// "Group: name (kind of parameter)" for every parameter, in web order.
std::vector<std::string> Outline(BParameterWeb* web)
{
    std::vector<std::string> lines;
    if (web == nullptr)
        return lines;
    for (int32 g = 0; g < web->CountGroups(); g++) {
        BParameterGroup* group = web->GroupAt(g);
        for (int32 p = 0; p < group->CountParameters(); p++) {
            BParameter* parameter = group->ParameterAt(p);
            std::string line = std::string(group->Name()) + ": " + parameter->Name();
            if (auto* discrete = dynamic_cast<BDiscreteParameter*>(parameter)) {
                line += " [";
                for (int32 i = 0; i < discrete->CountItems(); i++) {
                    // Prints the item's value and not its index. The two differ for Auto Exposure,
                    // whose second item has the value 3.
                    line += (i > 0 ? ", " : "") + std::to_string(discrete->ItemValueAt(i)) + " "
                            + discrete->ItemNameAt(i);
                }
                line += "]";
            } else if (auto* continuous = dynamic_cast<BContinuousParameter*>(parameter)) {
                char range[64];
                // %g drops trailing zeros, so a float range prints as -64..64/1.
                snprintf(range, sizeof(range), " %g..%g/%g", continuous->MinValue(),
                         continuous->MaxValue(), continuous->ValueStep());
                line += range;
            } else {
                // Whatever is neither discrete nor continuous has no items or range to print, so
                // its kind stands in, as with the white balance button.
                line += std::string(" (") + parameter->Kind() + ")";
            }
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace

TEST_F(V4l2NodeTest, ControlsAreTheWebGroupedAsUsersKnowThemAndChangeTheDevice)
{
    device->AddFormat(V4L2_PIX_FMT_YUYV, 640, 480, {k30});
    AddWebcamControls(*device);
    MakeNode();

    std::unique_ptr<BParameterWeb> web(Web());
    ASSERT_NE(web, nullptr);
    // Inactive (manual exposure and temperature while automatic) and disabled controls are
    // left out; a menu keeps its entries' own values.
    const std::vector<std::string> expected = {
        "Picture: Brightness -64..64/1",
        "Picture: Contrast 0..100/5",
        "Exposure: Power Line Frequency [0 Disabled, 1 50 Hz, 2 60 Hz]",
        "Exposure: Auto Exposure [1 Manual Mode, 3 Aperture Priority Mode]",
        "White balance: White Balance, Automatic [0 Off, 1 On]",
        "White balance: Do White Balance (BUTTON)",
        "Other: Focus, Automatic Continuous [0 Off, 1 On]",
    };
    // Groups gather controls that the device lists apart: Power Line Frequency comes after the
    // white balance controls on the device, but before them in the web, under Exposure. Within a
    // group the device's order is kept.
    EXPECT_EQ(Outline(web.get()), expected);
    // A parameter's ID is the V4L2 control ID itself, which is how all the tests here find one.
    EXPECT_STREQ(web->ParameterForID(V4L2_CID_BRIGHTNESS)->Kind(), B_BRIGHTNESS);
    EXPECT_STREQ(web->ParameterForID(V4L2_CID_CONTRAST)->Kind(), B_CONTRAST);

    // Values read and written through the web reach the device, on its steps and in range.
    struct Set {
        uint32 id;
        float continuous;  // for a continuous parameter
        int32 discrete;    // for the others
        int32 deviceHas;
    };
    // Rows run in order on one device. 12.4 on a step of 1 becomes 12, -99 is held at the minimum
    // of -64, and 62 on a step of 5 becomes 60, since 62 / 5 = 12.4 rounds to 12. For the button
    // the device's number counts presses, so the second press gives 2 even though it writes 0.
    const Set sets[] = {
        {V4L2_CID_BRIGHTNESS, 12.4f, 0, 12},
        {V4L2_CID_BRIGHTNESS, -99.0f, 0, -64},
        {V4L2_CID_CONTRAST, 62.0f, 0, 60},
        {V4L2_CID_POWER_LINE_FREQUENCY, 0, 2, 2},
        {V4L2_CID_AUTO_WHITE_BALANCE, 0, 0, 0},
        {V4L2_CID_DO_WHITE_BALANCE, 0, 1, 1},  // one press
        {V4L2_CID_DO_WHITE_BALANCE, 0, 0, 2},  // any value presses it
    };
    for (const Set& set : sets) {
        BParameter* parameter = web->ParameterForID(static_cast<int32>(set.id));
        ASSERT_NE(parameter, nullptr) << set.id;
        bool isContinuous = parameter->Type() == BParameter::B_CONTINUOUS_PARAMETER;
        // The size passed must suit the parameter's type: a float for a continuous one, an int32
        // for the others. Only the matching field of the row is used.
        if (isContinuous)
            ASSERT_EQ(parameter->SetValue(&set.continuous, sizeof(float), 0), B_OK);
        else
            ASSERT_EQ(parameter->SetValue(&set.discrete, sizeof(int32), 0), B_OK);
        // The set is handled before the read that follows it on the control thread.
        char value[8] = {};
        // In and out: the room in the buffer. Eight bytes hold either a float or an int32, and
        // memcpy then reads the right one without an alignment or aliasing problem.
        size_t size = sizeof(value);
        ASSERT_EQ(parameter->GetValue(value, &size, nullptr), B_OK);
        EXPECT_EQ(device->ControlValue(set.id), set.deviceHas) << parameter->Name();
        if (isContinuous) {
            float read;
            memcpy(&read, value, sizeof(read));
            EXPECT_FLOAT_EQ(read, static_cast<float>(set.deviceHas)) << parameter->Name();
        } else if (set.id != V4L2_CID_DO_WHITE_BALANCE) {
            int32 read;
            memcpy(&read, value, sizeof(read));
            EXPECT_EQ(read, set.deviceHas) << parameter->Name();
        }
    }
}

TEST_F(V4l2NodeTest, AControlTheDeviceChangesOrMakesActiveIsAnnouncedWithANewWeb)
{
    device->AddFormat(V4L2_PIX_FMT_YUYV, 640, 480, {k30});
    AddWebcamControls(*device);
    MakeNode();
    Watch();
    Start();

    struct Case {
        const char* what;
        uint32 id;
        int32 value;
        uint32 flags;
        const char* inWeb;   // a parameter the new web has
        bool present;
    };
    // The rows share one device and build on each other: the first makes the exposure time active,
    // the third makes it inactive again. Flags of 0 mean an ordinary, usable control.
    const Case cases[] = {
        {"manual exposure made active", V4L2_CID_EXPOSURE_ABSOLUTE, 250, 0,
         "Exposure Time, Absolute", true},
        {"a value the camera set itself", V4L2_CID_BRIGHTNESS, 33, 0, "Brightness", true},
        {"manual exposure inactive again", V4L2_CID_EXPOSURE_ABSOLUTE, 250,
         V4L2_CTRL_FLAG_INACTIVE, "Exposure Time, Absolute", false},
        {"a control disabled", V4L2_CID_CONTRAST, 50, V4L2_CTRL_FLAG_DISABLED, "Contrast", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets earlier notices, so the wait below can only be met by one that arrives after
        // this point. It must come before the change, or the new notice itself could be lost.
        watcher->Clear();
        device->ChangeControl(c.id, c.value, c.flags);
        BMessage notice;
        ASSERT_TRUE(watcher->WaitFor(B_MEDIA_WEB_CHANGED, &notice));
        // Fetched anew after the notice, since the earlier web would still show the old set of
        // controls.
        std::unique_ptr<BParameterWeb> web(Web());
        ASSERT_NE(web, nullptr);
        bool found = false;
        for (const std::string& line : Outline(web.get()))
            found = found || line.find(c.inWeb) != std::string::npos;
        EXPECT_EQ(found, c.present);
        if (c.present) {
            // A float is right for every row that gets here: both controls expected to be present
            // are integer controls with a range, and thus continuous parameters.
            float value = 0;
            size_t size = sizeof(value);
            ASSERT_EQ(web->ParameterForID(static_cast<int32>(c.id))->GetValue(&value, &size,
                                                                              nullptr),
                      B_OK);
            EXPECT_FLOAT_EQ(value, static_cast<float>(c.value));
        }
    }
}

TEST_F(V4l2NodeTest, SwitchingAnAutomaticModeOffShowsTheManualControlAtOnce)
{
    device->AddFormat(V4L2_PIX_FMT_YUYV, 640, 480, {k30});
    AddWebcamControls(*device);
    MakeNode();
    Watch();
    // The user turns automatic white balance off; the device makes the temperature active
    // (a driver does so as part of the same change, which it does not echo to this node).
    std::unique_ptr<BParameterWeb> web(Web());
    // This web predates the change and has no temperature parameter; only the one fetched after
    // the notice can show it. The node is never started here, so the announcement does not depend
    // on it running.
    ASSERT_NE(web, nullptr);
    int32 off = 0;
    // Done before the switch is set, so the control is already active when the node looks at the
    // device after the set. The value stays 4600; only the inactive flag goes.
    device->ChangeControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4600, 0);
    ASSERT_EQ(web->ParameterForID(V4L2_CID_AUTO_WHITE_BALANCE)->SetValue(&off, sizeof(off), 0),
              B_OK);
    ASSERT_TRUE(watcher->WaitFor(B_MEDIA_WEB_CHANGED));
    std::unique_ptr<BParameterWeb> after(Web());
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after->ParameterForID(V4L2_CID_WHITE_BALANCE_TEMPERATURE), nullptr);
}

TEST_F(V4l2NodeTest, AValueTheDeviceMovesOverAndOverEndsAnnouncedWithItsLastValue)
{
    device->AddFormat(V4L2_PIX_FMT_YUYV, 640, 480, {k30});
    AddWebcamControls(*device);
    MakeNode();
    Watch();
    Start();
    // An automatic mode moving brightness with every frame: one change is announced, the
    // ones right after it are held back a little, and the last of them still reaches the web.
    device->ChangeControl(V4L2_CID_BRIGHTNESS, -21, 0);
    ASSERT_TRUE(watcher->WaitFor(B_MEDIA_WEB_CHANGED));
    for (int32 value = -20; value <= 20; value++)
        device->ChangeControl(V4L2_CID_BRIGHTNESS, value, 0);
    // The burst may be handled late, so the web is fetched again and again until it shows the
    // final value. Each try owns and frees its own web. Comparing floats with == is exact here, as
    // small whole numbers have no rounding error.
    EXPECT_TRUE(Watchdog::WaitUntil([&] {
        std::unique_ptr<BParameterWeb> web(Web());
        float value = 0;
        size_t size = sizeof(value);
        return web != nullptr
               && web->ParameterForID(V4L2_CID_BRIGHTNESS)->GetValue(&value, &size, nullptr) == B_OK
               && value == 20.0f;
    }));
    ASSERT_TRUE(watcher->WaitFor(B_MEDIA_WEB_CHANGED));
}
