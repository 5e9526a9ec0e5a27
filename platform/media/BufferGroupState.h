// The state a buffer group shares with its buffers. A buffer keeps it alive, so a buffer that
// is still out when its group is deleted can be recycled later without touching freed memory;
// the group's own area goes when the last buffer does.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/kernel/OS.h"

class BBuffer;

struct BufferGroupState {
    std::mutex lock;
    std::condition_variable returned;  // a buffer came back
    std::vector<BBuffer*> buffers;     // protected by lock; every buffer, in order of adding
    std::vector<BBuffer*> free;        // protected by lock; the ones not handed out
    bool deleted = false;              // protected by lock; the group is gone
    area_id ownArea = -1;              // memory the group made for itself, if any

    ~BufferGroupState()
    {
        if (ownArea >= 0)
            delete_area(ownArea);
    }
};
