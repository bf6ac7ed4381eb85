// Requests as they arrive on a connection: the first byte sets how the rest is cut into reads. However it is
// cut, the parser reaches the same end, and a body it takes is decoded within the caps.
#include <cstdint>
#include <string>

#include "body_decoder.hpp"
#include "fuzz_check.hpp"
#include "http_message.hpp"
#include "http_server.hpp"

namespace {
using namespace plonk::server;

// Parse feeds a request to a fresh parser in pieces and records the end it reached in an Outcome.
// The entry point does this twice for the same bytes, once whole and once cut small, and compares
// the two. Checks on the body, decoding and error answer run inside Parse, so both ways of cutting
// go through them.
struct Outcome {
    bool done = false, failed = false;
    int status = 0;
    size_t used = 0;
    std::string body, path;
};

Outcome Parse(std::string_view bytes, size_t piece, const HttpLimits& limits) {
    RequestParser p(limits);
    Outcome o;
    while (!bytes.empty() && !p.Done() && !p.Failed()) {
        const size_t take = std::min(piece, bytes.size());
        const size_t used = p.Feed(bytes.substr(0, take));
        FUZZ_CHECK(used <= take);
        o.used += used;
        // Feed may leave bytes of a piece unread only once it is done or has failed.
        if (used < take && !p.Done() && !p.Failed()) FUZZ_CHECK(false); // a parser that stops must say why
        bytes.remove_prefix(used);
        if (used == 0) break;
    }
    o.done = p.Done();
    o.failed = p.Failed();
    o.status = p.ErrorStatus();
    o.body = p.Request().body;
    o.path = p.Request().path;
    if (o.done) {
        FUZZ_CHECK(o.body.size() <= limits.maxBody);
        FUZZ_CHECK(o.path.find('\0') == std::string::npos);
        // The results are ignored; the calls are there to run these readers on whatever was
        // parsed.
        p.Request().Param("x");
        p.Request().KeepAlive();
        auto coding = ParseContentEncoding(p.Request().Header("content-encoding"));
        if (coding) {
            DecodeResult r = DecodeBody(*coding, o.body, {limits.maxBody, 1u << 20});
            FUZZ_CHECK(r.status == 200 || r.status == 400 || r.status == 413);
            FUZZ_CHECK(r.body.size() <= limits.maxBody);
        }
    }
    if (o.failed) {
        FUZZ_CHECK(o.status >= 400 && o.status < 600);
        FUZZ_CHECK(!p.ErrorMessage().empty());
        FUZZ_CHECK(SerializeResponse(JsonError(o.status, p.ErrorMessage()), false).rfind("HTTP/1.1 ", 0) == 0);
    }
    return o;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    HttpLimits limits;
    // Small limits let short inputs reach the refusals for size and header count.
    limits.maxHeaderBytes = 2048;
    limits.maxHeaders = 16;
    limits.maxBody = 4096;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome whole = Parse(bytes, bytes.size() + 1, limits);
    // Pieces are 1 to 17 bytes: a first byte of 40 gives 1 + 6 = 7. The 1 matters, since a piece
    // of 0 would end the loop with nothing read.
    const Outcome cut = Parse(bytes, 1 + data[0] % 17, limits);
    FUZZ_CHECK(whole.done == cut.done && whole.failed == cut.failed && whole.status == cut.status);
    // Bytes used are compared only for finished requests, where both runs must stop at the same
    // end of the message.
    if (whole.done) FUZZ_CHECK(whole.used == cut.used && whole.body == cut.body && whole.path == cut.path);
    return 0;
}
