#pragma once
// Pointer and key state for the current frame. The backend (or a test, headless) queues events; the engine
// applies them at the start of each frame. Positions are screen pixels with the origin at the lower left.
#include <vector>

#include "math.hpp"

enum class KeyCode { None, Escape, E, Space, Return, Backspace, F1, F2 };

class Input {
public:
    static Vector2 mousePosition();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);

    static void QueueMouseMove(Vector2 screen);
    static void QueueMouseButton(int button, bool down);
    static void QueueKey(KeyCode key, bool down);
    // Applies queued events; clears last frame's edges.
    static void BeginFrame();
    static void Reset();
};
