/*
 * Sets the clock going on construction and accepts the four time source operations without work of
 * its own.
 */
#include "platform/media/nodes/SystemTimeSource.h"

SystemTimeSource::SystemTimeSource() : BMediaNode("System clock")
{
    PublishTime(0, 0, 1.0f);
    SetRunning(true);
}

SystemTimeSource::~SystemTimeSource()
{
    // The control thread must end while this class's overrides still exist, before the base
    // destructors run.
    Quit();
}

status_t SystemTimeSource::TimeSourceOp(const time_source_op_info& op, void*)
{
    // The clock itself needs nothing done; the base class moves the anchor.
    switch (op.op) {
        case B_TIMESOURCE_START:
        case B_TIMESOURCE_STOP:
        case B_TIMESOURCE_STOP_IMMEDIATELY:
        case B_TIMESOURCE_SEEK:
            return B_OK;
    }
    return B_BAD_VALUE;
}

void SystemTimeSource::HandleEvent(const media_timed_event*, bigtime_t, bool) {}
