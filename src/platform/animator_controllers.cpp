/*
 * Turns an Animator's controller setting into shared, read-only tables. Compiled takes the
 * setting, has Resolve produce the JSON document (an inline object, or a file named by "@name")
 * and passes it to Compile, which replaces every state and parameter name with an index. Two
 * caches sit behind this: parsed documents by file path and compiled controllers by setting text;
 * Clear empties both. Bad input ends as an empty document, which still compiles to a controller
 * with one default state, so callers get a usable pointer.
 */
#include "animator_controllers.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "log.hpp"
#include "resources.hpp"

namespace {
// Keyed by the file's path, so a test that points the assets elsewhere never sees a stale controller.
std::map<std::string, Json>& Cache() {
    static std::map<std::string, Json> cache;
    return cache;
}
} // namespace

// Returns the document by value, so a caller can change its copy without touching the cache. A
// null setting gives an empty object silently, while other unusable settings are logged.
Json AnimatorControllers::Resolve(const Json& setting) {
    if (setting.is_object()) return setting;
    // At least two characters are needed, so a bare "@" is refused here instead of looking up a
    // file with no name.
    if (!setting.is_string() || setting.get<std::string>().size() < 2 || setting.get<std::string>()[0] != '@') {
        if (!setting.is_null())
            Log::Warning("Animator: controller must be an object or \"@name\"; the object stays still");
        return Json::object();
    }
    const std::string name = setting.get<std::string>().substr(1);
    const std::string resource = "scenes/controllers/" + name;
    const std::string path = Resources::PathOf(resource);
    if (path.empty()) {
        Log::Warning("Animator: no controller file for '@" + name + "'; the object stays still");
        return Json::object();
    }
    auto& cache = Cache();
    // The lookup comes before the read, so a file is loaded and parsed once per path until Clear.
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    std::optional<Json> doc;
    if (auto text = Resources::LoadText(resource)) doc = ParseJson(*text);
    if (!doc || !doc->is_object()) {
        Log::Warning("Animator: controller '@" + name + "' is not a JSON object; the object stays still");
        // The empty object is cached like a good document, so a broken file is not parsed again
        // and its warning is not repeated.
        doc = Json::object();
    }
    return cache.emplace(path, std::move(*doc)).first->second;
}

namespace {
// Transparent, so looking up an animator's "@name" costs no key copy (pieces are made during play).
std::map<std::string, std::shared_ptr<const AnimController>, std::less<>>& CompiledCache() {
    // The key is the setting's text and not a path, so entries outlive a change of assets folder
    // until Clear runs.
    static std::map<std::string, std::shared_ptr<const AnimController>, std::less<>> cache;
    return cache;
}

// Points that are not a pair of numbers are skipped, and the rest keep the file's order. Nothing
// sorts them, so the file must list times in ascending order for Sample and lastKey to work.
AnimController::Curve ReadCurve(const Json& clip, const char* key) {
    AnimController::Curve c;
    auto it = clip.find(key);
    if (it == clip.end() || !it->is_array()) return c;
    for (auto& p : *it)
        if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
            c.points.emplace_back(p[0].get<float>(), p[1].get<float>());
    return c;
}
} // namespace

void AnimatorControllers::Clear() {
    Cache().clear();
    CompiledCache().clear();
}

// Results for string settings are kept even when the file was missing: a file added later is not
// seen until Clear.
std::shared_ptr<const AnimController> AnimatorControllers::Compiled(const Json& setting) {
    if (setting.is_string()) {
        const std::string& key = setting.get_ref<const std::string&>();
        auto& cache = CompiledCache();
        if (auto it = cache.find(key); it != cache.end()) return it->second;
        auto compiled = AnimController::Compile(Resolve(setting));
        cache.emplace(key, compiled);
        return compiled;
    }
    // Inline objects are not cached. Each call compiles a new controller, so a caller should hold
    // on to the result.
    return AnimController::Compile(Resolve(setting));
}

// Linear interpolation between the two points around t, clamped to the first and last values
// outside them. With points (0, 1) and (0.2, 1.5), t = 0.1 gives f = 0.5 and the value 1.25. An
// empty curve gives the fallback.
float AnimController::Curve::Sample(float t, float fallback) const {
    if (points.empty()) return fallback;
    if (t <= points.front().first) return points.front().second;
    for (size_t i = 1; i < points.size(); ++i) {
        const auto& [pt, pv] = points[i];
        // The first point at or after t ends the segment, so where two points share a time, that
        // exact time takes the earlier one's value.
        if (t <= pt) {
            const auto& [qt, qv] = points[i - 1];
            const float f = pt > qt ? (t - qt) / (pt - qt) : 1;
            return qv + (pv - qv) * f;
        }
    }
    return points.back().second;
}

int AnimController::FindParam(const std::string& name) const {
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].name == name) return int(i);
    return -1;
}

int AnimController::FindState(const std::string& name) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return int(i);
    return -1;
}

// States and parameters are created on first mention, so the file may refer to a state before
// describing it. Indices are handed out in order of creation and stay valid, because nothing is
// removed or reordered.
std::shared_ptr<const AnimController> AnimController::Compile(const Json& doc) {
    auto c = std::make_shared<AnimController>();
    auto state = [&c](const std::string& name) {
        // A state named by a transition but not described still exists: it just shows nothing.
        int i = c->FindState(name);
        if (i >= 0) return i;
        c->states.push_back({});
        c->states.back().name = name;
        return int(c->states.size()) - 1;
    };
    auto param = [&c](const std::string& name, ParamKind kind) {
        // The first mention fixes a parameter's kind. Declared parameters are read before the
        // transitions, so a declaration wins over the kind a condition would imply.
        int i = c->FindParam(name);
        if (i >= 0) return i;
        c->params.push_back({name, kind});
        return int(c->params.size()) - 1;
    };
    if (doc.contains("parameters") && doc["parameters"].is_object())
        for (auto& [name, kind] : doc["parameters"].items()) {
            const std::string k = kind.is_string() ? kind.get<std::string>() : "";
            if (k == "bool") param(name, ParamKind::Bool);
            else if (k == "int") param(name, ParamKind::Int);
            else if (k == "trigger") param(name, ParamKind::Trigger);
        }
    // Runs while the state list is still empty, so the default state gets index 0 and exists even
    // in an empty document.
    c->defaultState = state(JsonGet<std::string>(doc, "default", "idle"));
    if (doc.contains("states") && doc["states"].is_object())
        for (auto& [name, st] : doc["states"].items()) {
            const int i = state(name);
            c->states[size_t(i)].duration = JsonGet<float>(st, "duration", 0);
            c->states[size_t(i)].loop = JsonGet<bool>(st, "loop", false);
            const std::string next = JsonGet<std::string>(st, "next", "");
            if (!next.empty()) {
                // Adding the next state can reallocate the list, so the current state is reached
                // again by index; a reference taken before this call could dangle.
                const int n = state(next);
                c->states[size_t(i)].next = n;
            }
            if (st.contains("clip") && st["clip"].is_object()) {
                const Json& clip = st["clip"];
                State& s = c->states[size_t(i)];
                s.scale = ReadCurve(clip, "scale");
                s.x = ReadCurve(clip, "x");
                s.y = ReadCurve(clip, "y");
                s.alpha = ReadCurve(clip, "alpha");
            }
            if (st.contains("active") && st["active"].is_object())
                for (auto& [path, on] : st["active"].items())
                    if (on.is_boolean()) c->states[size_t(i)].active.emplace_back(path, on.get<bool>());
        }
    if (doc.contains("transitions") && doc["transitions"].is_array())
        for (auto& tr : doc["transitions"]) {
            const std::string to = JsonGet<std::string>(tr, "to", "");
            if (to.empty()) continue;
            Transition t;
            const std::string from = JsonGet<std::string>(tr, "from", "*");
            // A missing "from" counts as "*", and both become -1, the mark for any state.
            t.from = from == "*" ? -1 : state(from);
            t.to = state(to);
            bool ok = true;
            if (tr.contains("when") && tr["when"].is_array())
                for (auto& cond : tr["when"]) {
                    if (!cond.is_array() || cond.empty() || !cond[0].is_string()) {
                        // A condition that does not start with a name drops the whole transition,
                        // though states and parameters it has already added remain.
                        ok = false;
                        break;
                    }
                    const std::string p = cond[0].get<std::string>();
                    // The shape of a condition implies its kind: ["hit"] is a trigger, ["open",
                    // true] a bool stored as 1, ["count", 3] an int.
                    if (cond.size() == 1) t.when.push_back({param(p, ParamKind::Trigger), 0});
                    else if (cond[1].is_boolean())
                        t.when.push_back({param(p, ParamKind::Bool), cond[1].get<bool>() ? 1 : 0});
                    else if (cond[1].is_number_integer())
                        t.when.push_back({param(p, ParamKind::Int), cond[1].get<int>()});
                }
            if (ok) c->transitions.push_back(std::move(t));
        }
    for (State& s : c->states) {
        // Done last, when every state exists. If scale ends at 0.2 s and alpha at 0.5 s, lastKey
        // is 0.5.
        s.lastKey = -std::numeric_limits<float>::infinity();
        for (const Curve* curve : {&s.scale, &s.x, &s.y, &s.alpha})
            if (!curve->points.empty()) s.lastKey = std::max(s.lastKey, curve->points.back().first);
    }
    return c;
}
