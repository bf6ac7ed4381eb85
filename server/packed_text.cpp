/*
 * Packs text into a Base64 string that carries a four-byte length and a bzip2 stream, and reverses
 * it. PackText compresses the bytes, puts the length in front and encodes the result; UnpackText
 * decodes, checks the length against the caller's limit, then decompresses into a buffer of that
 * size. The two report failure differently: packing gives an empty string, unpacking gives no
 * value. No state is shared between calls.
 */
#include "packed_text.hpp"

#include <bzlib.h>

#include <array>
#include <cstdint>
#include <vector>

namespace plonk::server {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Padding also yields -1, so Base64Decode has to recognise '=' before it rejects negative digits.
int DecodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over. A lone 'M' (77) gives digits 19 and 16, so the output is
    // TQ==.
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int a = DecodeChar(text[i]), b = DecodeChar(text[i + 1]);
        int c = DecodeChar(text[i + 2]), d = DecodeChar(text[i + 3]);
        if (a < 0 || b < 0) return std::nullopt;
        int pad = 0;
        if (last && text[i + 3] == '=') {
            pad = text[i + 2] == '=' ? 2 : 1;
            if (pad == 1 && c < 0) return std::nullopt;
        } else if (c < 0 || d < 0) {
            return std::nullopt;
        }
        // Padded digits are -1 here and count as zero, or their sign bits would spread over the
        // other digits.
        uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(pad < 2 ? c : 0) << 6 | uint32_t(pad < 1 ? d : 0);
        out += char(v >> 16);
        if (pad < 2) out += char((v >> 8) & 0xff);
        if (pad < 1) out += char(v & 0xff);
    }
    return out;
}

std::string PackText(std::string_view text) {
    std::string bytes(text);
    // Replacement is per byte and keeps the length: a two-byte UTF-8 character comes back as two
    // question marks.
    for (char& c : bytes)
        if (uint8_t(c) > 127) c = '?';
    uint32_t n = uint32_t(bytes.size());
    std::string raw{char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char((n >> 24) & 0xff)};
    // bzip2's worst case is the input plus 1% plus 600 bytes.
    unsigned int size = unsigned(bytes.size() + bytes.size() / 100 + 601);
    std::vector<char> compressed(size);
    if (BZ2_bzBuffToBuffCompress(compressed.data(), &size, bytes.data(), unsigned(bytes.size()), 9, 0, 0) != BZ_OK)
        return {};
    raw.append(compressed.data(), size);
    return Base64Encode(raw);
}

std::optional<std::string> UnpackText(std::string_view packed, size_t maxBytes) {
    auto raw = Base64Decode(packed);
    if (!raw || raw->size() < 4) return std::nullopt;
    const auto* p = reinterpret_cast<const uint8_t*>(raw->data());
    // 300 is stored as 2C 01 00 00. Lengths of 2^31 and above turn negative and are refused.
    int32_t n = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    if (n < 0 || size_t(n) > maxBytes) return std::nullopt;

    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return std::nullopt;
    std::string out(size_t(n), '\0');
    std::array<char, 4096> spill{};
    stream.next_in = raw->data() + 4;
    stream.avail_in = unsigned(raw->size() - 4);
    stream.next_out = out.data();
    stream.avail_out = unsigned(out.size());
    int rc = BZ_OK;
    size_t spilled = 0;
    // Decompress into the n bytes wanted; a little more goes to a scratch buffer and is dropped, and a stream
    // that runs on far past its stated length is refused, so a lying length costs bounded memory and time.
    while (rc == BZ_OK) {
        if (stream.avail_out == 0) {
            // Seventeen scratch buffers (69632 bytes) are the most handed out; leaving with rc
            // still BZ_OK makes the final check refuse the stream.
            if (spilled > (64u << 10)) break;
            spilled += spill.size();
            stream.next_out = spill.data();
            stream.avail_out = unsigned(spill.size());
        }
        unsigned inBefore = stream.avail_in, outBefore = stream.avail_out;
        rc = BZ2_bzDecompress(&stream);
        // Without this check, input that ends early would return BZ_OK forever with no progress.
        if (rc == BZ_OK && stream.avail_in == inBefore && stream.avail_out == outBefore) rc = BZ_DATA_ERROR; // truncated
    }
    // Scratch space is used once out is full, so either sign proves n bytes arrived; a shorter
    // stream fails.
    bool complete = spilled > 0 || stream.next_out == out.data() + out.size();
    BZ2_bzDecompressEnd(&stream);
    if (rc != BZ_STREAM_END || !complete) return std::nullopt;
    return out;
}

} // namespace plonk::server
