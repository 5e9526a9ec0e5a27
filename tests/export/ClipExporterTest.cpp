// The exporter through its request and reply protocol, on a looper of its own, with the grab
// memory filled as a node fills it: stamped frames. What it writes is read back with ffprobe
// and ffmpeg.
#include "export/ClipExporter.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CaptureDefs.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/MediaToolkit.h"
#include "export/ExportDefs.h"
#include "export/GraphicsToolkit.h"
#include "export/TranslationToolkit.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BBitmap.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MediaFileProbe.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempDirectory.h"

namespace {

// The fixture's gradient relies on this size: x * 2 reaches 254 at most and y * 2 reaches 190, so
// neither wraps within its byte. Decoded frames are read as rows of kWidth * 4 = 512 bytes with no
// padding.
constexpr int32 kWidth = 128;
constexpr int32 kHeight = 96;

// The default rate is the one the expected frame times of the clip tests are worked out from.
// Changing it means working those times out again.
media_format RawFormat(color_space space, float rate = 29.97f)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    MediaToolkit::FixRawVideoFormat(rate, kWidth, kHeight, space, &format);
    return format;
}

// Any failure of stat() counts as "not there", including a folder on the way that is missing.
bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The type is read from the file's extended attribute, not guessed from its contents or extension.
// getxattr() does not end the value with a zero, so the string is built from the returned length.
// A missing attribute, or a value longer than 255 bytes, gives an empty string.
std::string FileType(const std::string& path)
{
    char buffer[256] = {};
    ssize_t length = getxattr(path.c_str(), "user.mime_type", buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "";
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected
// contents fails for a missing file too.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Expects one decoded frame with tightly packed rows of kWidth pixels. A stamp that cannot be read
// marks the test as failed but does not stop it, since a function that returns a value cannot use
// ASSERT.
uint32 StampOf(const std::vector<uint8>& bgra)
{
    uint32 stamp = 0;
    EXPECT_EQ(TestPatternStamp::Read(bgra.data(), B_RGB32, kWidth * 4, kWidth, &stamp), B_OK);
    return stamp;
}

// Runs one exporter at a time as a handler on a real looper, with its replies going to a message
// recorder. Tests send a request and wait for the reply before they go on, and that turn-taking is
// what lets them touch the grab memory and the exporter directly from the test's own thread. A
// test must call Open() before it asks for anything.
class ClipExporterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The defaults go in first, as they would otherwise be free to overwrite the prefix. The
        // prefix then sends the numbered files into the temporary directory.
        SettingsKeys::ApplyDefaults(&settings);
        settings.SetString(SettingsKeys::kGrabFilenamePrefix, dir.File("GRAB").c_str());
        looper = new BLooper("exporter's looper");
        looper->Run();
        replies = MessageRecorder::Start("requester");
    }

    void TearDown() override
    {
        // The exporter has to leave the looper before the looper quits. Quit() is called with the
        // looper locked, and the pointer is not used after it.
        Close();
        looper->Lock();
        looper->Quit();
        replies->Stop();
    }

    // Replaces any earlier exporter, so a test can change the capture format halfway. The exporter
    // gets a pointer to the fixture's settings, so the sequence index carries over from one
    // exporter to the next. It must be added to the looper before a messenger can deliver to it.
    void Open(const media_format& format)
    {
        Close();
        exporter = new ClipExporter(format, &settings);
        looper->Lock();
        looper->AddHandler(exporter);
        looper->Unlock();
    }

    // Does nothing without an exporter, which lets both Open() and TearDown() call it freely.
    // Removal and deletion happen under one lock, so the looper cannot be handling a message in
    // the exporter while it is destroyed.
    void Close()
    {
        if (exporter == nullptr)
            return;
        looper->Lock();
        looper->RemoveHandler(exporter);
        delete exporter;
        exporter = nullptr;
        looper->Unlock();
    }

    // Sends request and gives the exporter's reply (what 0 when none came).
    BMessage Ask(BMessage request)
    {
        // Naming the recorder as the reply target is what brings the answer back to the test's
        // thread.
        EXPECT_EQ(BMessenger(exporter).SendMessage(&request, replies), B_OK);
        BMessage reply;
        // Without a reply the failure is recorded and the test goes on with an empty message, so
        // the checks on its code and text fail as well.
        if (!replies->Next(&reply))
            ADD_FAILURE() << "no reply to '" << std::string(reinterpret_cast<char*>(&request.what), 4)
                          << "'";
        return reply;
    }
    BMessage Ask(uint32 what) { return Ask(BMessage(what)); }

    BMessage Begin(int32 mode)
    {
        BMessage request(msg_begin_export);
        request.AddInt32(kExportModeField, mode);
        return Ask(request);
    }

    // The reply is msg_encoder_set even for a codec that does not exist. Whether the choice works
    // is told by InitCheck(), not by the reply.
    BMessage ChooseEncoder(const char* family, const char* codec)
    {
        BMessage request(msg_set_encoder);
        request.AddString(kFamilyField, family);
        request.AddString(kCodecField, codec);
        return Ask(request);
    }

    // The frame a node would have copied into the grab memory: a gradient stamped with
    // stamp, its fourth byte 0 as B_RGB32 frames have it.
    void FillGrab(uint32 stamp)
    {
        // Call this only between a reply and the next request, as it writes the memory without
        // locking the looper. The ASSERTs here leave this helper alone; the calling test carries
        // on.
        BBitmap* bitmap = exporter->GrabBitmap();
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(bitmap->ColorSpace(), B_RGB32);
        auto* bits = static_cast<uint8*>(bitmap->Bits());
        for (int32 y = 0; y < kHeight; y++) {
            for (int32 x = 0; x < kWidth; x++) {
                uint8* pixel = bits + y * bitmap->BytesPerRow() + x * 4;
                pixel[0] = static_cast<uint8>(x * 2);
                pixel[1] = static_cast<uint8>(y * 2);
                // The stamp shifts this byte, so consecutive frames differ across the whole
                // picture and not only where the stamp is drawn. With stamp 1000 the pixel at 0,0
                // gets 1000 & 0xff = 232, and with 1001 it gets 233.
                pixel[2] = static_cast<uint8>((x + y + stamp) & 0xff);
                pixel[3] = 0;
            }
        }
        // Written after the gradient, which would otherwise paint over it.
        ASSERT_EQ(TestPatternStamp::Write(bits, B_RGB32, bitmap->BytesPerRow(), kWidth, kHeight,
                                          stamp),
                  B_OK);
    }

    // A clip of count frames stamped first, first + 1, ...; the finished reply's text.
    std::string ExportClip(int32 count, uint32 first = 1000)
    {
        // The checks in this helper are EXPECTs because it returns a value, so a clip that fails
        // to start still runs through all its requests.
        BMessage started = Begin(grab_clip);
        EXPECT_EQ(started.what, static_cast<uint32>(msg_clip_started))
            << started.FindString(kExportTextField);
        for (int32 i = 0; i < count; i++) {
            FillGrab(first + static_cast<uint32>(i));
            BMessage added = Ask(msg_add_clip_frame);
            EXPECT_EQ(added.what, static_cast<uint32>(msg_frame_exported));
            // The count in the reply includes the frame just added: 1 after the first.
            EXPECT_EQ(added.FindInt32(kClipCountField), i + 1);
        }
        BMessage finished = Ask(msg_end_export);
        EXPECT_EQ(finished.what, static_cast<uint32>(msg_clip_finished));
        const char* text = finished.FindString(kExportTextField);
        return text != nullptr ? text : "";
    }

    // Name("0001.mov") is the path of GRAB0001.mov in the temporary directory, the form the
    // exporter's own names take with the prefix from SetUp().
    std::string Name(const char* digitsAndExtension) const
    {
        return dir.File(std::string("GRAB") + digitsAndExtension);
    }

    TempDirectory dir;
    Settings settings;
    BLooper* looper = nullptr;
    MessageRecorder* replies = nullptr;
    // Owned by the fixture and deleted in Close(), which TearDown() calls while the settings it
    // points to still exist.
    ClipExporter* exporter = nullptr;
};

// A reply without a text gives an empty string, as building a std::string from a null pointer is
// undefined.
std::string TextOf(const BMessage& reply)
{
    const char* text = reply.FindString(kExportTextField);
    return text != nullptr ? text : "";
}

}  // namespace

TEST(GraphicsToolkitTest, SixteenBitPixelsWidenRowByRow)
{
    // Three pixels a row: 16-bit rows are padded to 8 bytes, so a straight copy would slip.
    BBitmap source(BRect(0, 0, 2, 1), B_RGB16), destination(BRect(0, 0, 2, 1), B_RGB32);
    ASSERT_EQ(source.BytesPerRow(), 8);
    const uint16 pixels[2][3] = {{0x001F, 0x07E0, 0xF800}, {0xFFFF, 0x0000, 0x0841}};
    // Five-bit channels move up by 3 and the six-bit green by 2, with the low bits left 0, so
    // white becomes F8FCF8 and not FFFFFF. 0x0841 holds red 1, green 2 and blue 1, which give 1 <<
    // 3, 2 << 2 and 1 << 3: 8 in each channel. The top byte stays 0.
    const uint32 widened[2][3] = {{0x000000F8, 0x0000FC00, 0x00F80000},
                                  {0x00F8FCF8, 0x00000000, 0x00080808}};
    for (int32 y = 0; y < 2; y++)
        memcpy(static_cast<uint8*>(source.Bits()) + y * source.BytesPerRow(), pixels[y], 6);
    ASSERT_EQ(GraphicsToolkit::Convert16To32(&source, &destination), 0);
    for (int32 y = 0; y < 2; y++) {
        const auto* row = reinterpret_cast<const uint32*>(
            static_cast<const uint8*>(destination.Bits()) + y * destination.BytesPerRow());
        for (int32 x = 0; x < 3; x++)
            EXPECT_EQ(row[x], widened[y][x]) << x << "," << y;
    }

    // The edges of a BRect are inclusive, so a right edge of 3 makes four pixels against the
    // source's three. A size that differs, a source that is not 16-bit and a null source are each
    // refused with -1.
    BBitmap wider(BRect(0, 0, 3, 1), B_RGB32), rgb32(BRect(0, 0, 2, 1), B_RGB32);
    EXPECT_EQ(GraphicsToolkit::Convert16To32(&source, &wider), -1);
    EXPECT_EQ(GraphicsToolkit::Convert16To32(&rgb32, &destination), -1);
    EXPECT_EQ(GraphicsToolkit::Convert16To32(nullptr, &destination), -1);
}

TEST_F(ClipExporterTest, RequestsOutOfTurnAreAnsweredWithTheirTexts)
{
    Open(RawFormat(B_RGB32));
    ASSERT_EQ(exporter->InitCheck(), B_OK);
    EXPECT_EQ(TextOf(Ask(msg_begin_export)), "export mode not given");

    int32 index = settings.GetInt32(SettingsKeys::kGrabSequenceIndex);
    BMessage bad = Begin(5);
    EXPECT_EQ(bad.what, static_cast<uint32>(msg_export_error));
    EXPECT_EQ(TextOf(bad), "bad export mode");
    // A refused mode still uses up a sequence number, here 1. That is why the still below is named
    // 0002.
    EXPECT_EQ(settings.GetInt32(SettingsKeys::kGrabSequenceIndex), index + 1);

    BMessage still = Begin(grab_still);
    EXPECT_EQ(still.what, static_cast<uint32>(msg_still_started));
    EXPECT_EQ(TextOf(still), "still grab started");
    // The refusal does not end the still: the next request is answered with its name.
    EXPECT_EQ(TextOf(Ask(msg_add_clip_frame)), "bad grab mode");
    // The name was made when the still began. Its appearance in the reply does not mean that a
    // file exists, as the last check of this test shows.
    EXPECT_EQ(TextOf(Ask(msg_end_export)), "grabbed clip: " + Name("0002.jpg"));

    BMessage canceled = Ask(msg_cancel_export);
    // A cancel is answered with the same message code as an error, so only the text tells the two
    // apart.
    EXPECT_EQ(canceled.what, static_cast<uint32>(msg_export_error));
    EXPECT_EQ(TextOf(canceled), "grab canceled");
    // Nothing was written by any of it.
    EXPECT_FALSE(Exists(Name("0002.jpg")));
}

TEST_F(ClipExporterTest, NoExportUntilAnEncoderChoiceSucceeds)
{
    // Set before Open(), so that the exporter is constructed with a family it cannot find.
    settings.SetString(SettingsKeys::kEncoderFamily, "QuickTime");  // names match exactly
    Open(RawFormat(B_RGB32));
    EXPECT_NE(exporter->InitCheck(), B_OK);
    EXPECT_EQ(TextOf(Begin(grab_still)), "exporter not initialized");
    EXPECT_EQ(TextOf(Ask(msg_add_clip_frame)), "exporter not initialized");

    BMessage set = ChooseEncoder("quicktime", "nonesuch");
    EXPECT_EQ(set.what, static_cast<uint32>(msg_encoder_set));
    EXPECT_STREQ(set.FindString(kCodecField), "nonesuch");
    EXPECT_NE(exporter->InitCheck(), B_OK);
    EXPECT_STREQ(settings.GetString(SettingsKeys::kEncoderCodec), "nonesuch");  // stored all the same

    // A good choice brings the same exporter into use; it need not be opened again.
    ChooseEncoder("quicktime", "pjpeg");
    EXPECT_EQ(exporter->InitCheck(), B_OK);
    EXPECT_EQ(Begin(grab_still).what, static_cast<uint32>(msg_still_started));
}

// A choice from an encoder item is remembered, "pjpeg" included; the family-only items of
// encoded capture keep the codec chosen for raw capture.
TEST_F(ClipExporterTest, EncoderChoicesAreRememberedAsChosen)
{
    Open(RawFormat(B_RGB32));
    // Another codec is stored first, so that the "pjpeg" read back must come from the second
    // choice and not from an earlier value.
    ChooseEncoder("quicktime", "ffv1");
    ChooseEncoder("quicktime", "pjpeg");
    EXPECT_STREQ(settings.GetString(SettingsKeys::kEncoderCodec), "pjpeg");

    ChooseEncoder("matroska", "ffv1");
    media_format dv;
    dv.type = B_MEDIA_ENCODED_VIDEO;
    dv.u.encoded_video.output = RawFormat(B_NO_COLOR_SPACE).u.raw_video;
    dv.u.encoded_video.frame_size = 120000;
    Open(dv);
    // The request names "pjpeg", but with an encoded format only the family is stored. The codec
    // stays the "ffv1" chosen just before under the raw format.
    ChooseEncoder("dv", "pjpeg");
    EXPECT_STREQ(settings.GetString(SettingsKeys::kEncoderFamily), "dv");
    EXPECT_STREQ(settings.GetString(SettingsKeys::kEncoderCodec), "ffv1");
}

TEST_F(ClipExporterTest, StillsAreOpaqueImagesOfTheFrameWithTheirType)
{
    struct Case {
        const char* mime;
        const char* codec;
        const char* extension;
        // Tells whether the decoded pixels must equal the grab memory exactly. For JPEG only the
        // stamp and the opacity are checked.
        bool lossless;
    } cases[] = {
        {"image/jpeg", "mjpeg", ".jpg", false},
        {"image/png", "png", ".png", true},
        {"image/tiff", "tiff", ".tif", true},
    };
    Open(RawFormat(B_RGB32));
    int32 index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        settings.SetString(SettingsKeys::kTranslatorMIME, c.mime);
        exporter->SetTranslator(c.mime);
        FillGrab(77);
        ASSERT_EQ(Begin(grab_still).what, static_cast<uint32>(msg_still_started));
        BMessage saved = Ask(msg_grab_still);
        char digits[8];
        // The sequence number runs on across image types, so the three files are 0001.jpg,
        // 0002.png and 0003.tif.
        snprintf(digits, sizeof(digits), "%04d", static_cast<int>(++index));
        std::string path = Name((std::string(digits) + c.extension).c_str());
        EXPECT_EQ(TextOf(saved), "image saved in file: " + path);

        MediaFileProbe::Video video = MediaFileProbe::Describe(path);
        EXPECT_EQ(video.codec, c.codec);
        EXPECT_EQ(video.width, kWidth);
        EXPECT_EQ(video.height, kHeight);
        EXPECT_EQ(FileType(path), c.mime);
        std::vector<std::vector<uint8>> frames = MediaFileProbe::DecodeBGRA(path, kWidth, kHeight);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(StampOf(frames[0]), 77u);
        BBitmap* grab = exporter->GrabBitmap();
        // The largest difference in any colour channel over the whole frame. The fourth byte is
        // left out because it is meant to differ: 0 in the grab memory, 255 in the file.
        int32 worst = 0;
        for (int32 y = 0; y < kHeight; y++) {
            for (int32 x = 0; x < kWidth; x++) {
                const uint8* decoded = &frames[0][(y * kWidth + x) * 4];
                // The bitmap's own row length is used here, while the decoded frame is packed.
                const uint8* original =
                    static_cast<const uint8*>(grab->Bits()) + y * grab->BytesPerRow() + x * 4;
                EXPECT_EQ(decoded[3], 255) << "not opaque at " << x << "," << y;
                for (int channel = 0; channel < 3; channel++)
                    worst = std::max(worst, std::abs(decoded[channel] - original[channel]));
            }
        }
        if (c.lossless) {
            EXPECT_EQ(worst, 0);
        }
    }
}

TEST_F(ClipExporterTest, AnExportNeverReplacesAFile)
{
    Open(RawFormat(B_RGB32));
    settings.SetString(SettingsKeys::kTranslatorMIME, "image/png");
    exporter->SetTranslator("image/png");
    // The index wrapped round to a name already taken.
    { std::ofstream(Name("0000.png")) << "earlier"; }
    { std::ofstream(Name("0001.png")) << "earlier"; }
    // The next number after 9999 is 0. With 0000 and 0001 taken the search goes on to 0002, and
    // the index is left at 2, the number in use, so the following export starts its search from
    // there.
    settings.SetInt32(SettingsKeys::kGrabSequenceIndex, 9999);
    FillGrab(5);
    ASSERT_EQ(Begin(grab_still).what, static_cast<uint32>(msg_still_started));
    EXPECT_EQ(TextOf(Ask(msg_grab_still)), "image saved in file: " + Name("0002.png"));
    EXPECT_EQ(settings.GetInt32(SettingsKeys::kGrabSequenceIndex), 2);
    EXPECT_EQ(Contents(Name("0000.png")), "earlier");
    EXPECT_EQ(Contents(Name("0001.png")), "earlier");

    // Every name taken.
    settings.SetString(SettingsKeys::kGrabFilenamePrefix, dir.File("full/").c_str());
    ASSERT_EQ(mkdir(dir.File("full").c_str(), 0755), 0);
    // Fills all the names the four digits allow, 0000 to 9999, with the .png extension of the
    // translator in force. The search has to give up after a full round instead of going on for
    // ever.
    for (int i = 0; i < 10000; i++) {
        char name[16];
        snprintf(name, sizeof(name), "%04d.png", i);
        std::ofstream(dir.File("full/") + name);
    }
    EXPECT_EQ(TextOf(Begin(grab_still)), "no free grab file name");
}

TEST_F(ClipExporterTest, ImageExtensionsByMIMEType)
{
    // MIME types match whatever their case. A type without a known extension and a null pointer
    // both give an empty string, not null.
    struct Case {
        const char* mime;
        const char* extension;
    } cases[] = {{"image/jpeg", ".jpg"}, {"IMAGE/PNG", ".png"}, {"image/x-targa", ".tga"},
                 {"image/x-bmp", ".bmp"}, {"image/x-portable-pixmap", ".ppm"},
                 {"image/tiff", ".tif"}, {"image/gif", ""}, {nullptr, ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(ClipExporter::FilenameExtensionForImageMIME(c.mime), c.extension)
            << (c.mime != nullptr ? c.mime : "null");
}

// The frame times of a clip at 29.97 frames a second are 0, 33366, 66733 and 100100 us:
// exactly in QuickTime, within half a tick of the container's time base elsewhere.
TEST_F(ClipExporterTest, ClipsInEachFamilyHoldTheFramesAtTheirTimes)
{
    struct Case {
        const char* family;
        const char* codec;
        // The codec name the probe reports, which can differ from the one chosen: "pjpeg" is
        // reported as "mjpeg".
        const char* writtenCodec;
        const char* extension;
        bool lossless;
        bool exactMicroseconds;
    } cases[] = {
        {"quicktime", "pjpeg", "mjpeg", ".mov", false, true},
        {"avi", "mjpeg", "mjpeg", ".avi", false, false},
        {"matroska", "ffv1", "ffv1", ".mkv", true, false},
        {"quicktime", "png", "png", ".mov", true, true},
    };
    // Frame i is due at i * 1000000 / 29.97 us with the fraction dropped: 33366.7 becomes 33366
    // and 66733.4 becomes 66733.
    const int64 times[] = {0, 33366, 66733, 100100};
    Open(RawFormat(B_RGB32));
    int32 index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + "/" + c.codec);
        // The encoder changes on the same exporter between clips, so each case also shows that
        // nothing of the previous one is left over.
        ChooseEncoder(c.family, c.codec);
        ASSERT_EQ(exporter->InitCheck(), B_OK);
        char digits[8];
        snprintf(digits, sizeof(digits), "%04d", static_cast<int>(++index));
        std::string path = Name((std::string(digits) + c.extension).c_str());
        EXPECT_EQ(ExportClip(4), "grabbed clip: " + path);

        MediaFileProbe::Video video = MediaFileProbe::Describe(path);
        EXPECT_EQ(video.codec, c.writtenCodec);
        EXPECT_EQ(video.width, kWidth);
        ASSERT_EQ(video.framePts.size(), 4u);
        ASSERT_GT(video.timeBaseDen, 0);
        for (size_t i = 0; i < 4; i++) {
            // Times are taken relative to the first frame, so a container that starts its clock
            // later than 0 still passes.
            double microseconds = 1e6 * static_cast<double>(video.framePts[i] - video.framePts[0])
                                  * video.timeBaseNum / video.timeBaseDen;
            // With a time base of 1/1000 a tick is 1000 us and half of it 500. The second frame is
            // then stored as 33 ms, 366 us away from 33366, which is within the limit.
            double halfTick = 0.5e6 * video.timeBaseNum / video.timeBaseDen;
            if (c.exactMicroseconds) {
                EXPECT_DOUBLE_EQ(microseconds, static_cast<double>(times[i])) << i;
            } else {
                EXPECT_LE(std::abs(microseconds - times[i]), halfTick) << i;
            }
        }
        EXPECT_EQ(FileType(path), exporter->MIMETypeForMovie());
        std::vector<std::vector<uint8>> frames = MediaFileProbe::DecodeBGRA(path, kWidth, kHeight);
        ASSERT_EQ(frames.size(), 4u);
        for (size_t i = 0; i < 4; i++)
            EXPECT_EQ(StampOf(frames[i]), 1000u + i) << i;
        if (c.lossless) {
            // Rebuilds the last of the four frames, stamped 1000 + 3, to compare it with
            // frames[3]. Only three bytes of each pixel are compared, as the fourth is 0 in the
            // grab memory. One offset serves both buffers, which needs bitmap rows without
            // padding.
            FillGrab(1003);
            const auto* original = static_cast<const uint8*>(exporter->GrabBitmap()->Bits());
            for (size_t p = 0; p < frames[3].size(); p += 4)
                ASSERT_TRUE(memcmp(&frames[3][p], original + p, 3) == 0) << "pixel " << p / 4;
        }
    }
}

TEST_F(ClipExporterTest, ClipOfOneFrame)
{
    Open(RawFormat(B_RGB32));
    // The .mov extension comes from the default encoder settings, as no encoder is chosen here.
    EXPECT_EQ(ExportClip(1, 42), "grabbed clip: " + Name("0001.mov"));
    std::vector<std::vector<uint8>> frames =
        MediaFileProbe::DecodeBGRA(Name("0001.mov"), kWidth, kHeight);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(StampOf(frames[0]), 42u);
}

TEST_F(ClipExporterTest, CancelKeepsTheFramesWrittenAsAPlayableFileAndNoFileWithoutFrames)
{
    Open(RawFormat(B_RGB32));
    ASSERT_EQ(Begin(grab_clip).what, static_cast<uint32>(msg_clip_started));
    for (uint32 stamp : {7u, 8u}) {
        FillGrab(stamp);
        ASSERT_EQ(Ask(msg_add_clip_frame).what, static_cast<uint32>(msg_frame_exported));
    }
    // The reply is the same whether a file is kept or removed; only the number of frames written
    // decides that.
    EXPECT_EQ(TextOf(Ask(msg_cancel_export)), "grab canceled");
    std::vector<std::vector<uint8>> frames =
        MediaFileProbe::DecodeBGRA(Name("0001.mov"), kWidth, kHeight);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(StampOf(frames[1]), 8u);

    ASSERT_EQ(Begin(grab_clip).what, static_cast<uint32>(msg_clip_started));
    // The file is made when the clip begins, before its first frame, so a cancel without frames
    // has a file to remove.
    EXPECT_TRUE(Exists(Name("0002.mov")));
    EXPECT_EQ(TextOf(Ask(msg_cancel_export)), "grab canceled");
    EXPECT_FALSE(Exists(Name("0002.mov")));
}

// A file that cannot be made says nothing about the encoder: the next grab tries again.
TEST_F(ClipExporterTest, AFolderThatIsMissingFailsThatGrabOnly)
{
    Open(RawFormat(B_RGB32));
    // The prefix is changed after Open() and takes effect at the next request, as it is read when
    // a name is made.
    settings.SetString(SettingsKeys::kGrabFilenamePrefix, dir.File("clips/take").c_str());
    EXPECT_EQ(TextOf(Begin(grab_clip)), "problem creating output file");
    EXPECT_EQ(exporter->InitCheck(), B_OK);
    ASSERT_EQ(mkdir(dir.File("clips").c_str(), 0755), 0);
    // The failed attempt used number 1, so the first clip that succeeds is take0002.
    EXPECT_EQ(ExportClip(1), "grabbed clip: " + dir.File("clips/take0002.mov"));
}

TEST_F(ClipExporterTest, ColourSpacesWithoutGrabMemoryAreRefused)
{
    // No grab memory exists for this colour space, so both modes are refused at the beginning and
    // no frame is ever asked for.
    Open(RawFormat(B_YCbCr422));
    EXPECT_EQ(exporter->GrabBitmap(), nullptr);
    EXPECT_EQ(TextOf(Begin(grab_still)), "grab not possible for this video format");
    EXPECT_EQ(TextOf(Begin(grab_clip)), "grab not possible for this video format");
}

TEST_F(ClipExporterTest, SixteenBitCaptureIsWidenedForTheEncoder)
{
    Open(RawFormat(B_RGB16));
    ChooseEncoder("matroska", "ffv1");
    BBitmap* grab = exporter->GrabBitmap();
    ASSERT_EQ(grab->ColorSpace(), B_RGB16);
    // The stamp is written directly because FillGrab() accepts only 32-bit memory. The grab memory
    // itself stays 16-bit; the widening happens on the way to the encoder, and the stamp must
    // survive it.
    ASSERT_EQ(TestPatternStamp::Write(grab->Bits(), B_RGB16, grab->BytesPerRow(), kWidth,
                                      kHeight, 321),
              B_OK);
    ASSERT_EQ(Begin(grab_clip).what, static_cast<uint32>(msg_clip_started));
    ASSERT_EQ(Ask(msg_add_clip_frame).what, static_cast<uint32>(msg_frame_exported));
    ASSERT_EQ(Ask(msg_end_export).what, static_cast<uint32>(msg_clip_finished));
    std::vector<std::vector<uint8>> frames =
        MediaFileProbe::DecodeBGRA(Name("0001.mkv"), kWidth, kHeight);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(StampOf(frames[0]), 321u);
}

// DV capture writes the captured frames as they came: a clip from the middle of a stream,
// NTSC and PAL, holds the very bytes of the frames it was given.
TEST_F(ClipExporterTest, DvClipWritesTheCapturedChunksUnchanged)
{
    struct Standard {
        const char* source;
        const char* pixelFormat;
        size_t frameSize;
        float rate;
        uint32 width;
        uint32 height;
    };
    const Standard standards[] = {
        {"testsrc2=size=720x480:rate=30000/1001", "yuv411p", 120000, 29.97f, 720, 480},
        {"testsrc2=size=720x576:rate=25", "yuv420p", 144000, 25.0f, 720, 576},
    };
    int32 clip = 0;
    for (const Standard& standard : standards) {
        SCOPED_TRACE(standard.source);
        std::string source = dir.File("source.dv");
        std::string ignored;
        ASSERT_TRUE(MediaFileProbe::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         standard.source, "-frames:v", "8", "-pix_fmt",
                                         standard.pixelFormat, "-f", "dv", source},
                                        &ignored));
        std::string captured = Contents(source);
        // Every frame in the stream has the same size, so frame i starts at i * frameSize. The
        // copies below depend on it: for NTSC, frame 3 starts at byte 360000.
        ASSERT_EQ(captured.size(), 8 * standard.frameSize);

        media_format dv;
        // The raw format helper fills in rate and size, which then become the output description
        // of the encoded format. frame_size tells how many bytes one captured frame takes.
        MediaToolkit::FixRawVideoFormat(standard.rate, static_cast<int32>(standard.width),
                                        static_cast<int32>(standard.height), B_NO_COLOR_SPACE,
                                        &dv);
        dv.type = B_MEDIA_ENCODED_VIDEO;
        dv.u.encoded_video.output = dv.u.raw_video;
        dv.u.encoded_video.frame_size = static_cast<int32>(standard.frameSize);
        settings.SetString(SettingsKeys::kEncoderFamily, "dv");
        Open(dv);
        ASSERT_EQ(exporter->InitCheck(), B_OK);
        ASSERT_NE(exporter->GrabBuffer(), nullptr);
        ASSERT_EQ(Begin(grab_dv_clip).what, static_cast<uint32>(msg_clip_started));
        // Frames 3 to 6: their time codes are not the first ones of a stream.
        for (size_t i = 3; i < 7; i++) {
            // The same buffer is used for each frame. It may be overwritten because the reply to
            // the previous msg_add_clip_frame has already come.
            memcpy(exporter->GrabBuffer(), captured.data() + i * standard.frameSize,
                   standard.frameSize);
            ASSERT_EQ(Ask(msg_add_clip_frame).what, static_cast<uint32>(msg_frame_exported));
        }
        ASSERT_EQ(Ask(msg_end_export).what, static_cast<uint32>(msg_clip_finished));

        char number[16];
        // The settings keep the sequence index when the exporter is replaced, so the NTSC clip is
        // 0001.dv and the PAL clip 0002.dv.
        snprintf(number, sizeof(number), "%04d.dv", ++clip);
        std::string path = Name(number);
        MediaFileProbe::Video video = MediaFileProbe::Describe(path);
        EXPECT_EQ(video.codec, "dvvideo");
        EXPECT_EQ(video.width, static_cast<int32>(standard.width));
        EXPECT_EQ(video.height, static_cast<int32>(standard.height));
        EXPECT_EQ(video.readFrames, 4);
        std::string written = Contents(path);
        ASSERT_EQ(written.size(), 4 * standard.frameSize);
        // Compared as a plain condition, so a failure prints the short message and not the 480000
        // or more bytes on either side.
        EXPECT_TRUE(written == captured.substr(3 * standard.frameSize, 4 * standard.frameSize))
            << "the clip's frames differ from the captured ones";
    }
}

// The name was made for the format chosen when the still began; a choice made before the
// frame arrives is for the next still.
TEST_F(ClipExporterTest, AStillIsWrittenInTheFormatItsNameWasGivenFor)
{
    Open(RawFormat(B_RGB32));
    settings.SetString(SettingsKeys::kTranslatorMIME, "image/jpeg");
    exporter->SetTranslator("image/jpeg");
    FillGrab(3);
    ASSERT_EQ(Begin(grab_still).what, static_cast<uint32>(msg_still_started));
    translator_id png;
    uint32 pngType;
    ASSERT_EQ(TranslationToolkit::TranslatorForMIME("image/png", &png, &pngType), 0);
    // The choice goes in as a message, between the start of the still and its frame, as a
    // requester would send it.
    BMessage choice(msg_set_translator);
    choice.AddInt32(translator_id_name, static_cast<int32>(png));
    choice.AddInt32(translator_type_name, static_cast<int32>(pngType));
    choice.AddString(translator_mime_name, "image/png");
    ASSERT_EQ(Ask(choice).what, static_cast<uint32>(msg_translator_set));
    EXPECT_EQ(TextOf(Ask(msg_grab_still)), "image saved in file: " + Name("0001.jpg"));
    EXPECT_EQ(MediaFileProbe::Describe(Name("0001.jpg")).codec, "mjpeg");
    EXPECT_EQ(FileType(Name("0001.jpg")), "image/jpeg");

    // The grab memory is not filled again; the second still writes the same frame, now in the
    // format chosen during the first.
    ASSERT_EQ(Begin(grab_still).what, static_cast<uint32>(msg_still_started));
    EXPECT_EQ(TextOf(Ask(msg_grab_still)), "image saved in file: " + Name("0002.png"));
    EXPECT_EQ(MediaFileProbe::Describe(Name("0002.png")).codec, "png");
}

// A still or a clip that cannot be written all the way (a file-size limit stands for a full
// disk) is reported with its text and leaves no file behind.
TEST_F(ClipExporterTest, WhatCannotBeWrittenWholeIsReportedAndLeavesNoFile)
{
    settings.SetString(SettingsKeys::kTranslatorMIME, "image/png");
    Open(RawFormat(B_RGB32));
    // Noise, which no encoder makes small.
    auto fillWithNoise = [&](uint32 seed) {
        BBitmap* bitmap = exporter->GrabBitmap();
        auto* bits = static_cast<uint32*>(bitmap->Bits());
        // Every 32-bit word is filled, each from the one before. The unsigned arithmetic wraps at
        // 2^32, which is well defined, so the same seed gives the same noise in every run.
        for (int32 i = 0; i < bitmap->BitsLength() / 4; i++) {
            seed = seed * 1664525u + 1013904223u;
            bits[i] = seed;
        }
    };
    {
        // A noisy still takes some 37 kB.
        FileSizeLimit limit(10000);
        ASSERT_TRUE(limit.Set());
        fillWithNoise(1);
        ASSERT_EQ(Begin(grab_still).what, static_cast<uint32>(msg_still_started));
        EXPECT_EQ(TextOf(Ask(msg_grab_still)), "could not translate image");
    }
    EXPECT_FALSE(Exists(Name("0001.png")));
    {
        // A noisy clip frame takes some 20 kB.
        FileSizeLimit limit(200000);
        ASSERT_TRUE(limit.Set());
        ASSERT_EQ(Begin(grab_clip).what, static_cast<uint32>(msg_clip_started));
        BMessage reply;
        // At some 20 kB a frame the limit is reached after about ten frames. The bound of 200 only
        // keeps the loop from running for ever if no error is reported.
        for (uint32 frame = 0; frame < 200 && reply.what != msg_export_error; frame++) {
            fillWithNoise(frame);
            reply = Ask(msg_add_clip_frame);
        }
        // Written data may sit in a buffer, so the failure can show up as late as the end of the
        // clip. Either way the text must be the same.
        if (reply.what != msg_export_error)
            reply = Ask(msg_end_export);
        EXPECT_EQ(TextOf(reply), "problem writing clip frame");
    }
    // The number is 2 because the failed still had already used 1.
    EXPECT_FALSE(Exists(Name("0002.mov")));
}
