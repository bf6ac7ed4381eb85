/*
 * Measures the wall time between successive updates on a steady clock, keeps the gaps over the
 * limit, and formats them as text on request.
 */
#include "frame_trace.hpp"

#include <cstdio>

#include "platform/time.hpp"
#include "platform/scene.hpp"

void FrameTrace::Update() {
    const auto now = std::chrono::steady_clock::now();
    // The first update has no earlier time to measure from, so n updates give n - 1 gaps, the
    // total Report prints.
    if (updates_++ > 0) {
        const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
        if (ms > limitMs) frames.push_back({long(Time::frameCount), SceneManager::GetActiveScene()->buildIndex, ms});
    }
    last_ = now;
}

std::string FrameTrace::Report() const {
    std::string out;
    char line[160];
    for (const Long& f : frames) {
        std::snprintf(line, sizeof line, "plonkaroo: frame %ld in scene %d took %.1f ms\n", f.frame, f.scene, f.ms);
        out += line;
    }
    std::snprintf(line, sizeof line, "plonkaroo: %zu of %ld frames took longer than %.0f ms\n", frames.size(),
                  updates_ > 0 ? updates_ - 1 : 0, limitMs);
    return out + line;
}
