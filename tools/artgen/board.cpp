// The board: checkerboard cells, ice over a cell and the eight pieces of a board's frame.
#include "sprite_set.hpp"

namespace {
constexpr int kCell = 77;
constexpr int kFrame = 14; // thickness of the board's frame
} // namespace

void PaintBoard(SpriteSet& set) {
    for (auto [name, colour] : {std::pair{"cell_light", "#eef1ff"}, std::pair{"cell_dark", "#d5dcfa"}}) {
        Canvas& c = set.Add(name, kCell, kCell);
        const Rgba base = Hex(colour, 0.93f);
        c.Fill(
            [](V2 p) {
                return Box(p, {38.5f, 38.5f}, 0);
            },
            [&](V2 p, float d) {
                return Lerp(base, Darken(base, 0.06f), 0.6f * Smooth(-6, 0, d) + 0.2f * Sat(p.y / 38.5f));
            });
    }
    {
        Canvas& c = set.Add("ice", kCell, kCell);
        auto slab = [](V2 p) { return Box(p, {36, 36}, 9); };
        c.Fill(slab, [](V2 p, float d) {
            Rgba col = Lerp(Hex("#e6fbff", 0.78f), Hex("#8fd9f5", 0.62f), Sat((p.y + p.x) / 72 + 0.5f));
            return Lerp(col, Hex("#ffffff", 0.9f), Smooth(-5, 0, d));
        });
        c.Stroke(slab, 2.2f, Hex("#ffffff", 0.95f), 1.1f);
        c.Fill(
            [](V2 p) {
                return Intersect(std::fabs(p.x + p.y + 22) - 5, Box(p, {31, 31}, 8));
            },
            Hex("#ffffff", 0.6f));
        c.Fill(
            [](V2 p) {
                return Intersect(std::fabs(p.x + p.y + 6) - 2, Box(p, {31, 31}, 8));
            },
            Hex("#ffffff", 0.45f));
        c.Fill(
            [](V2 p) {
                return Union(Segment(p, {14, 8}, {22, 18}, 1.5f), Segment(p, {14, 8}, {24, 6}, 1.5f));
            },
            Hex("#5fb7dd", 0.8f));
    }
    // The frame: a cream band with a soft outer shadow; edges stretch along the board, corners are rounded.
    const Rgba cream = Hex("#fff7e8"), rimC = Hex("#c9a8ff");
    auto band = [&](Canvas& c, Sdf outer) {
        c.Fill(outer, [&](V2, float d) { return Lerp(rimC, cream, Smooth(-3, -6, d)); });
    };
    const float t = kFrame * 0.5f;
    band(set.Add("border_top", kCell, kFrame), [&](V2 p) { return std::fabs(p.y) - t; });
    band(set.Add("border_bottom", kCell, kFrame), [&](V2 p) { return std::fabs(p.y) - t; });
    band(set.Add("border_left", kFrame, kCell), [&](V2 p) { return std::fabs(p.x) - t; });
    band(set.Add("border_right", kFrame, kCell), [&](V2 p) { return std::fabs(p.x) - t; });
    // Corners: a quarter ring centred on the inner corner of the frame.
    auto corner = [&](const char* name, V2 centre) {
        band(set.Add(name, kFrame, kFrame), [=](V2 p) {
            const float r = Len(p - centre);
            return std::fabs(r - t) - t;
        });
    };
    corner("border_corner_tl", {t, t});
    corner("border_corner_tr", {-t, t});
    corner("border_corner_bl", {t, -t});
    corner("border_corner_br", {-t, -t});
}
