#pragma once
// Pictures made while the game runs (friends' downloaded pictures): a texture holds decoded pixels, and a
// sprite cut from it gets a name that images show it by, like any sprite of the atlases. A sprite lives until
// it is destroyed; its texture lives as long as a sprite uses it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "math.hpp"

class Texture2D {
public:
    // A blank texture; LoadImage resizes it to the image.
    Texture2D(int width, int height);

    // Decodes PNG bytes into the texture; false with a reason when they are not a PNG image or are damaged.
    // Images over 1024 pixels a side are refused.
    bool LoadImage(std::string_view bytes, std::string* error = nullptr);

    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // RGBA, rows from the top
    uint64_t id;                 // unique in the run
};

class Sprite {
public:
    // A sprite of `rect` (pixels, origin at the texture's lower left); returns its name. `pivot` is where the
    // sprite's own origin sits (0..1); images place sprites by their object's pivot, so it is only recorded.
    static std::string Create(std::shared_ptr<const Texture2D> texture, Rect rect, Vector2 pivot);
    static void Destroy(const std::string& name);
    // The texture behind a runtime atlas file ("runtime:<id>"), or nothing once no sprite uses it.
    static std::shared_ptr<const Texture2D> TextureOf(const std::string& file);
    static bool IsRuntimeFile(const std::string& file) { return file.rfind("runtime:", 0) == 0; }
    static size_t Count();
};
