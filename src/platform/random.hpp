#pragma once
// The one random source of the whole game. Seeded, it replays exactly: same seed, same board, same cascade.
// Every draw is our own arithmetic (no standard library engine or distribution), so a seed gives the same
// draws on every compiler and standard library.
#include <cstdint>

class Random {
public:
    // A source of its own with the game's arithmetic, for a bot or a tool whose draws must not disturb the
    // game's: the board a bot sees then depends on the game's seed alone.
    class Stream {
    public:
        explicit Stream(uint64_t seed);
        uint64_t NextBits();
        // Uniform integer in [a, b); an empty range (b <= a) gives a.
        int Range(int a, int b);
        // Uniform float in [0, 1].
        float Value();
        // Uniform float in the closed range [a, b].
        float Range(float a, float b);

    private:
        uint64_t s[4];
    };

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
