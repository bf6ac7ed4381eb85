#pragma once
// Numbers read from text that came from outside (the store, a server answer, a level file).
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

// A plain decimal as a 64-bit number, held at the nearest bound when it has more digits than fit; nothing
// for anything else (a sign other than "-", spaces, an empty text).
inline std::optional<int64_t> SaturatedDecimal(std::string_view s) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return s.front() == '-' ? INT64_MIN : INT64_MAX;
    if (ec != std::errc()) return std::nullopt;
    return v;
}
