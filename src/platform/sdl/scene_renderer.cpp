#include "scene_renderer.hpp"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include "platform/log.hpp"
#include "platform/resources.hpp"
#include "platform/scene.hpp"
#include "platform/screen.hpp"
#include "platform/sprite_manifest.hpp"
#include "platform/ui.hpp"

namespace {
constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf";
constexpr const char* kFallbackFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr size_t kTextCacheLimit = 600; // textures; the oldest unused go first

Uint8 Byte(float v) { return Uint8(std::lround(Clamp01(v) * 255)); }

// World point to SDL's pixel space (y down).
SDL_FPoint ToPixels(Vector2 world) {
    const Vector2 s = Camera::WorldToScreenPoint(world);
    return {s.x, float(Screen::height) - s.y};
}
} // namespace

SceneRenderer::SceneRenderer(SDL_Renderer* renderer) : renderer_(renderer) {
    if (!TTF_WasInit()) TTF_Init();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
}

SceneRenderer::~SceneRenderer() {
    for (auto& [k, t] : texts_) SDL_DestroyTexture(t.texture);
    for (auto& [k, t] : atlases_)
        if (t) SDL_DestroyTexture(t);
    for (auto& [k, f] : fonts_)
        if (f) TTF_CloseFont(f);
}

SDL_Texture* SceneRenderer::Atlas(const std::string& file) {
    auto it = atlases_.find(file);
    if (it != atlases_.end()) return it->second;
    const std::string path = SpriteManifest::Folder() + "/" + file;
    SDL_Texture* t = IMG_LoadTexture(renderer_, path.c_str());
    if (!t) Log::Warning("SceneRenderer: cannot load atlas " + path + " (" + IMG_GetError() + "); its sprites stay blank");
    else SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    atlases_[file] = t;
    return t;
}

TTF_Font* SceneRenderer::Font(const std::string& name, int pixels) {
    const auto key = std::make_pair(name, pixels);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    TTF_Font* f = nullptr;
    if (!name.empty()) {
        const std::string path = Resources::PathOf("fonts/" + name);
        if (!path.empty()) f = TTF_OpenFont(path.c_str(), pixels);
    }
    if (!f) f = TTF_OpenFont(kDefaultFont, pixels);
    if (!f) f = TTF_OpenFont(kFallbackFont, pixels);
    if (!f && fonts_.empty()) Log::Warning(std::string("SceneRenderer: no font could be opened; text is not drawn (") + TTF_GetError() + ")");
    fonts_[key] = f;
    return f;
}

SDL_Texture* SceneRenderer::TextTexture(const std::string& font, int pixels, const std::string& text, int wrap, int& w,
                                        int& h) {
    const auto key = std::make_tuple(font, pixels, wrap, text);
    auto it = texts_.find(key);
    if (it != texts_.end()) {
        it->second.lastFrame = frame_;
        w = it->second.w;
        h = it->second.h;
        return it->second.texture;
    }
    TTF_Font* f = Font(font, pixels);
    if (!f) return nullptr;
    SDL_Surface* s = wrap > 0 ? TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), SDL_Color{255, 255, 255, 255}, Uint32(wrap))
                              : TTF_RenderUTF8_Blended(f, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!s) return nullptr;
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
    w = s->w;
    h = s->h;
    SDL_FreeSurface(s);
    if (!t) return nullptr;
    if (texts_.size() >= kTextCacheLimit) {
        // Drop everything not drawn in the last frames (scores and timers change every frame).
        for (auto i = texts_.begin(); i != texts_.end();)
            if (i->second.lastFrame < frame_ - 2) {
                SDL_DestroyTexture(i->second.texture);
                i = texts_.erase(i);
            } else ++i;
    }
    texts_[key] = {t, w, h, frame_};
    return t;
}

void SceneRenderer::Draw() {
    ++frame_;
    drawCalls = 0;
    SDL_SetRenderDrawColor(renderer_, 24, 14, 40, 255);
    SDL_RenderClear(renderer_);
    for (Scene* s : SceneManager::LoadedScenes())
        for (auto& root : s->roots)
            if (!root->destroyed) DrawObject(*root, Warp{});
    DrawOverlay();
}

void SceneRenderer::DrawObject(const GameObject& o, Warp warp) {
    if (o.destroyed || !o.activeSelf()) return;
    if (auto* a = o.GetComponent<Animator>(); a && a->isActiveAndEnabled()) {
        // The clip scales the subtree about the object's own position and shifts it.
        const Vector2 c = o.position().xy();
        Warp local{a->scaleFactor, {c.x - a->scaleFactor * c.x + a->offset.x, c.y - a->scaleFactor * c.y + a->offset.y},
                   a->alpha};
        warp = Warp{warp.k * local.k, {warp.k * local.t.x + warp.t.x, warp.k * local.t.y + warp.t.y},
                    warp.alpha * local.alpha};
    }
    if (warp.alpha > 0.003f)
        for (auto& c : o.components()) {
            if (c->destroyed || !c->isActiveAndEnabled()) continue;
            if (auto* img = dynamic_cast<const Image*>(c.get())) DrawImage(*img, warp);
            else if (auto* txt = dynamic_cast<const Text*>(c.get())) DrawText(*txt, warp);
        }
    for (auto& child : o.children()) DrawObject(*child, warp);
}

void SceneRenderer::DrawImage(const Image& image, const Warp& warp) {
    const GameObject& o = *image.gameObject;
    const Rect r = o.WorldRect();
    if (r.width <= 0 || r.height <= 0) return;
    const float alpha = image.color.a * warp.alpha;
    if (alpha <= 0.003f) return;
    // Corners in SDL pixels.
    SDL_FPoint lo = ToPixels(warp.Apply({r.x, r.y + r.height})); // upper left
    SDL_FPoint hi = ToPixels(warp.Apply({r.x + r.width, r.y}));   // lower right
    SDL_FRect dst{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
    const Vector3 ls = o.lossyScale();
    const SDL_RendererFlip flip = SDL_RendererFlip((ls.x < 0 ? SDL_FLIP_HORIZONTAL : 0) | (ls.y < 0 ? SDL_FLIP_VERTICAL : 0));
    if (dst.w < 0) { dst.x += dst.w; dst.w = -dst.w; }
    if (dst.h < 0) { dst.y += dst.h; dst.h = -dst.h; }
    const double angle = -double(o.rotation());

    auto frame = SpriteManifest::Find(image.sprite);
    SDL_Texture* tex = frame ? Atlas(frame->file) : nullptr;
    if (!tex) {
        if (!image.sprite.empty()) return; // a sprite we do not have: draw nothing rather than a white box
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, Byte(image.color.r), Byte(image.color.g), Byte(image.color.b), Byte(alpha));
        SDL_RenderFillRectF(renderer_, &dst);
        ++drawCalls;
        return;
    }
    SDL_SetTextureColorMod(tex, Byte(image.color.r), Byte(image.color.g), Byte(image.color.b));
    SDL_SetTextureAlphaMod(tex, Byte(alpha));
    SDL_Rect src{frame->x, frame->y, frame->w, frame->h};
    if (image.preserveAspect) {
        const float s = std::min(dst.w / float(src.w), dst.h / float(src.h));
        const float w = src.w * s, h = src.h * s;
        dst = {dst.x + (dst.w - w) / 2, dst.y + (dst.h - h) / 2, w, h};
    }
    if (image.fillAmount < 1) {
        // horizontal fill from the left: gauges and timers
        const float f = Clamp01(image.fillAmount);
        src.w = std::max(0, int(std::lround(src.w * f)));
        dst.w *= f;
        if (src.w == 0) return;
    }
    const auto& sl = frame->slice;
    const bool sliced = (sl[0] | sl[1] | sl[2] | sl[3]) != 0 && image.fillAmount >= 1;
    if (!sliced || angle != 0) {
        SDL_RenderCopyExF(renderer_, tex, &src, &dst, angle, nullptr, flip);
        ++drawCalls;
        return;
    }
    // Nine-slice: borders keep their size (in canvas units, scaled to pixels), the middle stretches.
    const float ppu = Camera::PixelsPerUnit() * warp.k * std::fabs(ls.x);
    float bl = sl[0] * ppu, br = sl[2] * ppu, bt = sl[3] * ppu, bb = sl[1] * ppu;
    if (bl + br > dst.w) { const float k = dst.w / (bl + br); bl *= k; br *= k; }
    if (bt + bb > dst.h) { const float k = dst.h / (bt + bb); bt *= k; bb *= k; }
    const int sx[4] = {src.x, src.x + sl[0], src.x + src.w - sl[2], src.x + src.w};
    const int sy[4] = {src.y, src.y + sl[3], src.y + src.h - sl[1], src.y + src.h};
    const float dx[4] = {dst.x, dst.x + bl, dst.x + dst.w - br, dst.x + dst.w};
    const float dy[4] = {dst.y, dst.y + bt, dst.y + dst.h - bb, dst.y + dst.h};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            SDL_Rect s{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
            SDL_FRect d{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
            if (s.w <= 0 || s.h <= 0 || d.w <= 0 || d.h <= 0) continue;
            SDL_RenderCopyF(renderer_, tex, &s, &d);
            ++drawCalls;
        }
}

void SceneRenderer::DrawText(const Text& text, const Warp& warp) {
    if (text.text.empty()) return;
    const GameObject& o = *text.gameObject;
    const float alpha = text.color.a * warp.alpha;
    if (alpha <= 0.003f) return;
    const float scale = Camera::PixelsPerUnit() * warp.k * std::fabs(o.lossyScale().y);
    const int pixels = std::max(4, int(std::lround(text.fontSize * scale)));
    const Rect r = o.WorldRect();
    SDL_FPoint lo = ToPixels(warp.Apply({r.x, r.y + r.height}));
    SDL_FPoint hi = ToPixels(warp.Apply({r.x + r.width, r.y}));
    const float boxW = hi.x - lo.x, boxH = hi.y - lo.y;
    int w = 0, h = 0;
    SDL_Texture* t = TextTexture(text.font, pixels, text.text, boxW > pixels * 2 ? int(boxW) : 0, w, h);
    if (!t) return;
    // "upper_left", "center", "lower_right", "left", ...: the horizontal and vertical parts independently.
    const std::string& al = text.alignment;
    const float fx = al.find("left") != std::string::npos ? 0 : al.find("right") != std::string::npos ? 1 : 0.5f;
    const float fy = (al.find("upper") != std::string::npos || al.find("top") != std::string::npos) ? 0
                     : (al.find("lower") != std::string::npos || al.find("bottom") != std::string::npos) ? 1
                                                                                                          : 0.5f;
    const SDL_FRect dst{lo.x + (boxW - float(w)) * fx, lo.y + (boxH - float(h)) * fy, float(w), float(h)};
    // A soft drop shadow keeps light text readable on any background.
    if (text.color.r + text.color.g + text.color.b > 1.5f) {
        const SDL_FRect sh{dst.x, dst.y + std::max(1.0f, pixels * 0.06f), dst.w, dst.h};
        SDL_SetTextureColorMod(t, 40, 20, 70);
        SDL_SetTextureAlphaMod(t, Byte(alpha * 0.55f));
        SDL_RenderCopyF(renderer_, t, nullptr, &sh);
        ++drawCalls;
    }
    SDL_SetTextureColorMod(t, Byte(text.color.r), Byte(text.color.g), Byte(text.color.b));
    SDL_SetTextureAlphaMod(t, Byte(alpha));
    SDL_RenderCopyF(renderer_, t, nullptr, &dst);
    ++drawCalls;
}

void SceneRenderer::DrawOverlay() {
    for (const auto& e : OverlayLabel::Frame()) {
        const int pixels = e.fontPixels > 0 ? e.fontPixels : std::max(8, int(24 * Camera::PixelsPerUnit()));
        int w = 0, h = 0;
        SDL_Texture* t = TextTexture("", pixels, e.text, 0, w, h);
        if (!t) continue;
        const SDL_FPoint at = ToPixels(e.at);
        const SDL_FRect dst{at.x, at.y, float(w), float(h)};
        SDL_SetTextureColorMod(t, Byte(e.color.r), Byte(e.color.g), Byte(e.color.b));
        SDL_SetTextureAlphaMod(t, Byte(e.color.a));
        SDL_RenderCopyF(renderer_, t, nullptr, &dst);
        ++drawCalls;
    }
}
