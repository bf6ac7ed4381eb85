// The two music loops: a chord progression with bass, a soft pad, a bell melody and light drums. Notes that
// ring past the end are folded back onto the start, so the loop has no seam.
#include <cmath>

#include "clips.hpp"

namespace {
struct Song {
    double bpm;
    int bars;
    std::vector<std::vector<int>> chords; // one per bar, cycled; MIDI notes, root first
    std::vector<int> melody;              // one scale step per eighth note (-1: rest), cycled
    bool drive;                           // eighth-note hats and a busier bass
};

void Kick(Buffer& b, double t) { AddNote(b, t, 0.12, {Wave::Sine, 120, 45, 0, 0, 0.55f, {0.001, 0.1, 0.0, 0.05}}); }
void Snare(Buffer& b, double t, Noise& n) {
    AddNoise(b, t, 0.08, 0.22f, 6000, 2500, n, {0.001, 0.06, 0.1, 0.06});
    AddNote(b, t, 0.05, {Wave::Triangle, 220, 160, 0, 0, 0.12f, {0.001, 0.04, 0.0, 0.03}});
}
void Hat(Buffer& b, double t, Noise& n, float gain) {
    Buffer h;
    AddNoise(h, 0, 0.03, gain, 12000, 9000, n, {0.001, 0.02, 0.0, 0.02});
    HighPass(h, 6000);
    const size_t at = size_t(Samples(t));
    if (b.size() < at + h.size()) b.resize(at + h.size(), 0.0f);
    for (size_t i = 0; i < h.size(); ++i) b[at + i] += h[i];
}

Buffer Render(const Song& s) {
    const double beat = 60.0 / s.bpm, bar = beat * 4;
    const size_t loop = size_t(Samples(bar * s.bars));
    Buffer b(loop, 0.0f);
    Noise n(21);
    for (int i = 0; i < s.bars; ++i) {
        const auto& chord = s.chords[size_t(i) % s.chords.size()];
        const double t0 = i * bar;
        // pad: the chord held for the bar with a slow swell
        for (size_t k = 1; k < chord.size(); ++k)
            AddNote(b, t0, bar * 0.95, {Wave::Triangle, MidiHz(chord[k]), 0, 4.5, 0.08, 0.07f, {0.25, 0.4, 0.7, 0.4}});
        // bass: root on the beats (and the off-beats when driving)
        const int steps = s.drive ? 8 : 4;
        for (int q = 0; q < steps; ++q) {
            const int note = chord[0] - 12 + ((q % 4 == 3) ? 7 : 0);
            AddNote(b, t0 + q * bar / steps, bar / steps * 0.8,
                    {Wave::Triangle, MidiHz(note), 0, 0, 0, 0.32f, {0.005, 0.1, 0.5, 0.06}});
        }
        // melody on eighth notes, picked from the chord and the scale above it
        for (int e = 0; e < 8; ++e) {
            const int step = s.melody[size_t(i * 8 + e) % s.melody.size()];
            if (step < 0) continue;
            const int note = chord[1 + size_t(step) % (chord.size() - 1)] + 12 * (1 + step / int(chord.size() - 1));
            AddBell(b, t0 + e * beat / 2, MidiHz(note), 0.6, 0.16f, 0.7);
        }
        for (int q = 0; q < 4; ++q) {
            if (q % 2 == 0) Kick(b, t0 + q * beat);
            else Snare(b, t0 + q * beat, n);
        }
        for (int e = 0; e < (s.drive ? 8 : 4); ++e) Hat(b, t0 + e * bar / (s.drive ? 8 : 4) + (s.drive ? 0 : beat / 2), n, 0.10f);
    }
    // fold the ringing tail back over the start
    for (size_t i = loop; i < b.size(); ++i) b[i - loop] += b[i];
    b.resize(loop);
    LowPass(b, 9000);
    return b;
}
} // namespace

std::vector<Clip> MusicLoops() {
    // 12 bars at 120 bpm = 24 s; 16 bars at 126 bpm ≈ 30.5 s
    Song select{120, 12, {{60, 64, 67, 72}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 67}},
                {0, -1, 1, 2, -1, 1, 0, -1, 2, -1, 3, 2, 1, -1, 0, -1}, false};
    Song game{126, 16, {{53, 57, 60, 65}, {50, 53, 57, 62}, {58, 62, 65, 70}, {60, 64, 67, 72}},
              {0, 1, 2, 1, 3, 2, 1, -1, 2, 2, 1, 0, 1, -1, 2, 3}, true};
    Buffer a = Render(select), b = Render(game);
    // Music plays at full volume under effects at half volume, so it sits lower than they do.
    Normalise(a, 0.5f);
    Normalise(b, 0.5f);
    return {{"bgm_stageselect", a}, {"bgm_game", b}};
}
