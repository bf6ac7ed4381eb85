#include "audio.hpp"

#include "resources.hpp"

namespace {
// Knows which sound resources exist (generated ones, or any file under assets/Sounds) and records what plays.
class NullAudio : public IAudioBackend {
public:
    std::shared_ptr<AudioClip> Load(const std::string& path) override {
        const std::string file = Audio::FindClipFile(path);
        if (file.empty()) return nullptr;
        auto clip = std::make_shared<AudioClip>();
        clip->name = path.substr(path.rfind('/') + 1);
        clip->seconds = 1;
        return clip;
    }
    int Play(const AudioClip& clip, float, bool loop) override {
        Audio::Played().push_back("play " + clip.name);
        playing_.push_back({next_, clip.name, loop});
        return next_++;
    }
    void Stop(int voice) override {
        std::erase_if(playing_, [&](const Voice& v) {
            if (v.id != voice) return false;
            Audio::Played().push_back("stop " + v.name);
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
    for (const char* ext : {".wav", ".ogg"}) {
        std::string file = Resources::GeneratedPathOf(path + ext);
        if (file.empty()) file = Resources::PathOf(path + ext);
        if (!file.empty()) return file;
    }
    return "";
}

IAudioBackend& Audio::Backend() { return *Slot(); }
void Audio::SetBackend(std::unique_ptr<IAudioBackend> b) { Slot() = b ? std::move(b) : std::make_unique<NullAudio>(); }
std::vector<std::string>& Audio::Played() {
    static std::vector<std::string> played;
    return played;
}

void AudioSource::Play() {
    if (!clip) return;
    Stop();
    voice_ = Audio::Backend().Play(*clip, volume, loop);
}

void AudioSource::Stop() {
    if (voice_ >= 0) Audio::Backend().Stop(voice_);
    voice_ = -1;
}

bool AudioSource::isPlaying() const { return voice_ >= 0 && Audio::Backend().IsPlaying(voice_); }
