#pragma once
// HTTP/1.1 requests as they arrive on a connection, parsed incrementally, and responses as they are sent.
// The parser knows nothing of sockets: it is fed bytes and says when a request is complete, or refuses it as
// soon as the bytes in hand show that it is malformed or too large (status and reason), never later.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plonk::server {

struct HttpLimits {
    size_t maxHeaderBytes = 16 * 1024; // request line, headers and a chunked body's trailers, together
    size_t maxHeaders = 64;
    size_t maxBody = 256 * 1024; // bytes as sent; the decoded body has the same limit
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>; // names in lower case

struct HttpRequest {
    std::string method;
    std::string target; // as sent: path and query
    std::string path;   // the target up to "?", percent-decoded (never holding a NUL)
    int minorVersion = 1;
    HttpHeaders headers;
    std::string body; // de-chunked; still content-encoded until the server decodes it
    std::string peer; // the client's address, filled in by the server

    // The first header of that name (lower case), or none.
    const std::string* Header(std::string_view name) const;
    bool KeepAlive() const;
    bool ExpectsContinue() const;
    // The query parameter of that name, percent-decoded ("+" is a space); "" when absent.
    std::string Param(std::string_view name) const;
};

// %XX decoded; nothing for a broken escape.
std::optional<std::string> PercentDecoded(std::string_view text, bool plusIsSpace = false);

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    HttpHeaders headers; // extra headers, such as Retry-After
    bool close = false;  // close the connection after this response
    // A body sent in pieces after the headers instead of `body` (a file): its size, and a reader of up to n
    // bytes at an offset returning how many it gave (0 or less ends the answer short and the connection).
    uint64_t streamSize = 0;
    std::function<long(uint64_t offset, char* buffer, size_t n)> stream;
};

const char* StatusText(int status);
// The response's bytes. `keepAlive` false adds "Connection: close"; a HEAD request gets no body.
std::string SerializeResponse(const HttpResponse& response, bool keepAlive, bool headOnly = false);

class RequestParser {
public:
    explicit RequestParser(HttpLimits limits = {}) : limits(limits) {}

    // Takes bytes of the current request from the front of `data` and returns how many it used; bytes past
    // the end of the request (a pipelined next one) are left. Stops at the first fault.
    size_t Feed(std::string_view data);

    bool HeadersDone() const { return state >= State::Body; }
    bool Done() const { return state == State::Done; }
    bool Failed() const { return state == State::Failed; }
    bool Started() const { return started; }
    int ErrorStatus() const { return errorStatus; }
    const std::string& ErrorMessage() const { return errorMessage; }

    HttpRequest& Request() { return request; }
    // Ready for the next request on the same connection.
    void Reset();

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done, Failed };
    void Fail(int status, std::string message);
    bool ParseHead(std::string_view head);
    bool ParseHeaderLine(std::string_view line);
    bool StartBody();
    // Checks a chunk-size line, whole or so far; false (and failed) when it cannot become a size allowed.
    bool ChunkSize(std::string_view text, bool complete, uint64_t& size);
    // A complete line (without its end) from the front of data, or none yet; `used` counts the end too.
    std::optional<std::string_view> Line(std::string_view data, size_t& used, size_t limit);

    HttpLimits limits;
    State state = State::Head;
    bool started = false;
    HttpRequest request;
    std::string pending; // a line or the head, while it is incomplete
    size_t headBytes = 0;
    uint64_t remaining = 0; // of the body or the current chunk
    int errorStatus = 0;
    std::string errorMessage;
};

} // namespace plonk::server
