// Big backgrounds: the stage-select map pages (a winding path over hills, one theme per page) and the
// game scene's backdrop. Each is a canvas-sized picture in a file of its own.
#include "sprite_set.hpp"

namespace {
constexpr int kW = 720, kH = 1280;

// The table in PaintMapPages fills these fields by position, so a new field or a changed order has
// to be matched there. Page parses the colours with Hex.
struct Theme {
    const char* name;
    const char *skyTop, *skyBottom, *hillFar, *hillNear, *path;
};

float Wave(float x, float a, float f, float phase) { return a * std::sin(x * f + phase); }

void Cloud(Canvas& c, V2 at, float s) {
    auto cloud = [=](V2 p) {
        // The shapes are built at unit scale and the result is multiplied by `s`, which brings it
        // back to pixels; otherwise the 2-pixel soft edge would grow or shrink with the cloud.
        const V2 q = (p - at) * (1 / s);
        float d = Ellipse(q, 60, 22);
        d = SmoothUnion(d, Circle(q - V2{-20, -14}, 24), 8);
        d = SmoothUnion(d, Circle(q - V2{16, -20}, 30), 8);
        return d * s;
    };
    c.Fill(
        cloud,
        [=](V2 p, float) {
            return Lerp(Rgba{1, 1, 1, 0.95f}, Hex("#dfe9ff", 0.95f), Sat((p.y - at.y + 30 * s) / (60 * s)));
        },
        2);
}

void Page(Canvas& c, const Theme& t, int seed) {
    // A constant distance of -1000 counts each pixel as deep inside, so the gradient covers the
    // whole canvas.
    c.Fill([](V2) { return -1000.0f; },
           [&](V2 p, float) { return Lerp(Hex(t.skyTop), Hex(t.skyBottom), Sat((p.y + kH / 2.0f) / kH)); });
    // The modulo spreads x over -260..259 without a random generator, so a page comes out the same
    // on each run: seed 1 gives -163, 48, 259 and -50.
    for (int i = 0; i < 4; ++i)
        Cloud(c, {float(-260 + ((i * 211 + seed * 97) % 520)), -560.0f + i * 150}, 0.8f + 0.15f * (i % 2));
    // three bands of hills, far to near
    for (int band = 0; band < 3; ++band) {
        const float base = -220.0f + band * 300;
        const Rgba col = Lerp(Hex(t.hillFar), Hex(t.hillNear), band / 2.0f);
        // y points down, so the value is negative below the ridge and a band fills everything to
        // the bottom edge. Bands must run far to near, as each covers the lower part of the one
        // before.
        c.Fill(
            [=](V2 p) { return base + Wave(p.x, 40, 0.011f, seed + band * 1.7f) + Wave(p.x, 18, 0.027f, band) - p.y; },
            [=](V2 p, float d) { return Lerp(Lighten(col, 0.18f), col, Sat(-d / 90)); }, 2);
        // round bushes along the ridge
        for (int k = 0; k < 5; ++k) {
            const float x = -330.0f + ((k * 173 + band * 61 + seed * 37) % 660);
            // The same two waves as the ridge above, plus 6 to sink the bush into the hill; change
            // both together or the bushes leave the ridge.
            const float y = base + Wave(x, 40, 0.011f, seed + band * 1.7f) + Wave(x, 18, 0.027f, band) + 6;
            const float r = 16.0f + (k % 3) * 6;
            auto bush = [=](V2 p) {
                const V2 q = p - V2{x, y};
                return SmoothUnion(Circle(q, r),
                                   Union(Circle(q - V2{-r * 0.9f, r * 0.35f}, r * 0.7f),
                                         Circle(q - V2{r * 0.9f, r * 0.35f}, r * 0.7f)),
                                   4);
            };
            const Rgba leaf = Darken(col, 0.18f);
            c.Fill(
                bush,
                [=](V2 p, float d) {
                    return Lerp(Lighten(leaf, 0.25f), leaf,
                                Sat((p.y - y + r) / (2 * r)) * 0.7f + 0.3f * Smooth(-6, 0, d));
                },
                1.5f);
        }
    }
    // the winding path the level buttons sit on
    auto path = [](V2 p) {
        // The distance is measured sideways, not at right angles to the curve, so the path is 68
        // pixels wide along x and looks narrower where it slants.
        const float x = 190 * std::sin(p.y * 0.0062f + 0.6f);
        return std::fabs(p.x - x) - 34;
    };
    c.Fill([&](V2 p) { return path(p) - 6; }, Darken(Hex(t.path), 0.25f), 2);
    c.Fill(
        path,
        [&](V2 p, float d) {
            return Lerp(Hex(t.path), Lighten(Hex(t.path), 0.3f), Smooth(-6, -30, d) * 0.6f + 0 * p.x);
        },
        2);
    for (int k = -12; k <= 12; ++k) {
        const float y = k * 50.0f;
        // Repeats the centre line of `path`; the dots follow it only while both formulas agree.
        const float x = 190 * std::sin(y * 0.0062f + 0.6f);
        c.Fill([=](V2 p) { return Ellipse(p - V2{x, y}, 9, 5); }, Rgba{1, 1, 1, 0.7f});
    }
}
} // namespace

void PaintMapPages(SpriteSet& set) {
    const Theme themes[] = {
        {"map_page_1", "#7fd3ff", "#d9f4ff", "#8fdc6a", "#4cb04a", "#ffe3a3"},
        {"map_page_2", "#ffb1d8", "#ffe9f4", "#f59ac8", "#d9669f", "#fff0c2"},
        {"map_page_3", "#8aa2ff", "#e2e6ff", "#9fc8ff", "#5f86e0", "#ffe9b0"},
    };
    int seed = 1;
    for (auto& t : themes) Page(set.Add(t.name, kW, kH, {}, true), t, seed++);
    {
        Canvas& c = set.Add("bg_game", kW, kH, {}, true);
        c.Fill([](V2) { return -1000.0f; },
               [](V2 p, float) { return Lerp(Hex("#6b4fd8"), Hex("#f28cc4"), Sat((p.y + kH / 2.0f) / kH)); });
        // soft bubbles drifting up the background
        for (int i = 0; i < 26; ++i) {
            // Unsigned multiplication wraps, which gives scattered but repeatable bits for
            // position and radius. For i = 1 the bubble lands at (-119, 111) with radius 51.
            const unsigned hsh = unsigned(i) * 2654435761u;
            const V2 at{float(hsh % 720u) - 360, float((hsh >> 11) % 1280u) - 640};
            const float r = 14.0f + float((hsh >> 5) % 40u);
            c.Fill([=](V2 p) { return Circle(p - at, r); },
                   [=](V2 p, float d) {
                       return Rgba{1, 1, 1, 0.05f + 0.1f * Smooth(-r * 0.4f, 0, d) + 0 * p.x};
                   },
                   2);
        }
    }
}
