/*
 * Builds request bytes by hand and moves them over plain sockets, so that malformed, oversize or
 * unfinished requests can be sent. Connect makes the sockets for both kinds of client: Exchange
 * polls one connection until an answer is complete or the time is up, and SlowClients walks many
 * from its own thread, once per interval. That thread shares atomics with its owner, who reads the
 * counters and sets the stop flag. Post and the compressors only make strings, which callers
 * combine and hand to Exchange.
 */
#include "hostile_clients.hpp"

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>

namespace plonk::server::hostile {

int Connect(int port, const std::string& from) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The port stays zero, so the system picks a free one on the chosen source address.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    // The bind has to come before connect, as it decides which client address the server sees.
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends and reads in the same loop, so a refusal that arrives while most of the body is unsent is
// still received. If no connection can be made, the status stays 0.
Answer Exchange(int port, const std::string& bytes, std::chrono::milliseconds deadline, const std::string& from) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Answer answer;
    int fd = Connect(port, from);
    if (fd < 0) return answer;
    size_t sent = 0;
    std::string in;
    // Total length of the answer, head included; npos until the head has arrived in full.
    size_t need = std::string::npos;
    while (Clock::now() - start < deadline) {
        const int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - (Clock::now() - start)).count());
        // Writability is asked for only while bytes remain. A socket with room to send is ready at
        // once, so the loop would otherwise spin.
        pollfd p{fd, short(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
        // The deadline can pass after the loop's check, and a negative time-out would make poll
        // wait without end, hence at least 1 ms.
        if (poll(&p, 1, std::max(1, left)) <= 0) continue;
        if ((p.revents & POLLOUT) && sent < bytes.size()) {
            ssize_t w = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) sent += size_t(w);
            else if (w < 0 && errno != EAGAIN) sent = bytes.size(); // the server stopped reading: go on reading
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[16384];
            ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            // The server closed the connection or an error came up; whatever was read so far is
            // still evaluated below.
            if (r <= 0 && !(r < 0 && errno == EAGAIN)) break;
            if (r > 0) in.append(buf, size_t(r));
        }
        size_t headEnd = in.find("\r\n\r\n");
        if (headEnd != std::string::npos && need == std::string::npos) {
            // Skip an interim "100 Continue".
            if (in.compare(0, 12, "HTTP/1.1 100") == 0) {
                in.erase(0, headEnd + 4);
                continue;
            }
            auto cl = in.find("Content-Length: ");
            // With the head ending at 80 and a Content-Length of 20, need is 80 + 4 + 20 = 104. A
            // match past the head is body text and does not count, and without a length the answer
            // ends at the blank line.
            need = headEnd + 4 + (cl != std::string::npos && cl < headEnd ? std::stoul(in.substr(cl + 16)) : 0);
        }
        if (need != std::string::npos && in.size() >= need) break;
    }
    close(fd);
    answer.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // Nine characters of "HTTP/1.1 " and three digits make the 12 needed; "HTTP/1.1 408" gives
    // 408.
    if (in.compare(0, 9, "HTTP/1.1 ") == 0 && in.size() >= 12) answer.status = std::atoi(in.substr(9, 3).c_str());
    size_t headEnd = in.find("\r\n\r\n");
    if (headEnd != std::string::npos) answer.body = in.substr(headEnd + 4);
    return answer;
}

// Each line in extra must carry its own line end, because Content-Length follows directly. The
// length is taken from the body as sent, so compressed bytes work too.
std::string Post(const std::string& path, const std::string& body, const std::string& key, const std::string& extra) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nx-api-key: " + key +
           "\r\nContent-Type: application/json\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string Gzip(const std::string& text) {
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // One deflate call must finish the stream, so the buffer is sized for the worst case, with 32
    // spare bytes for the longer gzip wrapper.
    std::string out(compressBound(uLong(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Feeds the same 1 MiB of spaces again and again, so the inflated size is never held in memory. 16
// MiB takes 16 rounds.
std::string GzipBomb(size_t inflated) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string chunk(1 << 20, ' '), out;
    char buf[1 << 16];
    for (size_t done = 0; done < inflated;) {
        const size_t take = std::min(chunk.size(), inflated - done);
        done += take;
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = uInt(take);
        // Finishing ends the stream, so it may only be asked for with the last chunk.
        const int flush = done == inflated ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer means more output may be waiting, so deflate is called again
        // before new input.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

std::string BrotliBomb(size_t inflated, int window) {
    BrotliEncoderState* s = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, 9);
    BrotliEncoderSetParameter(s, BROTLI_PARAM_LGWIN, uint32_t(window));
    std::string chunk(1 << 20, ' '), out;
    uint8_t buf[1 << 16];
    for (size_t done = 0; done < inflated;) {
        const size_t take = std::min(chunk.size(), inflated - done);
        done += take;
        const uint8_t* next = reinterpret_cast<const uint8_t*>(chunk.data());
        size_t availIn = take;
        const auto op = done == inflated ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
        // The encoder can still hold output after taking all input, so the last chunk goes on
        // until it reports the stream finished.
        while (availIn > 0 || (op == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(s))) {
            uint8_t* o = buf;
            size_t availOut = sizeof buf;
            BrotliEncoderCompressStream(s, op, &availIn, &next, &availOut, &o, nullptr);
            out.append(reinterpret_cast<char*>(buf), sizeof buf - availOut);
        }
    }
    BrotliEncoderDestroyInstance(s);
    return out;
}

long RssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The number starts after the six characters of "VmRSS:"; atol skips the blanks before it and
    // stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// At least one address, since Run takes a remainder by this number.
SlowClients::SlowClients(int port, int count, int addresses, std::chrono::milliseconds interval)
    : port(port), count(count), addresses(std::max(1, addresses)), interval(interval) {
    thread = std::thread([this] { Run(); });
}

SlowClients::~SlowClients() {
    // The flag must be set before join, or the thread would never leave its loop.
    stop = true;
    thread.join();
}

// The start text has no closing blank line, so the x bytes sent after it only lengthen the head
// and the request never completes.
void SlowClients::Run() {
    // A sync that never finishes arriving: the head in full, then the body a byte at a time.
    const std::string start = "POST /puzzle/cognito HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n";
    struct Slow {
        int fd = -1;
        size_t sent = 0;
        std::string from;
    };
    std::vector<Slow> slow(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) slow[size_t(i)].from = "127.0." + std::to_string(1 + i % addresses) + ".1";
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
        int alive = 0;
        for (Slow& s : slow) {
            if (stop) break;
            if (s.fd >= 0) {
                // A byte each round; the head goes a byte at a time too, so it is never complete early.
                char byte = s.sent < start.size() ? start[s.sent] : 'x';
                // Not waiting keeps one stalled connection from holding up the round. On EAGAIN,
                // sent does not advance, so the same byte goes out next time.
                if (send(s.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                    ++s.sent;
                } else if (errno != EAGAIN) {
                    close(s.fd);
                    s.fd = -1;
                    dropped.fetch_add(1);
                }
                char buf[512];
                ssize_t r = recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
                // An answer counts as a drop just like a close. The check on fd keeps a connection
                // whose send already failed from being counted twice.
                if (s.fd >= 0 && (r == 0 || (r > 0))) {
                    close(s.fd);
                    s.fd = -1;
                    dropped.fetch_add(1);
                }
            }
            // A dropped client is back within the same round and starts its request from the first
            // byte.
            if (s.fd < 0) {
                s.fd = Connect(port, s.from);
                s.sent = 0;
            }
            if (s.fd >= 0) ++alive;
        }
        // Published once per full round, so a reader never sees a half-counted number.
        open = alive;
        // Advancing from the previous due time, not from the present, keeps a long round from
        // shifting the later ones.
        next += interval;
        // Short sleeps let the destructor end the thread without waiting out a whole interval.
        while (!stop && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (Slow& s : slow)
        if (s.fd >= 0) close(s.fd);
}

} // namespace plonk::server::hostile
