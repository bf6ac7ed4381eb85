#pragma once
// The device's calendar clock (not the frame clock): timed rewards, pause dates, notifications. Tests pin it.
#include <chrono>
#include <optional>

class WallClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    static TimePoint Now() { return pinned_ ? *pinned_ : std::chrono::system_clock::now(); }
    static void Pin(TimePoint at) { pinned_ = at; }
    static void Advance(std::chrono::system_clock::duration by) {
        if (!pinned_) pinned_ = std::chrono::system_clock::now();
        *pinned_ += by;
    }
    static void Unpin() { pinned_.reset(); }

private:
    static inline std::optional<TimePoint> pinned_;
};
