#pragma once
// Text packing of the stored stage table: a 32-bit little-endian character count, then a bzip2 stream
// (block size 9) of the text one byte per character, all in standard Base64 with padding. The format lives in
// platform/packed_text.hpp, shared with the server; these are the game's names for it. The zip extraction of
// level packs joins this class with the pack downloader.
#include <optional>
#include <string>

class ZipUtil {
public:
    // A character outside ASCII is packed as "?".
    static std::string ZipString(const std::string& sBuffer);
    // Nothing, with a reason, when the text is damaged: bad Base64, a truncated or corrupt bzip2 stream, bytes
    // after it, or a length that does not match what the stream holds.
    static std::optional<std::string> UnzipString(const std::string& compbytes, std::string* error = nullptr);
};
