/*
 * Builds sounds by summing into float buffers and turns finished buffers into 16-bit WAV files.
 * The functions that add notes, bells, noise and voices lengthen their target as needed and mix
 * onto what it holds, so layers may overlap freely. Filters, echo and levelling then rework the
 * whole buffer in place, so their place in the order of calls changes the result. Phases and
 * filter memories start from zero at each call; only a Noise passed in by the caller carries its
 * state from one call to the next.
 */
#include "synth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr double kTau = 6.283185307179586;
} // namespace

// Note 69 is 440 Hz and 12 steps double it, so 60 gives about 261.6 Hz. Fractional notes work too,
// which lets a caller detune by a few hundredths of a semitone.
double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A xorshift step: a nonzero state never becomes zero, while zero would repeat forever, hence the
// constructor's replacement of a zero seed. Dividing by 2^31 maps the 32-bit state to 0..2 before
// the shift down to -1..1.
float Noise::Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return float(state_) / 2147483648.0f - 1.0f;
}

// Only the fraction of the phase counts, so callers can let it grow without wrapping it. The
// triangle starts at its lowest point: p = 0 gives -1, 0.25 gives 0 and 0.5 gives 1.
float Osc(Wave wave, double phase) {
    const double p = phase - std::floor(phase);
    switch (wave) {
    case Wave::Sine: return float(std::sin(kTau * p));
    case Wave::Triangle: return float(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
    // softened edges keep the square and the saw from buzzing too harshly
    case Wave::Square: return float(std::tanh(4 * std::sin(kTau * p)) * 0.8);
    // Eight harmonics at 1/k instead of a straight ramp, so nothing sounds above eight times the
    // pitch; 0.55 brings the sum back to roughly -1..1.
    case Wave::Saw: {
        double s = 0;
        for (int k = 1; k <= 8; ++k) s += std::sin(kTau * p * k) / k;
        return float(s * 0.55);
    }
    }
    return 0;
}

// `length` is the held time, and the sound lasts `release` longer. A zero attack, decay or release
// causes no division by zero, because its branch is then never entered.
float Envelope::At(double t, double length) const {
    if (t < 0 || t > length + release) return 0;
    double level;
    if (t < attack) level = t / attack;
    else if (t < attack + decay) level = 1 - (1 - sustain) * (t - attack) / decay;
    else level = sustain;
    // A note can end before its attack or decay is done. With an attack of 0.1 s and a length of
    // 0.05 s the release starts from 0.5, not from the sustain level, so there is no jump.
    if (t > length) {
        // release from wherever the note was when it ended
        const double atEnd = length < attack           ? length / attack
                             : length < attack + decay ? 1 - (1 - sustain) * (length - attack) / decay
                                                       : sustain;
        level = atEnd * (1 - (t - length) / release);
    }
    return float(std::max(0.0, level));
}

namespace {
void Grow(Buffer& out, size_t n) {
    if (out.size() < n) out.resize(n, 0.0f);
}
} // namespace

// The buffer grows by the release as well as the held time, so the tail is not cut off.
void AddNote(Buffer& out, double start, double seconds, const Voice& v) {
    const int first = Samples(start), count = Samples(seconds + v.env.release);
    Grow(out, size_t(first + count));
    // The phase is summed from the pitch of each sample; computing it as hz * t would make it jump
    // while the pitch glides or shakes.
    double phase = 0;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        double hz = v.hz;
        // The glide covers equal ratios in equal times: from 380 to 820 Hz it passes about 558 Hz
        // halfway. The min holds the final pitch through the release.
        if (v.hzEnd > 0) hz = v.hz * std::pow(v.hzEnd / v.hz, std::min(1.0, t / std::max(seconds, 1e-6)));
        if (v.vibratoDepth > 0) hz *= std::pow(2.0, v.vibratoDepth * std::sin(kTau * v.vibratoHz * t) / 12.0);
        phase += hz / kRate;
        out[size_t(first + i)] += v.gain * v.env.At(t, seconds) * Osc(v.wave, phase);
    }
}

// There is no separate release: `seconds` is the whole length, and the fundamental has fallen to
// e^-4, about 2 %, when it stops. `brightness` scales the overtones only.
void AddBell(Buffer& out, double start, double hz, double seconds, float gain, double brightness) {
    const int first = Samples(start), count = Samples(seconds);
    Grow(out, size_t(first + count));
    const double partials[][3] = {
        {1, 1, 1}, {2.76, 0.35, 2.2}, {5.4, 0.18, 4.0}, {8.93, 0.08, 6.5}}; // ratio, level, decay speed
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        double s = 0;
        for (auto& p : partials) {
            if (hz * p[0] > 16000) continue; // above this it would only alias
            const double level = p[0] == 1 ? 1 : p[1] * brightness;
            s += level * std::exp(-t * p[2] * 4 / seconds) * std::sin(kTau * hz * p[0] * t);
        }
        // A 2 ms ramp takes the click off the strike.
        const double attack = std::min(1.0, t / 0.002);
        out[size_t(first + i)] += float(gain * attack * s);
    }
}

// The generator is taken by reference, so successive calls draw different stretches of noise, and
// reordering calls that share one changes the output. Both cutoffs must be above zero for the
// sweep by ratio.
void AddNoise(Buffer& out, double start, double seconds, float gain, double c0, double c1, Noise& noise, Envelope env) {
    const int first = Samples(start), count = Samples(seconds + env.release);
    Grow(out, size_t(first + count));
    float y = 0;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        const double cutoff = c0 * std::pow(c1 / c0, std::min(1.0, t / std::max(seconds, 1e-6)));
        // One-pole smoothing factor, between 0 and 1 for a positive cutoff; 300 Hz gives about
        // 0.042. It is worked out per sample because the cutoff moves.
        const float a = float(1 - std::exp(-kTau * cutoff / kRate));
        y += a * (noise.Next() - y);
        out[size_t(first + i)] += gain * env.At(t, seconds) * y;
    }
}

void LowPass(Buffer& b, double cutoff) {
    const float a = float(1 - std::exp(-kTau * cutoff / kRate));
    float y = 0;
    for (float& s : b) s = y += a * (s - y);
}

// Keeps a running low-pass of the input and subtracts it, leaving what lies above the cutoff.
void HighPass(Buffer& b, double cutoff) {
    const float a = float(1 - std::exp(-kTau * cutoff / kRate));
    float low = 0;
    for (float& s : b) {
        low += a * (s - low);
        s -= low;
    }
}

// Lengthens the buffer by four delays to hold the repeats. With feedback 0.3 and mix 0.35 a sample
// of 1 returns as 0.105, then 0.0315, and so on.
void Echo(Buffer& b, double delay, float feedback, float mix) {
    const size_t d = size_t(Samples(delay));
    if (d == 0) return;
    const size_t tail = size_t(Samples(delay * 4));
    b.resize(b.size() + tail, 0.0f);
    Buffer wet(b.size(), 0.0f);
    // Reads the dry signal, so the repeats are mixed in only after this loop has finished.
    for (size_t i = d; i < b.size(); ++i) wet[i] = (b[i - d] + wet[i - d]) * feedback;
    for (size_t i = 0; i < b.size(); ++i) b[i] += wet[i] * mix;
}

void Normalise(Buffer& b, float peak) {
    float m = 0;
    for (float s : b) m = std::max(m, std::fabs(s));
    // Silence or an empty buffer has no peak to scale by and stays as it is.
    if (m <= 0) return;
    for (float& s : b) s *= peak / m;
}

// Each fade is cut to the buffer's length, so on a very short clip the two overlap and multiply.
// The first and last samples become exactly zero.
void FadeEdges(Buffer& b, double in, double out) {
    const size_t ni = std::min(b.size(), size_t(Samples(in))), no = std::min(b.size(), size_t(Samples(out)));
    for (size_t i = 0; i < ni; ++i) b[i] *= float(i) / float(ni);
    for (size_t i = 0; i < no; ++i) b[b.size() - 1 - i] *= float(i) / float(no);
}

bool WriteWav(const std::string& path, const Buffer& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // Writes the low byte first, as WAV requires, whatever the byte order of the host.
    auto u32 = [f](uint32_t v) {
        for (int i = 0; i < 4; ++i) std::fputc(int((v >> (8 * i)) & 255), f);
    };
    auto u16 = [f](uint16_t v) {
        std::fputc(v & 255, f);
        std::fputc(v >> 8, f);
    };
    const uint32_t bytes = uint32_t(b.size() * 2);
    std::fputs("RIFF", f);
    // The RIFF size leaves out its own 8-byte header: 36 bytes of remaining headers plus the data.
    u32(36 + bytes);
    std::fputs("WAVEfmt ", f);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    std::fputs("data", f);
    u32(bytes);
    for (float s : b) {
        // Clamping comes before the conversion, as a value beyond full scale would wrap round to
        // the opposite sign in 16 bits.
        const int v = int(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
        u16(uint16_t(int16_t(v)));
    }
    return std::fclose(f) == 0;
}

// Each window pools the squares of all channels, so two identical channels measure the same as
// one. Silence and empty input give -120.
double GatedRmsDb(const std::vector<const Buffer*>& channels) {
    const size_t window = size_t(Samples(0.05));
    size_t length = 0;
    for (const Buffer* c : channels) length = std::max(length, c->size());
    std::vector<double> squares;
    for (size_t at = 0; at < length; at += window) {
        double sum = 0;
        size_t n = 0;
        for (const Buffer* c : channels)
            for (size_t i = at; i < std::min(at + window, c->size()); ++i, ++n) sum += double((*c)[i]) * (*c)[i];
        if (n) squares.push_back(sum / double(n));
    }
    auto meanAbove = [&](double floor) {
        double sum = 0;
        int n = 0;
        for (double s : squares)
            if (s >= floor) sum += s, ++n;
        return n ? sum / n : 0.0;
    };
    const double absolute = std::pow(10.0, -50 / 10.0);
    // Averages are of power, where a factor of 0.1 is 10 dB. Windows of 0.1, 0.1 and 0.001 average
    // 0.067, so the gate at 0.0067 drops the last and the result is -10 dB.
    const double gated = meanAbove(std::max(absolute, meanAbove(absolute) * 0.1));
    return gated > 0 ? 10 * std::log10(gated) : -120;
}

double PeakDb(const std::vector<const Buffer*>& channels) {
    float m = 0;
    for (const Buffer* c : channels)
        for (float s : *c) m = std::max(m, std::fabs(s));
    return m > 0 ? 20 * std::log10(m) : -120;
}

// All channels get the same gain, which keeps the stereo balance. `view` points at the buffers
// being changed, so each round measures the result of the one before.
void NormaliseLoudness(const std::vector<Buffer*>& channels, double targetDb, float ceiling) {
    const std::vector<const Buffer*> view(channels.begin(), channels.end());
    const float knee = ceiling * 0.6f;
    for (int round = 0; round < 8; ++round) {
        const double now = GatedRmsDb(view);
        if (now <= -119) return;
        const float gain = float(std::pow(10.0, (targetDb - now) / 20));
        if (std::fabs(targetDb - now) < 0.05 && PeakDb(view) <= 20 * std::log10(ceiling)) return;
        for (Buffer* c : channels)
            for (float& s : *c) {
                // Below the knee samples are only scaled; above it tanh bends them towards the
                // ceiling, meeting the straight part at the same slope. With the ceiling at 0.97
                // the knee is 0.582, and 1.2 becomes about 0.94.
                const float x = s * gain, a = std::fabs(x);
                s = a <= knee ? x
                              : std::copysign(knee + (ceiling - knee) * std::tanh((a - knee) / (ceiling - knee)), x);
            }
    }
}

namespace {
struct Formants {
    double f[3], bw[3];
};
Formants VowelFormants(const std::string& v) {
    if (v == "a") return {{800, 1200, 2500}, {90, 110, 160}};
    if (v == "e") return {{450, 1900, 2550}, {70, 100, 140}};
    if (v == "i") return {{300, 2300, 3000}, {60, 100, 150}};
    if (v == "o") return {{500, 850, 2400}, {80, 90, 140}};
    if (v == "u") return {{330, 750, 2300}, {60, 80, 130}};
    return {{650, 1700, 2500}, {90, 110, 150}}; // "ae", as at the end of "yeah"
}

// Piecewise-linear path through (time, value) points.
template <class F>
double Along(const std::vector<VoicePoint>& path, double t, F value) {
    // Points must be in rising time order. Before the first and after the last the value is held;
    // between 290 Hz at 0 s and 380 Hz at 0.12 s, 0.06 s gives 335 Hz.
    if (path.empty()) return 0;
    if (t <= path.front().at) return value(path.front());
    for (size_t i = 1; i < path.size(); ++i)
        if (t <= path[i].at) {
            const double u = (t - path[i - 1].at) / std::max(1e-9, path[i].at - path[i - 1].at);
            return value(path[i - 1]) + (value(path[i]) - value(path[i - 1])) * u;
        }
    return value(path.back());
}

// A two-pole band-pass with unit gain at its centre, its coefficients set every sample.
struct Resonator {
    // The last two inputs and outputs, kept while the centre moves so that a glide between vowels
    // stays continuous. Use one resonator per formant and per voice.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double Step(double x, double hz, double bandwidth) {
        const double w = kTau * hz / kRate, alpha = std::sin(w) * bandwidth / (2 * hz); // Q = hz / bandwidth
        const double a0 = 1 + alpha;
        const double y = (alpha * x - alpha * x2 + 2 * std::cos(w) * y1 - (1 - alpha) * y2) / a0;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};
} // namespace

// The path needs a pitch above zero throughout, since the harmonic loop ends only when k * hz
// reaches 5000. At 430 Hz that is 11 harmonics.
void AddVoice(Buffer& out, double start, double seconds, const std::vector<VoicePoint>& path, float gain, double breath,
              double size) {
    const int first = Samples(start), count = Samples(seconds);
    Grow(out, size_t(first + count));
    Noise noise(77);
    Resonator formant[3];
    double phase = 0;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        const double hz = Along(path, t, [](const VoicePoint& p) { return p.hz; }) *
                          (1 + 0.012 * std::sin(kTau * 5.5 * t)); // a singer's slight vibrato
        phase += hz / kRate;
        // The buzz: harmonics falling off at 12 dB an octave, as a glottis sounds, up to 5 kHz.
        double buzz = 0;
        for (int k = 1; k * hz < 5000; ++k) buzz += std::sin(kTau * phase * k) / (k * k);
        const double source = buzz * (1 - breath) + noise.Next() * breath * 0.6;
        double voiced = 0;
        const double level[3] = {1.0, 0.6, 0.25};
        for (int f = 0; f < 3; ++f) {
            const double centre = Along(path, t, [f](const VoicePoint& p) { return VowelFormants(p.vowel).f[f]; }) *
                                  size;
            const double width = Along(path, t, [f](const VoicePoint& p) { return VowelFormants(p.vowel).bw[f]; }) *
                                 size;
            // The three resonators run side by side on the same source. The cap keeps a scaled
            // centre below half the sample rate, which the filter needs.
            voiced += level[f] * formant[f].Step(source, std::min(centre, kRate * 0.45), width);
        }
        // Onset and release of the breath, so syllables start and stop like speech rather than a switch.
        const double edge = std::min({1.0, t / 0.025, (seconds - t) / 0.06});
        // A short syllable may never reach full level: at 0.05 s the rise and fall cross near
        // 0.015 s, at about 0.59.
        out[size_t(first + i)] += float(gain * std::max(0.0, edge) * voiced * 4);
    }
}

void Stereo::Add(const Buffer& mono, double pan, float gain, double start) {
    // Cosine and sine keep the summed power constant: the middle gives 0.707 on both sides, and a
    // pan of 0.35 about 0.49 left and 0.87 right.
    const double angle = (std::clamp(pan, -1.0, 1.0) + 1) * kTau / 8; // 0 .. quarter turn
    const float gl = gain * float(std::cos(angle)), gr = gain * float(std::sin(angle));
    const size_t at = size_t(Samples(start));
    Grow(l, at + mono.size());
    Grow(r, at + mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        l[at + i] += gl * mono[i];
        r[at + i] += gr * mono[i];
    }
}

bool WriteWav(const std::string& path, const Stereo& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [f](uint32_t v) {
        for (int i = 0; i < 4; ++i) std::fputc(int((v >> (8 * i)) & 255), f);
    };
    auto u16 = [f](uint16_t v) {
        std::fputc(v & 255, f);
        std::fputc(v >> 8, f);
    };
    // The longer channel sets the length, and the shorter one is filled up with silence.
    const size_t frames = std::max(s.l.size(), s.r.size());
    const uint32_t bytes = uint32_t(frames * 4);
    std::fputs("RIFF", f);
    u32(36 + bytes);
    std::fputs("WAVEfmt ", f);
    u32(16);
    u16(1); // PCM
    u16(2); // stereo
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    std::fputs("data", f);
    u32(bytes);
    auto sample = [](const Buffer& b, size_t i) {
        const float v = i < b.size() ? b[i] : 0.0f;
        return uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)));
    };
    // Samples are interleaved, left before right in each 4-byte frame.
    for (size_t i = 0; i < frames; ++i) {
        u16(sample(s.l, i));
        u16(sample(s.r, i));
    }
    return std::fclose(f) == 0;
}
