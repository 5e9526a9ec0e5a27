// A node with controls: it publishes a parameter web and answers for the values in it. Values
// are read and written on the node's control thread (GetParameterValue, SetParameterValue).
#pragma once

#include <mutex>

#include "platform/media/BMediaNode.h"

class BParameterWeb;

class BControllable : public virtual BMediaNode {
protected:
    BControllable();
    ~BControllable() override;

    // Takes ownership of web (null: no web) and tells the roster's watchers of the node
    // (B_MEDIA_WEB_CHANGED). The previous web is deleted.
    status_t SetParameterWeb(BParameterWeb* web);
    // The node's own web; for its control thread.
    BParameterWeb* Web();

    // *ioSize is the room in value, then the size written.
    virtual status_t GetParameterValue(int32 id, bigtime_t* lastChange, void* value,
                                       size_t* ioSize) = 0;
    virtual void SetParameterValue(int32 id, bigtime_t when, const void* value,
                                   size_t size) = 0;

private:
    friend class BMediaNode;
    void HandleControllableRequest(int32 code, const void* data, size_t size);
    BParameterWeb* CopyOfWeb();

    std::mutex webLock;
    BParameterWeb* web = nullptr;  // protected by webLock
};
