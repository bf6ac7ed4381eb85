// The pieces: six jellies that differ in outline as well as colour, the crocodile's layers, lava and the bag.
#include "sprite_set.hpp"

namespace {
constexpr int kPiece = 72; // px = canvas units; a board cell is 77
constexpr float kHalf = kPiece * 0.5f;

// Filled by position in PaintPieces. `shade` stands last because it has a default: orange and
// yellow name their own, the other four leave it out. `face` is the offset of the face from the
// sprite's centre, handed to PaintFace with `spread` and `eye`.
struct Jelly {
    const char* name;
    const char* colour;
    Sdf shape;
    V2 face;
    float spread, eye;
    const char* shade = "#2a0a4a";
};

// Layers add up: 1 is the bare head, 2 puts on the helmet, 3 has both helmet and cage. The order
// of the fills matters, as each later one covers what lies under it.
void PaintCrocodile(Canvas& c, int layer) {
    const Rgba green = Hex("#5cc44a");
    auto head = [](V2 p) {
        const float snout = Box(p - V2{0, 8}, {27, 17}, 15);
        const float bumps = Union(Circle(p - V2{-14, -14}, 12), Circle(p - V2{14, -14}, 12));
        return SmoothUnion(snout, bumps, 5);
    };
    PaintGlossy(c, head, {green, 3, 8, {-0.35f, -0.55f}, 0.55f}, kHalf);
    // teeth along the mouth line
    for (int i = -2; i <= 2; ++i) {
        const V2 t{i * 8.5f, 17};
        // Turned by 180 degrees, the triangle points down; Subtract then cuts away what lies above
        // y = 17.5, leaving a row of teeth with a level top.
        c.Fill([&](V2 p) { return Subtract(Polygon(p - t, 4.2f, 3, 180), p.y - 17.5f); }, Rgba{1, 1, 1, 1});
    }
    // Angles run clockwise from the right, so 62..118 straddles straight down and curves as a
    // smile, from about y = 16.5 at the ends to 20 in the middle.
    c.Fill([](V2 p) { return Arc(p - V2{0, -10}, 30, 62, 118, 2.5f); }, Hex("#2e6b25"));
    c.Fill([](V2 p) { return Union(Circle(p - V2{-7, 4}, 2.2f), Circle(p - V2{7, 4}, 2.2f)); }, Hex("#2e6b25"));
    for (float s : {-1.0f, 1.0f}) {
        const V2 e{s * 14, -14};
        c.Fill([&](V2 p) { return Circle(p - e, 7.5f); }, Rgba{1, 1, 1, 1});
        c.Fill([&](V2 p) { return Ellipse(p - e - V2{s * 1.5f, 1}, 3.6f, 4.6f); }, Hex("#2a1840"));
        // This offset has no `s`, unlike the pupil's, so both eyes catch the light on the same
        // side.
        c.Fill([&](V2 p) { return Circle(p - e - V2{-1, -2}, 1.5f); }, Rgba{1, 1, 1, 1});
    }
    if (layer >= 2) {
        // a golden helmet over the eyes
        auto helmet = [](V2 p) { return Intersect(Circle(p - V2{0, -8}, 28), p.y + 18); };
        // The circle is cut at y = -18, which leaves a cap that reaches the canvas top at -36 and
        // hides the upper part of the eyes.
        PaintGlossy(c, helmet, {Hex("#ffc531"), 2.5f, 6, {-0.3f, -0.9f}, 0.7f}, kHalf);
        c.Fill([](V2 p) { return Circle(p - V2{0, -27}, 4); }, Hex("#ff6a3d"));
    }
    if (layer >= 3) {
        // a steel cage with rivets around the whole head
        auto cage = [](V2 p) { return std::fabs(Box(p, {32, 32}, 10)) - 3.2f; };
        // Taking the absolute distance turns the box into a ring 6.4 pixels wide; its outer side
        // lies at 35.2, just inside the 36-pixel half canvas.
        PaintGlossy(c, cage, {Hex("#9aa7c0"), 1.5f, 2, {-0.5f, -0.9f}, 0.5f}, kHalf);
        for (V2 r : {V2{-29, -29}, V2{29, -29}, V2{-29, 29}, V2{29, 29}, V2{0, -32}, V2{0, 32}, V2{-32, 0}, V2{32, 0}})
            c.Fill([&](V2 p) { return Circle(p - r, 3.2f); },
                   [&](V2 p, float) { return Lerp(Hex("#f4f7ff"), Hex("#5d6a85"), Sat((p.y - r.y + 3) / 6)); });
    }
}
} // namespace

void PaintPieces(SpriteSet& set) {
    const std::vector<Jelly> jellies = {
        {"jelly_red",
         "#f2364a",
         [](V2 p) {
             return Heart(p - V2{0, 1}, 56);
         },
         {0, -2},
         20,
         5.5f},
        {"jelly_orange",
         "#ff8a1f",
         [](V2 p) {
             return Box(p, {29, 28}, 12);
         },
         {0, 0},
         22,
         5.8f,
         "#9a1a10"},
        {"jelly_yellow",
         "#ffd21f",
         [](V2 p) {
             // Subtracting 3.5 swells the star and rounds its points, which puts the top at 3 - 31
             // - 3.5 = -31.5.
             return Star(p - V2{0, 3}, 31, 5, 3.3f) - 3.5f;
         },
         {0, 5},
         16,
         4.6f,
         "#c2410c"},
        {"jelly_green",
         "#48c83c",
         [](V2 p) {
             const float body = Circle(p - V2{0, 3}, 29);
             const float leaf = Ellipse(Rot(p - V2{7, -28}, -35), 9, 4.5f);
             return SmoothUnion(body, leaf, 2);
         },
         {0, 3},
         21,
         5.6f},
        {"jelly_blue", "#2f8cff", [](V2 p) { return Drop(p, 34); }, {0, 9}, 19, 5.2f},
        {"jelly_violet",
         "#a34bf0",
         [](V2 p) {
             return Rhombus(p, {28, 31}) - 3.5f;
         },
         {0, 2},
         17,
         4.8f},
    };
    for (auto& j : jellies) {
        Canvas& c = set.Add(j.name, kPiece, kPiece);
        Gloss g{Hex(j.colour), 3, 9};
        // Set separately because `shade` is the last field of Gloss; this way light and highlight
        // keep their defaults.
        g.shade = Hex(j.shade);
        PaintGlossy(c, j.shape, g, kHalf);
        PaintFace(c, j.face, j.spread, j.eye);
    }

    for (int layer = 1; layer <= 3; ++layer)
        PaintCrocodile(set.Add("crocodile_" + std::to_string(layer), kPiece, kPiece), layer);

    {
        Canvas& c = set.Add("lava", kPiece, kPiece);
        // a molten blob, white-hot inside, with a darker crust and rising bubbles
        auto blob = [](V2 p) {
            float d = Circle(p - V2{0, 6}, 27);
            d = SmoothUnion(d, Circle(p - V2{-15, -12}, 13), 8);
            d = SmoothUnion(d, Circle(p - V2{12, -16}, 11), 8);
            return d;
        };
        Gloss g{Hex("#ff4a12"), 3, 12, {-0.3f, -0.5f}, 0.45f};
        g.shade = Hex("#6a0418");
        PaintGlossy(c, blob, g, kHalf);
        // Adding 9 shrinks the blob by 9 pixels, and the shader's `d` is measured from that
        // smaller edge. The glow strengthens with depth and towards the bottom: at d = -8 and y =
        // 5 the blend is 0.5 * 0.8 = 0.4, giving an alpha of 0.36.
        c.Fill([&](V2 p) { return blob(p) + 9; },
               [](V2 p, float d) {
                   const float t = Sat(-d / 16);
                   return Lerp(Hex("#ff8a1a", 0.0f), Hex("#ffd23a", 0.9f), t * (0.6f + 0.4f * Sat((p.y + 10) / 30)));
               },
               6);
        for (auto [at, r] : {std::pair{V2{-10, 6}, 4.5f}, std::pair{V2{9, 14}, 3.5f}, std::pair{V2{6, -6}, 3.0f},
                             std::pair{V2{-14, -14}, 2.5f}}) {
            c.Fill([=](V2 p) { return std::fabs(Circle(p - at, r)) - 1.1f; }, Hex("#fff3b0", 0.95f));
            c.Fill([=](V2 p) { return Circle(p - at - V2{-r * 0.35f, -r * 0.35f}, r * 0.3f); }, Hex("#ffffff", 0.9f));
        }
    }
    {
        Canvas& c = set.Add("bag", kPiece, kPiece);
        auto sack = [](V2 p) {
            const float body = Ellipse(p - V2{0, 9}, 28, 24);
            const float neck = Box(p - V2{0, -14}, {9, 8}, 4);
            const float ruffle = Ellipse(p - V2{0, -25}, 17, 7);
            return SmoothUnion(SmoothUnion(body, neck, 6), ruffle, 4);
        };
        PaintGlossy(c, sack, {Hex("#d39552"), 3, 8, {-0.35f, 0.0f}, 0.45f}, kHalf);
        c.Fill([](V2 p) { return Box(p - V2{0, -15}, {14, 3}, 3); }, Hex("#a3342a"));
        c.Fill([](V2 p) { return Star(p - V2{0, 10}, 11, 5, 3.0f) - 1.5f; }, Hex("#ffe27a"));
        // Repeats the star of the fill above so that the line straddles its edge; change both
        // together.
        c.Stroke([](V2 p) { return Star(p - V2{0, 10}, 11, 5, 3.0f) - 1.5f; }, 1.5f, Hex("#9a5a22"));
    }
}
