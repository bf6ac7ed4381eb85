// The title logo "Plonkaroo": bouncy letters in the jelly colours, each with a dark outline and gloss.
// Glyphs come from the bundled font through SDL2_ttf; everything else is painted here.
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include "sprite_set.hpp"

namespace {
// Renders each letter to a coverage mask, lays the masks along a pen line and merges them into one
// canvas-sized mask from which the shared outlines are grown. The layers are then painted from
// back to front: shadow, dark outline, white rim, coloured letters. All font work comes before the
// sprite is added, so a failure returns false without leaving a logo in the set.
struct Mask {
    int w = 0, h = 0;
    std::vector<float> a;
    float At(int x, int y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : a[size_t(y) * size_t(w) + size_t(x)];
    }
};

// Returns an empty mask (w = 0) on failure, which the layout loop skips.
Mask Glyph(TTF_Font* font, const char* letter) {
    Mask m;
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, letter, SDL_Color{255, 255, 255, 255});
    if (!s) return m;
    // RGBA32 fixes the byte order in memory, so alpha is at offset 3 on any platform. Rows are
    // stepped by pitch because they may be padded.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (!rgba) return m;
    m.w = rgba->w;
    m.h = rgba->h;
    m.a.resize(size_t(m.w) * size_t(m.h));
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            m.a[size_t(y) * size_t(m.w) + size_t(x)] = static_cast<const unsigned char*>(
                                                           rgba->pixels)[y * rgba->pitch + x * 4 + 3] /
                                                       255.0f;
    SDL_FreeSurface(rgba);
    return m;
}

// Grows a mask by `r` pixels (a round brush), for outlines.
Mask Dilate(const Mask& m, int r) {
    // The result keeps the input's size, so growth past the border is lost; callers need a mask
    // with a margin.
    Mask out = m;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            float best = 0;
            for (int dy = -r; dy <= r && best < 1; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const float dist = std::sqrt(float(dx * dx + dy * dy));
                    if (dist > r + 0.5f) continue;
                    // The brush is solid up to r and softens beyond it. With r = 5, an offset of
                    // (5, 2) is 5.39 away and weighs about 0.61; anything past 5.5 is skipped.
                    best = std::max(best, m.At(x + dx, y + dy) * Sat(r + 0.5f - dist + 0.5f));
                }
            out.a[size_t(y) * size_t(m.w) + size_t(x)] = best;
        }
    return out;
}

void PaintMask(Canvas& c, const Mask& m, int dx, int dy, const std::function<Rgba(int x, int y)>& colour) {
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const float a = m.At(x, y);
            const int tx = x + dx, ty = y + dy;
            if (a <= 0 || tx < 0 || ty < 0 || tx >= c.w || ty >= c.h) continue;
            // The colour callback gets mask coordinates, not canvas ones, so a gradient follows
            // the mask wherever it is placed.
            c.Over(size_t(ty) * size_t(c.w) + size_t(tx), colour(x, y), a);
        }
}
} // namespace

bool PaintLogo(SpriteSet& set, const std::string& fontPath) {
    if (SDL_Init(0) != 0 || TTF_Init() != 0) return false;
    TTF_Font* font = TTF_OpenFont(fontPath.c_str(), 150);
    if (!font) return false;
    const char* word = "Plonkaroo";
    const char* colours[] = {"#f2364a", "#ff8a1f", "#ffd21f", "#48c83c", "#2f8cff",
                             "#a34bf0", "#ff5a9e", "#ff8a1f", "#2f8cff"};
    constexpr int kW = 700, kH = 260, kOutline = 12;
    // Lay the letters out first: bounce every other one and tilt them a little.
    struct Placed {
        Mask m;
        int x, y;
        Rgba colour;
    };
    std::vector<Placed> letters;
    int pen = 0;
    for (int i = 0; word[i]; ++i) {
        const char letter[2] = {word[i], 0};
        Mask m = Glyph(font, letter);
        if (m.w == 0) continue;
        // The mask is moved away here, so the next line reads its width from the vector. Advancing
        // by 6 less than the width makes neighbours overlap.
        letters.push_back({std::move(m), pen, (i % 2 ? 14 : -6), Hex(colours[i % 9])});
        pen += letters.back().m.w - 6;
    }
    // The masks own their pixels and outlive the font, which has to be closed before TTF_Quit.
    TTF_CloseFont(font);
    TTF_Quit();
    if (letters.empty()) return false;
    const int ox = (kW - pen) / 2, oy = (kH - letters[0].m.h) / 2;
    Mask all;
    all.w = kW;
    all.h = kH;
    all.a.assign(size_t(kW) * size_t(kH), 0);
    for (auto& l : letters)
        for (int y = 0; y < l.m.h; ++y)
            for (int x = 0; x < l.m.w; ++x) {
                const int tx = ox + l.x + x, ty = oy + l.y + y;
                if (tx < 0 || ty < 0 || tx >= kW || ty >= kH) continue;
                float& d = all.a[size_t(ty) * kW + size_t(tx)];
                // Taking the maximum keeps a letter's empty margin from erasing its neighbour
                // where the two overlap.
                d = std::max(d, l.m.At(x, y));
            }
    // Growing the merged mask gives one continuous outline; outlining letters singly would draw
    // over their neighbours. The rim covers 5 of the 12 pixels, leaving about 7 dark.
    const Mask outline = Dilate(all, kOutline);
    const Mask rim = Dilate(all, 5);
    Canvas& c = set.Add("logo", kW, kH);
    PaintMask(c, outline, 0, 9, [](int, int) { return Rgba{0.12f, 0.04f, 0.25f, 0.45f}; });
    PaintMask(c, outline, 0, 0, [](int, int y) { return Lerp(Hex("#5a2ea6"), Hex("#34186e"), y / float(kH)); });
    PaintMask(c, rim, 0, 0, [](int, int) { return Rgba{1, 1, 1, 1}; });
    for (auto& l : letters) {
        const int top = oy + l.y;
        const float h = float(l.m.h);
        PaintMask(c, l.m, ox + l.x, top, [&](int, int y) {
            // y counts from the top of this letter's mask, so every letter has the full gradient
            // and its own gloss band despite the bounce.
            const float t = y / h;
            Rgba col = Lerp(Lighten(l.colour, 0.35f), Darken(l.colour, 0.1f), Smooth(0.25f, 0.85f, t));
            // a glossy band across the upper part of each letter
            if (t > 0.28f && t < 0.46f) col = Lerp(col, Rgba{1, 1, 1, 1}, 0.35f);
            return col;
        });
    }
    return true;
}
