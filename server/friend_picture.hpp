#pragma once
// The generated picture of a development friend: a head and shoulders on a background whose colours come
// from the id, so every friend looks different and the same friend always looks the same.
#include <string>
#include <string_view>

namespace plonk::server {

constexpr int MinPictureSize = 16, MaxPictureSize = 256; // pixels

// A square RGB PNG of `size` pixels (clamped to the range above).
std::string FriendPicturePng(std::string_view id, int size);

} // namespace plonk::server
