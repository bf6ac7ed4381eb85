#pragma once
// Where each sprite lives in the generated atlases (gen/atlas/sprites.json), so images can take their native
// size headless and the renderer knows what to cut out of which texture.
#include <array>
#include <map>
#include <optional>
#include <string>

#include "json.hpp"

struct SpriteFrame {
    std::string file;               // atlas image, relative to the manifest's folder
    int x = 0, y = 0, w = 0, h = 0; // pixels in the file, y down
    std::array<int, 4> slice{};     // nine-slice borders: left, bottom, right, top (all 0: stretch)
};

class SpriteManifest {
public:
    // Reads the manifest text and fills SpriteCatalog with every sprite's size; false (with a log line)
    // when it is not a manifest. Sprites already known keep their frames unless named again.
    static bool Parse(const std::string& text, const std::string& folder);
    // Loads <generated>/atlas/sprites.json; false when it is missing or broken.
    static bool LoadGenerated();
    static std::optional<SpriteFrame> Find(const std::string& sprite);
    // A sprite made while the game runs (see texture2d.hpp), and its removal.
    static void Add(const std::string& sprite, const SpriteFrame& frame);
    static void Remove(const std::string& sprite);
    static const std::string& Folder();
    static const std::map<std::string, SpriteFrame>& All();
    static void Clear();
};
