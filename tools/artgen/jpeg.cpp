// JPEG output of a canvas (share pictures, which feeds take as JPEG), through SDL_image.
#include <SDL.h>
#include <SDL_image.h>

#include <vector>

#include "raster.hpp"

bool Canvas::WriteJpeg(const std::string& path, int quality) const {
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
        for (size_t k = 0; k < 3; ++k) rgb[i * 3 + k] = (unsigned char)std::lround(Sat(px[i * 4 + k]) * 255);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(rgb.data(), w, h, 24, w * 3, SDL_PIXELFORMAT_RGB24);
    if (!s) return false;
    const bool ok = IMG_SaveJPG(s, path.c_str(), quality) == 0;
    SDL_FreeSurface(s);
    return ok;
}
