#pragma once
// The 64-bit date value of the store: 100 ns ticks since 0001-01-01 00:00:00 in bits 0-61, the kind in bits
// 62-63 (none: unspecified, bit 62: universal, bit 63: local, whose ticks are kept as universal time and
// turned back into the device's local time on reading). Written as signed decimal text.
#include <cstdint>
#include <optional>
#include <string>

enum class DateTimeKind { Unspecified = 0, Utc = 1, Local = 2 };

struct DateTime {
    static constexpr int64_t TicksPerSecond = 10'000'000;
    static constexpr int64_t TicksPerDay = 86'400 * TicksPerSecond;
    static constexpr int64_t UnixEpochTicks = 621'355'968'000'000'000; // 1970-01-01
    static constexpr int64_t MaxTicks = 3'155'378'975'999'999'999;     // 9999-12-31 23:59:59.9999999

    int64_t ticks = 0; // 100 ns
    DateTimeKind kind = DateTimeKind::Unspecified;

    static DateTime FromParts(int year, int month, int day, int hour, int minute, int second, int millisecond = 0,
                              DateTimeKind kind = DateTimeKind::Unspecified);
    static DateTime UtcNow();
    static DateTime Now(); // local
    // 1971-01-01 00:00:00, unspecified: what a missing instant reads as (always in the past).
    static DateTime MissingInstant() { return FromParts(1971, 1, 1, 0, 0, 0); }

    DateTime ToUniversalTime() const;
    DateTime ToLocalTime() const;
    DateTime AddSeconds(double seconds) const;
    // Seconds from `earlier` to this (both taken as universal time when their kinds differ).
    double SecondsSince(const DateTime& earlier) const;

    int64_t ToBinary() const;
    static DateTime FromBinary(int64_t value);
    std::string ToBinaryText() const { return std::to_string(ToBinary()); }
    // Nothing when the text is not a decimal 64-bit integer.
    static std::optional<DateTime> FromBinaryText(const std::string& text);

    // "yyyy-MM-ddTHH:mm:ss.fffZ" of the universal time.
    std::string ToIsoMillis() const;
    // Exactly that form; the result is universal time.
    static std::optional<DateTime> ParseIsoMillis(const std::string& text);
    // "yyyy-MM-ddTHH:mm:ssZ": whole seconds of the universal time.
    std::string ToIsoSeconds() const;
    static std::optional<DateTime> ParseIsoSeconds(const std::string& text);
    // "yyyy-MM-dd HH:mm:ss" for log lines.
    std::string ToString() const;

    bool operator==(const DateTime&) const = default;
};
