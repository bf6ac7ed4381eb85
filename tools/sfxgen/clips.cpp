// The sound effects, one recipe per clip name of the game's clip table.
#include "clips.hpp"

#include <cmath>

namespace {
Buffer Explosion(bool big) {
    Buffer b;
    Noise n(big ? 7 : 3);
    const double len = big ? 0.9 : 0.45;
    // a low thump under a noise burst that darkens as it fades
    AddNote(b, 0, len * 0.5, {Wave::Sine, big ? 110.0 : 150.0, 38, 0, 0, 0.9f, {0.002, len * 0.4, 0.0, 0.05}});
    AddNoise(b, 0, len, 0.8f, 5000, 300, n, {0.001, len * 0.3, 0.25, len * 0.5});
    if (big) {
        Noise crackle(11);
        for (int i = 0; i < 14; ++i) AddNoise(b, 0.05 + i * 0.045, 0.02, 0.35f, 7000, 2000, crackle, {0.001, 0.015, 0.0, 0.01});
    }
    Echo(b, 0.09, 0.25f, 0.3f);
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

// Plucked chords for matches: a marimba-like tone with a soft triangle body.
Buffer Pluck(const std::vector<int>& notes, double spread) {
    Buffer b;
    for (size_t i = 0; i < notes.size(); ++i) {
        AddBell(b, double(i) * spread, MidiHz(notes[i]), 0.35, 0.35f, 0.6);
        AddNote(b, double(i) * spread, 0.05, {Wave::Triangle, MidiHz(notes[i]), 0, 0, 0, 0.2f, {0.002, 0.05, 0.2, 0.15}});
    }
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

Buffer Laugh() {
    Buffer b;
    // "ha-ha-ha-ha": falling vowel-like blips with a fast tremolo
    for (int i = 0; i < 5; ++i) {
        const double hz = 520 - i * 45;
        AddNote(b, i * 0.16, 0.1, {Wave::Triangle, hz, hz * 0.88, 28, 0.6, 0.5f, {0.01, 0.04, 0.7, 0.04}});
        AddNote(b, i * 0.16, 0.1, {Wave::Sine, hz * 2.1, hz * 1.9, 28, 0.6, 0.18f, {0.01, 0.04, 0.7, 0.04}});
    }
    LowPass(b, 2500);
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
        {"3Combo", Pluck({72, 76, 79}, 0.035)},
        {"4Combo", Pluck({74, 77, 81, 86}, 0.035)},
        {"Other eyes1", Pluck({79, 84}, 0.08)},
        {"Other eyes3", Pluck({76, 81, 88}, 0.05)},
        {"Yeah", Fanfare()},
        {"Laugh", Laugh()},
        {"HappyTime", HappyTime()},
        {"Meeting", Meeting()},
        {"feelerrelease", Release()},
        {"bubble1", Pop(600, 1100, 0.07)},
    };
}
