/*
 * Parses HTTP/1.x requests from a stream that may be cut at any byte, and writes response heads.
 * Feed is a state machine: it gathers the head, lets ParseHead fill `request`, and StartBody then
 * picks no body, a counted one or a chunked one. Between calls `pending` holds the unfinished head
 * or line, and `remaining` the bytes still due of the body or chunk. Fail moves to a state in
 * which Feed takes nothing more until Reset. Feed returns how many bytes it used; what lies beyond
 * a finished request stays with the caller.
 */
#include "http_message.hpp"

#include <algorithm>

namespace plonk::server {
namespace {

constexpr size_t kMaxChunkLine = 1024; // a chunk size with its extensions

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty text is no token, so a header line such as ": x" is refused.
bool IsToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenChar); }

// Changes ASCII letters alone, whatever the locale; other bytes pass through untouched.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether a comma-separated header value lists `token` (case-insensitive).
bool ListsToken(std::string_view value, std::string_view token) {
    // `token` must be in lower case, as just the list's side is lowered. "Keep-Alive, Upgrade"
    // lists "keep-alive", while "keep-alive-x" would not, since whole elements are compared.
    while (!value.empty()) {
        size_t comma = value.find(',');
        if (Lower(Trim(value.substr(0, comma))) == token) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

// `name` must be in lower case, the form in which ParseHeaderLine stores names. Of repeated
// headers the first is returned, and the pointer leads into this request.
const std::string* HttpRequest::Header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (n == name) return &v;
    return nullptr;
}

// Decodes once: "%41" gives "A" and "%2541" gives "%41". A cut or non-hex escape such as "%4" or
// "%zz" spoils the whole text.
std::optional<std::string> PercentDecoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plusIsSpace) c = ' ';
        else if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = char(hi << 4 | lo);
            i += 2;
        }
        out += c;
    }
    return out;
}

// The first matching key wins. A missing parameter, an empty one and one with a broken escape all
// give "", so callers cannot tell them apart.
std::string HttpRequest::Param(std::string_view name) const {
    size_t question = target.find('?');
    if (question == std::string::npos) return "";
    std::string_view query = std::string_view(target).substr(question + 1);
    while (!query.empty()) {
        size_t amp = query.find('&');
        // The raw text is split at "&" and "=" before decoding, so an escaped "%26" stays part of
        // its value.
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        auto key = PercentDecoded(pair.substr(0, eq), true);
        // A key with a broken escape matches nothing and is passed over, without spoiling the
        // pairs after it.
        if (key && *key == name)
            return PercentDecoded(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true).value_or("");
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return "";
}

bool HttpRequest::KeepAlive() const {
    const std::string* connection = Header("connection");
    if (minorVersion == 0) return connection && ListsToken(*connection, "keep-alive");
    return !connection || !ListsToken(*connection, "close");
}

// An HTTP/1.0 client does not know the interim 100 answer, so its header is ignored.
bool HttpRequest::ExpectsContinue() const {
    const std::string* expect = Header("expect");
    return minorVersion >= 1 && expect && Lower(Trim(*expect)) == "100-continue";
}

const char* StatusText(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

// Writes the head, and the body too unless it is streamed or `headOnly` is set. With `headOnly`
// the Content-Length still gives the size of the body that is left out.
std::string SerializeResponse(const HttpResponse& r, bool keepAlive, bool headOnly) {
    std::string out;
    out.reserve(160 + r.body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(r.status);
    out += ' ';
    out += StatusText(r.status);
    out += "\r\nContent-Type: ";
    out += r.contentType;
    out += "\r\nContent-Length: ";
    // A streamed body is not in `r.body`, so its length has to come from `streamSize`.
    out += std::to_string(r.stream ? r.streamSize : uint64_t(r.body.size()));
    // The response can force a close but cannot keep open a connection that the caller wants
    // closed.
    out += keepAlive && !r.close ? "\r\nConnection: keep-alive" : "\r\nConnection: close";
    for (const auto& [name, value] : r.headers) {
        out += "\r\n";
        out += name;
        out += ": ";
        out += value;
    }
    out += "\r\n\r\n";
    if (!headOnly && !r.stream) out += r.body;
    return out;
}

// Needed between two requests on one connection, because Feed takes nothing after Done or Failed.
// The limits stay.
void RequestParser::Reset() {
    state = State::Head;
    started = false;
    request = HttpRequest{};
    pending.clear();
    headBytes = 0;
    remaining = 0;
    errorStatus = 0;
    errorMessage.clear();
}

void RequestParser::Fail(int status, std::string message) {
    state = State::Failed;
    errorStatus = status;
    errorMessage = std::move(message);
}

// Gathers one line across calls. Nothing returned means either that more bytes are needed or that
// the line was too long, so callers look at the state. The returned view leads into `pending`: it
// must be read before `pending` is cleared, and `pending` must be cleared before the next line.
std::optional<std::string_view> RequestParser::Line(std::string_view data, size_t& used, size_t limit) {
    size_t end = data.find('\n');
    if (end == std::string_view::npos) {
        used = data.size();
        if (pending.size() + data.size() > limit) {
            Fail(400, "a line of the chunked body is too long");
            return std::nullopt;
        }
        pending.append(data);
        return std::nullopt;
    }
    used = end + 1;
    // The limit counts a "\r" but not the "\n", and gives the same verdict however the line was
    // cut into reads.
    if (pending.size() + end > limit) {
        Fail(400, "a line of the chunked body is too long");
        return std::nullopt;
    }
    pending.append(data.substr(0, end));
    // A line may also end in a bare "\n"; a single "\r" before it is dropped.
    if (!pending.empty() && pending.back() == '\r') pending.pop_back();
    return std::string_view(pending);
}

size_t RequestParser::Feed(std::string_view data) {
    size_t total = 0;
    // One call can pass through several states, for example a head and its whole body from one
    // read.
    while (!data.empty() && state != State::Done && state != State::Failed) {
        size_t used = 0;
        switch (state) {
        case State::Head: {
            // Empty lines before a request are allowed and skipped.
            if (pending.empty()) {
                while (used < data.size() && (data[used] == '\r' || data[used] == '\n')) ++used;
                // Nothing but line breaks so far: they are used up, and `started` stays false
                // because no request has begun.
                if (used == data.size()) break;
            }
            started = true;
            const size_t before = pending.size();
            // One byte past the limit is enough to know; taking more would let the cut of the reads decide.
            const size_t room = limits.maxHeaderBytes + 1 - std::min(limits.maxHeaderBytes + 1, before);
            pending.append(data.substr(used, room));
            // The head ends with an empty line: a "\n" followed by "\n" or "\r\n". Its last "\n" is among
            // the new bytes, or it would have been found before.
            size_t lastLine = std::string::npos, headEnd = 0;
            // Starts at the first new byte, so a head that trickles in is not scanned from its
            // beginning each time. Index 0 is skipped because the test looks one byte back.
            for (size_t i = std::max<size_t>(before, 1); i < pending.size(); ++i) {
                if (pending[i] != '\n') continue;
                // Marks the "\n" that ends the last real line. In "GET / HTTP/1.1\r\n\r\n" the
                // match comes at index 17, with lastLine 15 and headEnd 18.
                if (pending[i - 1] == '\n') lastLine = i - 1;
                else if (i >= 2 && pending[i - 1] == '\r' && pending[i - 2] == '\n') lastLine = i - 2;
                if (lastLine == std::string::npos) continue;
                headEnd = i + 1;
                break;
            }
            if (lastLine == std::string::npos) {
                if (pending.size() > limits.maxHeaderBytes) {
                    // Without a single "\n" the request line itself is too long, which has its own
                    // status.
                    const bool noLineYet = pending.find('\n') == std::string::npos;
                    Fail(noLineYet ? 414 : 431,
                         noLineYet ? "the request line is too long" : "the request's headers are too large");
                    return total + used + (pending.size() - before);
                }
                used += pending.size() - before;
                break;
            }
            // Bytes appended beyond the head are not counted as used, so the loop sees them again
            // as the start of the body.
            used += headEnd - before;
            headBytes = headEnd;
            std::string head = pending.substr(0, lastLine);
            pending.clear();
            // Still needed here: the one byte taken past the limit can be the very one that
            // completes the head.
            if (headBytes > limits.maxHeaderBytes) {
                Fail(431, "the request's headers are too large");
                return total + used;
            }
            // The result of StartBody is not looked at, because it leaves its verdict in the
            // state, which is tested after the switch.
            if (!ParseHead(head)) return total + used;
            StartBody();
            break;
        }
        case State::Body: {
            // The smaller value is chosen in 64 bits and then narrowed, so a large `remaining` is
            // not cut short.
            const size_t take = size_t(std::min<uint64_t>(remaining, data.size()));
            request.body.append(data.substr(0, take));
            remaining -= take;
            used = take;
            if (remaining == 0) state = State::Done;
            break;
        }
        case State::ChunkSize: {
            // Judged as the digits arrive, so a bad or huge size is refused before its line ends (or is
            // too long).
            if (pending.size() < 24) {
                // 24 characters are more than the 16 digits a size may have, so this short look is
                // enough to judge it, and a long extension is not copied again and again.
                std::string probe = pending + std::string(data.substr(0, 24));
                probe = probe.substr(0, probe.find('\n'));
                uint64_t partial = 0;
                // Nothing of this piece has been taken yet, so it does not count as used.
                if (!ChunkSize(probe, false, partial)) return total;
            }
            auto line = Line(data, used, kMaxChunkLine);
            if (state == State::Failed) return total + used;
            uint64_t size = 0;
            // Without a line end the digits held so far are judged as incomplete, which allows
            // there to be none yet.
            if (!ChunkSize(line ? *line : std::string_view(pending), bool(line), size)) return total + used;
            if (!line) break;
            pending.clear();
            remaining = size;
            // A chunk of size 0 ends the data, and what follows are trailer lines.
            state = size == 0 ? State::Trailers : State::ChunkData;
            break;
        }
        case State::ChunkData: {
            const size_t take = size_t(std::min<uint64_t>(remaining, data.size()));
            request.body.append(data.substr(0, take));
            remaining -= take;
            used = take;
            if (remaining == 0) state = State::ChunkDataEnd;
            break;
        }
        case State::ChunkDataEnd: {
            // There is room for the line end alone; extra bytes mean that the chunk was longer
            // than it said.
            auto line = Line(data, used, 2);
            if (!line) break;
            if (!line->empty()) {
                Fail(400, "a chunk does not end where its size says");
                return total + used;
            }
            pending.clear();
            state = State::ChunkSize;
            break;
        }
        case State::Trailers: {
            auto line = Line(data, used, limits.maxHeaderBytes);
            if (!line) break;
            // Trailers share the head's size limit, since `headBytes` goes on from the head's own
            // count. They are checked for size and then dropped, so they never show up in
            // `request.headers`.
            headBytes += line->size() + 2;
            if (headBytes > limits.maxHeaderBytes) {
                Fail(431, "the request's trailers are too large");
                return total + used;
            }
            // The line is a view into `pending` and has to be read before the clear.
            const bool last = line->empty();
            pending.clear();
            if (last) state = State::Done;
            break;
        }
        case State::Done:
        case State::Failed: break;
        }
        if (state == State::Failed) return total + used;
        total += used;
        data.remove_prefix(used);
    }
    return total;
}

// Reads the leading hex digits into `size` and fails the parser itself when they are wrong or too
// many. `complete` says whether the line has ended.
bool RequestParser::ChunkSize(std::string_view text, bool complete, uint64_t& size) {
    size_t i = 0;
    size = 0;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
        size = size << 4 | uint64_t(HexDigit(text[i]));
        // Tested at every digit, so the value is refused long before it could overflow. With a
        // limit of 100 and 40 bytes received, "3c" (60) passes and "3d" (61) gets 413. Leading
        // zeros count towards the 16 digits.
        if (i >= 16 || size > limits.maxBody - request.body.size()) {
            Fail(413, "the body is larger than " + std::to_string(limits.maxBody) + " bytes");
            return false;
        }
    }
    // No digit at all is an error once the line has ended or something else stands first; an empty
    // unfinished line just waits.
    const bool empty = i == 0 && (complete || !text.empty());
    // After the digits an extension, a blank or the "\r" may follow, and the rest of the line is
    // ignored.
    if (empty || (i < text.size() && std::string_view("; \t\r").find(text[i]) == std::string_view::npos)) {
        Fail(400, "a chunk size is not a hexadecimal number");
        return false;
    }
    return true;
}

bool RequestParser::ParseHead(std::string_view head) {
    size_t lineEnd = head.find('\n');
    std::string_view requestLine = head.substr(0, lineEnd);
    if (!requestLine.empty() && requestLine.back() == '\r') requestLine.remove_suffix(1);
    size_t sp1 = requestLine.find(' ');
    // Exactly two spaces are required. If the first is missing, its npos is passed on, so one test
    // covers both.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos) {
        Fail(400, "the request line is not METHOD TARGET VERSION");
        return false;
    }
    std::string_view method = requestLine.substr(0, sp1), target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = requestLine.substr(sp2 + 1);
    if (!IsToken(method) || method.size() > 16) {
        Fail(400, "the method is not a token");
        return false;
    }
    // Targets such as "*" or a full URL are refused. Bytes from 0x80 up are let through.
    if (target.empty() || target.front() != '/' ||
        std::any_of(target.begin(), target.end(), [](char c) { return uint8_t(c) <= 0x20 || c == 0x7f; })) {
        Fail(400, "the target is not a path");
        return false;
    }
    // The length is tested before index 6 is read, so a short version cannot be read past its end.
    if (version.substr(0, 5) != "HTTP/" || version.size() != 8 || version[6] != '.') {
        Fail(400, "the version is not HTTP/1.x");
        return false;
    }
    // "HTTP/2.0" has the right shape and gets 505, while "HTTP/1" is malformed and gets 400.
    if (version[5] != '1' || (version[7] != '0' && version[7] != '1')) {
        Fail(505, "only HTTP/1.0 and HTTP/1.1 are served");
        return false;
    }
    request.method = std::string(method);
    request.target = std::string(target);
    // A "+" stays a plus in the path, unlike in Param. The raw target is kept, because Param has
    // to split it before decoding.
    auto path = PercentDecoded(std::string_view(request.target).substr(0, request.target.find('?')));
    if (!path || path->find('\0') != std::string::npos) {
        Fail(400, "the path has a broken or NUL escape");
        return false;
    }
    request.path = std::move(*path);
    request.minorVersion = version[7] - '0';

    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 1);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!ParseHeaderLine(line)) return false;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return true;
}

bool RequestParser::ParseHeaderLine(std::string_view line) {
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        Fail(400, "folded header lines are not accepted");
        return false;
    }
    // A blank before the colon is no token character, so "Host : x" is refused.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
        Fail(400, "a header line is not NAME: VALUE");
        return false;
    }
    std::string_view value = Trim(line.substr(colon + 1));
    // The blanks around the value are already gone. A tab inside it is allowed, but a stray "\r"
    // is not.
    if (std::any_of(value.begin(), value.end(), [](char c) { return (uint8_t(c) < 0x20 && c != '\t') || c == 0x7f; })) {
        Fail(400, "a header holds a control character");
        return false;
    }
    // Tested before adding, so exactly `maxHeaders` headers are still accepted.
    if (request.headers.size() >= limits.maxHeaders) {
        Fail(431, "the request has more than " + std::to_string(limits.maxHeaders) + " headers");
        return false;
    }
    // Repeated names are all kept in the order they came, which lets StartBody compare several
    // lengths.
    request.headers.emplace_back(Lower(line.substr(0, colon)), std::string(value));
    return true;
}

// Decides from the headers where the body ends, and sets the next state accordingly.
bool RequestParser::StartBody() {
    std::optional<uint64_t> length;
    bool chunked = false, transferEncoding = false;
    for (const auto& [name, value] : request.headers) {
        if (name == "content-length") {
            uint64_t n = 0;
            // 18 digits stay below 10^18, which fits in 64 bits, so the sum below cannot overflow.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                Fail(400, "Content-Length is not a number");
                return false;
            }
            for (char c : value) n = n * 10 + uint64_t(c - '0');
            // The same length given twice is accepted, because it leaves no doubt about the end.
            if (length && *length != n) {
                Fail(400, "two different Content-Length headers");
                return false;
            }
            length = n;
        } else if (name == "transfer-encoding") {
            transferEncoding = true;
            // Each such header must be exactly "chunked"; "gzip, chunked" gets 501.
            chunked = Lower(value) == "chunked";
            if (!chunked) {
                Fail(501, "only the chunked transfer coding is accepted");
                return false;
            }
        }
    }
    // With both headers the body would have two possible ends, and a wrong choice would take body
    // bytes for the next request.
    if (transferEncoding && (length || request.minorVersion == 0)) {
        Fail(400, length ? "both Content-Length and Transfer-Encoding" : "Transfer-Encoding in an HTTP/1.0 request");
        return false;
    }
    if (chunked) {
        state = State::ChunkSize;
        return true;
    }
    // Refused on the announced length, before any of the body is stored; this also bounds the
    // reserve below.
    if (length && *length > limits.maxBody) {
        Fail(413, "the body is larger than " + std::to_string(limits.maxBody) + " bytes");
        return false;
    }
    remaining = length.value_or(0);
    request.body.reserve(size_t(remaining));
    // Without a length there is no body. A length of 0 must finish here, because the Body state
    // would wait for another byte before it could.
    state = remaining == 0 ? State::Done : State::Body;
    return true;
}

} // namespace plonk::server
