// The request parser: what it takes, and that it refuses a bad request as soon as the bytes show it.
#include "http_message.hpp"

#include <gtest/gtest.h>

namespace plonk::server {
namespace {

// Limits low enough that short literals can cross them: 1100 bytes of one line pass
// maxHeaderBytes, nine headers pass maxHeaders, and a declared length of 101 passes maxBody.
HttpLimits Small() {
    HttpLimits limits;
    limits.maxHeaderBytes = 1024;
    limits.maxHeaders = 8;
    limits.maxBody = 100;
    return limits;
}

// Feeds all of `bytes` at once and then byte by byte; both must agree.
struct Parsed {
    bool done = false, failed = false;
    int status = 0;
    // How many bytes Feed took. When another request follows in the same buffer this is less than
    // the buffer's size, and it is where the next parse has to start.
    size_t used = 0;
    HttpRequest request;
};

// The result comes from the parser fed in one call; the second parser only checks it. A mismatch
// is reported with EXPECT, so the caller still gets a result and its own checks run too.
Parsed Parse(const std::string& bytes, HttpLimits limits = Small()) {
    Parsed whole;
    RequestParser p(limits);
    whole.used = p.Feed(bytes);
    whole.done = p.Done();
    whole.failed = p.Failed();
    whole.status = p.ErrorStatus();
    whole.request = p.Request();

    RequestParser q(limits);
    size_t used = 0;
    // Stopping at Done or Failed keeps `used` to the bytes of this one request, so it can be
    // compared with what the single Feed returned.
    for (size_t i = 0; i < bytes.size() && !q.Done() && !q.Failed(); ++i)
        used += q.Feed(std::string_view(bytes).substr(i, 1));
    EXPECT_EQ(q.Done(), whole.done) << bytes;
    EXPECT_EQ(q.Failed(), whole.failed) << bytes;
    EXPECT_EQ(q.ErrorStatus(), whole.status) << bytes;
    // Only a complete request has an end and a body to compare; for a refused one, agreeing on the
    // failure and its status is enough.
    if (whole.done) {
        EXPECT_EQ(used, whole.used) << bytes;
        EXPECT_EQ(q.Request().body, whole.request.body) << bytes;
    }
    return whole;
}

TEST(RequestParser, ReadsHeadersBodiesAndChunks) {
    // An empty line before the request line is skipped, both %20 and + become spaces in the query,
    // and the blanks around the header value are trimmed.
    auto get = Parse("\r\nGET /healthz?x=1&name=a%20b+c HTTP/1.1\r\nHost: h\r\nX-Api-Key:  k \r\n\r\n");
    ASSERT_TRUE(get.done);
    EXPECT_EQ(get.request.method, "GET");
    EXPECT_EQ(get.request.path, "/healthz");
    EXPECT_EQ(get.request.Param("name"), "a b c");
    EXPECT_EQ(get.request.Param("missing"), "");
    // Header gives a pointer, null when the name is absent, so this has to stop the test before
    // the next line dereferences it. Param instead gives an empty string for a missing name.
    ASSERT_NE(get.request.Header("x-api-key"), nullptr);
    EXPECT_EQ(*get.request.Header("x-api-key"), "k");
    EXPECT_TRUE(get.request.KeepAlive());

    // Lines may end in a bare newline. Here HTTP/1.0 comes with an explicit keep-alive, while the
    // HTTP/1.1 request above stays open without one.
    auto post = Parse("POST /a%2Fb HTTP/1.0\nContent-Length: 5\nConnection: keep-alive\n\nhello");
    ASSERT_TRUE(post.done);
    EXPECT_EQ(post.request.path, "/a/b");
    EXPECT_EQ(post.request.body, "hello");
    EXPECT_TRUE(post.request.KeepAlive());

    // The text after the semicolon is not part of the size: chunks of 5 and 1 bytes join into the
    // six of "hello!", and the trailer after the zero chunk stays out of the body.
    auto chunked = Parse("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n"
                         "5;name=value\r\nhello\r\n1\r\n!\r\n0\r\nTrailer: x\r\n\r\n");
    ASSERT_TRUE(chunked.done);
    EXPECT_EQ(chunked.request.body, "hello!");
    EXPECT_TRUE(chunked.request.ExpectsContinue());

    // A second request behind the first is left for the next parse.
    const std::string two = "GET /1 HTTP/1.1\r\nConnection: close\r\n\r\nGET /2 HTTP/1.1\r\n\r\n";
    RequestParser p(Small());
    size_t used = p.Feed(two);
    ASSERT_TRUE(p.Done());
    EXPECT_FALSE(p.Request().KeepAlive());
    // The parser stays Done after a request, so it is reset before it is fed the rest, from `used`
    // on.
    p.Reset();
    p.Feed(std::string_view(two).substr(used));
    ASSERT_TRUE(p.Done());
    EXPECT_EQ(p.Request().path, "/2");
}

TEST(RequestParser, RefusesEachFaultWithItsStatus) {
    const std::string head = "POST / HTTP/1.1\r\n";
    struct Case {
        std::string bytes;
        int status;
    };
    // Chunk sizes are hexadecimal, so 65 means 101 bytes, one over maxBody. 10000000000000000 is
    // 2^64, which would wrap to zero in 64 bits and pass for the last chunk; it must give 413. The
    // literal with \x01 is split because the following b would otherwise be read as another hex
    // digit.
    const Case cases[] = {
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET / HTTP/1.1 extra\r\n\r\n", 400},
        {"GET noslash HTTP/1.1\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\n\r\n", 400},
        {"GET /%00 HTTP/1.1\r\n\r\n", 400},
        {"GET /%zz HTTP/1.1\r\n\r\n", 400},
        {head + "Host : x\r\n\r\n", 400},
        {head + "X: a\r\n folded\r\n\r\n", 400},
        {head + "X: a\x01"
                "b\r\n\r\n",
         400},
        {head + "Content-Length: -1\r\n\r\n", 400},
        {head + "Content-Length: 5x\r\n\r\n", 400},
        {head + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        {head + "Content-Length: 101\r\n\r\n", 413},
        {head + "Content-Length: 99999999999999999\r\n\r\n", 413},
        {head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {head + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {head + "Transfer-Encoding: chunked\r\n\r\n-5\r\n", 400},
        {head + "Transfer-Encoding: chunked\r\n\r\n0x10\r\n", 400},
        {head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {head + "Transfer-Encoding: chunked\r\n\r\n8000000000000000\r\n", 413},
        {head + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", 413},
        {head + "Transfer-Encoding: chunked\r\n\r\n65\r\n", 413},
        {head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", 400},
        {head + "Transfer-Encoding: chunked\r\n\r\n" + std::string(2000, '1'), 413},
        {head + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(2000, 'e'), 400},
        {head + std::string(9, 'X') + "\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        auto r = Parse(c.bytes);
        EXPECT_TRUE(r.failed) << c.bytes.substr(0, 80);
        EXPECT_EQ(r.status, c.status) << c.bytes.substr(0, 80);
    }
    std::string many = head;
    // Nine headers of 7 bytes and a 17-byte request line make 80 bytes, far below maxHeaderBytes,
    // so the 431 can only come from the header count.
    for (int i = 0; i < 9; ++i) many += "X" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(Parse(many + "\r\n").status, 431);
}

// Too much is refused when the limit is passed, not when the client decides to stop sending.
TEST(RequestParser, OversizeHeadsAreRefusedAsSoonAsTheyPassTheLimit) {
    RequestParser line(Small());
    // No line end is ever sent, so the refusal can't depend on seeing a whole line. An overlong
    // request line gives 414; once that line is complete, as in the next case, the excess counts
    // as headers and gives 431.
    line.Feed("GET /" + std::string(1100, 'a'));
    EXPECT_TRUE(line.Failed());
    EXPECT_EQ(line.ErrorStatus(), 414);
    RequestParser headers(Small());
    headers.Feed("GET / HTTP/1.1\r\nX-Big: " + std::string(1100, 'a'));
    EXPECT_TRUE(headers.Failed());
    EXPECT_EQ(headers.ErrorStatus(), 431);
    RequestParser length(Small());
    length.Feed("POST / HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n");
    EXPECT_TRUE(length.Failed()) << "refused before any of the body is read";
    EXPECT_EQ(length.ErrorStatus(), 413);
}

TEST(ResponseText, StatusLengthAndConnection) {
    HttpResponse r;
    r.status = 429;
    r.body = "{}";
    r.headers.emplace_back("Retry-After", "5");
    EXPECT_EQ(SerializeResponse(r, true), "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\n"
                                          "Content-Length: 2\r\nConnection: keep-alive\r\nRetry-After: 5\r\n\r\n{}");
    EXPECT_EQ(
        SerializeResponse(r, false, true).find("Connection: close\r\nRetry-After: 5\r\n\r\n") != std::string::npos,
        true);
    // With the third argument true the text ends at the blank line, leaving out the "{}" body.
    EXPECT_EQ(SerializeResponse(r, false, true).substr(SerializeResponse(r, false, true).size() - 4), "\r\n\r\n");
}

} // namespace
} // namespace plonk::server
