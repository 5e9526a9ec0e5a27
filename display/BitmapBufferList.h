// Buffer groups over bitmap memory, and the map from each buffer's id back to its bitmap,
// shared by the capture node and the display node (the application owns the one list). A
// buffer is the bitmap's own pixel memory, so the display draws a buffer without a copy.
//
// Ownership: the list owns its records, each record its bitmap; a group made here is its
// caller's, who gives it back through DeleteBufferGroup. Every call may be made from any
// thread: the list is locked, so a lookup never meets a half-changed list.
#pragma once

#include <mutex>

#include "platform/interface/BBitmap.h"
#include "platform/media/MediaDefs.h"
#include "platform/support/BList.h"

class BBufferGroup;

struct BitmapBufferRecord {
    int32 bufferID;
    BBitmap* bitmap;
};

class BitmapBufferList : public BList {
public:
    BitmapBufferList();
    // Frees only the list: records still in it belong to groups not yet deleted.
    ~BitmapBufferList() override;

    // A new group of count bitmap buffers for the raw video format; stored through outGroup
    // on success only. On failure nothing made here is left behind (no group, no bitmap, no
    // record). B_BAD_VALUE for a negative count or no out argument, -1 for a bitmap that
    // cannot be made or a buffer not given back, or AddBuffer's status.
    status_t CreateBufferGroup(const media_format& format, int32 count, BBufferGroup** outGroup);
    // Removes the group's records, deletes the group (which first takes back its buffers),
    // then frees the bitmaps. -1 for a null group (nothing done), a buffer without a record,
    // an invalid bitmap or a group that reports no buffers; the group is deleted in any case.
    status_t DeleteBufferGroup(BBufferGroup* group);

    // The bitmap (record) of the first record with that buffer id, or null. Valid while the
    // buffer's group lives; a node that holds a buffer of a group keeps that group alive.
    BBitmap* BitmapForBufferID(int32 id);
    BitmapBufferRecord* RecordForBufferID(int32 id);

    // The clone description of a bitmap's bits, which begin at the start of their area.
    static status_t PrepBufferCloneInfo2(buffer_clone_info& info, BBitmap* bitmap);
    // The general variant: the offset of the bits inside their area is looked up; -1 when the
    // area cannot be read.
    static status_t PrepBufferCloneInfo1(buffer_clone_info& info, BBitmap* bitmap);

private:
    BitmapBufferRecord* FindLocked(int32 id) const;

    mutable std::mutex lock;  // guards the list's items
};
