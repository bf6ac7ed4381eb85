/*
 * Converts between window pixels and centred world units, with one scale for both axes so the
 * whole canvas fits and the spare room is split evenly.
 */
#include "screen.hpp"

#include <algorithm>

float Camera::PixelsPerUnit() {
    return std::min(float(Screen::width) / Screen::kCanvasWidth, float(Screen::height) / Screen::kCanvasHeight);
}

Vector2 Camera::CanvasOrigin() {
    const float ppu = PixelsPerUnit();
    // A 1440 x 1280 window has scale 1 and 720 spare pixels across, so the origin is (360, 0).
    return {(float(Screen::width) - Screen::kCanvasWidth * ppu) / 2,
            (float(Screen::height) - Screen::kCanvasHeight * ppu) / 2};
}

Vector3 Camera::ScreenToWorldPoint(Vector2 s) {
    const float ppu = PixelsPerUnit();
    const Vector2 o = CanvasOrigin();
    return {(s.x - o.x) / ppu - Screen::kCanvasWidth / 2, (s.y - o.y) / ppu - Screen::kCanvasHeight / 2, 0};
}

Vector2 Camera::WorldToScreenPoint(Vector3 w) {
    const float ppu = PixelsPerUnit();
    const Vector2 o = CanvasOrigin();
    return {o.x + (w.x + Screen::kCanvasWidth / 2) * ppu, o.y + (w.y + Screen::kCanvasHeight / 2) * ppu};
}
