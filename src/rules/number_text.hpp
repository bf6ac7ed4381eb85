#pragma once
// Whole numbers written straight into a label's text: the counters of the status bar change in every cascade,
// and writing in place keeps the text's own buffer instead of building a string per change.
#include <array>
#include <charconv>
#include <string>

inline void AppendNumber(std::string& out, long long value) {
    std::array<char, 24> digits; // 20 digits and a sign for any 64-bit value
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

inline void AssignNumber(std::string& out, long long value) {
    out.clear();
    AppendNumber(out, value);
}

// With a comma between each group of three digits ("12,480"), as the score is shown.
inline void AssignThousands(std::string& out, long long value) {
    std::array<char, 24> digits;
    const unsigned long long magnitude = value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude).ptr;
    const size_t n = size_t(end - digits.data());
    out.clear();
    if (value < 0) out += '-';
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
}
