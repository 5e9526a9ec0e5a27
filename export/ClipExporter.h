// Turns ring frames into files: a still of the frame on display through an image translator,
// or a clip of the selection, frame after frame, through the media writer. It owns the grab
// memory the nodes copy a frame into, and answers every request of the main window with a
// reply (codes and fields in ExportDefs.h).
//
// Threads: a handler of the application's looper, so every request runs on the application's
// thread, one at a time. The grab memory is written by a node's thread between the posting of
// a grab event and that node's notice, and read here only on the request that follows it.
//
// Ownership: the settings store is not owned; the media file, its track, the output file and
// the grab memory are the exporter's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app/BHandler.h"
#include "platform/media/MediaDefs.h"
#include "platform/media/MediaFormats.h"
#include "export/TrackWriter.h"
#include "platform/media/BMediaTrack.h"
#include "platform/storage/BFile.h"
#include "platform/support/BString.h"
#include "platform/translation/TranslationDefs.h"

class BBitmap;
class BInvoker;
class BMediaFile;
class BMenu;
class BMessage;
class Settings;

class ClipExporter : public BHandler {
public:
    ClipExporter(const media_format& captureFormat, Settings* settings);
    ~ClipExporter() override;

    ClipExporter(const ClipExporter&) = delete;
    ClipExporter& operator=(const ClipExporter&) = delete;

    void MessageReceived(BMessage* message) override;

    // 0 once an encoder choice succeeded; -1 before, or after a choice that failed.
    status_t InitCheck() const { return initStatus; }

    // A non-empty text goes into each clip's header as its copyright.
    void SetCopyright(const char* text);
    BBitmap* GrabBitmap() const;
    void* GrabBuffer() const { return chunkBuffer.empty() ? nullptr : (void*)chunkBuffer.data(); }

    // Still side.
    void SetTranslator(const char* mime);
    void SetTranslator(translator_id id, uint32 type);
    void SetTranslator(BMessage* request);
    void GrabStill(BMessage* request);
    // The next free name for the current mode into the file name; false when all 10,000
    // names of the prefix are taken.
    bool NextGrabFilename();
    static const char* FilenameExtensionForImageMIME(const char* mime);

    // Encoder choice.
    void SetEncoder(BString* family, BString* codec);
    void SetEncoder(BMessage* request);
    status_t MakeEncoderInputFormatFor(media_format* format) const;
    const char* MIMETypeForMovie() const { return fileFormat.mime_type; }
    const char* FilenameExtensionForMovie() const { return fileFormat.file_extension; }

    // The Clip menu, built by the main window: invoker's target is the exporter, its reply
    // handler the window.
    static void AddEncoderItems(BMenu* menu, BInvoker* target, bool familiesOnly);
    static bool AddFamilyMenuItems(media_file_format* format, void* menu, void* invoker);
    static bool AddEncoderSubmenus(media_file_format* format, void* menu, void* invoker);
    static bool AddEncoderMenuItems(media_codec_info* codec, media_file_format* format,
                                    void* menu, void* invoker);
    static void MarkEncoderItem(BMenu* menu, const char* family, const char* codec);
    static bool MarkEncoderItem(BMenu* menu, BString* family, BString* codec, int32 startIndex);
    static void UnmarkMenuItem(BMenu* menu);

    // Request handlers.
    void BeginExport(BMessage* request);
    void GrabFrame(BMessage* request);
    void AddClipFrame(BMessage* request);
    void EndExport(BMessage* request);
    void CancelGrab(BMessage* request);

private:
    void CreateBuffers();
    void DeleteBuffers();
    status_t CreateOutputFile();
    status_t CreateMediaFile();
    status_t CreateVideoTrack();
    status_t CommitMediaFile();
    // Closes the clip (or the still's file) and returns to grab_idle. A file of this export
    // that holds no frame, or whose export failed, is removed: nothing half-made stays.
    void CloseMediaFile(bool keepFile = true);
    bool RawCapture() const { return captureFormat.type == B_MEDIA_RAW_VIDEO; }
    // The display record of the capture format (the output record for encoded capture).
    const media_raw_video_format& CaptureVideo() const;
    // Whether the grab memory can take a frame of this export's mode.
    bool HasGrabMemory(int32 mode) const;
    void ReplyError(BMessage* request, const char* text);
    void Reply(BMessage* request, BMessage* reply);

    Settings* const settings;
    status_t initStatus = -1;
    int32 mode = 0;
    std::string fileName;
    std::string copyright;
    BFile outputFile;
    bool outputCreated = false;  // the output file was made by this export
    std::unique_ptr<BMediaFile> mediaFile;
    BMediaTrack* videoTrack = nullptr;  // owned by mediaFile
    int32 frameCount = 0;
    std::unique_ptr<BBitmap> grab16;
    std::unique_ptr<BBitmap> grab32;
    std::vector<uint8> chunkBuffer;
    // A clip's frame being written while the node fills the grab memory with the next one.
    std::unique_ptr<BBitmap> spare32;
    std::vector<uint8> spareChunk;
    translator_id translatorId = 0;
    uint32 translatorType = 0;
    // The choice a still was begun with.
    translator_id stillTranslatorId = 0;
    uint32 stillTranslatorType = 0;
    media_format captureFormat;
    media_file_format fileFormat;
    media_codec_info codec;
    media_encode_info encodeInfo;
    TrackWriter trackWriter;  // last: its thread ends before the memory it writes from goes
};
