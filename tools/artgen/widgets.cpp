// Buttons, window panels, the dimming backdrop and the stage-select level buttons.
#include "sprite_set.hpp"

namespace {
const Rgba kWhite{1, 1, 1, 1};

// A candy button: a darker base under a glossy face, so it looks pressable.
void Candy(Canvas& c, const Sdf& face, Rgba colour, float half) {
    c.Shadow(face, {0, 6}, 5, Rgba{0.1f, 0.05f, 0.25f, 0.35f});
    c.Fill([&](V2 p) { return face(p - V2{0, 5}); }, Darken(colour, 0.45f));
    c.Fill(face, Darken(colour, 0.35f));
    c.Fill([&](V2 p) { return face(p) + 3; },
           [&](V2 p, float d) {
               const float t = Sat((p.y / half + 1) * 0.5f);
               return Lerp(Lerp(Lighten(colour, 0.3f), colour, t), Darken(colour, 0.12f), Smooth(-6, 0, d + 3) * 0.6f);
           });
    // the glossy upper half
    c.Fill([&](V2 p) { return Intersect(face(p) + 7, p.y + half * 0.05f); },
           [&](V2 p, float) {
               return Rgba{1, 1, 1, 0.38f * (1 - Sat((p.y + half) / half))};
           });
}
} // namespace

void PaintWidgets(SpriteSet& set) {
    const std::pair<const char*, const char*> colours[] = {
        {"green", "#3fc24a"}, {"blue", "#3596ff"}, {"red", "#f2435a"}, {"yellow", "#ffbd21"}, {"purple", "#9b5cf0"}};
    for (auto [name, hex] : colours) {
        Candy(
            set.Add(std::string("btn_round_") + name, 112, 112),
            [](V2 p) {
                return Circle(p - V2{0, -3}, 48);
            },
            Hex(hex), 50);
        // wide buttons stretch sideways through their nine-slice borders
        Candy(
            set.Add(std::string("btn_wide_") + name, 300, 112, {52, 40, 52, 40}),
            [](V2 p) {
                return Box(p - V2{0, -3}, {142, 46}, 40);
            },
            Hex(hex), 50);
    }
    {
        // window panel: cream card with a lilac rim and a soft inner shade
        Canvas& c = set.Add("panel", 240, 240, {80, 80, 80, 80});
        auto card = [](V2 p) { return Box(p, {108, 108}, 44); };
        c.Shadow(card, {0, 8}, 8, Rgba{0.1f, 0.05f, 0.25f, 0.4f});
        c.Fill(card, Hex("#8a5ad6"));
        c.Fill([&](V2 p) { return card(p) + 6; }, Hex("#fff9ef"));
        c.Fill([&](V2 p) { return card(p) + 6; },
               [](V2, float d) {
                   return Rgba{0.93f, 0.85f, 1.0f, 0.9f * Smooth(-14, 0, d + 6)};
               });
    }
    {
        Canvas& c = set.Add("panel_inner", 120, 120, {36, 36, 36, 36});
        auto box = [](V2 p) { return Box(p, {56, 56}, 24); };
        c.Fill(box, Hex("#efe2ff"));
        c.Fill([&](V2 p) { return box(p) + 2; },
               [](V2 p, float d) {
                   return Lerp(Hex("#e4d2ff"), Hex("#f7f0ff"), Sat(p.y / 56 + 0.5f) * Smooth(-4, -10, d));
               });
    }
    {
        // the ribbon across the top of a window, for its title
        Canvas& c = set.Add("panel_header", 480, 120, {90, 50, 90, 50});
        // the ends hang a little lower, behind the band, with a notch cut into each
        auto tails = [](V2 p) {
            const V2 q{std::fabs(p.x) - 200, p.y - 16};
            return Subtract(Box(q, {34, 28}, 4), Polygon(q - V2{38, 0}, 20, 3, 90));
        };
        c.Shadow(tails, {0, 4}, 4, Rgba{0.1f, 0.05f, 0.25f, 0.3f});
        c.Fill(tails, Hex("#c93a5a"));
        c.Fill([&](V2 p) { return tails(p) + 3; }, Hex("#e0486a"));
        Candy(
            c,
            [](V2 p) {
                return Box(p, {200, 38}, 14);
            },
            Hex("#ff5a7a"), 38);
    }
    {
        Canvas& c = set.Add("backdrop", 8, 8);
        c.Fill([](V2) { return -10.0f; }, kWhite);
    }
    {
        Canvas& c = set.Add("white", 8, 8);
        c.Fill([](V2) { return -10.0f; }, kWhite);
    }
    {
        // a slim gauge: trough and fill (the fill is an Image with fillAmount)
        Canvas& t = set.Add("gauge_back", 200, 36, {18, 0, 18, 0});
        t.Fill([](V2 p) { return Box(p, {98, 16}, 16); }, Hex("#5b3b8f"));
        t.Fill([](V2 p) { return Box(p, {95, 13}, 13); }, Hex("#2e1d52"));
        Canvas& f = set.Add("gauge_fill", 200, 36, {18, 0, 18, 0});
        f.Fill(
            [](V2 p) {
                return Box(p, {95, 13}, 13);
            },
            [](V2 p, float) { return Lerp(Hex("#fff27a"), Hex("#ffae1a"), Sat(p.y / 26 + 0.5f)); });
        f.Fill([](V2 p) { return Box(p - V2{0, -5}, {88, 3}, 3); }, Hex("#ffffff", 0.6f));
    }

    // Level buttons of the stage-select map.
    auto level = [&](const char* name, Rgba colour, bool ring) {
        Canvas& c = set.Add(name, 120, 120);
        if (ring) c.Fill([](V2 p) { return std::fabs(Circle(p - V2{0, -2}, 54)) - 4; }, Hex("#fff4a0", 0.9f), 2);
        Candy(
            c,
            [](V2 p) {
                return Circle(p - V2{0, -4}, 44);
            },
            colour, 44);
    };
    level("level_open", Hex("#3596ff"), false);
    level("level_current", Hex("#ff5a7a"), true);
    level("level_locked", Hex("#9c9ab3"), false);
    for (int stars = 0; stars <= 3; ++stars) {
        Canvas& c = set.Add("level_stars_" + std::to_string(stars), 120, 44);
        const V2 at[3] = {{-34, 4}, {0, -4}, {34, 4}};
        for (int i = 0; i < 3; ++i) {
            auto s = [&](V2 p) { return Star(p - at[i], 15, 5, 3.0f) - 2; };
            const bool lit = i < stars;
            Gloss g{lit ? Hex("#ffcc1a") : Hex("#8c8fb0"), 2, 4, {-0.3f, -0.4f}, lit ? 0.8f : 0.3f};
            if (lit) g.shade = Hex("#c2410c");
            PaintGlossy(c, s, g, 16);
        }
    }
}
