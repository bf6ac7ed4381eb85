// Art of the game scene's top bar and windows: the share and replay pictures, the pill behind a goal's
// count, and the marks on the score gauge.
#include "sprite_set.hpp"

void PaintGameScene(SpriteSet& set) {
    // Share: three dots joined by two lines, the picture every phone uses for it.
    PaintIcon(set, "icon_share", [](V2 p) {
        const V2 a{14, -16}, b{-14, 0}, c{14, 16};
        const float dots = Union(Union(Circle(p - a, 8.5f), Circle(p - b, 8.5f)), Circle(p - c, 8.5f));
        return Union(dots, Union(Segment(p, b, a, 4.5f), Segment(p, b, c, 4.5f)));
    });
    // Replay: a ring with an arrow head, turning clockwise.
    PaintIcon(set, "icon_replay", [](V2 p) {
        const float ring = Arc(p, 17, -60, 230, 6.5f);
        const V2 tip = Rot(V2{17, 0}, -60);
        const float head = Polygon(Rot(p - tip - V2{3, 3}, 30), 10, 3, 0) - 1;
        return Union(ring, head);
    });
    // A soft white pill behind a goal's count, so the number reads on any background.
    {
        Canvas& c = set.Add("pill", 72, 44, {22, 20, 22, 20});
        auto shape = [](V2 p) { return Box(p, {33, 18}, 18); };
        c.Shadow(shape, {0, 2}, 3, Rgba{0.15f, 0.05f, 0.3f, 0.35f});
        c.Fill(shape, Hex("#ffffff"));
        c.Stroke(shape, 2.5f, Hex("#7a4fc4"), -1.25f);
    }
    // The tick under each star mark of the gauge.
    {
        Canvas& c = set.Add("gauge_tick", 12, 40);
        c.Fill([](V2 p) { return Box(p, {2.5f, 17}, 2); }, Hex("#ffffff", 0.9f));
    }
}
