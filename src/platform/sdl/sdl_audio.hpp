#pragma once
// Sound through SDL2_mixer: clips are decoded WAV/OGG chunks, each play takes a free mixer channel.
#include <memory>

#include "platform/audio.hpp"

// Opens the audio device; nothing when there is none (the caller keeps the null backend then).
std::unique_ptr<IAudioBackend> CreateSdlAudio();
