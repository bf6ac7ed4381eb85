// Content decoding: the codings taken, and the caps that stop a bomb as soon as it goes off.
#include "body_decoder.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "hostile_clients.hpp"

namespace plonk::server {
namespace {

// Feeds small compressed bodies and oversized ones to the decoder and checks the decoded text or
// the status that comes back. ParseContentEncoding turns a header into a coding, DecodeBody
// unpacks a body under two limits, and DecodeGate bounds how many callers are inside at once.
// Damage is reported as 400 and a limit that was passed as 413. The tests share no state and can
// run in any order.
TEST(BodyDecoder, DecodesEachCodingAndRefusesDamage) {
    const std::string text(5000, 'j');
    EXPECT_EQ(DecodeBody(ContentCoding::Gzip, hostile::Gzip(text), {}).body, text);
    EXPECT_EQ(DecodeBody(ContentCoding::Gzip, hostile::GzipBomb(3000), {}).body, std::string(3000, ' '));
    EXPECT_EQ(DecodeBody(ContentCoding::Brotli, hostile::BrotliBomb(3000), {}).body, std::string(3000, ' '));
    // gzip members one after another make one body.
    EXPECT_EQ(DecodeBody(ContentCoding::Gzip, hostile::GzipBomb(10) + hostile::GzipBomb(5), {}).body,
              std::string(15, ' '));
    EXPECT_EQ(DecodeBody(ContentCoding::Identity, text, {}).body, text);

    const std::string good = hostile::GzipBomb(3000), br = hostile::BrotliBomb(3000);
    struct Case {
        const char* name;
        ContentCoding coding;
        std::string raw;
        int status;
    };
    // Cutting nine bytes removes the eight-byte gzip trailer and the last byte of the data before
    // it. The final row is intact but 300 KB long, above the default cap, so it is a 413 where the
    // damaged ones are a 400.
    const Case cases[] = {
        {"truncated gzip", ContentCoding::Gzip, good.substr(0, good.size() - 9), 400},
        {"damaged gzip", ContentCoding::Gzip, "\x1f\x8b\x08\x00garbage-garbage", 400},
        {"deflate that is not zlib", ContentCoding::Deflate, "plain text", 400},
        {"truncated brotli", ContentCoding::Brotli, br.substr(0, br.size() / 2), 400},
        {"bytes after brotli", ContentCoding::Brotli, br + "x", 400},
        {"identity over the cap", ContentCoding::Identity, std::string(300 * 1024, 'x'), 413},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeBody(c.coding, c.raw, {}).status, c.status) << c.name;
}

TEST(BodyDecoder, BombsStopAtTheCaps) {
    for (ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Brotli}) {
        const std::string bomb = coding == ContentCoding::Gzip ? hostile::GzipBomb(16u << 20)
                                                               : hostile::BrotliBomb(16u << 20);
        // The bomb is smaller than the 256 KB output cap, so its own size cannot be what gets it
        // refused.
        EXPECT_LT(bomb.size(), 128u * 1024);
        DecodeResult r = DecodeBody(coding, bomb, {256 * 1024, 8u << 20});
        EXPECT_EQ(r.status, 413);
        // Nothing of the partly decoded body is handed on.
        EXPECT_TRUE(r.body.empty());
    }
    // A brotli stream made with a 16 MB window needs that much to decode; a small budget refuses it.
    DecodeResult hungry = DecodeBody(ContentCoding::Brotli, hostile::BrotliBomb(32u << 20, 24), {64u << 20, 1u << 20});
    EXPECT_EQ(hungry.status, 413);
    EXPECT_NE(hungry.message.find("memory"), std::string::npos) << hungry.message;
}

TEST(BodyDecoder, EncodingsOtherThanTheFourAreUnsupported) {
    // The spaces and mixed case in one gzip value are deliberate: both have to be ignored.
    const std::string none = "", id = "identity", gz = " GZip ", xgz = "x-gzip", br = "br", zstd = "zstd",
                      two = "gzip, br", compress = "compress";
    EXPECT_EQ(ParseContentEncoding(nullptr), ContentCoding::Identity);
    EXPECT_EQ(ParseContentEncoding(&none), ContentCoding::Identity);
    EXPECT_EQ(ParseContentEncoding(&id), ContentCoding::Identity);
    EXPECT_EQ(ParseContentEncoding(&gz), ContentCoding::Gzip);
    EXPECT_EQ(ParseContentEncoding(&xgz), ContentCoding::Gzip);
    EXPECT_EQ(ParseContentEncoding(&br), ContentCoding::Brotli);
    // Unsupported values come back empty. A list of two codings is among them, although each is
    // accepted alone.
    for (const std::string* s : {&zstd, &two, &compress}) EXPECT_FALSE(ParseContentEncoding(s)) << *s;
}

TEST(DecodeGate, HoldsAtMostItsSlots) {
    DecodeGate gate(2);
    EXPECT_TRUE(gate.Enter(std::chrono::milliseconds(0)));
    EXPECT_TRUE(gate.Enter(std::chrono::milliseconds(0)));
    // Both slots are taken, so this waits out its 20 ms and gives up.
    EXPECT_FALSE(gate.Enter(std::chrono::milliseconds(20)));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The slot is given back by a thread that never entered, so slots are only counted, not
        // tied to a thread.
        gate.Leave();
    });
    // Five seconds is just the upper bound; the call returns as soon as the other thread leaves.
    EXPECT_TRUE(gate.Enter(std::chrono::seconds(5)));
    later.join();
}

} // namespace
} // namespace plonk::server
