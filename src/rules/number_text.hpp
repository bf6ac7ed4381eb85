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
