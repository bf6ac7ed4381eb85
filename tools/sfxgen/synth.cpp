#include "synth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr double kTau = 6.283185307179586;
} // namespace

double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

float Noise::Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return float(state_) / 2147483648.0f - 1.0f;
}

float Osc(Wave wave, double phase) {
    const double p = phase - std::floor(phase);
    switch (wave) {
        case Wave::Sine: return float(std::sin(kTau * p));
        case Wave::Triangle: return float(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
        // softened edges keep the square and the saw from buzzing too harshly
        case Wave::Square: return float(std::tanh(4 * std::sin(kTau * p)) * 0.8);
        case Wave::Saw: {
            double s = 0;
            for (int k = 1; k <= 8; ++k) s += std::sin(kTau * p * k) / k;
            return float(s * 0.55);
        }
    }
    return 0;
}

float Envelope::At(double t, double length) const {
    if (t < 0 || t > length + release) return 0;
    double level;
    if (t < attack) level = t / attack;
    else if (t < attack + decay) level = 1 - (1 - sustain) * (t - attack) / decay;
    else level = sustain;
    if (t > length) {
        // release from wherever the note was when it ended
        const double atEnd = length < attack ? length / attack : length < attack + decay ? 1 - (1 - sustain) * (length - attack) / decay : sustain;
        level = atEnd * (1 - (t - length) / release);
    }
    return float(std::max(0.0, level));
}

namespace {
void Grow(Buffer& out, size_t n) {
    if (out.size() < n) out.resize(n, 0.0f);
}
} // namespace

void AddNote(Buffer& out, double start, double seconds, const Voice& v) {
    const int first = Samples(start), count = Samples(seconds + v.env.release);
    Grow(out, size_t(first + count));
    double phase = 0;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        double hz = v.hz;
        if (v.hzEnd > 0) hz = v.hz * std::pow(v.hzEnd / v.hz, std::min(1.0, t / std::max(seconds, 1e-6)));
        if (v.vibratoDepth > 0) hz *= std::pow(2.0, v.vibratoDepth * std::sin(kTau * v.vibratoHz * t) / 12.0);
        phase += hz / kRate;
        out[size_t(first + i)] += v.gain * v.env.At(t, seconds) * Osc(v.wave, phase);
    }
}

void AddBell(Buffer& out, double start, double hz, double seconds, float gain, double brightness) {
    const int first = Samples(start), count = Samples(seconds);
    Grow(out, size_t(first + count));
    const double partials[][3] = {{1, 1, 1}, {2.76, 0.35, 2.2}, {5.4, 0.18, 4.0}, {8.93, 0.08, 6.5}}; // ratio, level, decay speed
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        double s = 0;
        for (auto& p : partials) {
            if (hz * p[0] > 16000) continue; // above this it would only alias
            const double level = p[0] == 1 ? 1 : p[1] * brightness;
            s += level * std::exp(-t * p[2] * 4 / seconds) * std::sin(kTau * hz * p[0] * t);
        }
        const double attack = std::min(1.0, t / 0.002);
        out[size_t(first + i)] += float(gain * attack * s);
    }
}

void AddNoise(Buffer& out, double start, double seconds, float gain, double c0, double c1, Noise& noise, Envelope env) {
    const int first = Samples(start), count = Samples(seconds + env.release);
    Grow(out, size_t(first + count));
    float y = 0;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        const double cutoff = c0 * std::pow(c1 / c0, std::min(1.0, t / std::max(seconds, 1e-6)));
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

void HighPass(Buffer& b, double cutoff) {
    const float a = float(1 - std::exp(-kTau * cutoff / kRate));
    float low = 0;
    for (float& s : b) {
        low += a * (s - low);
        s -= low;
    }
}

void Echo(Buffer& b, double delay, float feedback, float mix) {
    const size_t d = size_t(Samples(delay));
    if (d == 0) return;
    const size_t tail = size_t(Samples(delay * 4));
    b.resize(b.size() + tail, 0.0f);
    Buffer wet(b.size(), 0.0f);
    for (size_t i = d; i < b.size(); ++i) wet[i] = (b[i - d] + wet[i - d]) * feedback;
    for (size_t i = 0; i < b.size(); ++i) b[i] += wet[i] * mix;
}

void Normalise(Buffer& b, float peak) {
    float m = 0;
    for (float s : b) m = std::max(m, std::fabs(s));
    if (m <= 0) return;
    for (float& s : b) s *= peak / m;
}

void FadeEdges(Buffer& b, double in, double out) {
    const size_t ni = std::min(b.size(), size_t(Samples(in))), no = std::min(b.size(), size_t(Samples(out)));
    for (size_t i = 0; i < ni; ++i) b[i] *= float(i) / float(ni);
    for (size_t i = 0; i < no; ++i) b[b.size() - 1 - i] *= float(i) / float(no);
}

bool WriteWav(const std::string& path, const Buffer& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [f](uint32_t v) { for (int i = 0; i < 4; ++i) std::fputc(int((v >> (8 * i)) & 255), f); };
    auto u16 = [f](uint16_t v) { std::fputc(v & 255, f); std::fputc(v >> 8, f); };
    const uint32_t bytes = uint32_t(b.size() * 2);
    std::fputs("RIFF", f);
    u32(36 + bytes);
    std::fputs("WAVEfmt ", f);
    u32(16);
    u16(1);             // PCM
    u16(1);             // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    std::fputs("data", f);
    u32(bytes);
    for (float s : b) {
        const int v = int(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
        u16(uint16_t(int16_t(v)));
    }
    return std::fclose(f) == 0;
}
