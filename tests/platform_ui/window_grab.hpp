#pragma once
// What an X window shows, read back from the X server (not from GL's buffers): 0xRRGGBB a pixel, rows down.
#include <cstdint>
#include <vector>

struct SDL_Window;

std::vector<uint32_t> GrabWindow(SDL_Window* window, int& width, int& height);
