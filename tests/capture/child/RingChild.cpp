// A capture node recording the test pattern into the ring its settings name, as a process of
// its own: the ring tests start it as a second Velmora, as an unprivileged user, or to kill it
// mid-recording. It prints "started" once its nodes run, then one line per notification of
// the node: the code, whether frames reach the ring file ("rec=1", "rec=0", "rec=-" when the
// notification does not say), the slot or head ("frame=") and the text ("msg="). It quits
// when its standard input closes.
//
// Usage: ring_child SETTINGS_DIRECTORY SETTINGS_FILE_NAME
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "capture/CaptureDefs.h"
#include "capture/CaptureFilter.h"
#include "capture/PostMediaEvent.h"
#include "common/Settings.h"
#include "display/BitmapBufferList.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "tests/support/CaptureTestNodes.h"

namespace {

constexpr float kRate = 100.0f;

class PrintingObserver : public BLooper {
public:
    PrintingObserver() : BLooper("RingChildObserver") {}

    void MessageReceived(BMessage* message) override
    {
        uint32 what = message->what;
        char code[5] = {static_cast<char>(what >> 24), static_cast<char>(what >> 16),
                        static_cast<char>(what >> 8), static_cast<char>(what), 0};
        const char* recording = "-";
        bool on = false;
        if (message->FindBool(kRecordingField, &on) == B_OK)
            recording = on ? "1" : "0";
        int32 frame = -1;
        message->FindInt32(kSlotField, &frame);
        const char* text = nullptr;
        message->FindString(kStatusTextField, &text);
        printf("%s rec=%s frame=%d msg=%s\n", code, recording, static_cast<int>(frame),
               text != nullptr ? text : "");
        fflush(stdout);
    }
};

bigtime_t NowFor(BMediaRoster* roster, const media_node& node)
{
    BTimeSource* source = roster->MakeTimeSourceFor(node);
    bigtime_t now = source->Now();
    source->Release();
    return now;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: ring_child SETTINGS_DIRECTORY SETTINGS_FILE_NAME\n");
        return 2;
    }
    // As the program does: a file-size limit fails a write instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    Settings settings;
    if (settings.LoadFromFile(argv[1], argv[2]) != B_OK) {
        fprintf(stderr, "ring_child: can't read %s/%s\n", argv[1], argv[2]);
        return 2;
    }
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* observer = new PrintingObserver();
    observer->Run();
    BitmapBufferList bitmaps;
    auto* capture = new CaptureFilter("CaptureFilter", nullptr, 0, B_MEDIA_RAW_VIDEO, &bitmaps,
                                      &settings);
    auto* pattern = new TestPatternNode();
    media_output output;
    media_input input;
    int32 count = 0;
    media_format format = capture_test::RawFormat(kRate);
    if (roster->RegisterNode(capture) != B_OK || roster->RegisterNode(pattern) != B_OK
        || PostMediaEvent(capture->ControlPort(), evt_add_observer,
                          static_cast<BHandler*>(observer), 0, 0, nullptr)
               != B_OK
        || roster->GetFreeOutputsFor(pattern->Node(), &output, 1, &count) != B_OK
        || roster->GetFreeInputsFor(capture->Node(), &input, 1, &count) != B_OK
        || roster->Connect(output.source, input.destination, &format, &output, &input) != B_OK
        || roster->StartNode(capture->Node(), NowFor(roster, capture->Node())) != B_OK
        || roster->StartNode(pattern->Node(), NowFor(roster, pattern->Node())) != B_OK) {
        fprintf(stderr, "ring_child: can't set up the nodes\n");
        return 1;
    }
    printf("started\n");
    fflush(stdout);

    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }

    roster->StopNode(pattern->Node(), 0, true);
    roster->StopNode(capture->Node(), 0, true);
    roster->Disconnect(output.node.node, output.source, input.node.node, input.destination);
    roster->ReleaseNode(pattern->Node());
    roster->ReleaseNode(capture->Node());
    if (observer->Lock())
        observer->Quit();
    return 0;
}
