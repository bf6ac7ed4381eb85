#include "sub_buffer_present.hpp"

#include <cstring>
#include <string>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

std::unique_ptr<SubBufferPresent> SubBufferPresent::For(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return nullptr;
    using QueryFn = const char* (*)(Display*, int);
    auto query = reinterpret_cast<QueryFn>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    auto copy = reinterpret_cast<CopyFn>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    if (!query || !copy || !SDL_GL_GetCurrentContext()) return nullptr;
    // Only for a GL that draws on the processor: there a frame's pixels are the cost. A graphics card draws a
    // whole frame for next to nothing, and its swap waits for the display (no tearing), which a copy does not.
    using StringFn = const unsigned char* (*)(unsigned);
    auto glString = reinterpret_cast<StringFn>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* renderer = glString ? glString(0x1F01) : nullptr; // GL_RENDERER
    const std::string name = renderer ? reinterpret_cast<const char*>(renderer) : "";
    if (name.find("llvmpipe") == std::string::npos && name.find("softpipe") == std::string::npos &&
        name.find("swrast") == std::string::npos)
        return nullptr;
    Display* display = wm.info.x11.display;
    const char* list = query(display, DefaultScreen(display));
    // Names in the list are whole words.
    const std::string names = std::string(" ") + (list ? list : "") + " ";
    if (names.find(" GLX_MESA_copy_sub_buffer ") == std::string::npos) return nullptr;
    return std::unique_ptr<SubBufferPresent>(new SubBufferPresent(display, wm.info.x11.window, copy));
#else
    (void)window;
    return nullptr;
#endif
}

void SubBufferPresent::Show(const std::vector<SDL_Rect>& rects, int outputHeight) const {
    // GL's rows count up from the bottom; the copy flushes the drawing before it.
    for (const SDL_Rect& r : rects) copy_(display_, drawable_, r.x, outputHeight - r.y - r.h, r.w, r.h);
}
