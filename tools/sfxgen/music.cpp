// The two music loops, in stereo: a chord progression with bass and sub-bass, a wide pad, a bell melody
// with its echo, light drums, hats and a shaker. Notes that ring past the end are folded back onto the
// start, so the loop has no seam.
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

// Folds what rings past the loop's end back over its start, so the loop has no seam.
void Fold(Buffer& b, size_t loop) {
    if (b.size() < loop) b.resize(loop, 0.0f);
    for (size_t i = loop; i < b.size(); ++i) b[i - loop] += b[i];
    b.resize(loop);
}

// Each instrument in a buffer of its own, placed in the stereo field: bass, kick and snare in the middle, the
// pad spread wide, the melody right with its echo left, hats left and a shaker right. Sub-bass under the
// bass line and the kick, air from the hats and shaker up to 14 kHz.
Stereo Render(const Song& s) {
    const double beat = 60.0 / s.bpm, bar = beat * 4;
    const size_t loop = size_t(Samples(bar * s.bars));
    Buffer padL, padR, bass, sub, melody, echo, kick, snare, hats, shaker, sparkle;
    Noise n(21), shake(23);
    for (int i = 0; i < s.bars; ++i) {
        const auto& chord = s.chords[size_t(i) % s.chords.size()];
        const double t0 = i * bar;
        // pad: the chord held for the bar with a slow swell, each side a little detuned from the other
        for (size_t k = 1; k < chord.size(); ++k) {
            AddNote(padL, t0, bar * 0.95,
                    {Wave::Saw, MidiHz(chord[k] - 0.06), 0, 4.5, 0.08, 0.05f, {0.3, 0.4, 0.7, 0.4}});
            AddNote(padR, t0 + 0.012, bar * 0.95,
                    {Wave::Saw, MidiHz(chord[k] + 0.06), 0, 4.1, 0.08, 0.05f, {0.3, 0.4, 0.7, 0.4}});
        }
        // bass: root on the beats (and the off-beats when driving), a sine an octave down under it
        const int steps = s.drive ? 8 : 4;
        for (int q = 0; q < steps; ++q) {
            const int note = chord[0] - 12 + ((q % 4 == 3) ? 7 : 0);
            const double at = t0 + q * bar / steps, len = bar / steps * 0.8;
            AddNote(bass, at, len, {Wave::Triangle, MidiHz(note), 0, 0, 0, 0.32f, {0.005, 0.1, 0.5, 0.06}});
            AddNote(sub, at, len, {Wave::Sine, MidiHz(note - 12), 0, 0, 0, 0.55f, {0.01, 0.12, 0.6, 0.08}});
        }
        // melody on eighth notes, picked from the chord and the scale above it
        for (int e = 0; e < 8; ++e) {
            const int step = s.melody[size_t(i * 8 + e) % s.melody.size()];
            if (step < 0) continue;
            const int note = chord[1 + size_t(step) % (chord.size() - 1)] + 12 * (1 + step / int(chord.size() - 1));
            AddBell(melody, t0 + e * beat / 2, MidiHz(note), 0.6, 0.16f, 0.9);
            AddBell(echo, t0 + e * beat / 2 + beat * 0.75, MidiHz(note), 0.6, 0.07f, 0.6);
            // a sparkle two octaves up on the driving song's off-beats
            if (s.drive && e % 2 == 1) AddBell(sparkle, t0 + e * beat / 2, MidiHz(note + 24), 0.3, 0.05f, 1.4);
        }
        for (int q = 0; q < 4; ++q) {
            if (q % 2 == 0) {
                AddNote(kick, t0 + q * beat, 0.14, {Wave::Sine, 110, 42, 0, 0, 0.6f, {0.001, 0.12, 0.0, 0.06}});
            } else {
                AddNoise(snare, t0 + q * beat, 0.09, 0.25f, 7000, 2500, n, {0.001, 0.07, 0.1, 0.07});
                AddNote(snare, t0 + q * beat, 0.05, {Wave::Triangle, 220, 160, 0, 0, 0.12f, {0.001, 0.04, 0.0, 0.03}});
            }
        }
        const int hatsPerBar = s.drive ? 8 : 4;
        for (int e = 0; e < hatsPerBar; ++e)
            AddNoise(hats, t0 + e * bar / hatsPerBar + (s.drive ? 0 : beat / 2), 0.03, 0.3f, 16000, 11000, n,
                     {0.001, 0.02, 0.0, 0.02});
        // an open hat on every second off-beat, ringing a little longer
        for (int q = 1; q < 4; q += 2)
            AddNoise(hats, t0 + q * beat + beat / 2, 0.14, 0.22f, 16000, 9000, n, {0.002, 0.06, 0.25, 0.08});
        for (int e = 0; e < 16; ++e)
            AddNoise(shaker, t0 + e * bar / 16, 0.05, e % 4 == 2 ? 0.45f : 0.28f, 16000, 12000, shake,
                     {0.015, 0.02, 0.3, 0.03});
    }
    HighPass(hats, 6000);
    HighPass(shaker, 8000);
    LowPass(bass, 2500);
    Stereo out;
    const std::pair<Buffer*, std::pair<double, float>> parts[] = {
        {&padL, {-0.9, 1.0f}},   {&padR, {0.9, 1.0f}},   {&bass, {0.0, 1.0f}},   {&sub, {0.0, 0.9f}},
        {&melody, {0.35, 1.0f}}, {&echo, {-0.55, 1.0f}}, {&kick, {0.0, 1.0f}},   {&snare, {-0.1, 1.0f}},
        {&hats, {-0.45, 1.0f}},  {&shaker, {0.5, 1.0f}}, {&sparkle, {0.6, 1.0f}}};
    for (auto& [buffer, place] : parts) {
        Fold(*buffer, loop);
        out.Add(*buffer, place.first, place.second);
    }
    return out;
}
} // namespace

std::vector<StereoClip> MusicLoops() {
    // 12 bars at 120 bpm = 24 s; 16 bars at 126 bpm ≈ 30.5 s
    Song select{120,
                12,
                {{60, 64, 67, 72}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 67}},
                {0, -1, 1, 2, -1, 1, 0, -1, 2, -1, 3, 2, 1, -1, 0, -1},
                false};
    Song game{126,
              16,
              {{53, 57, 60, 65}, {50, 53, 57, 62}, {58, 62, 65, 70}, {60, 64, 67, 72}},
              {0, 1, 2, 1, 3, 2, 1, -1, 2, 2, 1, 0, 1, -1, 2, 3},
              true};
    return {{"bgm_stageselect", Render(select)}, {"bgm_game", Render(game)}};
}
