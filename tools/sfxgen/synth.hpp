#pragma once
// A tiny offline synthesiser: mono float buffers at 44.1 kHz, a few voices, envelopes and filters, WAV out.
#include <cstdint>
#include <string>
#include <vector>

constexpr int kRate = 44100; // samples per second

using Buffer = std::vector<float>;

inline int Samples(double seconds) { return int(seconds * kRate + 0.5); }
double MidiHz(double note);

// Deterministic noise so every build writes the same files.
class Noise {
public:
    explicit Noise(uint32_t seed = 1) : state_(seed ? seed : 1) {}
    float Next(); // -1..1
private:
    uint32_t state_;
};

enum class Wave { Sine, Triangle, Square, Saw };
float Osc(Wave wave, double phase); // phase in cycles

// Attack, decay to sustain, release at the end; times in seconds.
struct Envelope {
    double attack = 0.005, decay = 0.1, sustain = 0.6, release = 0.1;
    float At(double t, double length) const;
};

struct Voice {
    Wave wave = Wave::Sine;
    double hz = 440, hzEnd = 0;             // hzEnd > 0: an exponential glide to it over the note
    double vibratoHz = 0, vibratoDepth = 0; // depth in semitones
    float gain = 0.5f;
    Envelope env;
};
// Adds one note of `seconds` starting at `start` (seconds) into the buffer, growing it as needed.
void AddNote(Buffer& out, double start, double seconds, const Voice& v);
// A bell or marimba tone: a sine with a few inharmonic partials that die away faster.
void AddBell(Buffer& out, double start, double hz, double seconds, float gain, double brightness = 1);
// Noise shaped by an envelope and a one-pole low-pass sweeping from `cutoffStart` to `cutoffEnd` Hz.
void AddNoise(Buffer& out, double start, double seconds, float gain, double cutoffStart, double cutoffEnd, Noise& noise,
              Envelope env = {0.002, 0.05, 0.4, 0.2});

void LowPass(Buffer& b, double cutoffHz);
void HighPass(Buffer& b, double cutoffHz);
// A feedback echo for a sense of space.
void Echo(Buffer& b, double delaySeconds, float feedback, float mix);
// Scales the peak to `peak` (0..1).
void Normalise(Buffer& b, float peak);

// Loudness as the ear judges a short clip: the RMS, in dB below full scale, of the 50 ms windows that are
// not near silence (louder than -50 dB and than 10 dB under the mean of those). Several buffers (the
// channels of one clip) are measured together.
double GatedRmsDb(const std::vector<const Buffer*>& channels);
inline double GatedRmsDb(const Buffer& b) { return GatedRmsDb({&b}); }
// Brings the clip to `targetDb` of gated RMS, rounding its peaks off softly below `ceiling` where the gain
// would push them over; a few rounds, since the rounding lowers the RMS a little.
void NormaliseLoudness(const std::vector<Buffer*>& channels, double targetDb, float ceiling = 0.97f);
double PeakDb(const std::vector<const Buffer*>& channels);

// A voice: a glottal buzz through three formant resonators, gliding between vowels. `vowels` are
// (seconds from the start, vowel) pairs with the vowels "a", "e", "i", "o", "u", "ae"; `pitch` the same for
// the buzz's pitch in Hz. `breath` mixes in noise (0..1); `size` scales the formants (above 1: a smaller,
// brighter creature).
struct VoicePoint {
    double at;
    const char* vowel;
    double hz;
};
void AddVoice(Buffer& out, double start, double seconds, const std::vector<VoicePoint>& path, float gain,
              double breath = 0.08, double size = 1.25);

// A stereo pair of buffers.
struct Stereo {
    Buffer l, r;
    // Adds `mono` at `start` seconds, panned from -1 (left) to 1 (right) at equal power.
    void Add(const Buffer& mono, double pan, float gain = 1, double start = 0);
};
bool WriteWav(const std::string& path, const Stereo& s);
// Short fades at both ends so a clip never starts or stops with a click.
void FadeEdges(Buffer& b, double inSeconds = 0.003, double outSeconds = 0.02);
bool WriteWav(const std::string& path, const Buffer& b);
