#pragma once
// The screen and the camera: a logical 720 x 1280 portrait canvas, letterboxed into the window. World units
// are canvas units with (0, 0) at the centre; screen pixels start at the lower left.
#include "math.hpp"

class Screen {
public:
    static constexpr float kCanvasWidth = 720;
    static constexpr float kCanvasHeight = 1280;
    static inline int width = 720;   // pixels
    static inline int height = 1280; // pixels
    static inline float dpi = 160;
    // Pixels of the device that are safe from notches and rounded corners.
    static inline Rect safeArea = {0, 0, 720, 1280};
    static void SetSize(int w, int h) {
        width = w;
        height = h;
        safeArea = {0, 0, float(w), float(h)};
    }
};

class Camera {
public:
    // Canvas units per pixel and the letterbox offset of the canvas inside the window.
    static float PixelsPerUnit();
    static Vector2 CanvasOrigin(); // pixel position of the canvas's lower-left corner
    static Vector3 ScreenToWorldPoint(Vector2 screen);
    static Vector2 WorldToScreenPoint(Vector3 world);
};
