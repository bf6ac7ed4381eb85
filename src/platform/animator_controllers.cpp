#include "animator_controllers.hpp"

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

Json AnimatorControllers::Resolve(const Json& setting) {
    if (setting.is_object()) return setting;
    if (!setting.is_string() || setting.get<std::string>().size() < 2 || setting.get<std::string>()[0] != '@') {
        if (!setting.is_null()) Log::Warning("Animator: controller must be an object or \"@name\"; the object stays still");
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
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    std::optional<Json> doc;
    if (auto text = Resources::LoadText(resource)) doc = ParseJson(*text);
    if (!doc || !doc->is_object()) {
        Log::Warning("Animator: controller '@" + name + "' is not a JSON object; the object stays still");
        doc = Json::object();
    }
    return cache.emplace(path, std::move(*doc)).first->second;
}

void AnimatorControllers::Clear() { Cache().clear(); }
