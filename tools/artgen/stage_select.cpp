// The stage-select screen: three tall map pages (720 x 2560, painted whole and stored as an upper and a
// lower half of 720 x 1280 each) with the road the level buttons stand on, the current-level marker, the
// pictures of the screen's buttons and the coming-soon sign.
//
// The road of page k runs through x = A sin(y f + phase) with y pointing up from the page centre; the level
// objects of the page templates (assets/scenes/templates/stage_pages.json) sit on it, so the numbers below
// and the templates' positions go together.
#include <cstddef>

#include "sprite_set.hpp"

namespace {
// The page is 2560 rows tall as painted; Half later cuts it in two. PaintPage and Stamp work in
// coordinates centred on the page, x from -360 to 360 and y from -1280 to 1280, so both sizes must
// match the canvas they are given.
constexpr int kW = 720, kH = 2560;
const Rgba kWhite{1, 1, 1, 1};

// The road's centre line as a function of the row. A negative amplitude mirrors the bends. On page
// 1, row 0 gives 200 * sin(0.4), about 78 pixels right of the centre.
struct Road {
    float amplitude, frequency, phase;
    // Raster y points down; the road is defined with y up.
    float X(float rasterY) const { return amplitude * std::sin(-rasterY * frequency + phase); }
};

struct PageTheme {
    const char* name;
    Road road;
    const char *skyTop, *skyBottom, *hillFar, *hillNear, *roadColour, *roadEdge;
    int decor; // 0 meadow, 1 candy land, 2 frost
};

// Mixes the bits of a counter into a repeatable pseudo-random number. Unsigned overflow wraps by
// definition, so equal seeds give equal pages on each run. Zero stays zero.
unsigned Hash(unsigned i) {
    i ^= i >> 16;
    i *= 0x7feb352du;
    i ^= i >> 15;
    i *= 0x846ca68bu;
    return i ^ (i >> 16);
}
// Maps the hash to steps of 1/10000 from 0 up to 0.9999; 1 is not reached, so ranges scaled by it
// exclude their upper end.
float Hash01(unsigned i) { return float(Hash(i) % 10000u) / 10000.0f; }

// ---- decorations, painted once on small canvases and stamped over the page

Canvas Tree(int kind, Rgba leaf) {
    // The canvas spans -75 to 75 in y, and all three kinds end their trunk or stick at 73 or 74.
    // PaintPage relies on that common foot when it stamps a tree 50 pixels above its spot.
    Canvas c(120, 150);
    if (kind == 2) { // a snowy fir
        c.Fill([](V2 p) { return Box(p - V2{0, 55}, {8, 18}, 3); }, Hex("#7a5234"));
        for (int t = 0; t < 3; ++t) {
            // The tiers go from the bottom up, at y 25, -7 and -39 with sizes 52, 40 and 28, so
            // each smaller one overlaps the one below it.
            const float y = 25 - t * 32.0f, w = 52 - t * 12.0f;
            auto tier = [=](V2 p) { return Polygon(p - V2{0, y}, w, 3, 0) - 2; };
            c.Fill(tier, [=](V2 p, float) {
                return Lerp(Lighten(leaf, 0.15f), Darken(leaf, 0.2f), Sat((p.x + w) / (2 * w)));
            });
            // Snow covers the part of the tier above a cut line that scales with its size: for the
            // lowest tier 25 - 52 * 0.35, so rows above 6.8.
            c.Fill([=](V2 p) { return Intersect(tier(p), p.y - (y - w * 0.35f)); }, Rgba{1, 1, 1, 0.92f});
        }
        return c;
    }
    if (kind == 1) { // a lollipop on a striped stick
        c.Fill(
            [](V2 p) {
                return Box(p - V2{0, 40}, {5, 34}, 3);
            },
            [](V2 p, float) {
                // The added 100 keeps the sum positive over the whole stick, so the absolute value
                // does not mirror the stripes. At (0, 40) the sum is 120, remainder 0, white; at
                // (0, 52) it is 126, remainder 6, pink.
                return std::fmod(std::fabs(p.y * 0.5f + p.x + 100), 10.0f) < 5 ? Hex("#ffffff") : Hex("#ff6f9c");
            });
        auto candy = [](V2 p) { return Circle(p - V2{0, -22}, 36); };
        c.Fill(candy, [=](V2 p, float) {
            // Adding 0.09 radians per pixel of radius to the angle bends straight sectors into a
            // spiral, about 3.2 radians of twist at the rim.
            const float a = std::atan2(p.y + 22, p.x) + Len(p - V2{0, -22}) * 0.09f;
            // Each quarter turn holds one light and one dark arm. atan2 can be negative and fmod
            // keeps the sign, so ten times pi is added first; that is twenty quarter turns and
            // leaves the pattern in place.
            return std::fmod(a + 31.4159f, 1.5708f) < 0.785f ? leaf : Lighten(leaf, 0.55f);
        });
        c.Fill([](V2 p) { return Ellipse(p - V2{-12, -38}, 10, 6); }, Rgba{1, 1, 1, 0.55f});
        return c;
    }
    // a round leafy tree
    c.Fill([](V2 p) { return Box(p - V2{0, 45}, {9, 28}, 4); }, Hex("#8a5a36"));
    auto crown = [](V2 p) {
        return SmoothUnion(Circle(p - V2{0, -18}, 36), Union(Circle(p - V2{-26, 4}, 26), Circle(p - V2{26, 4}, 26)), 8);
    };
    c.Shadow(crown, {0, 5}, 4, Rgba{0.05f, 0.2f, 0.05f, 0.25f});
    c.Fill(crown, [=](V2 p, float d) {
        // Four fifths of the shade follow the height, from the crown's top at -54, and one fifth
        // darkens the last 8 pixels before the outline.
        return Lerp(Lighten(leaf, 0.22f), Darken(leaf, 0.12f), Sat((p.y + 54) / 80) * 0.8f + 0.2f * Smooth(-8, 0, d));
    });
    for (int i = 0; i < 3; ++i)
        c.Fill([=](V2 p) { return Circle(p - V2{-16.0f + i * 16, -10.0f + (i % 2) * 12}, 5); }, Hex("#ff5a6e", 0.95f));
    return c;
}

Canvas Flowers(unsigned seed, const char* petal) {
    Canvas c(70, 40);
    for (int i = 0; i < 4; ++i) {
        // The hash shifts each flower sideways by less than 6 pixels, too little to swap
        // neighbours 16 apart. Odd ones sit 8 pixels lower.
        const V2 at{-24.0f + i * 16 + Hash01(seed + unsigned(i)) * 6, 4.0f + (i % 2) * 8};
        c.Fill([=](V2 p) { return Segment(p, at, at + V2{0, 10}, 2.5f); }, Hex("#3f9a3a"));
        c.Fill([=](V2 p) { return Star(p - at, 7, 5, 2.2f) - 1; }, Hex(petal));
        c.Fill([=](V2 p) { return Circle(p - at, 2.5f); }, Hex("#ffe45c"));
    }
    return c;
}

Canvas Bush(Rgba leaf, int decor) {
    Canvas c(90, 60);
    if (decor == 1) { // a gumdrop with sugar on it
        // The ellipse would reach down to y = 40; cutting it at 22 gives the gumdrop its flat
        // base.
        auto drop = [](V2 p) { return Intersect(Ellipse(p - V2{0, 10}, 26, 30), p.y - 22); };
        c.Shadow(drop, {0, 3}, 3, Rgba{0.3f, 0.05f, 0.2f, 0.25f});
        c.Fill(
            drop,
            [=](V2 p, float d) {
                return Lerp(Lighten(leaf, 0.35f), leaf, Sat((p.y + 20) / 40) * 0.8f + 0.2f * Smooth(-6, 0, d));
            },
            1.5f);
        // The two remainders scatter the sugar without a table: grain 2 gets 74 % 28 = 18 and 26 %
        // 22 = 4, so it lies at (4, -4).
        for (int i = 0; i < 7; ++i)
            c.Fill(
                [=](V2 p) {
                    return Circle(p - V2{-14.0f + float(i * 37 % 28), -8.0f + float(i * 13 % 22)}, 1.8f);
                },
                Rgba{1, 1, 1, 0.85f});
        return c;
    }
    auto bush = [](V2 p) {
        return SmoothUnion(Circle(p - V2{0, 4}, 20), Union(Circle(p - V2{-20, 12}, 14), Circle(p - V2{20, 12}, 14)), 5);
    };
    // On the frost page the gradient starts from white, which reads as snow lying on top of the
    // leaves.
    const Rgba top = decor == 2 ? Rgba{1, 1, 1, 1} : Lighten(leaf, 0.25f);
    c.Fill(
        bush, [=](V2 p, float d) { return Lerp(top, leaf, Sat((p.y + 16) / 40) * 0.7f + 0.3f * Smooth(-6, 0, d)); },
        1.5f);
    return c;
}

Canvas Cloud(float s) {
    Canvas c(int(200 * s), int(100 * s));
    auto cloud = [=](V2 p) {
        // The shape is measured at unit scale and the distance multiplied back by s. Without that
        // last factor the distances would no longer be in pixels, and the soft edge would vary
        // with the cloud's size.
        const V2 q = p * (1 / s);
        return SmoothUnion(Ellipse(q, 64, 24), Union(Circle(q - V2{-22, -14}, 26), Circle(q - V2{18, -20}, 32)), 8) * s;
    };
    c.Fill(
        cloud,
        [=](V2 p, float) {
            return Lerp(Rgba{1, 1, 1, 0.96f}, Hex("#dfe9ff", 0.96f), Sat((p.y + 30 * s) / (60 * s)));
        },
        2);
    return c;
}

// Turns a centre in page coordinates into the top left pixel that Blit takes: a 16 x 16 flake at
// (0, 0) goes to (352, 1272). Near the border the corner can be negative, -8 for a flake at x =
// -360, and is passed on unchanged.
void Stamp(Canvas& page, const Canvas& art, V2 centre) {
    page.Blit(art, int(centre.x + kW / 2.0f - art.w / 2.0f), int(centre.y + kH / 2.0f - art.h / 2.0f));
}

// Paints from back to front: sky, clouds, hills with their decorations, snow, road. Later steps
// cover earlier ones, so the order decides what is visible.
void PaintPage(Canvas& c, const PageTheme& t, unsigned seed) {
    const Road road = t.road;
    // Sky above the top third, hills from there down: the nearer a band, the richer its colour.
    c.Fill([](V2) { return -1000.0f; },
           [&](V2 p, float) { return Lerp(Hex(t.skyTop), Hex(t.skyBottom), Sat((p.y + kH / 2.0f) / 900)); });
    // The clouds step down from y = -1230 to -755. The first ridge lies around -880 and is painted
    // later, so it can hide the lower ones.
    for (int i = 0; i < 6; ++i) {
        const Canvas cloud = Cloud(0.7f + 0.25f * Hash01(seed * 31 + unsigned(i)));
        Stamp(c, cloud, {-280 + 560 * Hash01(seed * 17 + unsigned(i)), -1230.0f + i * 95});
    }
    constexpr int kBands = 7;
    // Each hill fills the page from its ridge down, and the next one covers its lower part.
    // Running the bands in reverse would leave just the farthest visible.
    for (int band = 0; band < kBands; ++band) {
        const float base = -880.0f + band * 330;
        const float k = float(band) / (kBands - 1);
        const Rgba col = Lerp(Hex(t.hillFar), Hex(t.hillNear), k);
        // The waves add up to 66 pixels at most either way while the bases are 330 apart, so
        // neighbouring ridges cannot cross. The seed shifts the phase and gives each page its own
        // skyline.
        auto ridge = [=](float x) {
            return base + 46 * std::sin(x * 0.010f + float(seed) + band * 1.9f) + 20 * std::sin(x * 0.029f + band);
        };
        // This is the vertical distance to the ridge, negative below it; the shading uses it as
        // depth and reaches its darkest 200 pixels down.
        c.Fill([=](V2 p) { return ridge(p.x) - p.y; },
               [=](V2 p, float d) { return Lerp(Lighten(col, 0.25f), Darken(col, 0.1f), Sat(-d / 200) + 0 * p.x); }, 2);
        const char* gumdrops[] = {"#ff6fae", "#7fc8ff", "#ffcf5a", "#a98bff"};
        const Rgba leaf = t.decor == 1 ? Hex(gumdrops[band % 4]) : t.decor == 2 ? Hex("#c9dcf5") : Darken(col, 0.2f);
        // The art is painted once per band, since its colours depend on the band, and then stamped
        // at up to twelve spots.
        const Canvas bush = Bush(leaf, t.decor);
        const Canvas tree = Tree(t.decor, t.decor == 1 ? Hex(band % 2 ? "#ff7fb6" : "#8fd3ff") : Darken(col, 0.12f));
        const Canvas flowers = Flowers(seed + unsigned(band), t.decor == 2 ? "#bfe6ff"
                                                              : band % 2   ? "#ff8fc8"
                                                                           : "#ffffff");
        for (int j = 0; j < 12; ++j) {
            // Bands are 13 apart for 12 spots, and seeds 101 apart for offsets of at most 6 * 13 +
            // 11 = 89, so no two spots share h. More bands or spots need larger factors.
            const unsigned h = seed * 101 + unsigned(band) * 13 + unsigned(j);
            const float x = -330 + 660 * Hash01(h);
            // keep the road clear
            if (std::fabs(x - road.X(ridge(x))) < 90) continue;
            const float y = ridge(x) + 10 + 60 * Hash01(h + 7);
            // The road can drift about 80 pixels sideways between the crest and a spot up to 70
            // pixels lower, so clearance is tested again at the final height. With its edge the
            // road reaches 46 pixels from its centre, which leaves 49.
            if (std::fabs(x - road.X(y)) < 95) continue;
            const int pick = int(Hash(h + 3) % 3u);
            if (pick == 0) Stamp(c, tree, {x, y - 50});
            else if (pick == 1) Stamp(c, bush, {x, y});
            else Stamp(c, flowers, {x, y + 20});
        }
    }
    // The flakes come before the road, which covers those that fall on it.
    if (t.decor == 2) // snowfall over the whole page
        for (int i = 0; i < 140; ++i) {
            const V2 at{-360 + 720 * Hash01(seed * 7 + unsigned(i)), -1280 + 2560 * Hash01(seed * 11 + unsigned(i))};
            const float r = 2 + 3 * Hash01(unsigned(i) * 5);
            Canvas flake(16, 16);
            flake.Fill([=](V2 p) { return Circle(p, r); }, Rgba{1, 1, 1, 0.8f});
            Stamp(c, flake, at);
        }
    // The road: a darker edge, the surface with a lighter middle, and a dotted line down its centre.
    auto surface = [&](V2 p) { return std::fabs(p.x - road.X(p.y)) - 40; };
    c.Shadow(surface, {0, 6}, 6, Rgba{0.1f, 0.05f, 0.2f, 0.25f});
    // Distance is measured along x, so the surface is 80 pixels wide in each row. Widening it by 6
    // on both sides and painting it first leaves a rim once the surface is on top.
    c.Fill([&](V2 p) { return surface(p) - 6; }, Hex(t.roadEdge), 2);
    c.Fill(
        surface,
        [&](V2 p, float d) {
            return Lerp(Hex(t.roadColour), Lighten(Hex(t.roadColour), 0.35f), Smooth(-6, -34, d) * 0.6f + 0 * p.x);
        },
        2);
    // Dots from -1300 to 1300 run past both page borders at 1280, so the line has no gap at the
    // ends.
    for (int k = -50; k <= 50; ++k) {
        const float y = k * 26.0f;
        Canvas dot(20, 14);
        dot.Fill([](V2 p) { return Ellipse(p, 7, 4); }, Rgba{1, 1, 1, 0.65f});
        Stamp(c, dot, {road.X(y), y});
    }
}

// Copies rows [y0, y0 + h) of a page into a sprite of its own.
void Half(SpriteSet& set, const std::string& name, const Canvas& page, int y0) {
    // The sprite gets half the page's rows, which makes its pixel buffer just large enough;
    // std::copy does not grow it.
    Canvas& out = set.Add(name, page.w, page.h / 2, {}, true);
    // Pixels are stored row after row with four values each. The lower half starts at 1280 * 720 *
    // 4 = 3686400. y0 must not exceed half the height, or the copy would read past the page.
    std::copy(page.px.begin() + std::ptrdiff_t(size_t(y0) * size_t(page.w) * 4),
              page.px.begin() + std::ptrdiff_t(size_t(y0 + page.h / 2) * size_t(page.w) * 4), out.px.begin());
}

// The shadow goes first so the white shape lies over it. Shapes are centred and have 32 pixels to
// each side.
void Icon(SpriteSet& set, const char* name, const Sdf& shape) {
    Canvas& c = set.Add(name, 64, 64);
    c.Shadow(shape, {0, 2}, 2.5f, Rgba{0.1f, 0.05f, 0.25f, 0.35f});
    c.Fill(shape, kWhite);
}
} // namespace

// Each canvas reference from Add is finished with before the next Add, so nothing here depends on
// earlier references staying valid.
void PaintStageSelect(SpriteSet& set) {
    // The widest road reaches 205 + 46 = 251 pixels from the centre, inside the page's 360. A new
    // amplitude has to keep that margin.
    const PageTheme themes[] = {
        {"stage_page_1", {200, 0.0058f, 0.4f}, "#7fd3ff", "#d9f4ff", "#a5e67c", "#3f9e45", "#ffe3a3", "#c99b5a", 0},
        {"stage_page_2", {-190, 0.0060f, 1.3f}, "#ff9fcf", "#ffe9f4", "#ffc2df", "#d9669f", "#fff3d6", "#c98a6a", 1},
        {"stage_page_3", {205, 0.0056f, 2.2f}, "#6f8cff", "#e2e8ff", "#d8e9ff", "#6f9ae6", "#e9f3ff", "#8aa4cf", 2},
    };
    // The pages take seeds 3, 4 and 5 in table order, so inserting a theme changes the scenery of
    // those after it.
    unsigned seed = 3;
    for (const auto& t : themes) {
        Canvas page(kW, kH);
        PaintPage(page, t, seed++);
        Half(set, std::string(t.name) + "_top", page, 0);
        Half(set, std::string(t.name) + "_bottom", page, kH / 2);
    }

    {
        // The current-level marker: a glowing ring around the button and a pin bobbing above it.
        Canvas& ring = set.Add("level_ring", 150, 150);
        // The absolute distance to a circle, less a thickness, turns a disc into a band; the fill
        // below covers radii 56 to 64.
        ring.Glow([](V2 p) { return std::fabs(Circle(p, 60)) - 3; }, Hex("#fff6a8", 0.9f), 10);
        ring.Fill([](V2 p) { return std::fabs(Circle(p, 60)) - 4; }, Hex("#fffbe0"), 1.5f);
        Canvas& pin = set.Add("map_marker", 96, 120);
        auto shape = [](V2 p) {
            return SmoothUnion(Circle(p - V2{0, -16}, 34), Polygon(p - V2{0, 26}, 26, 3, 90), 10);
        };
        PaintGlossy(pin, shape, {Hex("#ff4f7b"), 3, 8}, 48);
        pin.Fill([](V2 p) { return Circle(p - V2{0, -16}, 19); }, Hex("#fff6f8"));
        pin.Fill([](V2 p) { return Star(p - V2{0, -16}, 14, 5, 2.4f) - 1; }, Hex("#ffb21a"));
        Canvas& shadow = set.Add("marker_shadow", 80, 30);
        shadow.Fill([](V2 p) { return Ellipse(p, 30, 9); }, Rgba{0.1f, 0.05f, 0.2f, 0.3f}, 6);
    }
    {
        // A capsule behind each counter of the top bar.
        Canvas& c = set.Add("hud_pill", 200, 72, {36, 0, 36, 0});
        // Margin and round end take 4 + 30 = 34 pixels, inside the 36-pixel side borders, so
        // stretching affects the straight middle alone.
        auto pill = [](V2 p) { return Box(p, {96, 30}, 30); };
        c.Shadow(pill, {0, 3}, 4, Rgba{0.1f, 0.05f, 0.25f, 0.35f});
        c.Fill(pill, Hex("#4a2a86", 0.88f));
        c.Fill([&](V2 p) { return pill(p) + 3; },
               [](V2 p, float) { return Lerp(Hex("#6d45b8", 0.9f), Hex("#3a1f6e", 0.9f), Sat(p.y / 60 + 0.5f)); });
    }
    {
        // The wooden sign of the coming-soon overlay.
        Canvas& c = set.Add("sign_board", 460, 300);
        // The posts start at y = 30 and the board reaches down to 80, so the board, painted later,
        // hides their tops.
        for (float x : {-150.0f, 150.0f}) {
            c.Fill([=](V2 p) { return Box(p - V2{x, 90}, {12, 60}, 4); }, Hex("#7a4a26"));
        }
        auto board = [](V2 p) { return Box(p - V2{0, -20}, {215, 100}, 22); };
        c.Shadow(board, {0, 8}, 8, Rgba{0.15f, 0.05f, 0.0f, 0.35f});
        c.Fill(board, Hex("#8a5530"));
        c.Fill([&](V2 p) { return board(p) + 8; },
               [](V2 p, float) {
                   // The grain repeats about every 18 rows; the inner sine bends the lines by up
                   // to 9 pixels across the board.
                   const float grain = 0.06f * std::sin(p.y * 0.35f + std::sin(p.x * 0.02f) * 3);
                   return Lighten(Hex("#c8874e"), 0.1f + grain);
               });
        for (int i = -1; i <= 1; i += 2)
            for (int j = -1; j <= 1; j += 2)
                c.Fill([=](V2 p) { return Circle(p - V2{i * 190.0f, -20 + j * 75.0f}, 6); }, Hex("#5a3418"));
        // warning stripes along the bottom edge
        c.Fill(
            [](V2 p) {
                // The bar spans y 98 to 126, below the board and across the posts. The 400 keeps
                // the remainder's argument positive at the left end.
                return Box(p - V2{0, 112}, {200, 14}, 6);
            },
            [](V2 p, float) { return std::fmod(p.x + p.y + 400, 40.0f) < 20 ? Hex("#ffcc1a") : Hex("#2a1840"); });
    }

    Icon(set, "icon_trophy", [](V2 p) {
        const float cup = Intersect(Circle(p - V2{0, -10}, 19), p.y - 2);
        const float rim = Box(p - V2{0, -22}, {20, 3}, 2);
        const float handles = Union(std::fabs(Circle(p - V2{-19, -12}, 8)) - 3,
                                    std::fabs(Circle(p - V2{19, -12}, 8)) - 3);
        // Cup, stem and foot overlap by a pixel each, at y 1 to 2 and 16 to 17, so the trophy has
        // no gaps.
        const float stem = Box(p - V2{0, 9}, {4, 8}, 1);
        const float foot = Box(p - V2{0, 20}, {13, 4}, 2);
        return Union(Union(Union(cup, rim), handles), Union(stem, foot));
    });
    Icon(set, "icon_home", [](V2 p) {
        const float roof = Polygon(p - V2{0, -6}, 26, 3, -90) - 2;
        const float walls = Box(p - V2{0, 10}, {16, 13}, 2);
        // The door reaches y = 24, one pixel below the walls, so the opening has no sill.
        return Subtract(Union(roof, walls), Box(p - V2{0, 16}, {5, 8}, 1));
    });
    Icon(set, "icon_target", [](V2 p) {
        const float rings = Union(std::fabs(Circle(p, 20)) - 3.5f, Circle(p, 6));
        const float ticks = Union(Box(p, {27, 2.5f}, 1), Box(p, {2.5f, 27}, 1));
        // The negated circle removes the ticks within 12 pixels of the centre, leaving a gap
        // around the dot of radius 6.
        return Union(rings, Intersect(ticks, -(Circle(p, 12))));
    });
    Icon(set, "icon_games", [](V2 p) {
        // A huge distance is the neutral start for a union, which takes the nearest shape.
        float d = 1e9f;
        for (int i = -1; i <= 1; i += 2)
            for (int j = -1; j <= 1; j += 2) d = Union(d, Box(p - V2{i * 11.0f, j * 11.0f}, {8, 8}, 3));
        return d;
    });
    Icon(set, "icon_friends", [](V2 p) {
        // The shoulders are a circle cut off at y = 16. The head ends at -2 and they begin at 2,
        // which keeps a visible neck gap.
        const float a = Union(Circle(p - V2{-9, -10}, 8), Intersect(Circle(p - V2{-9, 18}, 16), p.y - 16));
        const float b = Union(Circle(p - V2{12, -6}, 7), Intersect(Circle(p - V2{12, 20}, 13), p.y - 18));
        return Union(a, b);
    });
    Icon(set, "icon_plus", [](V2 p) { return Union(Box(p, {20, 6}, 3), Box(p, {6, 20}, 3)); });
    // Subtracting 2 grows the star by 2 pixels and rounds its tips.
    Icon(set, "icon_star", [](V2 p) { return Star(p, 24, 5, 2.5f) - 2; });
}
