#include "random.hpp"

namespace {
uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// The game's own source; seeded before main() so a run without --seed still draws.
struct Global {
    Random::Stream stream{20261223};
    uint64_t seed = 20261223;
} g_global;
} // namespace

// xoshiro256** seeded through splitmix64: small, fast and the same on every compiler.
Random::Stream::Stream(uint64_t seed) {
    uint64_t x = seed;
    for (auto& v : s) v = SplitMix(x);
}

uint64_t Random::Stream::NextBits() {
    const uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
}

int Random::Stream::Range(int a, int b) {
    if (b <= a) return a;
    const uint64_t span = uint64_t(int64_t(b) - int64_t(a));
    // Lemire's multiply-shift with rejection: no modulo bias.
    uint64_t x = NextBits() >> 32;
    uint64_t m = x * span;
    uint32_t low = uint32_t(m);
    if (low < span) {
        const uint32_t threshold = uint32_t(-uint32_t(span)) % uint32_t(span);
        while (low < threshold) {
            x = NextBits() >> 32;
            m = x * span;
            low = uint32_t(m);
        }
    }
    return int(int64_t(a) + int64_t(m >> 32));
}

float Random::Stream::Value() { return float(double(NextBits() >> 40) / double((1u << 24) - 1)); }

float Random::Stream::Range(float a, float b) { return a + (b - a) * Value(); }

void Random::Seed(uint64_t seed) {
    g_global.seed = seed;
    g_global.stream = Stream(seed);
}

uint64_t Random::CurrentSeed() { return g_global.seed; }
uint64_t Random::NextBits() { return g_global.stream.NextBits(); }
int Random::Range(int a, int b) { return g_global.stream.Range(a, b); }
float Random::Value() { return g_global.stream.Value(); }
float Random::Range(float a, float b) { return g_global.stream.Range(a, b); }
