// The title and loading screens' backgrounds and the icons of their buttons.
#include "sprite_set.hpp"

namespace {
constexpr int kW = 720, kH = 1280;

unsigned Hash(unsigned i) { return i * 2654435761u; }

void TitleBackground(Canvas& c) {
    // dusk sky, violet above and peach at the horizon
    c.Fill([](V2) { return -1000.0f; },
           [](V2 p, float) {
               const float t = Sat((p.y + kH / 2.0f) / kH);
               return t < 0.55f ? Lerp(Hex("#4a2fc2"), Hex("#ff7fb5"), t / 0.55f)
                                : Lerp(Hex("#ff7fb5"), Hex("#ffd08a"), (t - 0.55f) / 0.45f);
           });
    // a low sun glowing behind the hills
    c.Glow([](V2 p) { return Circle(p - V2{0, 250}, 170); }, Hex("#fff1c4", 0.55f), 260);
    c.Fill(
        [](V2 p) {
            return Circle(p - V2{0, 250}, 170);
        },
        [](V2 p, float) { return Lerp(Hex("#fff6d8", 0.95f), Hex("#ffc27a", 0.9f), Sat((p.y - 80) / 340)); }, 3);
    // twinkles in the high sky
    for (unsigned i = 0; i < 40; ++i) {
        const unsigned h = Hash(i + 7);
        const V2 at{float(h % 700u) - 350, float((h >> 10) % 520u) - 630};
        const float r = 1.5f + float((h >> 4) % 4u);
        c.Fill([=](V2 p) { return Star(p - at, r * 2.2f, 4, 0.35f); }, Hex("#ffffff", 0.2f + 0.08f * float(i % 4)),
               1.5f);
    }
    // rolling candy hills, far to near, each with a frosting rim
    const char* far[] = {"#c46ad8", "#f08ab8", "#7fd07a"};
    const char* near[] = {"#9a45c2", "#d9609f", "#3fae5a"};
    for (int band = 0; band < 3; ++band) {
        const float base = 330.0f + band * 110;
        auto hill = [=](V2 p) {
            return base + 36 * std::sin(p.x * 0.009f + band * 2.1f) + 16 * std::sin(p.x * 0.023f + band) - p.y;
        };
        c.Fill([&](V2 p) { return hill(p) - 8; }, Hex("#ffffff", 0.55f), 2);
        c.Fill(
            hill, [=](V2 p, float d) { return Lerp(Hex(far[band]), Hex(near[band]), Sat(-d / 140) + 0 * p.x); }, 2);
    }
    // lollipops on the nearest hill
    for (int k = 0; k < 4; ++k) {
        const float x = -280.0f + k * 190 + (k % 2) * 30, top = 470.0f + (k % 2) * 30;
        c.Fill([=](V2 p) { return Box(p - V2{x, top + 70}, {5, 70}, 3); }, Hex("#fff4e6"), 1.5f);
        const char* swirl[] = {"#ff4f7a", "#ffbd21", "#3596ff", "#9b5cf0"};
        c.Fill(
            [=](V2 p) {
                return Circle(p - V2{x, top}, 38);
            },
            [=](V2 p, float) {
                const V2 q = p - V2{x, top};
                const float a = std::atan2(q.y, q.x) * 3 + Len(q) * 0.18f;
                return std::sin(a) > 0 ? Hex(swirl[k]) : Hex("#ffffff");
            },
            1.5f);
        c.Fill([=](V2 p) { return Circle(p - V2{x - 12, top - 14}, 10); }, Hex("#ffffff", 0.45f), 4);
    }
}

void LoadingBackground(Canvas& c) {
    c.Fill([](V2) { return -1000.0f; },
           [](V2 p, float) { return Lerp(Hex("#2d1a6e"), Hex("#7b3fb8"), Sat((p.y + kH / 2.0f) / kH)); });
    // a soft swirl of bubbles around the middle, where the spinner turns
    for (unsigned i = 0; i < 60; ++i) {
        const float a = float(i) * 0.52f, r = 120.0f + float(i) * 7.5f;
        const V2 at{std::cos(a) * r, std::sin(a) * r * 1.3f};
        const float size = 6.0f + float(Hash(i) % 18u);
        c.Fill([=](V2 p) { return Circle(p - at, size); }, Hex("#ffffff", 0.05f + 0.05f * float(i % 3)), 2);
    }
}

// The program's icon for the desktop: a cheerful red jelly on a violet tile, a star jelly peeking in.
void AppIcon(Canvas& c) {
    auto tile = [](V2 p) { return Box(p, {118, 118}, 44); };
    c.Shadow(tile, {0, 4}, 5, Rgba{0.1f, 0.05f, 0.25f, 0.45f});
    c.Fill(tile, [](V2 p, float d) {
        return Lerp(Lerp(Hex("#7b4ff0"), Hex("#f07bbd"), Sat((p.y + 118) / 236)), Hex("#ffffff"),
                    0.18f * Smooth(-10, 0, d));
    });
    c.Fill([](V2 p) { return Circle(p - V2{-40, -44}, 60); }, Hex("#ffffff", 0.12f), 30);
    // Each jelly is painted on a canvas of its own, centred, so its gloss sits where the light falls on it.
    Canvas star(120, 120);
    PaintGlossy(
        star, [](V2 p) { return Star(Rot(p, 12), 42, 5, 3.3f) - 4; },
        {Hex("#ffd21f"), 4, 8, {-0.3f, -0.45f}, 0.7f, Hex("#c2410c")}, 60);
    PaintFace(star, {0, 5}, 18, 4.5f);
    c.Blit(star, 128 + 66 - 60, 128 - 64 - 60);
    Canvas heart(200, 200);
    PaintGlossy(
        heart, [](V2 p) { return Heart(p * (1 / 1.65f), 56) * 1.65f; }, {Hex("#f2364a"), 5, 14, {-0.42f, -0.32f}, 0.8f},
        100);
    PaintFace(heart, {0, -4}, 34, 9.5f);
    c.Blit(heart, 128 - 10 - 100, 128 + 22 - 100);
}
} // namespace

void PaintTitleArt(SpriteSet& set) {
    AppIcon(set.Add("app_icon", 256, 256, {}, true));
    TitleBackground(set.Add("bg_title", kW, kH, {}, true));
    LoadingBackground(set.Add("bg_loading", kW, kH, {}, true));

    auto icon = [&](const char* name, Sdf shape) {
        Canvas& c = set.Add(name, 64, 64);
        c.Shadow(shape, {0, 2}, 2.5f, Rgba{0.1f, 0.05f, 0.25f, 0.35f});
        c.Fill(shape, Rgba{1, 1, 1, 1});
    };
    icon("icon_user", [](V2 p) {
        return Union(Circle(p - V2{0, -9}, 11), Intersect(Ellipse(p - V2{0, 22}, 21, 17), p.y - 22));
    });
    icon("icon_exit", [](V2 p) {
        // a door with an arrow leaving it
        const float door = Subtract(Box(p - V2{-8, 0}, {13, 22}, 3), Box(p - V2{-8, 0}, {8, 17}, 1));
        const float arrow = Union(Segment(p, {-2, 0}, {22, 0}, 6), Polygon(p - V2{20, 0}, 11, 3, 0) - 1);
        return Union(door, arrow);
    });
}
