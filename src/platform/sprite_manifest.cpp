#include "sprite_manifest.hpp"

#include "log.hpp"
#include "resources.hpp"
#include "ui.hpp"

namespace {
struct State {
    std::map<std::string, SpriteFrame> frames;
    std::string folder;
} g;
} // namespace

bool SpriteManifest::Parse(const std::string& text, const std::string& folder) {
    const Json doc = ParseJson(text).value_or(Json());
    if (!doc.is_object() || !doc.contains("sprites") || !doc["sprites"].is_object()) {
        Log::Warning("SpriteManifest: not a sprite manifest; no sprites loaded");
        return false;
    }
    g.folder = folder;
    int skipped = 0;
    for (auto& [name, s] : doc["sprites"].items()) {
        SpriteFrame f;
        f.file = JsonGet<std::string>(s, "file", "");
        f.x = JsonGet<int>(s, "x", 0);
        f.y = JsonGet<int>(s, "y", 0);
        f.w = JsonGet<int>(s, "w", 0);
        f.h = JsonGet<int>(s, "h", 0);
        if (f.file.empty() || f.file.find("..") != std::string::npos || f.w <= 0 || f.h <= 0 || f.x < 0 || f.y < 0) {
            ++skipped;
            continue;
        }
        if (s.contains("slice") && s["slice"].is_array() && s["slice"].size() == 4)
            for (size_t i = 0; i < 4; ++i)
                f.slice[i] = s["slice"][i].is_number_integer() ? std::max(0, s["slice"][i].get<int>()) : 0;
        SpriteCatalog::SetSize(name, {float(f.w), float(f.h)});
        g.frames[name] = f;
    }
    if (skipped) Log::Warning("SpriteManifest: " + std::to_string(skipped) + " malformed sprite entries skipped");
    return true;
}

bool SpriteManifest::LoadGenerated() {
    const std::string path = Resources::GeneratedPathOf("atlas/sprites.json");
    if (path.empty()) {
        Log::Warning("SpriteManifest: no generated atlas found; images keep their scene sizes");
        return false;
    }
    auto text = ReadFile(path);
    if (!text) return false;
    return Parse(*text, path.substr(0, path.rfind('/')));
}

std::optional<SpriteFrame> SpriteManifest::Find(const std::string& sprite) {
    auto it = g.frames.find(sprite);
    if (it == g.frames.end()) return std::nullopt;
    return it->second;
}

void SpriteManifest::Add(const std::string& sprite, const SpriteFrame& frame) {
    SpriteCatalog::SetSize(sprite, {float(frame.w), float(frame.h)});
    g.frames[sprite] = frame;
}
void SpriteManifest::Remove(const std::string& sprite) { g.frames.erase(sprite); }

const std::string& SpriteManifest::Folder() { return g.folder; }
const std::map<std::string, SpriteFrame>& SpriteManifest::All() { return g.frames; }
void SpriteManifest::Clear() { g = State{}; }
