#include "zip_util.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/codec.hpp"

std::string ZipUtil::ZipString(const std::string& sBuffer) {
    std::string ascii;
    ascii.reserve(sBuffer.size() + 4);
    ascii.resize(4);
    if (std::all_of(sBuffer.begin(), sBuffer.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        ascii += sBuffer;
    } else {
        for (unsigned char c : sBuffer) {
            if (c < 0x80) ascii += char(c);
            else if (c >= 0xC0) ascii += '?'; // first byte of a UTF-8 sequence: one character
        }
    }
    const uint32_t n = uint32_t(ascii.size() - 4);
    for (int i = 0; i < 4; ++i) ascii[size_t(i)] = char(n >> (8 * i) & 0xff);
    auto stream = Codec::Bzip2Compress(std::string_view(ascii).substr(4), 9);
    if (!stream) return "";
    ascii.resize(4);
    ascii += *stream;
    return Codec::Base64Encode(ascii);
}

std::optional<std::string> ZipUtil::UnzipString(const std::string& compbytes, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<std::string> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    auto bytes = Codec::Base64Decode(compbytes);
    if (!bytes) return fail("not valid Base64");
    if (bytes->size() < 4) return fail("too short for its length prefix");
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(static_cast<unsigned char>((*bytes)[size_t(i)])) << (8 * i);
    const int32_t n = int32_t(u);
    if (n < 0 || size_t(n) > MaxUnpackedBytes) return fail("length prefix " + std::to_string(n) + " is out of range");
    std::string why;
    // One byte over the prefix is enough to tell a stream that holds more than it says.
    auto text = Codec::Bzip2Decompress(std::string_view(*bytes).substr(4), size_t(n) + 1, &why);
    if (!text) return fail(why == "bzip2 stream is larger than allowed" ? "the stream holds more than its length prefix" : why);
    if (text->size() != size_t(n))
        return fail("length prefix " + std::to_string(n) + " does not match the " + std::to_string(text->size()) +
                    " bytes in the stream");
    return text;
}
