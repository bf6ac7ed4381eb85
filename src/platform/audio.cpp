/*
 * Plays sounds through a replaceable backend, by default one that makes no sound and only records
 * starts and stops. An AudioSource holds at most one voice id from the backend, and -1 when it has
 * none. The record is shared by the whole process and trimmed as it grows.
 */
#include "audio.hpp"

#include "resources.hpp"

namespace {
// The record keeps its latest lines only: a long headless run must not grow it without end. The lines it drops
// lend their buffers to the next ones, so recording allocates nothing once it has filled up.
constexpr size_t kPlayedKept = 1024;
std::vector<std::string>& SpareLines() {
    static std::vector<std::string> spare;
    return spare;
}

void Record(const char* verb, const std::string& clip) {
    std::vector<std::string>& played = Audio::Played();
    std::vector<std::string>& spare = SpareLines();
    if (played.size() >= kPlayedKept) {
        const auto dropped = played.begin() + std::ptrdiff_t(kPlayedKept / 2);
        // At 1024 lines the oldest 512 give up their strings before being erased. The next 512
        // records use up exactly those spares, just as the following trim falls due.
        for (auto it = played.begin(); it != dropped; ++it) spare.push_back(std::move(*it));
        played.erase(played.begin(), dropped);
    }
    std::string line;
    if (!spare.empty()) line = std::move(spare.back()), spare.pop_back();
    line.assign(verb).append(clip);
    played.push_back(std::move(line));
}

// Knows which sound resources exist (generated ones, or any file under assets/Sounds) and records what plays.
class NullAudio : public IAudioBackend {
public:
    std::shared_ptr<AudioClip> Load(const std::string& path) override {
        const std::string file = Audio::FindClipFile(path);
        if (file.empty()) return nullptr;
        auto clip = std::make_shared<AudioClip>();
        // "Sounds/bubble1" becomes "bubble1". Without a slash, rfind gives npos, and npos + 1
        // wraps to 0, which keeps the whole path.
        clip->name = path.substr(path.rfind('/') + 1);
        clip->seconds = 1;
        return clip;
    }
    int Play(const AudioClip& clip, float, bool loop) override {
        Record("play ", clip.name);
        // No time passes here: even a voice that does not loop counts as playing until Stop.
        playing_.push_back({next_, clip.name, loop});
        return next_++;
    }
    void Stop(int voice) override {
        std::erase_if(playing_, [&](const Voice& v) {
            // An unknown or already stopped id matches nothing, so no line is recorded for it.
            if (v.id != voice) return false;
            Record("stop ", v.name);
            return true;
        });
    }
    bool IsPlaying(int voice) const override {
        for (auto& v : playing_)
            if (v.id == voice) return true;
        return false;
    }

private:
    struct Voice {
        int id;
        std::string name;
        bool loop;
    };
    std::vector<Voice> playing_;
    int next_ = 1;
};

std::unique_ptr<IAudioBackend>& Slot() {
    static std::unique_ptr<IAudioBackend> backend = std::make_unique<NullAudio>();
    return backend;
}
} // namespace

std::string Audio::FindClipFile(const std::string& path) {
    // The extension is the outer loop, so a .wav in the assets is chosen before a generated .ogg.
    for (const char* ext : {".wav", ".ogg"}) {
        std::string file = Resources::GeneratedPathOf(path + ext);
        if (file.empty()) file = Resources::PathOf(path + ext);
        if (!file.empty()) return file;
    }
    return "";
}

IAudioBackend& Audio::Backend() { return *Slot(); }
// Passing null restores the silent backend, so Backend always has an object to return.
void Audio::SetBackend(std::unique_ptr<IAudioBackend> b) { Slot() = b ? std::move(b) : std::make_unique<NullAudio>(); }
std::vector<std::string>& Audio::Played() {
    static std::vector<std::string> played;
    return played;
}

void AudioSource::Play() {
    if (!clip) return;
    // Without this the old id would be overwritten and its voice could no longer be stopped. With
    // no clip, Play returns earlier and leaves a sounding voice alone.
    Stop();
    voice_ = Audio::Backend().Play(*clip, volume, loop);
}

void AudioSource::Stop() {
    if (voice_ >= 0) Audio::Backend().Stop(voice_);
    voice_ = -1;
}

bool AudioSource::isPlaying() const { return voice_ >= 0 && Audio::Backend().IsPlaying(voice_); }
