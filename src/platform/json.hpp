#pragma once
// JSON as the game writes it: members in insertion order, compact output. Parsing never throws to callers.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// Parses text; on failure returns nothing and, when `error` is given, a one-line reason.
std::optional<Json> ParseJson(std::string_view text, std::string* error = nullptr);
// Compact text ("{"a":1}"), as stored and sent.
std::string ToJsonText(const Json& value);

// Typed member lookup with a default; a member of another type gives the default.
template <class T>
T JsonGet(const Json& object, std::string_view key, T fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    try {
        if constexpr (std::is_same_v<T, bool>) {
            if (!it->is_boolean()) return fallback;
        } else if constexpr (std::is_arithmetic_v<T>) {
            if (!it->is_number()) return fallback;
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
