// A node that tells performance time. Performance time runs at the rate of real time
// (system_time(), microseconds of the monotonic clock) times a drift, from an anchor that
// Start and Seek move; a stopped time source stands still. Every query may be made from any
// thread.
#pragma once

#include <mutex>

#include "platform/media/BMediaNode.h"

class BTimeSource : public virtual BMediaNode {
public:
    enum time_source_op : int32 {
        B_TIMESOURCE_START = 1,
        B_TIMESOURCE_STOP = 2,
        B_TIMESOURCE_STOP_IMMEDIATELY = 3,
        B_TIMESOURCE_SEEK = 4,
    };

    struct time_source_op_info {
        time_source_op op = B_TIMESOURCE_START;
        bigtime_t real_time = 0;
        bigtime_t performance_time = 0;
    };

    bigtime_t Now() const;
    bigtime_t PerformanceTimeFor(bigtime_t realTime) const;
    // The real time at which performanceTime falls, less withLatency. For a stopped time
    // source, as if it started running now.
    bigtime_t RealTimeFor(bigtime_t performanceTime, bigtime_t withLatency) const;
    bool IsRunning() const;
    status_t GetTime(bigtime_t* performanceTime, bigtime_t* realTime, float* drift) const;
    // Sleeps until performanceTime less withLatency.
    status_t SnoozeUntil(bigtime_t performanceTime, bigtime_t withLatency = 0) const;

    static bigtime_t RealTime();

protected:
    BTimeSource();
    ~BTimeSource() override;

    // Runs on the control thread for each start, stop or seek. On B_OK the time source
    // applies the operation: start runs on from where it stood at real_time, stop freezes
    // performance time at real_time, seek puts performance_time at real_time.
    virtual status_t TimeSourceOp(const time_source_op_info& op, void* reserved) = 0;

    // Sets the anchor: performanceTime falls at realTime, and time runs at drift.
    void PublishTime(bigtime_t performanceTime, bigtime_t realTime, float drift);
    void SetRunning(bool running);

private:
    friend class BMediaNode;
    void HandleTimeSourceRequest(int32 code, const void* data, size_t size);

    mutable std::mutex lock;
    bigtime_t performanceAnchor = 0;  // protected by lock
    bigtime_t realAnchor = 0;         // protected by lock
    float drift = 1.0f;               // protected by lock
    bool running = false;             // protected by lock
};
