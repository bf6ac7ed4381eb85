/*
 * Converts colours between float channels and hex text, taking alpha as opaque when the text has
 * only six digits.
 */
#include "math.hpp"

#include <cstdio>

Color Color::FromHex(const std::string& hex) {
    unsigned r = 255, g = 255, b = 255, a = 255;
    if (hex.size() == 7 && hex[0] == '#') {
        if (std::sscanf(hex.c_str() + 1, "%02x%02x%02x", &r, &g, &b) != 3) return {};
    } else if (hex.size() == 9 && hex[0] == '#') {
        if (std::sscanf(hex.c_str() + 1, "%02x%02x%02x%02x", &r, &g, &b, &a) != 4) return {};
    } else {
        return {};
    }
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

std::string Color::ToHex() const {
    // Adding 0.5 rounds to the nearest byte: 0.5 becomes 128, written as 80. Clamping first keeps
    // each channel to two digits.
    auto byte = [](float v) { return unsigned(Clamp01(v) * 255.0f + 0.5f); };
    char buf[10];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", byte(r), byte(g), byte(b), byte(a));
    return buf;
}
