#pragma once
// Byte codecs: bzip2 streams and standard Base64 (RFC 4648 alphabet, "=" padding). Failures are values.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Codec {

// A complete bzip2 stream (block size 1..9, 9 = 900 000 bytes). Nothing only when bzip2 itself fails.
std::optional<std::string> Bzip2Compress(std::string_view bytes, int blockSize = 9);
// Decompresses exactly one bzip2 stream, streamed in pieces; nothing (with a reason) when it is truncated,
// corrupt, followed by further bytes, or larger than `maxBytes` (kBzip2TooLarge, found as soon as it is).
std::optional<std::string> Bzip2Decompress(std::string_view stream, size_t maxBytes, std::string* error = nullptr);
inline constexpr const char* kBzip2TooLarge = "bzip2 stream is larger than allowed";

std::string Base64Encode(std::string_view bytes);
// Strict: only the standard alphabet, length a multiple of four, padding only at the end, and the bits that
// padding leaves over zero (so every byte sequence has exactly one text).
std::optional<std::string> Base64Decode(std::string_view text);

} // namespace Codec
