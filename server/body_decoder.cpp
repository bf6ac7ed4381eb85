#include "body_decoder.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <array>
#include <cstdlib>

namespace plonk::server {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Counts what a decoder allocates and refuses past the budget; the decoder then fails cleanly.
struct Budget {
    size_t limit;
    size_t used = 0;
    bool exceeded = false;

    void* Allocate(size_t size) {
        if (size > limit - used) {
            exceeded = true;
            return nullptr;
        }
        // The size is kept in front of the block so that freeing gives it back.
        auto* block = static_cast<size_t*>(std::malloc(size + sizeof(size_t)));
        if (!block) return nullptr;
        *block = size;
        used += size;
        return block + 1;
    }
    void Free(void* p) {
        if (!p) return;
        size_t* block = static_cast<size_t*>(p) - 1;
        used -= *block;
        std::free(block);
    }
};

DecodeResult Refused(int status, std::string message) { return DecodeResult{status, std::move(message), {}}; }

DecodeResult TooLarge(const DecodeLimits& limits) {
    return Refused(413, "the decoded body is larger than " + std::to_string(limits.maxOutput) + " bytes");
}

DecodeResult TooHungry() { return Refused(413, "the compressed body needs more memory to decode than is allowed"); }

DecodeResult Inflate(std::string_view raw, bool gzip, const DecodeLimits& limits) {
    Budget budget{limits.maxMemory};
    z_stream z{};
    z.zalloc = [](void* opaque, uInt items, uInt size) -> voidpf {
        return static_cast<Budget*>(opaque)->Allocate(size_t(items) * size);
    };
    z.zfree = [](void* opaque, voidpf p) { static_cast<Budget*>(opaque)->Free(p); };
    z.opaque = &budget;
    if (inflateInit2(&z, gzip ? 15 + 16 : 15) != Z_OK)
        return budget.exceeded ? TooHungry() : Refused(500, "zlib could not start");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = uInt(raw.size());
    DecodeResult result;
    std::array<char, 16 * 1024> chunk;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = uInt(chunk.size());
        const uInt inBefore = z.avail_in;
        int rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = chunk.size() - z.avail_out;
        if (result.body.size() + produced > limits.maxOutput) {
            inflateEnd(&z);
            return TooLarge(limits);
        }
        result.body.append(chunk.data(), produced);
        if (rc == Z_STREAM_END) {
            // gzip allows several members one after another; anything else after the end is damage.
            if (z.avail_in == 0) break;
            if (!gzip || inflateReset(&z) != Z_OK) {
                inflateEnd(&z);
                return Refused(400, "bytes follow the end of the compressed body");
            }
            continue;
        }
        if (rc == Z_MEM_ERROR || budget.exceeded) {
            inflateEnd(&z);
            return TooHungry();
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            inflateEnd(&z);
            return Refused(400, "the compressed body is damaged");
        }
        if (produced == 0 && z.avail_in == inBefore) {
            inflateEnd(&z);
            return Refused(400, "the compressed body is truncated");
        }
    }
    inflateEnd(&z);
    return result;
}

DecodeResult Unbrotli(std::string_view raw, const DecodeLimits& limits) {
    Budget budget{limits.maxMemory};
    BrotliDecoderState* state = BrotliDecoderCreateInstance(
        [](void* opaque, size_t size) { return static_cast<Budget*>(opaque)->Allocate(size); },
        [](void* opaque, void* p) { static_cast<Budget*>(opaque)->Free(p); }, &budget);
    if (!state) return budget.exceeded ? TooHungry() : Refused(500, "brotli could not start");
    const uint8_t* in = reinterpret_cast<const uint8_t*>(raw.data());
    size_t availIn = raw.size();
    DecodeResult result;
    std::array<uint8_t, 16 * 1024> chunk;
    for (;;) {
        uint8_t* out = chunk.data();
        size_t availOut = chunk.size();
        BrotliDecoderResult rc = BrotliDecoderDecompressStream(state, &availIn, &in, &availOut, &out, nullptr);
        const size_t produced = chunk.size() - availOut;
        if (result.body.size() + produced > limits.maxOutput) {
            BrotliDecoderDestroyInstance(state);
            return TooLarge(limits);
        }
        result.body.append(reinterpret_cast<const char*>(chunk.data()), produced);
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
            BrotliDecoderDestroyInstance(state);
            if (availIn != 0) return Refused(400, "bytes follow the end of the compressed body");
            return result;
        }
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        BrotliDecoderDestroyInstance(state);
        if (budget.exceeded) return TooHungry();
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Refused(400, "the compressed body is truncated");
        return Refused(400, "the compressed body is damaged");
    }
}
} // namespace

std::optional<ContentCoding> ParseContentEncoding(const std::string* header) {
    if (!header) return ContentCoding::Identity;
    std::string value = Lower(*header);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    if (value.empty() || value == "identity") return ContentCoding::Identity;
    if (value == "gzip" || value == "x-gzip") return ContentCoding::Gzip;
    if (value == "deflate") return ContentCoding::Deflate;
    if (value == "br") return ContentCoding::Brotli;
    return std::nullopt;
}

DecodeResult DecodeBody(ContentCoding coding, std::string_view raw, const DecodeLimits& limits) {
    switch (coding) {
    case ContentCoding::Identity:
        if (raw.size() > limits.maxOutput) return TooLarge(limits);
        return DecodeResult{200, {}, std::string(raw)};
    case ContentCoding::Gzip: return Inflate(raw, true, limits);
    case ContentCoding::Deflate: return Inflate(raw, false, limits);
    case ContentCoding::Brotli: return Unbrotli(raw, limits);
    }
    return Refused(415, "unsupported content encoding");
}

bool DecodeGate::Enter(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex);
    if (!released.wait_for(lock, wait, [&] { return free > 0; })) return false;
    --free;
    return true;
}

void DecodeGate::Leave() {
    {
        std::lock_guard lock(mutex);
        ++free;
    }
    released.notify_one();
}

} // namespace plonk::server
