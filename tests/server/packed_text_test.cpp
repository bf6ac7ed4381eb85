#include "packed_text.hpp"

#include <gtest/gtest.h>

namespace plonk::server {
namespace {

TEST(Base64Test, StandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\x00", 3), "+/8A"},
    };
    for (const auto& [raw, text] : cases) {
        EXPECT_EQ(Base64Encode(raw), text);
        EXPECT_EQ(Base64Decode(text), raw) << text;
    }
    for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zm9v!A==", "=Zg=", "Zg==Zg=="}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

TEST(PackedTextTest, LayoutIsLengthThenBzip2) {
    std::string text = R"({"0":"{\"isopen\":\"True\",\"score\":\"0\",\"star\":\"0\"}"})";
    std::string packed = PackText(text);
    auto raw = Base64Decode(packed);
    ASSERT_TRUE(raw);
    ASSERT_GT(raw->size(), 8u);
    EXPECT_EQ(uint8_t((*raw)[0]) | uint8_t((*raw)[1]) << 8, int(text.size()));
    EXPECT_EQ(raw->substr(2, 2), std::string(2, '\0'));
    EXPECT_EQ(raw->substr(4, 4), "BZh9"); // bzip2 with 900 kB blocks
    EXPECT_EQ(UnpackText(packed), text);
    EXPECT_EQ(UnpackText(PackText("")), "");
    EXPECT_EQ(UnpackText(PackText("caf\xc3\xa9")), "caf??"); // one byte per character, ASCII only
}

TEST(PackedTextTest, RefusesWhatIsNotAPackedText) {
    std::string good = PackText(std::string(5000, 'x'));
    auto raw = *Base64Decode(good);
    auto withLength = [&](uint32_t n) {
        std::string r = raw;
        for (int i = 0; i < 4; ++i) r[size_t(i)] = char((n >> (8 * i)) & 0xff);
        return Base64Encode(r);
    };
    EXPECT_FALSE(UnpackText("not base64!"));
    EXPECT_FALSE(UnpackText(Base64Encode("abc")));                        // shorter than the length
    EXPECT_FALSE(UnpackText(Base64Encode(raw.substr(0, raw.size() / 2)))); // truncated stream
    EXPECT_FALSE(UnpackText(withLength(6000)));                           // claims more than it holds
    EXPECT_FALSE(UnpackText(withLength(0x7fffffff)));                     // past the limit: no allocation
    EXPECT_FALSE(UnpackText(withLength(0x80000000)));                     // negative
    // Claiming far less than the stream holds is refused too, after bounded work.
    std::string big = PackText(std::string(1 << 20, 'y'));
    auto bigRaw = *Base64Decode(big);
    bigRaw[0] = 10, bigRaw[1] = bigRaw[2] = bigRaw[3] = 0;
    EXPECT_FALSE(UnpackText(Base64Encode(bigRaw)));
    EXPECT_EQ(UnpackText(withLength(4990))->size(), 4990u); // a little less is tolerated
}

} // namespace
} // namespace plonk::server
