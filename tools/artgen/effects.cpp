// Effects: the line beams and cross of matches of four, the colour blast of a match of five, bursts and
// particles. They are bright and soft-edged so they read when drawn over the pieces; white parts take a tint.
#include "sprite_set.hpp"

// Paints each effect into a canvas of its own that it adds to the set. Shapes are distance
// functions over a point measured from the canvas centre, negative inside, and the colour
// callbacks receive that same distance. Later calls cover earlier ones, so a glow goes down before
// the body it surrounds.
void PaintEffects(SpriteSet& set) {
    const Rgba white{1, 1, 1, 1};
    const Rgba gold = Hex("#ffe15a");
    {
        Canvas& c = set.Add("effect_line_h", 640, 48);
        auto beam = [](V2 p) {
            // The beam keeps its half-height of 7 up to 240 from the centre, then narrows. At 320,
            // the canvas edge, it is 7 - 8 = -1, so even the axis lies outside the shape and the
            // beam closes before the sprite is cut off.
            const float taper = 8 * Smooth(240, 320, std::fabs(p.x));
            return std::fabs(p.y) - (7 - taper);
        };
        c.Glow(beam, gold.WithAlpha(0.85f), 20);
        c.Fill(
            beam,
            [](V2 p, float d) {
                // The distance is 0 at the edge and about -7 on the axis, so the rim is white and
                // the yellow is full from 6 pixels inwards.
                return Lerp(Rgba{1, 1, 1, 1}, Hex("#fff6b0"), Sat(-d / 6));
            },
            1.5f);
    }
    {
        Canvas& c = set.Add("effect_line_v", 48, 640);
        auto beam = [](V2 p) {
            // Same taper as the horizontal beam with the axes swapped; change both together or the
            // two directions stop matching.
            const float taper = 8 * Smooth(240, 320, std::fabs(p.y));
            return std::fabs(p.x) - (7 - taper);
        };
        c.Glow(beam, gold.WithAlpha(0.85f), 20);
        c.Fill(
            beam,
            [](V2, float d) {
                return Lerp(Rgba{1, 1, 1, 1}, Hex("#fff6b0"), Sat(-d / 6));
            },
            1.5f);
    }
    {
        Canvas& c = set.Add("effect_cross", 240, 240);
        auto cross = [](V2 p) { return Union(Box(p, {110, 9}, 9), Box(p, {9, 110}, 9)); };
        c.Glow(cross, Hex("#7ff0ff", 0.9f), 18);
        c.Fill(cross, white, 1.5f);
        c.Fill([](V2 p) { return Star(p, 34, 4, 3.4f); }, white, 1.5f);
    }
    {
        Canvas& c = set.Add("effect_color_blast", 256, 256);
        // radiating rays of alternating colours around a white-hot core
        const char* colours[] = {"#ff4d6d", "#ffb020", "#ffe94a", "#5ee05a", "#46a8ff", "#b066ff"};
        for (int i = 0; i < 12; ++i) {
            const float a = float(i) * 30.0f;
            const Rgba col = Hex(colours[i % 6], 0.85f);
            c.Fill(
                [=](V2 p) {
                    const V2 q = Rot(p, -a);
                    // In the turned frame the ray lies along +x. It is kept between x = 10 and x =
                    // 122, and its half-width grows from 5.2 to about 18.6.
                    return Intersect(std::fabs(q.y) - (4 + q.x * 0.12f), Intersect(-q.x + 10, q.x - 122));
                },
                [=](V2 p, float) { return col.WithAlpha(0.9f * (1 - Sat(Len(p) / 125))); }, 2);
        }
        c.Glow([](V2 p) { return Circle(p, 22); }, Hex("#fff3b0"), 40);
        c.Fill([](V2 p) { return Star(p, 40, 8, 4.5f); }, white, 1.5f);
    }
    {
        Canvas& c = set.Add("effect_burst", 160, 160);
        for (int i = 0; i < 8; ++i) {
            const float a = i * 45.0f;
            c.Fill(
                [=](V2 p) {
                    const V2 q = Rot(p, -a);
                    return Segment(q, {28, 0}, {i % 2 ? 58.0f : 72.0f, 0}, i % 2 ? 6.0f : 9.0f);
                },
                white, 1.5f);
        }
        c.Fill([](V2 p) { return std::fabs(Circle(p, 22)) - 3; }, white.WithAlpha(0.9f), 1.5f);
    }
    {
        Canvas& c = set.Add("effect_ring", 160, 160);
        c.Fill([](V2 p) { return std::fabs(Circle(p, 66)) - 6; },
               [](V2, float d) {
                   // Alpha is 1 on the ring's midline (d = -6) and 0.7 at its edge (d = 0).
                   return Rgba{1, 1, 1, 1 - Sat((d + 6) / 12) * 0.6f};
               },
               2.5f);
    }
    {
        Canvas& c = set.Add("particle_glow", 32, 32);
        c.Glow([](V2 p) { return Circle(p, 3); }, white, 12);
    }
    {
        Canvas& c = set.Add("particle_star", 32, 32);
        c.Glow([](V2 p) { return Star(p, 12, 4, 3.6f); }, white.WithAlpha(0.5f), 4);
        c.Fill([](V2 p) { return Star(p, 12, 4, 3.6f); }, white);
    }
    {
        Canvas& c = set.Add("particle_drop", 24, 24);
        c.Fill([](V2 p) { return Circle(p, 8); },
               [](V2 p, float) {
                   return Lerp(Rgba{1, 1, 1, 1}, Rgba{0.85f, 0.85f, 0.85f, 1}, Sat((p.y + 8) / 16));
               });
        c.Fill([](V2 p) { return Circle(p - V2{-3, -3}, 2.5f); }, Rgba{1, 1, 1, 1});
    }
}
