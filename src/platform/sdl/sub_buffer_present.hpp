#pragma once
// Shows rectangles of an OpenGL window's back buffer without a swap, through GLX_MESA_copy_sub_buffer (Mesa's
// software GLX has it). The back buffer then keeps the picture from frame to frame, so a frame draws and
// shows only what changed. Kept apart because the X11 headers it needs clash with names of ours.
#include <memory>
#include <vector>

#include <SDL2/SDL_rect.h>

struct SDL_Window;

class SubBufferPresent {
public:
    // Null unless the window is an X11 window whose current GL context draws in software and offers the
    // extension.
    static std::unique_ptr<SubBufferPresent> For(SDL_Window* window);
    // Copies `rects` (output pixels, y down) of the back buffer to the window; the caller has flushed.
    void Show(const std::vector<SDL_Rect>& rects, int outputHeight) const;

private:
    using CopyFn = void (*)(void* display, unsigned long drawable, int x, int y, int w, int h);
    SubBufferPresent(void* display, unsigned long drawable, CopyFn copy)
        : display_(display), drawable_(drawable), copy_(copy) {}
    void* display_;
    unsigned long drawable_;
    CopyFn copy_;
};
