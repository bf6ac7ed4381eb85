// plonkaroo-sfxgen: synthesises every sound of the game into OUT_DIR/<clip name>.wav (mono, 16-bit, 44.1 kHz).
#include <cstdio>
#include <filesystem>

#include <CLI/CLI.hpp>

#include "clips.hpp"

int main(int argc, char** argv) {
    CLI::App app{"plonkaroo-sfxgen: synthesises every sound clip and music loop of the game as WAV files"};
    app.set_version_flag("--version", std::string(PLONKAROO_VERSION));
    std::string outDir;
    app.add_option("OUT_DIR", outDir, "Folder for the <clip name>.wav files")->required();
    CLI11_PARSE(app, argc, argv);
    const std::filesystem::path out = outDir;
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    int written = 0;
    for (Clip& c : SoundEffects()) {
        Normalise(c.samples, 0.89f); // -1 dBFS
        FadeEdges(c.samples);
        if (!WriteWav((out / (c.name + ".wav")).string(), c.samples)) {
            std::fprintf(stderr, "sfxgen: cannot write %s\n", c.name.c_str());
            return 1;
        }
        ++written;
    }
    for (const Clip& c : MusicLoops()) {
        if (!WriteWav((out / (c.name + ".wav")).string(), c.samples)) return 1;
        ++written;
    }
    std::printf("sfxgen: %d clips\n", written);
    return 0;
}
