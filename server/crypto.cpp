/*
 * Builds hashing, hex and random-value helpers on OpenSSL, with raw bytes held in std::string. The
 * random values all draw on RandomBytes, so a failing generator throws from each of them and no
 * weak value is returned. The functions keep no state of their own between calls.
 */
#include "crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace plonk::server {

std::string Sha256(std::string_view data) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::string ToHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The loop variable must be unsigned: as a signed char, 0xff >> 4 would be -1 and index before
    // the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// An empty input gives "" as well, so a caller that must tell it from malformed hex has to check
// beforehand.
std::string FromHex(std::string_view hex) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return {};
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        // "4f" gives 4 << 4 | 15, the byte 79.
        out += char(hi << 4 | lo);
    }
    return out;
}

std::string Sha256Hex(std::string_view data) { return ToHex(Sha256(data)); }

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same number of bytes from both, so unequal lengths must leave first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string RandomBytes(size_t count) {
    std::string out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1)
        throw std::runtime_error("random generator failed");
    return out;
}

std::string RandomUuid() {
    std::string b = RandomBytes(16);
    // The high half of byte 6 becomes the version: 0xab turns into 0x4b, so the third group starts
    // with 4.
    b[6] = char((uint8_t(b[6]) & 0x0f) | 0x40);
    // The top two bits of byte 8 become 10: 0xff turns into 0xbf, so the fourth group starts with
    // 8, 9, a or b.
    b[8] = char((uint8_t(b[8]) & 0x3f) | 0x80);
    std::string hex = ToHex(b);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::string RandomToken() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string b = RandomBytes(32);
    std::string out;
    // Just the lowest `bits` bits still count, at most 5 left over plus 8 new ones. Older bits may
    // fall off the top without harm.
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : b) {
        acc = acc << 8 | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(acc >> bits) & 63];
        }
    }
    // 256 bits make 42 full characters and leave 4 bits, which are shifted up by 2 to form the
    // 43rd.
    if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
    return out;
}

// Draws `count` bytes a round and goes round again if rejected bytes left the text short. A count
// of 0 draws nothing.
std::string RandomDigits(size_t count) {
    std::string out;
    while (out.size() < count) {
        // 250 is the largest multiple of 10 below 256: rejecting the rest keeps the digits uniform.
        for (unsigned char c : RandomBytes(count))
            if (c < 250 && out.size() < count) out += char('0' + c % 10);
    }
    return out;
}

// The result holds neither the salt nor the iteration count, and both are needed to compute the
// same bytes again.
std::string Pbkdf2(std::string_view password, std::string_view salt, int iterations) {
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          int(salt.size()), iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

} // namespace plonk::server
