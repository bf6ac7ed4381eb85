// The timed gift, the heart for a video and the friends' list: a wrapped gift box (a small one for the
// button, a big one for the gift window), a video-camera icon, the rays behind a gift and the default
// picture of a friend whose own has not arrived.
#include "sprite_set.hpp"

namespace {
// A box with a ribbon cross and a bow, `s` pixels to half its width.
void Gift(Canvas& c, float s) {
    auto lid = [s](V2 p) { return Box(p - V2{0, -0.18f * s}, {0.92f * s, 0.24f * s}, 0.08f * s); };
    auto body = [s](V2 p) { return Box(p - V2{0, 0.38f * s}, {0.78f * s, 0.46f * s}, 0.08f * s); };
    auto box = [&](V2 p) { return Union(lid(p), body(p)); };
    c.Shadow(box, {0, 0.06f * s}, 0.1f * s, Rgba{0.1f, 0.03f, 0.2f, 0.35f});
    PaintGlossy(c, body, {Hex("#ff4f7b"), 0.05f * s, 0.16f * s, {-0.3f, -0.2f}, 0.6f}, s);
    PaintGlossy(c, lid, {Hex("#ff6f94"), 0.05f * s, 0.12f * s, {-0.3f, -0.5f}, 0.8f}, s);
    // The ribbon: a band down the middle of box and lid.
    auto band = [&](V2 p) { return Intersect(box(p) + 0.02f * s, std::fabs(p.x) - 0.16f * s); };
    c.Fill(band, [s](V2 p, float) { return Lerp(Hex("#ffe066"), Hex("#f0a500"), Sat((p.y + s) / (2 * s))); });
    c.Fill([&](V2 p) { return Intersect(band(p), std::fabs(p.x + 0.07f * s) - 0.03f * s); }, Hex("#fff6c2", 0.7f));
    // The bow: two loops and a knot on top of the lid.
    auto loops = [s](V2 p) {
        const float left = Ellipse(Rot(p - V2{-0.3f * s, -0.56f * s}, 30), 0.3f * s, 0.17f * s);
        const float right = Ellipse(Rot(p - V2{0.3f * s, -0.56f * s}, -30), 0.3f * s, 0.17f * s);
        return Union(left, right);
    };
    PaintGlossy(c, loops, {Hex("#ffd23f"), 0.04f * s, 0.08f * s, {-0.2f, -0.6f}, 0.7f}, s);
    c.Fill(
        [s](V2 p) {
            return Union(Ellipse(Rot(p - V2{-0.3f * s, -0.56f * s}, 30), 0.13f * s, 0.06f * s),
                         Ellipse(Rot(p - V2{0.3f * s, -0.56f * s}, -30), 0.13f * s, 0.06f * s));
        },
        Hex("#c98200", 0.8f));
    PaintGlossy(
        c,
        [s](V2 p) {
            return Circle(p - V2{0, -0.5f * s}, 0.15f * s);
        },
        {Hex("#ffc21a"), 0.04f * s, 0.05f * s}, s);
}

// A film camera with a heart on its side, for "watch a video, get a heart".
void VideoHeart(Canvas& c) {
    auto body = [](V2 p) { return Box(p - V2{-6, 6}, {30, 22}, 8); };
    auto lens = [](V2 p) { return Polygon(Rot(p - V2{32, 6}, 90), 18, 3, 0) - 2; };
    auto reels = [](V2 p) { return Union(Circle(p - V2{-20, -24}, 12), Circle(p - V2{6, -24}, 12)); };
    auto all = [&](V2 p) { return Union(Union(body(p), lens(p)), reels(p)); };
    c.Shadow(all, {0, 3}, 4, Rgba{0.1f, 0.05f, 0.2f, 0.35f});
    PaintGlossy(c, reels, {Hex("#7c5cff"), 2.5f, 5}, 46);
    c.Fill([](V2 p) { return Union(Circle(p - V2{-20, -24}, 4), Circle(p - V2{6, -24}, 4)); }, Hex("#2a1840"));
    PaintGlossy(c, lens, {Hex("#5a3fd6"), 2.5f, 4}, 46);
    PaintGlossy(c, body, {Hex("#7c5cff"), 2.5f, 6}, 46);
    PaintGlossy(
        c,
        [](V2 p) {
            return Heart(p - V2{-6, 7}, 26);
        },
        {Hex("#ff3b5c"), 1.5f, 3}, 46);
}

// Soft rays turning about the centre, drawn behind a gift.
void Rays(Canvas& c) {
    const float r = c.w * 0.5f;
    c.Fill([r](V2 p) { return Circle(p, r - 2); },
           [r](V2 p, float) {
               const float a = std::atan2(p.y, p.x), d = Len(p) / r;
               const float ray = 0.5f + 0.5f * std::cos(a * 12);
               const float fade = Sat(1 - d) * Sat(1 - d);
               return Rgba{1.0f, 0.86f, 0.3f, Sat(fade * (0.35f + 0.65f * ray))};
           },
           2);
}

// The picture a friend's row shows until their own has arrived: a head and shoulders on a round tile.
void Silhouette(Canvas& c) {
    auto tile = [](V2 p) { return Box(p, {30, 30}, 10); };
    c.Fill(tile, [](V2 p, float) { return Lerp(Hex("#d9c8ff"), Hex("#b39dfa"), Sat((p.y + 30) / 60)); });
    c.Fill(
        [&](V2 p) {
            return Intersect(tile(p), Union(Circle(p - V2{0, -6}, 11), Ellipse(p - V2{0, 26}, 22, 16)));
        },
        Hex("#8a6fe0"));
    c.Stroke(tile, 2, Hex("#7a5ad6", 0.8f));
}
} // namespace

void PaintRewards(SpriteSet& set) {
    Gift(set.Add("icon_gift", 100, 100), 50);
    Gift(set.Add("gift_big", 240, 240), 112);
    VideoHeart(set.Add("icon_video", 100, 100));
    Rays(set.Add("gift_rays", 360, 360));
    Silhouette(set.Add("friend_silhouette", 64, 64));
    {
        Canvas& c = set.Add("heart_big", 180, 180);
        PaintGlossy(
            c, [](V2 p) { return Heart(p, 140); }, {Hex("#ff3b5c"), 5, 16}, 86);
    }
}

bool WriteSharePicture(const SpriteSet& set, const std::string& path) {
    // 1200 x 630, the shape feeds show whole: rays behind three gold stars, the logo above, jellies around.
    Canvas c(1200, 630);
    c.Fill(
        [](V2 p) {
            return Box(p, {600, 315}, 0) - 4;
        },
        [](V2 p, float) { return Lerp(Hex("#ffb3d9"), Hex("#8a5ad6"), Sat((p.y + 315) / 630)); }, 0.5f);
    Canvas rays(760, 760);
    Rays(rays);
    c.Blit(rays, 600 - 380, 360 - 380);
    auto sprite = [&](const char* name) -> const Canvas* {
        auto it = set.sprites.find(name);
        return it == set.sprites.end() ? nullptr : &it->second.image;
    };
    if (const Canvas* logo = sprite("logo")) c.Blit(*logo, 600 - logo->w / 2, 8);
    if (const Canvas* star = sprite("star_big_on")) {
        c.Blit(*star, 600 - 70 - 180, 330);
        c.Blit(*star, 600 - 70, 290);
        c.Blit(*star, 600 - 70 + 180, 330);
    }
    const std::pair<const char*, std::pair<int, int>> jellies[] = {
        {"jelly_red", {90, 120}},     {"jelly_blue", {1040, 110}},  {"jelly_green", {150, 470}},
        {"jelly_yellow", {990, 480}}, {"jelly_violet", {300, 540}}, {"jelly_orange", {840, 540}}};
    for (const auto& [name, at] : jellies)
        if (const Canvas* j = sprite(name)) c.Blit(*j, at.first, at.second);
    return c.WriteJpeg(path, 88);
}
