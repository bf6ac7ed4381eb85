#pragma once
// Draws the loaded scenes in hierarchy order (later siblings on top, later scenes on top) onto an SDL renderer:
// images from the generated atlases with tint, alpha, fill and nine-slice borders; text through SDL2_ttf;
// the animators' visual offsets, scales and alpha; then the immediate-mode overlay labels.
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/math.hpp"

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;
class GameObject;
class Image;
class Text;

class SceneRenderer {
public:
    explicit SceneRenderer(SDL_Renderer* renderer);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Clears to the letterbox colour and draws everything for the current Screen size.
    void Draw();
    int drawCalls = 0; // of the last Draw

private:
    // Where an animator above an object moved and scaled it: world' = k * world + t.
    struct Warp {
        float k = 1;
        Vector2 t;
        float alpha = 1;
        Vector2 Apply(Vector2 w) const { return {w.x * k + t.x, w.y * k + t.y}; }
    };
    void DrawObject(const GameObject& o, Warp warp);
    void DrawImage(const Image& image, const Warp& warp);
    void DrawText(const Text& text, const Warp& warp);
    void DrawOverlay();
    SDL_Texture* Atlas(const std::string& file);
    TTF_Font* Font(const std::string& name, int pixels);
    SDL_Texture* TextTexture(const std::string& font, int pixels, const std::string& text, int wrap, int& w, int& h);

    SDL_Renderer* renderer_;
    std::map<std::string, SDL_Texture*> atlases_;
    std::map<std::pair<std::string, int>, TTF_Font*> fonts_;
    struct CachedText {
        SDL_Texture* texture;
        int w, h;
        long lastFrame;
    };
    std::map<std::tuple<std::string, int, int, std::string>, CachedText> texts_;
    long frame_ = 0;
};
