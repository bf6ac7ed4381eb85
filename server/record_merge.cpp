#include "record_merge.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <climits>

#include "packed_text.hpp"

namespace plonk::server {
namespace {
using Json = nlohmann::ordered_json;

std::optional<int64_t> ParseInt(std::string_view text) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

std::optional<Json> ParseObject(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

const std::string* Find(const Records& records, const std::string& key) {
    for (const auto& [k, v] : records)
        if (k == key) return &v;
    return nullptr;
}

// Documented ranges of what the game stores. A merged value outside them is saturated, never wrapped.
constexpr int64_t kCounterMax = INT32_MAX;      // jewels, booster counts, scores
constexpr int64_t kAchievementCountMax = 99999; // the game's ceiling of every achievement counter
constexpr int64_t kMostGrades = 3;              // the longest achievement line
constexpr int64_t kMostStars = 3;

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::clamp(v, lo, hi); }

// An integer JSON value, saturated to 64 bits (the library would wrap a large unsigned one); none otherwise.
std::optional<int64_t> JsonInteger(const Json& v) {
    if (v.is_number_unsigned()) return int64_t(std::min<uint64_t>(v.get<uint64_t>(), uint64_t(INT64_MAX)));
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
}

// server + (client - base), saturated to 0..kCounterMax; the server's value when the client's change cannot
// be measured. Every input is brought into the range first, so the sum cannot overflow whatever a client sends.
std::optional<int64_t> ThreeWay(std::optional<int64_t> server, std::optional<int64_t> base, std::optional<int64_t> client) {
    auto in = [](int64_t v) { return Clamp(v, 0, kCounterMax); };
    if (!server) return client ? std::optional(in(*client)) : std::nullopt;
    if (!base || !client) return in(*server);
    return Clamp(in(*server) + (in(*client) - in(*base)), 0, kCounterMax);
}

// A stage entry's number: a decimal string or a JSON number.
std::optional<int64_t> StageNumber(const Json& entry, const char* name) {
    auto it = entry.find(name);
    if (it == entry.end()) return std::nullopt;
    if (auto n = JsonInteger(*it)) return n;
    if (it->is_string()) return ParseInt(it->get<std::string>());
    return std::nullopt;
}

struct Stage {
    bool opened = false;
    int64_t score = 0, star = 0;
};

// The exact text the game writes, read without a JSON parser: a table holds thousands of them.
std::optional<Stage> ParseStageFast(std::string_view text) {
    auto take = [&](std::string_view prefix) {
        if (text.substr(0, prefix.size()) != prefix) return false;
        text.remove_prefix(prefix.size());
        return true;
    };
    auto number = [&]() -> std::optional<int64_t> {
        size_t end = text.find('"');
        if (end == std::string_view::npos) return std::nullopt;
        auto v = ParseInt(text.substr(0, end));
        text.remove_prefix(end);
        return v;
    };
    Stage stage;
    if (!take(R"({"isopen":")")) return std::nullopt;
    if (take("True")) stage.opened = true;
    else if (!take("False")) return std::nullopt;
    if (!take(R"(","score":")")) return std::nullopt;
    auto score = number();
    if (!score || !take(R"(","star":")")) return std::nullopt;
    auto star = number();
    if (!star || text != R"("})") return std::nullopt;
    stage.score = *score;
    stage.star = *star;
    return stage;
}

std::optional<Stage> ParseStage(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    if (auto fast = ParseStageFast(value.get_ref<const std::string&>())) return fast;
    auto entry = ParseObject(value.get<std::string>());
    if (!entry) return std::nullopt;
    auto open = entry->find("isopen");
    auto score = StageNumber(*entry, "score"), star = StageNumber(*entry, "star");
    if (open == entry->end() || !open->is_string() || !score || !star) return std::nullopt;
    return Stage{open->get<std::string>() == "True", *score, *star};
}

// The stage table as a list by level index, read the way the game reads it (keys "0" to count - 1). The
// unordered JSON type is used for its logarithmic lookup: the table has thousands of members.
// The outer table as the game writes it, compact with simple escapes, read in one pass; none for anything
// else, which the JSON parser then reads.
std::optional<std::vector<std::optional<Stage>>> ScanStagesFast(std::string_view t) {
    std::vector<std::optional<Stage>> stages;
    size_t p = 0;
    auto at = [&](char c) { return p < t.size() && t[p] == c; };
    if (!at('{')) return std::nullopt;
    ++p;
    if (at('}')) return p + 1 == t.size() ? std::optional(stages) : std::nullopt;
    std::string inner;
    for (;;) {
        if (!at('"')) return std::nullopt;
        size_t keyEnd = t.find('"', ++p);
        if (keyEnd == std::string_view::npos || t.substr(p, keyEnd - p) != std::to_string(stages.size()))
            return std::nullopt;
        p = keyEnd + 1;
        if (!at(':')) return std::nullopt;
        ++p;
        if (!at('"')) return std::nullopt;
        ++p;
        inner.clear();
        for (;;) {
            size_t stop = t.find_first_of("\"\\", p);
            if (stop == std::string_view::npos) return std::nullopt;
            inner.append(t.substr(p, stop - p));
            p = stop;
            if (t[p] == '"') break;
            if (p + 1 >= t.size() || (t[p + 1] != '"' && t[p + 1] != '\\')) return std::nullopt;
            inner += t[p + 1];
            p += 2;
        }
        if (!at('"')) return std::nullopt;
        ++p;
        stages.push_back(ParseStageFast(inner));
        if (!stages.back()) return std::nullopt;
        if (at('}')) return p + 1 == t.size() ? std::optional(stages) : std::nullopt;
        if (!at(',')) return std::nullopt;
        ++p;
    }
}

std::optional<std::vector<std::optional<Stage>>> UnpackStages(const std::string& packed) {
    auto text = UnpackText(packed);
    if (!text) return std::nullopt;
    if (auto fast = ScanStagesFast(*text)) return fast;
    nlohmann::json table = nlohmann::json::parse(*text, nullptr, false);
    if (!table.is_object()) return std::nullopt;
    std::vector<std::optional<Stage>> stages(table.size());
    for (size_t i = 0; i < stages.size(); ++i) {
        auto it = table.find(std::to_string(i));
        if (it != table.end()) stages[i] = ParseStage(*it);
    }
    return stages;
}

// One level's text as the game writes it, quoted for the outer table.
std::string StageText(const Stage& s) {
    std::string inner = std::string(R"({"isopen":")") + (s.opened ? "True" : "False") + R"(","score":")" +
                        std::to_string(Clamp(s.score, 0, kCounterMax)) + R"(","star":")" +
                        std::to_string(Clamp(s.star, 0, kMostStars)) + "\"}";
    return Json(inner).dump();
}
} // namespace

std::string MergeHighest(const std::string& server, const std::string& client) {
    auto s = ParseInt(server), c = ParseInt(client);
    if (!c) return server;
    const std::string& chosen = !s || *c >= *s ? client : server;
    const int64_t v = !s || *c >= *s ? *c : *s;
    // The chosen text as it is, unless its number is outside what the game can hold.
    return v == Clamp(v, 0, kCounterMax) ? chosen : std::to_string(Clamp(v, 0, kCounterMax));
}

std::string MergeLaterInstant(const std::string& server, const std::string& client) {
    auto s = ParseInt(server), c = ParseInt(client);
    if (!c) return server;
    if (!s) return client;
    // The top two bits hold the kind; local instants are stored as universal ticks, so ticks compare directly.
    constexpr uint64_t ticksMask = (uint64_t(1) << 62) - 1;
    return (uint64_t(*c) & ticksMask) >= (uint64_t(*s) & ticksMask) ? client : server;
}

std::string MergeStages(const std::string& server, const std::string& client) {
    if (server == client) return server;
    auto s = UnpackStages(server);
    auto c = UnpackStages(client);
    if (!c) return server;
    if (!s) return client;
    size_t count = std::max(s->size(), c->size());
    // Usually one side already holds every best result; its text is kept as it is, which spares the
    // compression (the costliest step by far).
    auto covers = [&](const std::vector<std::optional<Stage>>& x, const std::vector<std::optional<Stage>>& y) {
        if (x.size() < y.size()) return false;
        for (size_t i = 0; i < y.size(); ++i) {
            if (!y[i]) continue;
            if (!x[i] || (y[i]->opened && !x[i]->opened) || y[i]->score > x[i]->score || y[i]->star > x[i]->star)
                return false;
        }
        return true;
    };
    if (covers(*c, *s)) return client;
    if (covers(*s, *c)) return server;
    std::string table = "{";
    for (size_t i = 0; i < count; ++i) {
        std::optional<Stage> a = i < s->size() ? (*s)[i] : std::nullopt;
        std::optional<Stage> b = i < c->size() ? (*c)[i] : std::nullopt;
        Stage m = a && b ? Stage{a->opened || b->opened, std::max(a->score, b->score), std::max(a->star, b->star)}
                         : a ? *a : b ? *b : Stage{};
        if (i > 0) table += ',';
        table += '"' + std::to_string(i) + "\":" + StageText(m);
    }
    table += '}';
    std::string packed = PackText(table);
    return packed.empty() ? server : packed;
}

std::string MergeAchievements(const std::string& server, const std::string& client) {
    auto s = ParseObject(server), c = ParseObject(client);
    if (!c) return server;
    if (!s) s = c;
    auto number = [](const Json& line, const char* name) -> int64_t {
        if (!line.is_object()) return 0;
        auto it = line.find(name);
        return it != line.end() ? JsonInteger(*it).value_or(0) : 0;
    };
    Json out = Json::object();
    auto add = [&](const std::string& name) {
        if (out.contains(name)) return;
        const Json empty;
        const Json& a = s->contains(name) ? (*s)[name] : empty;
        const Json& b = c->contains(name) ? (*c)[name] : empty;
        Json line = Json::object();
        line["count"] = Clamp(std::max(number(a, "count"), number(b, "count")), 0, kAchievementCountMax);
        line["unlockGrade"] = Clamp(std::max(number(a, "unlockGrade"), number(b, "unlockGrade")), 0, kMostGrades);
        out[name] = line;
    };
    for (const auto& [name, line] : s->items()) add(name);
    for (const auto& [name, line] : c->items()) add(name);
    return out.dump();
}

std::string MergeCounter(const std::string& server, const std::optional<std::string>& base, const std::string& client) {
    auto s = ParseInt(server), c = ParseInt(client);
    if (!s && !c) return server;
    auto merged = ThreeWay(s, base ? ParseInt(*base) : std::nullopt, c);
    return std::to_string(*merged);
}

std::string MergeBoosters(const std::string& server, const std::optional<std::string>& base, const std::string& client) {
    auto s = ParseObject(server), c = ParseObject(client);
    if (!c) return server;
    // With nothing readable on the server the client's counts stand, brought into range.
    std::optional<Json> b = s && base ? ParseObject(*base) : std::nullopt;
    if (!s) s = c;
    auto count = [](const std::optional<Json>& o, const std::string& key) -> std::optional<int64_t> {
        if (!o) return std::nullopt;
        auto it = o->find(key);
        return it == o->end() ? std::nullopt : JsonInteger(*it);
    };
    Json out = Json::object();
    auto add = [&](const std::string& key) {
        if (out.contains(key)) return;
        auto merged = ThreeWay(count(s, key), count(b, key), count(c, key));
        if (merged) out[key] = *merged;
    };
    for (const auto& [key, value] : s->items()) add(key);
    for (const auto& [key, value] : c->items()) add(key);
    return out.dump();
}

Records MergeRecords(const Records& server, const std::optional<Records>& base, const Records& client) {
    auto baseValue = [&](const std::string& key) -> std::optional<std::string> {
        if (!base) return std::nullopt;
        const std::string* v = Find(*base, key);
        return v ? std::optional<std::string>(*v) : std::nullopt;
    };
    auto merge = [&](const std::string& key, const std::string& s, const std::string& c,
                     const std::optional<std::string>& b) -> std::string {
        if (key == "keyCleardStage") return MergeHighest(s, c);
        if (key == "keyStages") return MergeStages(s, c);
        if (key == "keyAchievement") return MergeAchievements(s, c);
        if (key == "keyHourlyBonusTime" || key == "keyNextLifeAds") return MergeLaterInstant(s, c);
        if (key == "keyJewels") return MergeCounter(s, b, c);
        if (key == "keyItems") return MergeBoosters(s, b, c);
        return c;
    };
    Records out;
    for (const auto& [key, s] : server) {
        const std::string* c = Find(client, key);
        out.emplace_back(key, c ? merge(key, s, *c, baseValue(key)) : s);
    }
    // A key new to the dataset is merged with itself, which brings its numbers into range and nothing else.
    for (const auto& [key, c] : client)
        if (!Find(server, key)) out.emplace_back(key, merge(key, c, c, std::nullopt));
    return out;
}

} // namespace plonk::server
