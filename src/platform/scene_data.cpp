#include "scene_data.hpp"

#include <filesystem>
#include <map>

#include "component_registry.hpp"
#include "log.hpp"
#include "resources.hpp"
#include "scene.hpp"
#include "widget_components.hpp"

namespace {
struct TemplateEntry {
    std::shared_ptr<const Json> desc;
    std::unique_ptr<GameObject> holder; // inactive parent that keeps the prototype asleep
    GameObject* prototype = nullptr;
};
std::map<std::string, TemplateEntry>& TemplateMap() {
    static std::map<std::string, TemplateEntry> map;
    return map;
}
std::map<std::string, std::map<std::string, Json>>& Overrides() {
    static std::map<std::string, std::map<std::string, Json>> o;
    return o;
}

Vector3 ReadVector(const Json& v, Vector3 fallback) {
    if (v.is_number()) {
        float s = v.get<float>();
        return {s, s, s};
    }
    if (!v.is_array()) return fallback;
    Vector3 out = fallback;
    if (v.size() > 0 && v[0].is_number()) out.x = v[0].get<float>();
    if (v.size() > 1 && v[1].is_number()) out.y = v[1].get<float>();
    if (v.size() > 2 && v[2].is_number()) out.z = v[2].get<float>();
    return out;
}

void ApplyObjectFields(GameObject* obj, const Json& desc) {
    if (desc.contains("name") && desc["name"].is_string()) obj->name = desc["name"].get<std::string>();
    if (desc.contains("tag") && desc["tag"].is_string()) obj->tag = desc["tag"].get<std::string>();
    if (desc.contains("position")) obj->localPosition = ReadVector(desc["position"], obj->localPosition);
    if (desc.contains("scale")) obj->localScale = ReadVector(desc["scale"], obj->localScale);
    if (desc.contains("rotation") && desc["rotation"].is_number()) obj->localRotation = desc["rotation"].get<float>();
    if (desc.contains("size")) {
        Vector3 s = ReadVector(desc["size"], {obj->size.x, obj->size.y, 0});
        obj->size = {s.x, s.y};
    }
    if (desc.contains("pivot")) {
        Vector3 p = ReadVector(desc["pivot"], {obj->pivot.x, obj->pivot.y, 0});
        obj->pivot = {p.x, p.y};
    }
}

void AddComponents(GameObject* obj, const Json& desc) {
    auto it = desc.find("components");
    if (it == desc.end() || !it->is_array()) return;
    for (const Json& c : *it) {
        const std::string type = JsonGet<std::string>(c, "type", "");
        auto comp = ComponentRegistry::Create(type);
        if (!comp) {
            Log::Warning("SceneData: unknown component type '" + type + "' on '" + obj->name + "'; skipped");
            continue;
        }
        comp->settings = Json::object();
        for (auto& [k, v] : c.items())
            if (k != "type") comp->settings[k] = v;
        if (auto o = Overrides().find(type); o != Overrides().end())
            for (auto& [k, v] : o->second) comp->settings[k] = v;
        obj->AddComponent(std::move(comp));
    }
}

// Builds `desc` (a node of the document `root`) and its children below `obj`, all still asleep.
void Populate(GameObject* obj, const std::shared_ptr<const Json>& root, const Json& desc) {
    obj->source = std::shared_ptr<const Json>(root, &desc);
    ApplyObjectFields(obj, desc);
    AddComponents(obj, desc);
    auto it = desc.find("children");
    if (it == desc.end() || !it->is_array()) return;
    for (const Json& childSpec : *it) {
        auto child = std::make_unique<GameObject>("GameObject");
        GameObject* raw = child.get();
        obj->AdoptChild(std::move(child));
        raw->SetActive(false);
        const std::string tmpl = JsonGet<std::string>(childSpec, "template", "");
        if (!tmpl.empty()) {
            auto found = TemplateMap().find(tmpl);
            if (found == TemplateMap().end()) Log::Warning("SceneData: unknown template '" + tmpl + "'");
            else Populate(raw, found->second.desc, *found->second.desc);
        }
        Populate(raw, root, childSpec);
        raw->SetActive(JsonGet<bool>(childSpec, "active", true));
    }
}
} // namespace

// ---- Component settings that name objects

namespace {
GameObject* ResolveObjectRef(const GameObject* self, const Json& value) {
    if (!value.is_string()) return nullptr;
    const std::string ref = value.get<std::string>();
    if (ref.empty()) return nullptr;
    if (ref.front() == '@') return Templates::Get(ref.substr(1));
    Scene* home = self && self->scene() ? self->scene() : SceneManager::GetActiveScene();
    if (ref.front() == '/') return home->FindPath(ref);
    if (ref.rfind("../", 0) == 0) { // from the parent up: a template's parts may name their siblings
        std::string_view rest = ref;
        const GameObject* from = self;
        while (from && rest.rfind("../", 0) == 0) {
            from = from->parent();
            rest.remove_prefix(3);
        }
        return from ? from->Find(rest) : nullptr;
    }
    if (self)
        if (GameObject* rel = self->Find(ref)) return rel;
    return home->FindPath(ref);
}
} // namespace

GameObject* Component::SettingObject(std::string_view key) const {
    auto it = settings.find(key);
    return it == settings.end() ? nullptr : ResolveObjectRef(gameObject, *it);
}

std::vector<GameObject*> Component::SettingObjects(std::string_view key) const {
    std::vector<GameObject*> out;
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_array()) return out;
    for (const Json& v : *it) out.push_back(ResolveObjectRef(gameObject, v));
    return out;
}

// ---- templates

void Templates::Add(const std::string& name, const Json& desc) {
    TemplateEntry e;
    e.desc = std::make_shared<const Json>(desc);
    TemplateMap()[name] = std::move(e);
}

void Templates::AddAll(const Json& obj) {
    if (!obj.is_object()) return;
    for (auto& [name, desc] : obj.items()) Add(name, desc);
}

GameObject* Templates::Get(const std::string& name) {
    auto it = TemplateMap().find(name);
    if (it == TemplateMap().end()) {
        Log::Warning("Templates: no template named '" + name + "'");
        return nullptr;
    }
    TemplateEntry& e = it->second;
    if (!e.prototype) {
        e.holder = std::make_unique<GameObject>("(templates)");
        e.holder->SetActive(false);
        auto proto = std::make_unique<GameObject>(name);
        e.prototype = proto.get();
        e.holder->AdoptChild(std::move(proto));
        Populate(e.prototype, e.desc, *e.desc);
        e.prototype->SetActive(JsonGet<bool>(*e.desc, "active", true));
    }
    return e.prototype;
}

bool Templates::Has(const std::string& name) { return TemplateMap().count(name) > 0; }
void Templates::Clear() { TemplateMap().clear(); }

// ---- building

GameObject* SceneData::Build(const std::shared_ptr<const Json>& desc, GameObject* parent, std::optional<bool> active) {
    auto obj = std::make_unique<GameObject>("GameObject");
    GameObject* raw = obj.get();
    obj->SetActive(false);
    const std::string tmpl = JsonGet<std::string>(*desc, "template", "");
    if (!tmpl.empty()) {
        auto found = TemplateMap().find(tmpl);
        if (found != TemplateMap().end()) Populate(raw, found->second.desc, *found->second.desc);
    }
    Populate(raw, desc, *desc);
    if (parent) {
        parent->AdoptChild(std::move(obj));
    } else {
        Scene* s = SceneManager::GetActiveScene();
        raw->SetSceneRoot(s);
        s->roots.push_back(std::move(obj));
    }
    if (JsonGet<bool>(*desc, "dontDestroyOnLoad", false)) SceneManager::DontDestroyOnLoad(raw);
    raw->SetActive(active ? *active : JsonGet<bool>(*desc, "active", true));
    return raw;
}

bool SceneData::BuildScene(Scene& scene, const Json& document) {
    if (!document.is_object()) {
        Log::Error("SceneData: scene '" + scene.name + "' is not a JSON object");
        return false;
    }
    scene.name = JsonGet<std::string>(document, "name", scene.name);
    if (document.contains("templates")) Templates::AddAll(document["templates"]);
    auto doc = std::make_shared<const Json>(document);
    auto it = doc->find("objects");
    if (it == doc->end()) return true;
    if (!it->is_array()) {
        Log::Error("SceneData: \"objects\" of scene '" + scene.name + "' is not a list");
        return false;
    }
    for (const Json& desc : *it) Build(std::shared_ptr<const Json>(doc, &desc), nullptr);
    return true;
}

std::string SceneData::FileOf(int buildIndex) {
    static const char* const names[] = {"loader", "title", "stage_select", "game", "loading"};
    if (buildIndex < 0 || buildIndex > 4) return "";
    return names[buildIndex];
}

void SceneData::Install() {
    RegisterWidgetComponents();
    std::error_code ec;
    const auto dir = std::filesystem::path(Resources::Root()) / "scenes" / "templates";
    if (std::filesystem::is_directory(dir, ec)) {
        std::vector<std::filesystem::path> files;
        for (auto& f : std::filesystem::directory_iterator(dir, ec))
            if (f.path().extension() == ".json") files.push_back(f.path());
        std::sort(files.begin(), files.end());
        for (auto& f : files) {
            auto text = ReadFile(f.string());
            std::string error;
            auto doc = text ? ParseJson(*text, &error) : std::nullopt;
            if (!doc) {
                Log::Error("SceneData: template file " + f.filename().string() + " is unreadable: " + error);
                continue;
            }
            Templates::AddAll(doc->contains("templates") ? (*doc)["templates"] : *doc);
        }
    }
    SceneManager::SetBuilder([](Scene& scene) {
        const std::string file = FileOf(scene.buildIndex);
        scene.name = file;
        auto text = Resources::LoadText("scenes/" + file);
        if (!text) {
            Log::Error("SceneData: no scene file for build index " + std::to_string(scene.buildIndex));
            return false;
        }
        std::string error;
        auto doc = ParseJson(*text, &error);
        if (!doc) {
            Log::Error("SceneData: scene file " + file + ".json does not parse: " + error);
            return false;
        }
        return BuildScene(scene, *doc);
    });
}

void SceneData::OverrideSetting(const std::string& type, const std::string& name, const Json& value) {
    Overrides()[type][name] = value;
}
void SceneData::ClearOverrides() { Overrides().clear(); }

// ---- copies

GameObject* Instantiate(const GameObject* original, GameObject* parent, bool worldPositionStays) {
    if (!original) {
        Log::Error("Instantiate: the object to copy is missing");
        return nullptr;
    }
    GameObject* copy;
    if (original->source) {
        copy = SceneData::Build(original->source, parent, false);
    } else {
        copy = NewGameObject(original->name, parent);
        copy->tag = original->tag;
        copy->size = original->size;
        copy->pivot = original->pivot;
    }
    copy->SetActive(false);
    copy->name = original->name + " (Clone)";
    copy->localScale = original->localScale;
    copy->localRotation = original->localRotation;
    if (worldPositionStays && parent) copy->SetPosition(original->position());
    else copy->localPosition = original->localPosition;
    copy->SetActive(original->activeSelf()); // wakes the copy with its transform in place
    return copy;
}
