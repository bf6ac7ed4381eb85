/*
 * Copies an X11 window's pixels into a vector, row by row from the top, with the size in two out
 * parameters. On failure the vector is empty and both sizes are 0.
 */
#include "window_grab.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>

std::vector<uint32_t> GrabWindow(SDL_Window* window, int& width, int& height) {
    width = height = 0;
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return {};
    Display* display = wm.info.x11.display;
    // Waits until the server has handled the requests already sent on this connection, so the
    // image includes them.
    XSync(display, False);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, wm.info.x11.window, &attributes);
    XImage* image = XGetImage(display, wm.info.x11.window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    width = attributes.width;
    height = attributes.height;
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xffffffu);
    XDestroyImage(image);
    return pixels;
}
