#pragma once
// The packed form of the stage table: a 32-bit little-endian length, a bzip2 stream (block size 9) of the
// text's bytes, all in standard Base64. The server unpacks it to merge tables level by level.
#include <optional>
#include <string>
#include <string_view>

namespace plonk::server {

std::string Base64Encode(std::string_view bytes);
// None when the text is not valid standard Base64 (padding included).
std::optional<std::string> Base64Decode(std::string_view text);

std::string PackText(std::string_view text);
// None for anything that is not a packed text, or one that would unpack to more than maxBytes.
std::optional<std::string> UnpackText(std::string_view packed, size_t maxBytes = 4u << 20);

} // namespace plonk::server
