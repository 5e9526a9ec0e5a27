/*
 * Turns requests into files on disk: a single image written by a translator, or a clip of encoded
 * raw frames or of captured chunks stored as they come. BeginExport picks a free name and, for a
 * clip, opens the file. GrabFrame then lends grab memory to the media nodes, and once a frame has
 * been copied there GrabStill or AddClipFrame writes it out. EndExport or CancelGrab closes the
 * clip. These steps share mode, fileName, outputCreated and frameCount, which CloseMediaFile uses
 * to decide whether the file stays. The encoder choice is made apart from this, and its result,
 * initStatus, must be 0 before an export can begin.
 */
#include "export/ClipExporter.h"

#include <cstdio>
#include <cstring>

#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "common/StorageToolkit.h"
#include "display/MediaToolkit.h"
#include "export/ExportDefs.h"
#include "export/GraphicsToolkit.h"
#include "export/TranslationToolkit.h"
#include "platform/app/BInvoker.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BBitmap.h"
#include "platform/interface/BMenu.h"
#include "platform/interface/BMenuItem.h"
#include "platform/media/BMediaFile.h"
#include "platform/storage/BEntry.h"
#include "platform/translation/BBitmapStream.h"
#include "platform/translation/BTranslatorRoster.h"

namespace {

constexpr int32 kGrabNames = 10000;  // four digits

// Image extensions by MIME type, compared without regard to case, first match first.
struct ImageExtension {
    const char* mime;
    const char* extension;
};
// An image type missing here still exports, but its file name gets no extension.
constexpr ImageExtension kImageExtensions[] = {
    {"image/jpeg", ".jpg"},   {"image/png", ".png"},
    {"image/x-targa", ".tga"}, {"image/x-bmp", ".bmp"},
    {"image/x-portable-pixmap", ".ppm"}, {"image/tiff", ".tif"},
};

// A null name equals nothing, not even another null. Unlike the MIME lookup, the comparison is
// sensitive to case.
bool SameName(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

// Without an invoker the item keeps its default target. With one, the answer to the chosen item's
// message goes to the invoker's reply handler.
void AimItem(BMenuItem* item, BInvoker* invoker)
{
    if (invoker == nullptr)
        return;
    item->SetTarget(invoker->Messenger());
    item->SetHandlerForReply(invoker->HandlerForReply());
}

// The menu item built around this message takes ownership of it. The two fields are the ones
// SetEncoder reads when the item is chosen and MarkEncoderItem compares when it looks for the
// current choice.
BMessage* EncoderChoice(const char* family, const char* codec)
{
    auto* message = new BMessage(msg_set_encoder);
    message->AddString(kFamilyField, family);
    message->AddString(kCodecField, codec);
    return message;
}

// Both capabilities are needed at once: a format that is writable but does not know raw video
// leaves one bit of the mask unset and fails the comparison.
bool Qualifies(const media_file_format* format)
{
    const uint32 wanted = media_file_format::B_WRITABLE | media_file_format::B_KNOWS_RAW_VIDEO;
    return (format->capabilities & wanted) == wanted;
}

}  // namespace

ClipExporter::ClipExporter(const media_format& captureFormat, Settings* settings)
    : BHandler(nullptr), settings(settings), captureFormat(captureFormat)
{
    if (settings != nullptr)
        SetTranslator(settings->GetString(SettingsKeys::kTranslatorMIME));

    // Encoded capture needs no encoder, so the family alone is taken from the settings. Raw
    // capture needs a named codec as well.
    BString family(settings != nullptr ? settings->GetString(SettingsKeys::kEncoderFamily) : "");
    BString codecName;
    if (captureFormat.type == B_MEDIA_ENCODED_VIDEO)
        codecName = kFamilyOnlyCodec;
    else if (captureFormat.type == B_MEDIA_RAW_VIDEO)
        codecName = settings != nullptr ? settings->GetString(SettingsKeys::kEncoderCodec) : "";
    else
        return;  // no choice and no grab memory: every export is refused
    SetEncoder(&family, &codecName);
    CreateBuffers();
}

ClipExporter::~ClipExporter()
{
    // The file is closed before the memory goes, because the track writer may still be reading the
    // spare bitmap or chunk.
    CloseMediaFile();
    DeleteBuffers();
}

void ClipExporter::MessageReceived(BMessage* message)
{
    switch (message->what) {
        case msg_begin_export:
            BeginExport(message);
            break;
        case msg_grab_frame:
            GrabFrame(message);
            break;
        case msg_grab_still:
            GrabStill(message);
            break;
        case msg_add_clip_frame:
            AddClipFrame(message);
            break;
        case msg_end_export:
            EndExport(message);
            break;
        case msg_cancel_export:
            CancelGrab(message);
            break;
        case msg_set_encoder:
            SetEncoder(message);
            break;
        case msg_set_translator:
            SetTranslator(message);
            break;
        default:
            BHandler::MessageReceived(message);
            break;
    }
}

// The text is read when a clip's header is committed, so a change made during a clip applies to
// the next one. Null clears it, and an empty text is not written at all.
void ClipExporter::SetCopyright(const char* text)
{
    copyright = text != nullptr ? text : "";
}

// The memory lent to a node. A 16-bit bitmap comes first when there is one, since the frame
// arrives in the capture's own layout and is converted to grab32 afterwards.
BBitmap* ClipExporter::GrabBitmap() const
{
    return grab16 ? grab16.get() : grab32.get();
}

// The type selects the member of the format union to read. For encoded capture, the output part
// describes the decoded picture.
const media_raw_video_format& ClipExporter::CaptureVideo() const
{
    return captureFormat.type == B_MEDIA_ENCODED_VIDEO ? captureFormat.u.encoded_video.output
                                                       : captureFormat.u.raw_video;
}

// Makes the memory that suits the capture's colour space: 16-bit capture gets all three bitmaps,
// 32-bit capture gets grab32 and spare32, and other known spaces get none. HasGrabMemory later
// turns a missing bitmap into a refused export. Without a valid picture size nothing is made, the
// chunk buffers included.
void ClipExporter::CreateBuffers()
{
    const media_raw_video_format& video = CaptureVideo();
    const int32 width = static_cast<int32>(video.display.line_width);
    const int32 height = static_cast<int32>(video.display.line_count);
    if (width < 1 || height < 1)
        return;
    // BRect edges are inclusive, so a picture 720 wide runs from 0 to 719.
    BRect bounds(0, 0, width - 1, height - 1);
    color_space space = video.display.format;
    if (space == B_RGB16 || space == B_NO_COLOR_SPACE) {
        // The nodes copy a frame's bytes as they come: the rows must be laid out as the
        // format has them, unpadded at an odd width.
        int32 rowBytes = static_cast<int32>(video.display.bytes_per_row);
        // A row length too short for the width is not used. At width 5 a row needs 10 bytes, so a
        // format that gives 0 leaves the choice to the bitmap.
        grab16 = std::make_unique<BBitmap>(bounds, 0, B_RGB16,
                                           rowBytes >= width * 2 ? rowBytes : B_ANY_BYTES_PER_ROW);
    }
    if (space == B_RGB16 || space == B_RGB32 || space == B_NO_COLOR_SPACE) {
        grab32 = std::make_unique<BBitmap>(bounds, B_RGB32);
        spare32 = std::make_unique<BBitmap>(bounds, B_RGB32);
    }
    // One bad bitmap discards all three, so that elsewhere a null test is enough to know a bitmap
    // is usable. The chunk buffers below do not depend on this.
    if ((grab16 && !grab16->IsValid()) || (grab32 && !grab32->IsValid())
        || (spare32 && !spare32->IsValid())) {
        grab16.reset();
        grab32.reset();
        spare32.reset();
    }
    if (captureFormat.type == B_MEDIA_ENCODED_VIDEO) {
        // Each buffer holds one encoded frame. A frame size of 0 leaves them empty, which
        // HasGrabMemory reads as no memory for this mode.
        chunkBuffer.assign(captureFormat.u.encoded_video.frame_size, 0);
        spareChunk.assign(captureFormat.u.encoded_video.frame_size, 0);
    }
}

void ClipExporter::DeleteBuffers()
{
    grab16.reset();
    grab32.reset();
    spare32.reset();
    // Swapping with a temporary frees the storage, which clear() alone would keep.
    std::vector<uint8>().swap(chunkBuffer);
    std::vector<uint8>().swap(spareChunk);
}

// A still needs grab32 even when the frame arrives in grab16, because the translator is handed the
// 32-bit copy. A clip from 16-bit capture needs both for the same conversion.
bool ClipExporter::HasGrabMemory(int32 exportMode) const
{
    switch (exportMode) {
        case grab_still:
            return GrabBitmap() != nullptr && grab32 != nullptr;
        case grab_clip:
            return grab32 != nullptr && (CaptureVideo().display.format != B_RGB16 || grab16);
        case grab_dv_clip:
            return !chunkBuffer.empty();
        default:
            return true;  // refused as a bad mode instead
    }
}

void ClipExporter::Reply(BMessage* request, BMessage* reply)
{
    request->SendReply(reply);
}

// Failures reach the requester as this one message, told apart by their text. CancelGrab answers
// the same way.
void ClipExporter::ReplyError(BMessage* request, const char* text)
{
    BMessage reply(msg_export_error);
    reply.AddString(kExportTextField, text);
    Reply(request, &reply);
}

// Still side ---------------------------------------------------------------------------------

void ClipExporter::SetTranslator(const char* mime)
{
    translator_id id;
    uint32 type;
    if (TranslationToolkit::TranslatorForMIME(mime, &id, &type) == 0)
        SetTranslator(id, type);
}

void ClipExporter::SetTranslator(translator_id id, uint32 type)
{
    translatorId = id;
    translatorType = type;
}

void ClipExporter::SetTranslator(BMessage* request)
{
    // A missing field leaves its 0, which GrabStill later refuses as a translator that is not set.
    int32 type = 0, id = 0;
    request->FindInt32(translator_type_name, &type);
    request->FindInt32(translator_id_name, &id);
    SetTranslator(static_cast<translator_id>(id), static_cast<uint32>(type));
    const char* mime = request->FindString(translator_mime_name);
    if (mime == nullptr)
        mime = "";
    // The stored type outlives this object: the constructor looks the translator up by it, and
    // NextGrabFilename takes the image extension from it.
    if (settings != nullptr)
        settings->SetString(SettingsKeys::kTranslatorMIME, mime);
    BMessage reply(msg_translator_set);
    reply.AddString(kTranslatorMIMEField, mime);
    Reply(request, &reply);
}

const char* ClipExporter::FilenameExtensionForImageMIME(const char* mime)
{
    if (mime == nullptr)
        return "";
    for (const ImageExtension& row : kImageExtensions) {
        if (strcasecmp(row.mime, mime) == 0)
            return row.extension;
    }
    return "";
}

// Builds prefix, four digits and extension, for example "shot" with index 41 gives "shot0042.jpg"
// for a JPEG still. The extension depends on mode, so mode must be set before the call. On failure
// fileName keeps its earlier value.
bool ClipExporter::NextGrabFilename()
{
    std::string prefix = settings != nullptr ? settings->GetString(SettingsKeys::kGrabFilenamePrefix)
                                             : "";
    std::string extension;
    if (mode == grab_still) {
        extension = FilenameExtensionForImageMIME(
            settings != nullptr ? settings->GetString(SettingsKeys::kTranslatorMIME) : nullptr);
    } else if ((mode == grab_clip || mode == grab_dv_clip) && fileFormat.file_extension[0] != 0) {
        extension = std::string(".") + fileFormat.file_extension;
    }

    // An export never replaces a file: names already taken (an index that wrapped, settings
    // reset) are passed over.
    int32 index = settings != nullptr ? settings->GetInt32(SettingsKeys::kGrabSequenceIndex) : 0;
    // As many tries as there are numbers, so each is tested once before the search gives up.
    for (int32 tried = 0; tried < kGrabNames; tried++) {
        // Steps to the next number and wraps: 41 becomes 42, while 9999 and negative values become
        // 0.
        index = index + 1 > kGrabNames - 1 || index < 0 ? 0 : index + 1;
        char digits[8];
        snprintf(digits, sizeof(digits), "%04d", static_cast<int>(index));
        std::string name = prefix + digits + extension;
        // Stored on each try, even for a name that is taken, so the next export starts its search
        // after the names passed over here.
        if (settings != nullptr)
            settings->SetInt32(SettingsKeys::kGrabSequenceIndex, index);
        if (!BEntry(name.c_str()).Exists()) {
            fileName = name;
            return true;
        }
    }
    return false;
}

// Writes the frame already in the grab memory. The file is created here and not in BeginExport, so
// a still that is begun but never grabbed leaves nothing behind.
void ClipExporter::GrabStill(BMessage* request)
{
    if (mode != grab_still) {
        // Not begun as a still: the current choice, as the name would have it.
        stillTranslatorId = translatorId;
        stillTranslatorType = translatorType;
    }
    if (stillTranslatorId == 0 || stillTranslatorType == 0) {
        ReplyError(request, "translator not set");
        return;
    }
    if (grab32 == nullptr) {
        ReplyError(request, "grab not possible for this video format");
        return;
    }
    if (CreateOutputFile() != B_OK) {
        ReplyError(request, "could not init output file");
        return;
    }
    if (grab16)
        GraphicsToolkit::Convert16To32(grab16.get(), grab32.get());

    // The stream only borrows the bitmap: it is taken back on every path.
    BBitmapStream stream(grab32.get());
    // The null source info lets the roster identify the bitmap data by itself; only the wanted
    // output type is given.
    status_t translated = BTranslatorRoster::Default()->Translate(
        &stream, nullptr, nullptr, &outputFile, stillTranslatorType, 0, nullptr);
    BBitmap* back = nullptr;
    // A bitmap stream deletes the bitmap it still holds when it is destroyed, and grab32 owns this
    // one. The detach must therefore come before the first return below.
    stream.DetachBitmap(&back);
    if (translated != B_OK) {
        CloseMediaFile(false);
        ReplyError(request, "could not translate image");
        return;
    }
    status_t typed =
        TranslationToolkit::SetFileType(&outputFile, stillTranslatorId, stillTranslatorType);
    // A file system without attributes cannot hold the type; the image is good all the same.
    if (typed != B_OK && typed != B_ENOTSUP) {
        CloseMediaFile(false);
        ReplyError(request, "could not set type of output file");
        return;
    }
    outputFile.Unset();
    // The image is complete, so it is no longer marked as a file that CloseMediaFile may remove.
    outputCreated = false;
    BMessage reply(msg_frame_exported);
    reply.AddString(kExportTextField, ("image saved in file: " + fileName).c_str());
    Reply(request, &reply);
}

// Encoder choice -----------------------------------------------------------------------------

void ClipExporter::SetEncoder(BString* family, BString* codecName)
{
    int32 cookie = 0;
    status_t status;
    // Each step overwrites fileFormat, so on a match it already holds the chosen family. If the
    // list ends first, the error goes to initStatus and what fileFormat holds must not be used.
    while ((status = get_next_file_format(&cookie, &fileFormat)) == B_OK) {
        if (SameName(fileFormat.short_name, family->String()))
            break;
    }
    if (status != B_OK) {
        initStatus = status;
        return;
    }

    // "pjpeg" names the family alone: no encoder is searched. With raw frames to encode the
    // writer takes it as Motion JPEG in any family.
    if (SameName(codecName->String(), kFamilyOnlyCodec)) {
        // The cleared structure keeps the copied name terminated, as strncpy is given one byte
        // less than the field holds.
        codec = media_codec_info();
        strncpy(codec.short_name, kFamilyOnlyCodec, sizeof(codec.short_name) - 1);
        initStatus = 0;
        return;
    }
    // Set to failure before the search, because codec is overwritten at each step and may end up
    // holding an encoder nobody asked for. Only an exact name match clears it.
    initStatus = -1;
    media_format input;
    MakeEncoderInputFormatFor(&input);
    media_format output;
    cookie = 0;
    while (get_next_encoder(&cookie, &fileFormat, &input, &output, &codec) == B_OK) {
        if (SameName(codec.short_name, codecName->String())) {
            initStatus = 0;
            return;
        }
    }
}

// The choice is stored and echoed whether or not it was found. A failed search shows up at the
// next BeginExport, which refuses to start.
void ClipExporter::SetEncoder(BMessage* request)
{
    BString family, codecName;
    request->FindString(kFamilyField, &family);
    request->FindString(kCodecField, &codecName);
    SetEncoder(&family, &codecName);
    if (settings != nullptr) {
        settings->SetString(SettingsKeys::kEncoderFamily, family.String());
        // Family-only items (encoded capture) all carry "pjpeg": they keep the user's codec
        // for raw capture. With raw capture every item names an encoder and is remembered.
        if (RawCapture() || !SameName(codecName.String(), kFamilyOnlyCodec))
            settings->SetString(SettingsKeys::kEncoderCodec, codecName.String());
    }
    BMessage reply(msg_encoder_set);
    reply.AddString(kFamilyField, family.String());
    reply.AddString(kCodecField, codecName.String());
    Reply(request, &reply);
}

// Describes frames as grab32 holds them: 32-bit, at the capture's size and rate. The encoder
// search and the new track both use it, so the track is opened with the same input the encoder was
// chosen for.
status_t ClipExporter::MakeEncoderInputFormatFor(media_format* format) const
{
    const media_raw_video_format& video = CaptureVideo();
    const uint32 width = video.display.line_width, height = video.display.line_count;
    format->type = B_MEDIA_RAW_VIDEO;
    MediaToolkit::FixRawVideoFormat(video.field_rate, static_cast<int32>(width),
                                    static_cast<int32>(height), B_RGB32, format);
    media_raw_video_format& raw = format->u.raw_video;
    raw.display.pixel_offset = 0;
    raw.display.line_offset = 0;
    raw.display.flags = 0;
    return 0;
}

void ClipExporter::AddEncoderItems(BMenu* menu, BInvoker* target, bool familiesOnly)
{
    MediaToolkit::IterateMediaFileFormats(familiesOnly ? AddFamilyMenuItems : AddEncoderSubmenus,
                                          menu, target);
}

bool ClipExporter::AddFamilyMenuItems(media_file_format* format, void* menu, void* invoker)
{
    if (!Qualifies(format))
        return false;
    // The item carries the family-only codec name, with which SetEncoder stops after finding the
    // family.
    auto* item = new BMenuItem(format->pretty_name,
                               EncoderChoice(format->short_name, kFamilyOnlyCodec));
    AimItem(item, static_cast<BInvoker*>(invoker));
    static_cast<BMenu*>(menu)->AddItem(item);
    return false;
}

bool ClipExporter::AddEncoderSubmenus(media_file_format* format, void* menu, void* invoker)
{
    if (!Qualifies(format))
        return false;
    auto* submenu = new BMenu(format->pretty_name, B_ITEMS_IN_COLUMN);
    // The submenu is filled first and added afterwards, so a family for which no encoder is listed
    // still appears, with an empty submenu.
    MediaToolkit::IterateVideoEncoders(AddEncoderMenuItems, format, submenu, invoker);
    static_cast<BMenu*>(menu)->AddItem(submenu);
    return false;
}

bool ClipExporter::AddEncoderMenuItems(media_codec_info* codecInfo, media_file_format* format,
                                       void* menu, void* invoker)
{
    auto* item = new BMenuItem(codecInfo->pretty_name,
                               EncoderChoice(format->short_name, codecInfo->short_name));
    AimItem(item, static_cast<BInvoker*>(invoker));
    static_cast<BMenu*>(menu)->AddItem(item);
    return false;
}

// Old marks are cleared first, so a choice that is not in the menu leaves no mark on its former
// path.
void ClipExporter::MarkEncoderItem(BMenu* menu, const char* family, const char* codecName)
{
    if (menu == nullptr)
        return;
    UnmarkMenuItem(menu);
    BString familyName(family != nullptr ? family : ""), name(codecName != nullptr ? codecName : "");
    MarkEncoderItem(menu, &familyName, &name, 0);
}

// Searches depth first and marks the matching item and, on the way back, each submenu item above
// it. startIndex skips leading items of the top menu only; submenus are searched from 0.
bool ClipExporter::MarkEncoderItem(BMenu* menu, BString* family, BString* codecName,
                                   int32 startIndex)
{
    for (int32 i = startIndex; i < menu->CountItems(); i++) {
        BMenuItem* item = menu->ItemAt(i);
        if (item->Submenu() != nullptr) {
            if (MarkEncoderItem(item->Submenu(), family, codecName, 0)) {
                item->SetMarked(true);
                return true;
            }
            continue;
        }
        // Items without a message, such as separators, cannot be a choice.
        BMessage* message = item->Message();
        if (message == nullptr)
            continue;
        const char* itemFamily = message->FindString(kFamilyField);
        const char* itemCodec = message->FindString(kCodecField);
        if (SameName(itemFamily, family->String()) && SameName(itemCodec, codecName->String())) {
            item->SetMarked(true);
            return true;
        }
    }
    return false;
}

// Follows the path of marks that MarkEncoderItem leaves: clears the marked item of a menu, goes
// down into its submenu, and stops at the first level with no mark or no submenu.
void ClipExporter::UnmarkMenuItem(BMenu* menu)
{
    while (menu != nullptr) {
        BMenuItem* marked = menu->FindMarked();
        if (marked == nullptr)
            return;
        marked->SetMarked(false);
        menu = marked->Submenu();
    }
}

// Export requests ----------------------------------------------------------------------------

void ClipExporter::BeginExport(BMessage* request)
{
    // Checked before the mode is read, so a still is refused too while the encoder choice is not
    // valid.
    if (initStatus != 0) {
        ReplyError(request, "exporter not initialized");
        return;
    }
    int32 requested;
    if (request->FindInt32(kExportModeField, &requested) != B_OK) {
        ReplyError(request, "export mode not given");
        return;
    }
    // A new export never finds an earlier one open.
    CloseMediaFile();
    // Must follow CloseMediaFile, which resets mode to idle, and precede NextGrabFilename, which
    // picks the extension by it.
    mode = requested;
    if (!HasGrabMemory(mode)) {
        mode = grab_idle;
        ReplyError(request, "grab not possible for this video format");
        return;
    }
    if (!NextGrabFilename()) {
        mode = grab_idle;
        ReplyError(request, "no free grab file name");
        return;
    }
    if (mode == grab_still) {
        // The still is written by the translator its name was given for, whatever the user
        // picks meanwhile.
        stillTranslatorId = translatorId;
        stillTranslatorType = translatorType;
        BMessage reply(msg_still_started);
        reply.AddString(kExportTextField, "still grab started");
        Reply(request, &reply);
        return;
    }
    if (mode < grab_still || mode > grab_dv_clip) {
        ReplyError(request, "bad export mode");
        return;
    }
    // A file that cannot be made (full disk, no such folder) says nothing about the encoder
    // choice: the next grab simply tries again.
    if (CreateOutputFile() != B_OK) {
        mode = grab_idle;
        ReplyError(request, "problem creating output file");
        return;
    }
    StorageToolkit::SetFileType(&outputFile, fileFormat.mime_type);
    if (CreateMediaFile() != B_OK) {
        // Here the file was created but the chosen format could not be set up in it. Exports are
        // refused from now on until SetEncoder succeeds again.
        initStatus = -1;
        CloseMediaFile(false);
        ReplyError(request, "problem creating media file");
        return;
    }
    if (CreateVideoTrack() != B_OK) {
        initStatus = -1;
        CloseMediaFile(false);
        ReplyError(request, "problem creating video track");
        return;
    }
    // The header is committed after the track exists, since a media file takes no new tracks once
    // it is committed. A failure here leaves the encoder choice valid.
    if (CommitMediaFile() != B_OK) {
        CloseMediaFile(false);
        ReplyError(request, "problem committing media file header");
        return;
    }
    frameCount = 0;
    BMessage reply(msg_clip_started);
    reply.AddString(kExportTextField, "clip export started");
    Reply(request, &reply);
}

status_t ClipExporter::CreateOutputFile()
{
    // Never over an existing file, even one that appeared after the name was chosen.
    status_t status = outputFile.SetTo(fileName.c_str(), B_READ_WRITE | B_CREATE_FILE
                                                             | B_FAIL_IF_EXISTS);
    outputCreated = status == B_OK;
    return status;
}

status_t ClipExporter::CreateMediaFile()
{
    // The media file writes through outputFile without owning it, so outputFile must stay open
    // until mediaFile is gone. CloseMediaFile keeps that order.
    mediaFile = std::make_unique<BMediaFile>(&outputFile, &fileFormat, 1);
    status_t status = mediaFile->InitCheck();
    if (status != B_OK)
        mediaFile.reset();
    return status;
}

status_t ClipExporter::CreateVideoTrack()
{
    // Raw frames go through the chosen encoder. Otherwise the track takes the capture format
    // itself, without a codec, and its chunks are stored as captured.
    if (mode == grab_clip) {
        media_format input;
        MakeEncoderInputFormatFor(&input);
        videoTrack = mediaFile->CreateTrack(&input, &codec);
    } else {
        // CreateTrack may change the format it is given; the copy keeps captureFormat intact.
        media_format format = captureFormat;
        videoTrack = mediaFile->CreateTrack(&format);
    }
    return videoTrack != nullptr ? B_OK : B_ERROR;
}

status_t ClipExporter::CommitMediaFile()
{
    if (!copyright.empty())
        mediaFile->AddCopyright(copyright.c_str());
    return mediaFile->CommitHeader();
}

// Ends whatever is open and returns to idle; with nothing open it does little more than reset the
// state. fileName is kept, so a caller can still name the file in its reply.
void ClipExporter::CloseMediaFile(bool keepFile)
{
    status_t closed = B_OK;
    if (mediaFile) {
        // A frame still being written is finished first; if it failed, the file is no clip.
        closed = trackWriter.Wait();
        status_t finished = mediaFile->CloseFile();
        if (closed == B_OK)
            closed = finished;
        mediaFile.reset();
        // The track belongs to the media file, so the pointer is invalid once the file is deleted.
        videoTrack = nullptr;
    }
    outputFile.Unset();
    const bool clip = mode == grab_clip || mode == grab_dv_clip;
    // A file this object created is removed when the caller rejects it, when writing or closing
    // failed, or when a clip has no frames. mode and frameCount are read here and so are reset
    // only afterwards.
    if (outputCreated && (!keepFile || closed != B_OK || (clip && frameCount == 0)))
        BEntry(fileName.c_str()).Remove();
    outputCreated = false;
    frameCount = 0;
    mode = grab_idle;
}

// Only posts the events and sends no reply. A request without the memory its mode needs is dropped
// silently.
void ClipExporter::GrabFrame(BMessage* request)
{
    port_id capturePort = request->FindInt32(kCapturePortField);
    port_id consumerPort = request->FindInt32(kConsumerPortField);
    int64 frame = request->FindInt64(kGrabFrameField);
    if (!HasGrabMemory(mode))
        return;
    // The 32-bit data word tells the node how much room the destination has.
    switch (mode) {
        case grab_still: {
            BBitmap* bitmap = GrabBitmap();
            // For a still the display node gets the memory to fill, while the capture port
            // receives the same event and frame number with no memory.
            PostMediaEvent(consumerPort, evt_grab_frame, bitmap->Bits(), bitmap->BitsLength(),
                           frame, nullptr);
            PostMediaEvent(capturePort, evt_grab_frame, nullptr, 0, frame, nullptr);
            break;
        }
        case grab_clip: {
            // The address is looked up for each request because AddClipFrame swaps grab32 and
            // spare32. One kept from an earlier frame could point into memory that is still being
            // written.
            BBitmap* bitmap = GrabBitmap();
            PostMediaEvent(capturePort, evt_grab_frame, bitmap->Bits(), bitmap->BitsLength(),
                           frame, nullptr);
            break;
        }
        case grab_dv_clip:
            PostMediaEvent(capturePort, evt_grab_frame, chunkBuffer.data(),
                           static_cast<int32>(chunkBuffer.size()), frame, nullptr);
            break;
        default:
            break;
    }
}

// Expects the frame asked for through GrabFrame to be in the grab memory already. It hands the
// frame to the track writer and answers without waiting for the write to end.
void ClipExporter::AddClipFrame(BMessage* request)
{
    if (initStatus != 0) {
        ReplyError(request, "exporter not initialized");
        return;
    }
    const bool raw = mode == grab_clip, dv = mode == grab_dv_clip;
    if ((!raw && !dv) || videoTrack == nullptr) {
        CloseMediaFile();
        ReplyError(request, "bad grab mode");
        return;
    }
    // The frame before is written by now, or its failure ends the clip.
    if (trackWriter.Wait() != B_OK) {
        CloseMediaFile(false);
        ReplyError(request, raw ? "problem writing clip frame" : "problem writing clip chunk");
        return;
    }
    const float rate = CaptureVideo().field_rate;
    // The time in microseconds is computed from the frame count and not added up, so rounding
    // errors do not grow. Frame 3 at 25 frames a second starts at 3 * 1000000 / 25 = 120000.
    encodeInfo.start_time = rate > 0
                                ? static_cast<bigtime_t>(1000000.0 * frameCount / rate)
                                : 0;
    // The frame is written from the spare memory while the node copies the next one into
    // the grab memory.
    if (raw) {
        // 32-bit frames already arrived in grab32. grab16 needs no spare, because its pixels have
        // been copied out by the time the next frame is asked for.
        if (CaptureVideo().display.format == B_RGB16)
            GraphicsToolkit::Convert16To32(grab16.get(), grab32.get());
        std::swap(grab32, spare32);
        trackWriter.WriteFrame(videoTrack, spare32->Bits(), encodeInfo);
    } else {
        chunkBuffer.swap(spareChunk);
        trackWriter.WriteChunk(videoTrack, spareChunk.data(), spareChunk.size(),
                               B_MEDIA_KEY_FRAME);
    }
    // Counts frames handed to the writer, the one still being written included. If that write
    // fails, the next wait reports it.
    frameCount++;
    BMessage reply(msg_frame_exported);
    reply.AddInt32(kClipCountField, frameCount);
    Reply(request, &reply);
}

void ClipExporter::EndExport(BMessage* request)
{
    if (initStatus != 0) {
        ReplyError(request, "exporter not initialized");
        return;
    }
    const bool clip = mediaFile != nullptr;
    if (clip && trackWriter.Wait() != B_OK) {
        CloseMediaFile(false);
        ReplyError(request, mode == grab_dv_clip ? "problem writing clip chunk"
                                                 : "problem writing clip frame");
        return;
    }
    // Finishing a clip writes its index and trailer, which can fail (a full disk): that is no
    // clip, and is said so.
    status_t closed = clip ? mediaFile->CloseFile() : B_OK;
    // Released before either CloseMediaFile call below, so the clip is not closed a second time.
    mediaFile.reset();
    videoTrack = nullptr;
    if (closed != B_OK) {
        CloseMediaFile(false);
        ReplyError(request, "problem finishing clip file");
        return;
    }
    CloseMediaFile();
    BMessage reply(msg_clip_finished);
    reply.AddString(kExportTextField, ("grabbed clip: " + fileName).c_str());
    Reply(request, &reply);
}

// Answers with the error message even though closing went well, so the requester sees a cancelled
// grab as one that ended early.
void ClipExporter::CancelGrab(BMessage* request)
{
    // The frames written so far stay, as a properly closed file; a clip with none leaves no
    // file at all.
    CloseMediaFile();
    ReplyError(request, "grab canceled");
}
