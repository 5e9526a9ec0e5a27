// The system time source: performance time over system_time(). It runs from the start with
// performance time equal to real time; Start, Stop and Seek move it like any time source.
#pragma once

#include "platform/media/BMediaEventLooper.h"
#include "platform/media/BTimeSource.h"

class SystemTimeSource : public BTimeSource, public BMediaEventLooper {
public:
    SystemTimeSource();
    ~SystemTimeSource() override;

protected:
    status_t TimeSourceOp(const time_source_op_info& op, void* reserved) override;
    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override;
};
