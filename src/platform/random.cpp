#include "random.hpp"

namespace {
// xoshiro256** seeded through splitmix64: small, fast and the same on every compiler.
struct State {
    uint64_t s[4];
    uint64_t seed;
} g_state;

uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

struct Init {
    Init() { Random::Seed(20261223); }
} g_init;
} // namespace

void Random::Seed(uint64_t seed) {
    g_state.seed = seed;
    uint64_t x = seed;
    for (auto& v : g_state.s) v = SplitMix(x);
}

uint64_t Random::CurrentSeed() { return g_state.seed; }

uint64_t Random::NextBits() {
    uint64_t* s = g_state.s;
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

int Random::Range(int a, int b) {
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

float Random::Value() { return float(double(NextBits() >> 40) / double((1u << 24) - 1)); }

float Random::Range(float a, float b) { return a + (b - a) * Value(); }
