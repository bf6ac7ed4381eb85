#include "record_merge.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <climits>
#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/json.hpp"
#include "platform/packed_text.hpp"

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
    // The game's values are flat objects (boosters) or two levels deep (achievements).
    if (!JsonNestingWithin(text, 4)) return std::nullopt;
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

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::clamp(v, lo, hi); }

// An integer JSON value, saturated to 64 bits (the library would wrap a large unsigned one); none otherwise.
std::optional<int64_t> JsonInteger(const Json& v) {
    if (v.is_number_unsigned()) return int64_t(std::min<uint64_t>(v.get<uint64_t>(), uint64_t(INT64_MAX)));
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
}

// server + (client - base), saturated to 0..kCounterMax; the server's value when the client's change cannot
// be measured. Every input is brought into the range first, so the sum cannot overflow whatever a client sends.
std::optional<int64_t> ThreeWay(std::optional<int64_t> server, std::optional<int64_t> base,
                                std::optional<int64_t> client) {
    auto in = [](int64_t v) { return Clamp(v, 0, kCounterMax); };
    if (!server) return client ? std::optional(in(*client)) : std::nullopt;
    if (!base || !client) return in(*server);
    return Clamp(in(*server) + (in(*client) - in(*base)), 0, kCounterMax);
}

using StageTable = std::vector<PackedText::Stage>;

// The unpacked tables of the stage texts that merges answered last, by the packed text itself: the server's
// side of the next merge of that dataset is then found here instead of being unpacked again. Keyed by the
// text, so an entry is right whatever other processes wrote; a miss only costs the unpacking. Levels after
// the last one played are kept as a count, so an entry costs about as much as the player has played.
class StageTableCache {
public:
    std::optional<StageTable> Find(const std::string& packed) {
        std::lock_guard guard(mutex);
        auto it = index.find(std::string_view(packed));
        if (it == index.end()) return std::nullopt;
        order.splice(order.begin(), order, it->second);
        const Entry& e = *it->second;
        StageTable table = e.played;
        table.resize(e.size);
        return table;
    }
    void Keep(const std::string& packed, const StageTable& table) {
        size_t played = table.size();
        while (played > 0 && table[played - 1] == PackedText::Stage{}) --played;
        std::lock_guard guard(mutex);
        if (index.count(std::string_view(packed))) return;
        order.push_front(
            Entry{packed, StageTable(table.begin(), table.begin() + std::ptrdiff_t(played)), table.size()});
        index.emplace(std::string_view(order.front().packed), order.begin());
        bytes += Cost(order.front());
        while (bytes > kMaxBytes && order.size() > 1) {
            bytes -= Cost(order.back());
            index.erase(std::string_view(order.back().packed));
            order.pop_back();
        }
    }

private:
    static constexpr size_t kMaxBytes = 64u << 20;
    struct Entry {
        std::string packed;
        StageTable played; // up to the last level that differs from an unplayed one
        size_t size;       // levels in the table
    };
    static size_t Cost(const Entry& e) {
        return sizeof(Entry) + e.packed.size() + e.played.size() * sizeof(PackedText::Stage) + 64;
    }
    std::mutex mutex;
    std::list<Entry> order; // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index;
    size_t bytes = 0;
};

StageTableCache& Cache() {
    static StageTableCache cache;
    return cache;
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
    // Read as the game reads them (one library for both); a table that does not read gives way whole.
    auto s = Cache().Find(server);
    if (!s) s = PackedText::UnpackStageTable(server);
    auto c = PackedText::UnpackStageTable(client);
    if (!c) return server;
    if (!s) return client;
    // Usually one side already holds every best result; its text is kept as it is, which spares the
    // compression (the costliest step by far).
    auto covers = [](const std::vector<PackedText::Stage>& x, const std::vector<PackedText::Stage>& y) {
        if (x.size() < y.size()) return false;
        for (size_t i = 0; i < y.size(); ++i)
            if ((y[i].opened && !x[i].opened) || y[i].score > x[i].score || y[i].star > x[i].star) return false;
        return true;
    };
    // The table answered is the one the dataset's next merge will find on the server's side.
    if (covers(*c, *s)) {
        Cache().Keep(client, *c);
        return client;
    }
    if (covers(*s, *c)) {
        Cache().Keep(server, *s);
        return server;
    }
    std::vector<PackedText::Stage> merged(std::max(s->size(), c->size()));
    for (size_t i = 0; i < merged.size(); ++i) {
        if (i >= s->size()) merged[i] = (*c)[i];
        else if (i >= c->size()) merged[i] = (*s)[i];
        else
            merged[i] = {(*s)[i].opened || (*c)[i].opened, std::max((*s)[i].score, (*c)[i].score),
                         std::max((*s)[i].star, (*c)[i].star)};
    }
    std::string packed = PackedText::Pack(PackedText::StageTableJson(merged));
    if (packed.empty()) return server;
    Cache().Keep(packed, merged);
    return packed;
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

std::string MergeBoosters(const std::string& server, const std::optional<std::string>& base,
                          const std::string& client) {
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
