#pragma once
// JSON as the game writes it: members in insertion order, compact output. Parsing never throws to callers.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// Whether the arrays and objects of `text` nest at most `maxDepth` deep (text inside strings aside). A parser
// allocates for every level, so a small text of brackets from outside would cost a hundred times its size:
// such texts are refused before anything is parsed.
inline bool JsonNestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}
// Deeper than anything the game writes or reads, scene files included.
inline constexpr int kMaxJsonDepth = 128;

// Parses text; on failure (nesting past kMaxJsonDepth included) returns nothing and, when `error` is given, a
// one-line reason.
std::optional<Json> ParseJson(std::string_view text, std::string* error = nullptr);
// Compact text ("{"a":1}"), as stored and sent.
std::string ToJsonText(const Json& value);

// A JSON number as an integer of type T, saturated: a value beyond T's range gives T's nearest bound, a
// fraction is cut toward zero. Numbers from outside never narrow silently or overflow.
template <class T>
T SaturatedInteger(const Json& number) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    using Limits = std::numeric_limits<T>;
    if (number.is_number_unsigned()) {
        const uint64_t v = number.get<uint64_t>();
        return v > uint64_t(Limits::max()) ? Limits::max() : T(v);
    }
    if (number.is_number_integer()) {
        const int64_t v = number.get<int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0) return 0;
            return uint64_t(v) > uint64_t(Limits::max()) ? Limits::max() : T(v);
        } else {
            return v < int64_t(Limits::min()) ? Limits::min() : v > int64_t(Limits::max()) ? Limits::max() : T(v);
        }
    }
    const double d = number.is_number_float() ? number.get<double>() : 0.0;
    if (std::isnan(d)) return 0;
    // Limits::max() as a double rounds up to a power of two for 64-bit types, so ">=" keeps the cast in range.
    if (d >= double(Limits::max())) return Limits::max();
    if (d <= double(Limits::min())) return Limits::min();
    return T(d);
}

// Typed member lookup with a default; a member of another type gives the default. Integers are saturated
// (see SaturatedInteger).
template <class T>
T JsonGet(const Json& object, std::string_view key, T fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    try {
        if constexpr (std::is_same_v<T, bool>) {
            if (!it->is_boolean()) return fallback;
        } else if constexpr (std::is_integral_v<T>) {
            if (!it->is_number()) return fallback;
            return SaturatedInteger<T>(*it);
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!it->is_number()) return fallback;
            // Narrowing a double beyond the type's range is undefined; take the nearest finite value.
            const double d = it->template get<double>();
            constexpr double most = double(std::numeric_limits<T>::max());
            return T(std::isnan(d) ? 0.0 : d > most ? most : d < -most ? -most : d);
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!it->is_string()) return fallback;
        }
        return it->template get<T>();
    } catch (const std::exception&) {
        return fallback;
    }
}

// Empties a value from the leaves up. The library's own teardown of a filled array or object first moves the
// members onto a heap stack; emptied bottom-up, nothing is allocated (objects destroyed during play).
inline void ReleaseJson(Json& j) {
    if (j.is_object()) {
        for (auto& [key, member] : j.items()) ReleaseJson(member);
        j.get_ref<Json::object_t&>().clear();
    } else if (j.is_array()) {
        for (auto& member : j) ReleaseJson(member);
        j.get_ref<Json::array_t&>().clear();
    }
}
