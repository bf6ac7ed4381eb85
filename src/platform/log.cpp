/*
 * Info, Warning and Error pass through Write, which drops the message when the log is off and
 * otherwise sends it to stderr, to one installed sink, or to both. The switches and the sink are
 * globals shared by the whole process and changed without a lock. LogCapture borrows that state:
 * it turns output on, puts its own sink in place, and restores both when destroyed.
 */
#include "log.hpp"

#include <cstdio>
#include <vector>

namespace {
bool g_enabled = true;
bool g_forced = false;
bool g_echo = true;
Log::Sink g_sink;

const char* LevelTag(LogLevel level) {
    switch (level) {
    case LogLevel::Info: return "I";
    case LogLevel::Warning: return "W";
    case LogLevel::Error: return "E";
    }
    return "?";
}
} // namespace

void Log::Info(std::string_view m) { Write(LogLevel::Info, m); }
void Log::Warning(std::string_view m) { Write(LogLevel::Warning, m); }
void Log::Error(std::string_view m) { Write(LogLevel::Error, m); }

void Log::Write(LogLevel level, std::string_view message) {
    if (!g_enabled && !g_forced) return;
    // The precision bounds the print by length, because a string_view need not end in a null byte.
    if (g_echo) std::fprintf(stderr, "%s %.*s\n", LevelTag(level), int(message.size()), message.data());
    if (g_sink) g_sink(level, message);
}

void Log::SetEnabled(bool on) { g_enabled = on; }
bool Log::Enabled() { return g_enabled || g_forced; }
void Log::SetForcedOn(bool on) { g_forced = on; }
void Log::SetEcho(bool on) { g_echo = on; }
Log::Sink Log::SetSink(Sink sink) {
    Sink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}

LogCapture::LogCapture() : previousEnabled_(g_enabled) {
    g_enabled = true;
    // The sink holds this, so the capture must stay at one address while installed, and nested
    // captures must end in reverse order.
    previous_ = Log::SetSink([this](LogLevel level, std::string_view text) {
        lines.push_back({level, std::string(text)});
    });
}
LogCapture::~LogCapture() {
    Log::SetSink(std::move(previous_));
    g_enabled = previousEnabled_;
}
bool LogCapture::Contains(std::string_view text) const { return Count(text) > 0; }
int LogCapture::Count(std::string_view text) const {
    int n = 0;
    for (const auto& l : lines)
        if (l.text.find(text) != std::string::npos) ++n;
    return n;
}
