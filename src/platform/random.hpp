#pragma once
// The one random source of the whole game. Seeded, it replays exactly: same seed, same board, same cascade.
#include <cstdint>

class Random {
public:
    static void Seed(uint64_t seed);
    static uint64_t CurrentSeed();
    // Uniform integer in [a, b); an empty range (b <= a) gives a.
    static int Range(int a, int b);
    // Uniform float in the closed range [a, b].
    static float Range(float a, float b);
    // Uniform float in [0, 1].
    static float Value();
    static uint64_t NextBits();
};
