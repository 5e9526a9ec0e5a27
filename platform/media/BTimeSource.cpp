/*
 * Converts between real time and performance time from one anchor pair, a drift and a running
 * flag, all guarded by one mutex. Requests on the control thread move the anchor or switch the
 * flag, after TimeSourceOp has agreed. The mutex is not recursive, so the handler calls the
 * locking methods one after another and never holds the lock itself.
 */
#include "platform/media/BTimeSource.h"

#include <cmath>
#include <limits>

#include "platform/media/MediaRequests.h"

namespace {

// a + b without wrapping round: huge offsets (an "at once" time) stay at the ends.
bigtime_t SaturatedAdd(bigtime_t a, bigtime_t b)
{
    bigtime_t result;
    // A sum can overflow only when both operands have the same sign, so the sign of b tells which
    // end was passed.
    if (__builtin_add_overflow(a, b, &result))
        return b > 0 ? std::numeric_limits<bigtime_t>::max() : std::numeric_limits<bigtime_t>::min();
    return result;
}

bigtime_t Scaled(bigtime_t value, double factor)
{
    double scaled = static_cast<double>(value) * factor;
    // The bound lies just inside the 64-bit range, so llround is not given a value it cannot
    // return.
    if (scaled >= 9.2e18)
        return std::numeric_limits<bigtime_t>::max();
    if (scaled <= -9.2e18)
        return std::numeric_limits<bigtime_t>::min();
    return static_cast<bigtime_t>(std::llround(scaled));
}

}  // namespace

BTimeSource::BTimeSource() : BMediaNode("BTimeSource")
{
    AddNodeKind(B_TIME_SOURCE);
}

BTimeSource::~BTimeSource() = default;

bigtime_t BTimeSource::RealTime()
{
    return system_time();
}

bigtime_t BTimeSource::Now() const
{
    return PerformanceTimeFor(system_time());
}

bigtime_t BTimeSource::PerformanceTimeFor(bigtime_t realTime) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (!running)
        return performanceAnchor;
    bigtime_t elapsed = realTime - realAnchor;
    // With anchors 5,000,000 (performance) and 1,000,000 (real) and drift 2, real time 1,500,000
    // gives 6,000,000. A drift of exactly 1 skips floating point, which would round very large
    // values.
    return SaturatedAdd(performanceAnchor, drift == 1.0f ? elapsed : Scaled(elapsed, drift));
}

bigtime_t BTimeSource::RealTimeFor(bigtime_t performanceTime, bigtime_t withLatency) const
{
    bigtime_t now = system_time();
    std::lock_guard<std::mutex> guard(lock);
    // The inverse of PerformanceTimeFor: with the same anchors and drift, 6,000,000 is 1,000,000
    // ahead, halved to 500,000, which gives real time 1,500,000. A latency of 100,000 makes that
    // 1,400,000.
    bigtime_t ahead = SaturatedAdd(performanceTime, -performanceAnchor);
    if (drift != 1.0f && drift > 0.0f)
        ahead = Scaled(ahead, 1.0 / drift);
    bigtime_t base = running ? realAnchor : now;
    return SaturatedAdd(SaturatedAdd(base, ahead), -withLatency);
}

bool BTimeSource::IsRunning() const
{
    std::lock_guard<std::mutex> guard(lock);
    return running;
}

status_t BTimeSource::GetTime(bigtime_t* performanceTime, bigtime_t* realTime,
                              float* outDrift) const
{
    if (performanceTime == nullptr || realTime == nullptr || outDrift == nullptr)
        return B_BAD_VALUE;
    // One lock covers all three reads, so they belong to the same published anchor.
    std::lock_guard<std::mutex> guard(lock);
    *performanceTime = performanceAnchor;
    *realTime = realAnchor;
    *outDrift = drift;
    return B_OK;
}

status_t BTimeSource::SnoozeUntil(bigtime_t performanceTime, bigtime_t withLatency) const
{
    return snooze_until(RealTimeFor(performanceTime, withLatency));
}

void BTimeSource::PublishTime(bigtime_t performanceTime, bigtime_t realTime, float newDrift)
{
    std::lock_guard<std::mutex> guard(lock);
    performanceAnchor = performanceTime;
    realAnchor = realTime;
    // Zero, negative and NaN drifts all become 1, so RealTimeFor can divide by the stored value.
    drift = newDrift > 0.0f ? newDrift : 1.0f;
}

void BTimeSource::SetRunning(bool isRunning)
{
    std::lock_guard<std::mutex> guard(lock);
    running = isRunning;
}

void BTimeSource::HandleTimeSourceRequest(int32 code, const void* data, size_t size)
{
    using namespace media_request;
    if (code != kTimeSourceOp)
        return Refuse(data, size, B_BAD_VALUE);
    Serve<time_source_op_request>(data, size, [this](const time_source_op_request& request) -> status_t {
        const time_source_op_info& op = request.info;
        status_t status = TimeSourceOp(op, nullptr);
        if (status != B_OK)
            return status;
        bigtime_t realTime = op.real_time;
        switch (op.op) {
            case B_TIMESOURCE_START:
                if (!IsRunning()) {
                    // While stopped, PerformanceTimeFor returns the frozen time, which is now tied
                    // to realTime. This must come before SetRunning, or a query in between would
                    // count the time spent stopped.
                    PublishTime(PerformanceTimeFor(realTime), realTime, drift);
                    SetRunning(true);
                }
                return B_OK;
            case B_TIMESOURCE_STOP:
            case B_TIMESOURCE_STOP_IMMEDIATELY: {
                bigtime_t at = op.op == B_TIMESOURCE_STOP_IMMEDIATELY ? system_time() : realTime;
                // The time is worked out while the source still runs; after SetRunning(false) the
                // old anchor would come back instead.
                PublishTime(PerformanceTimeFor(at), at, drift);
                SetRunning(false);
                return B_OK;
            }
            case B_TIMESOURCE_SEEK:
                // A seek leaves the running flag alone, so a stopped source just stands still at
                // the new time.
                PublishTime(op.performance_time, realTime, drift);
                return B_OK;
            default:
                return B_BAD_VALUE;
        }
    });
}
