#pragma once
// The unqualified name of a type, as the game's logs and singleton objects show it ("CognitoManager").
#include <string>
#include <string_view>

template <class T>
std::string TypeNameOf() {
    std::string_view s = __PRETTY_FUNCTION__; // "... [with T = CognitoManager; ...]"
    auto start = s.find("T = ");
    if (start == std::string_view::npos) return "Unknown";
    start += 4;
    auto end = s.find_first_of(";]", start);
    std::string_view name = s.substr(start, end - start);
    auto colons = name.rfind("::");
    if (colons != std::string_view::npos && name.find('<') == std::string_view::npos) name.remove_prefix(colons + 2);
    return std::string(name);
}
