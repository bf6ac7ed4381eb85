#pragma once
// Scenes and templates are data: assets/scenes/<scene>.json and assets/scenes/templates/*.json.
//
//   {"name": "game", "templates": {"ItemRed": {...}}, "objects": [{...}]}
//   object: {"name": "board", "tag": "Board", "active": true, "position": [x, y, z], "scale": [x, y, z] | s,
//            "rotation": degrees, "size": [w, h], "pivot": [x, y], "dontDestroyOnLoad": false,
//            "template": "ItemRed" (start from a template, then apply this entry),
//            "components": [{"type": "Image", "sprite": "cell"}, {"type": "GamePlay", "LimitMoves": 20}],
//            "children": [...]}
// A component entry's members other than "type" become its settings.
#include <memory>
#include <optional>
#include <string>

#include "game_object.hpp"
#include "json.hpp"

class Scene;

class SceneData {
public:
    // File name of each build index: loader, title, stage_select, game, loading.
    static std::string FileOf(int buildIndex);
    // Installs the scene builder and loads the shared templates (idempotent).
    static void Install();
    // Builds the objects of a scene document into `scene`; false (with a log line) when it is malformed.
    static bool BuildScene(Scene& scene, const Json& document);
    // Builds one object tree under `parent` (nothing: a root of the active scene). Awake runs once the whole
    // tree exists.
    static GameObject* Build(const std::shared_ptr<const Json>& desc, GameObject* parent,
                             std::optional<bool> active = std::nullopt);
    // Settings overrides applied to every component of a type as it is built (tests, `--set`).
    static void OverrideSetting(const std::string& componentType, const std::string& name, const Json& value);
    static void ClearOverrides();
};

class Templates {
public:
    static void Add(const std::string& name, const Json& desc);
    static void AddAll(const Json& templatesObject);
    // The prototype object of a template (inactive, outside every scene); nothing when unknown.
    static GameObject* Get(const std::string& name);
    static bool Has(const std::string& name);
    static void Clear();
};
