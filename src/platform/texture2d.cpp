/*
 * Decodes PNG bytes into textures and hands out named sprites cut from them. Create registers a
 * frame with SpriteManifest and counts the sprite against its texture; Destroy reverses both. One
 * Runtime holds the id counters and the two tables that lead from a sprite name to a file and from
 * a file to its texture.
 */
#include "texture2d.hpp"

#include <png.h>

#include <map>

#include "sprite_manifest.hpp"
#include "ui.hpp"

namespace {
constexpr int kMaxSide = 1024; // pixels

struct Runtime {
    uint64_t nextTexture = 1, nextSprite = 1;
    std::map<std::string, std::string> sprites; // sprite name -> texture file
    struct Used {
        std::shared_ptr<const Texture2D> texture;
        int sprites = 0;
    };
    std::map<std::string, Used> textures; // file -> texture and how many sprites use it
};
Runtime& R() {
    static Runtime r;
    return r;
}
std::string FileOf(const Texture2D& t) { return "runtime:" + std::to_string(t.id); }
} // namespace

// The sizes are declared before the pixels and so are set first: the buffer follows the clamped
// values. A request for 2000 x -5 gives 1024 x 0 and no pixels.
Texture2D::Texture2D(int w, int h)
    : width(std::clamp(w, 0, kMaxSide)), height(std::clamp(h, 0, kMaxSide)),
      pixels(size_t(width) * size_t(height) * 4, 0), id(R().nextTexture++) {}

// Decodes into a local buffer and changes the members last, so a failed load leaves the texture as
// it was.
bool Texture2D::LoadImage(std::string_view bytes, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    auto fail = [&](std::string why) {
        png_image_free(&image);
        if (error) *error = std::move(why);
        return false;
    };
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(std::string("not a PNG image: ") + image.message);
    // Tested on the header alone, before pixel memory is taken: the buffer stays within 1024 *
    // 1024 * 4 bytes.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide)
        return fail("the image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " pixels, outside 1 to " + std::to_string(kMaxSide));
    // PNG_IMAGE_SIZE depends on the format, so this comes first.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr))
        return fail(std::string("the PNG image is damaged: ") + image.message);
    width = int(image.width);
    height = int(image.height);
    pixels = std::move(decoded);
    return true;
}

std::string Sprite::Create(std::shared_ptr<const Texture2D> texture, Rect rect, Vector2) {
    if (!texture) return "";
    SpriteFrame frame;
    frame.file = FileOf(*texture);
    // Size is clamped before position, because the room left for x and y depends on it. In a
    // texture 100 high, a rectangle at y 10 with height 20 gets frame.y 70.
    frame.w = std::clamp(int(rect.width), 1, std::max(1, texture->width));
    frame.h = std::clamp(int(rect.height), 1, std::max(1, texture->height));
    frame.x = std::clamp(int(rect.x), 0, std::max(0, texture->width - frame.w));
    // The frame counts rows from the top, the rectangle from the bottom.
    frame.y = std::clamp(texture->height - int(rect.y) - frame.h, 0, std::max(0, texture->height - frame.h));
    const std::string name = "runtime-sprite:" + std::to_string(R().nextSprite++);
    SpriteManifest::Add(name, frame);
    R().sprites[name] = frame.file;
    auto& used = R().textures[frame.file];
    used.texture = std::move(texture);
    ++used.sprites;
    return name;
}

void Sprite::Destroy(const std::string& name) {
    auto it = R().sprites.find(name);
    if (it == R().sprites.end()) return;
    SpriteManifest::Remove(name);
    auto used = R().textures.find(it->second);
    if (used != R().textures.end() && --used->second.sprites <= 0) R().textures.erase(used);
    // Goes last: the texture lookup above still reads this entry.
    R().sprites.erase(it);
}

std::shared_ptr<const Texture2D> Sprite::TextureOf(const std::string& file) {
    auto it = R().textures.find(file);
    return it == R().textures.end() ? nullptr : it->second.texture;
}

size_t Sprite::Count() { return R().sprites.size(); }
