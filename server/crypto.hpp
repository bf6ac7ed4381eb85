#pragma once
// Hashing, constant-time comparison and random values for keys, tokens, passwords and identity ids.
#include <cstdint>
#include <string>
#include <string_view>

namespace plonk::server {

std::string Sha256(std::string_view data);    // 32 raw bytes
std::string Sha256Hex(std::string_view data); // 64 lower-case hex digits
std::string ToHex(std::string_view bytes);
std::string FromHex(std::string_view hex); // "" when not even-length hex

// Compares two values in time that depends only on their lengths; meant for digests of equal length.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

std::string RandomBytes(size_t count); // from the operating system's generator; throws when it fails
std::string RandomUuid();              // version 4, lower case, 36 characters
std::string RandomToken();             // 43 characters of URL-safe Base64 (256 bits)
std::string RandomDigits(size_t count);

// PBKDF2-HMAC-SHA256, 32 bytes of output.
std::string Pbkdf2(std::string_view password, std::string_view salt, int iterations);

} // namespace plonk::server
