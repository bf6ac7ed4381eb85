// The sound effects, one recipe per clip name of the game's clip table.
#include "clips.hpp"

#include <cmath>

namespace {
// Mixes `layer` into `b` with its peak at `peak`, so each layer of a sound keeps its share whatever its filter.
void Layer(Buffer& b, Buffer layer, float peak) {
    Normalise(layer, peak);
    if (b.size() < layer.size()) b.resize(layer.size(), 0.0f);
    for (size_t i = 0; i < layer.size(); ++i) b[i] += layer[i];
}

Buffer Explosion(bool big) {
    Buffer b;
    const double len = big ? 1.1 : 0.55;
    // The body: a sub-bass drop and a low rumble, felt as much as heard.
    Buffer body;
    AddNote(body, 0, len * 0.7,
            {Wave::Sine, big ? 95.0 : 125.0, big ? 32.0 : 45.0, 0, 0, 1.0f, {0.003, len * 0.5, 0.0, 0.12}});
    AddNote(body, 0, len * 0.3, {Wave::Triangle, big ? 190.0 : 250.0, 70, 0, 0, 0.3f, {0.002, len * 0.2, 0.0, 0.05}});
    Layer(b, body, 0.9f);
    Buffer rumble;
    Noise low(big ? 17 : 19);
    AddNoise(rumble, 0, len, 1.0f, 700, 110, low, {0.004, len * 0.35, 0.4, len * 0.5});
    LowPass(rumble, 300);
    Layer(b, rumble, 0.55f);
    // The crack on top, darkening as it fades.
    Buffer crack;
    Noise n(big ? 7 : 3);
    AddNoise(crack, 0, len * 0.6, 1.0f, 6500, 600, n, {0.001, len * 0.15, 0.2, len * 0.3});
    if (big) {
        Noise crackle(11);
        for (int i = 0; i < 14; ++i)
            AddNoise(crack, 0.05 + i * 0.05, 0.02, 0.5f, 7000, 2000, crackle, {0.001, 0.015, 0.0, 0.01});
    }
    Layer(b, crack, big ? 0.4f : 0.45f);
    Echo(b, 0.09, 0.2f, 0.22f);
    return b;
}

// A little creature cheering: a voiced syllable with a soft pluck of the chord under it.
Buffer Cheer(const std::vector<VoicePoint>& syllable, double seconds, const std::vector<int>& chord) {
    Buffer b;
    AddVoice(b, 0, seconds, syllable, 0.8f);
    Buffer under;
    for (size_t i = 0; i < chord.size(); ++i) AddBell(under, 0.01 + double(i) * 0.03, MidiHz(chord[i]), 0.4, 0.3f, 0.6);
    Layer(b, under, 0.18f);
    Echo(b, 0.07, 0.15f, 0.2f);
    return b;
}

Buffer Laugh() {
    Buffer b;
    // "ha-ha-ha-ha": a breathy h, then the vowel, each syllable a little lower.
    for (int i = 0; i < 4; ++i) {
        const double t = i * 0.17, hz = 430 - i * 35;
        AddVoice(b, t, 0.05, {{0, "a", hz}}, 0.35f, 0.95);
        AddVoice(b, t + 0.035, 0.11, {{0, "a", hz * 1.04}, {0.11, "a", hz * 0.9}}, 0.8f, 0.12);
    }
    return b;
}

Buffer Magic() {
    Buffer b;
    const int notes[] = {72, 76, 79, 84, 88, 91};
    for (int i = 0; i < 6; ++i) AddBell(b, i * 0.06, MidiHz(notes[i]), 0.7, 0.3f, 1.3);
    Noise n(5);
    AddNoise(b, 0, 0.6, 0.12f, 9000, 12000, n, {0.05, 0.2, 0.5, 0.3});
    HighPass(b, 300);
    Echo(b, 0.12, 0.3f, 0.35f);
    return b;
}

Buffer ItemBling() {
    Buffer b;
    AddBell(b, 0, MidiHz(88), 0.5, 0.5f, 1.5);
    AddBell(b, 0.07, MidiHz(95), 0.55, 0.45f, 1.5);
    Echo(b, 0.08, 0.25f, 0.3f);
    return b;
}

// A jelly wobble: a sine whose pitch shakes and settles.
Buffer Wobble(double hz, double seconds, double wobbleHz) {
    Buffer b;
    Voice v{Wave::Sine, hz, hz * 0.8, wobbleHz, 2.5, 0.7f, {0.005, 0.1, 0.6, 0.12}};
    AddNote(b, 0, seconds, v);
    Voice sub = v;
    sub.wave = Wave::Triangle;
    sub.hz *= 2;
    sub.hzEnd *= 2;
    sub.gain = 0.15f;
    AddNote(b, 0, seconds, sub);
    return b;
}

// A bubble pop: a quick upward sweep.
Buffer Pop(double from, double to, double seconds) {
    Buffer b;
    AddNote(b, 0, seconds, {Wave::Sine, from, to, 0, 0, 0.8f, {0.002, seconds * 0.6, 0.2, seconds * 0.5}});
    AddNote(b, 0, seconds * 0.6, {Wave::Triangle, from * 2, to * 2, 0, 0, 0.12f, {0.001, seconds * 0.3, 0.0, 0.02}});
    return b;
}

Buffer Arpeggio(const std::vector<int>& notes, double step, double ring, float gain, double brightness) {
    Buffer b;
    for (size_t i = 0; i < notes.size(); ++i) AddBell(b, double(i) * step, MidiHz(notes[i]), ring, gain, brightness);
    Echo(b, 0.11, 0.25f, 0.3f);
    return b;
}

Buffer Fanfare() {
    Buffer b;
    // two bright brassy notes, the second held, then a sparkle
    const Envelope brass{0.02, 0.1, 0.75, 0.15};
    for (int n : {67, 71, 74}) AddNote(b, 0, 0.12, {Wave::Saw, MidiHz(n), 0, 0, 0, 0.25f, brass});
    for (int n : {72, 76, 79}) AddNote(b, 0.16, 0.45, {Wave::Saw, MidiHz(n), 0, 5.5, 0.25, 0.25f, brass});
    LowPass(b, 3500);
    AddBell(b, 0.18, MidiHz(96), 0.5, 0.2f, 1.5);
    Echo(b, 0.1, 0.25f, 0.25f);
    return b;
}

Buffer HappyTime() {
    Buffer b;
    const int melody[] = {72, 76, 79, 76, 81, 79, 84, 88};
    const double times[] = {0, 0.12, 0.24, 0.36, 0.48, 0.60, 0.72, 0.96};
    for (int i = 0; i < 8; ++i) AddBell(b, times[i], MidiHz(melody[i]), i == 7 ? 1.0 : 0.45, 0.35f, 1.0);
    for (int n : {48, 55, 64}) AddNote(b, 0, 1.1, {Wave::Triangle, MidiHz(n), 0, 0, 0, 0.12f, {0.05, 0.3, 0.6, 0.3}});
    Echo(b, 0.12, 0.3f, 0.3f);
    return b;
}

Buffer Meeting() {
    Buffer b;
    Noise n(9);
    AddNoise(b, 0, 0.35, 0.35f, 400, 4000, n, {0.12, 0.1, 0.8, 0.2});
    HighPass(b, 250);
    AddBell(b, 0.25, MidiHz(84), 0.5, 0.35f, 1.0);
    AddBell(b, 0.32, MidiHz(91), 0.5, 0.3f, 1.0);
    return b;
}

Buffer Release() {
    Buffer b;
    Noise n(13);
    AddNote(b, 0, 0.35, {Wave::Sine, 900, 180, 0, 0, 0.6f, {0.005, 0.2, 0.5, 0.1}});
    AddNoise(b, 0, 0.3, 0.3f, 6000, 800, n, {0.01, 0.1, 0.4, 0.15});
    return b;
}
} // namespace

std::vector<Clip> SoundEffects() {
    return {
        {"explosion", Explosion(false)},
        {"explosion_big", Explosion(true)},
        {"magic-sfx", Magic()},
        {"Item", ItemBling()},
        {"Other eyes2", Wobble(330, 0.45, 11)},
        {"bubble2", Pop(380, 820, 0.12)},
        {"Stripes_bonus", Arpeggio({76, 79, 84, 88, 91}, 0.07, 0.6, 0.35f, 1.2)},
        // The combo voices: "wow", "yeah", "ooh" and "whee".
        {"3Combo", Cheer({{0, "u", 290}, {0.12, "a", 380}, {0.3, "o", 330}, {0.42, "u", 250}}, 0.44, {72, 76, 79})},
        {"4Combo",
         Cheer({{0, "i", 330}, {0.08, "e", 400}, {0.22, "ae", 430}, {0.46, "ae", 300}}, 0.48, {74, 77, 81, 86})},
        {"Other eyes1", Cheer({{0, "o", 300}, {0.2, "u", 420}, {0.4, "u", 380}}, 0.42, {79, 84})},
        {"Other eyes3", Cheer({{0, "u", 340}, {0.08, "i", 480}, {0.36, "i", 580}}, 0.38, {76, 81, 88})},
        {"Yeah", Fanfare()},
        {"Laugh", Laugh()},
        {"HappyTime", HappyTime()},
        {"Meeting", Meeting()},
        {"feelerrelease", Release()},
        {"bubble1", Pop(600, 1100, 0.07)},
    };
}
