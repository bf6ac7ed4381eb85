// plonkaroo-sfxgen: synthesises every sound of the game into OUT_DIR/<clip name>.wav (16-bit, 44.1 kHz;
// effects mono, music stereo), each brought to one loudness, and writes OUT_DIR/loudness.txt, the gated RMS
// and peak of every clip.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "clips.hpp"

namespace {
// Effects play at half volume over music at full volume (the clip table), so the music sits well below.
constexpr double kEffectsDb = -16, kMusicDb = -25;

std::string Row(const std::string& name, const std::vector<const Buffer*>& channels, double target) {
    const double rms = GatedRmsDb(channels);
    char line[160];
    std::snprintf(line, sizeof line, "%-18s %-6s %7.2f %7.2f %7.2f %+6.2f\n", name.c_str(),
                  channels.size() == 2 ? "stereo" : "mono", rms, PeakDb(channels), target, rms - target);
    return line;
}
} // namespace

int main(int argc, char** argv) {
    CLI::App app{"plonkaroo-sfxgen: synthesises every sound clip and music loop of the game as WAV files"};
    app.set_version_flag("--version", std::string(PLONKAROO_VERSION));
    std::string outDir;
    app.add_option("OUT_DIR", outDir, "Folder for the <clip name>.wav files")->required();
    CLI11_PARSE(app, argc, argv);
    const std::filesystem::path out = outDir;
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    std::string report = "# clip             kind   RMS dB  peak dB target  off by\n";
    int written = 0;
    for (Clip& c : SoundEffects()) {
        NormaliseLoudness({&c.samples}, kEffectsDb);
        FadeEdges(c.samples);
        if (!WriteWav((out / (c.name + ".wav")).string(), c.samples)) {
            std::fprintf(stderr, "sfxgen: cannot write %s\n", c.name.c_str());
            return 1;
        }
        report += Row(c.name, {&c.samples}, kEffectsDb);
        ++written;
    }
    for (StereoClip& c : MusicLoops()) {
        NormaliseLoudness({&c.samples.l, &c.samples.r}, kMusicDb);
        if (!WriteWav((out / (c.name + ".wav")).string(), c.samples)) {
            std::fprintf(stderr, "sfxgen: cannot write %s\n", c.name.c_str());
            return 1;
        }
        report += Row(c.name, {&c.samples.l, &c.samples.r}, kMusicDb);
        ++written;
    }
    if (FILE* f = std::fopen((out / "loudness.txt").string().c_str(), "w")) {
        std::fputs(report.c_str(), f);
        std::fclose(f);
    }
    std::printf("sfxgen: %d clips\n%s", written, report.c_str());
    return 0;
}
