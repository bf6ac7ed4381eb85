#pragma once
// Content decoding of request bodies (Content-Encoding gzip, deflate or br), streamed with hard caps: the
// decoded size, the decoder's own memory, and how many requests decode at once. A body that would pass a cap
// is refused as soon as it does, so a small compressed bomb costs at most the caps.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace plonk::server {

enum class ContentCoding { Identity, Gzip, Deflate, Brotli };

// The coding named by a Content-Encoding header (absent or empty: identity). Nothing for any other coding
// and for more than one stacked, which the server answers with 415.
std::optional<ContentCoding> ParseContentEncoding(const std::string* header);

struct DecodeLimits {
    size_t maxOutput = 256 * 1024;      // bytes of decoded body
    size_t maxMemory = 2 * 1024 * 1024; // bytes the decoder itself may allocate (window, tables)
};

struct DecodeResult {
    int status = 200; // 200, or 400 (damaged) or 413 (a cap was reached)
    std::string message;
    std::string body;
};

DecodeResult DecodeBody(ContentCoding coding, std::string_view raw, const DecodeLimits& limits);

// At most `slots` holders at once; the rest wait up to a deadline, then give up.
class DecodeGate {
public:
    explicit DecodeGate(int slots) : free(slots) {}
    bool Enter(std::chrono::milliseconds wait);
    void Leave();

private:
    std::mutex mutex;
    std::condition_variable released;
    int free;
};

} // namespace plonk::server
