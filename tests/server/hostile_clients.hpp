#pragma once
// Clients that misbehave on purpose, for the server's abuse tests and the long runs of
// bench/server/hostile.sh: raw requests, compression bombs, connections that trickle a byte at a time from
// many loopback addresses, and the resident memory of a process.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace plonk::server::hostile {

// A TCP connection to 127.0.0.1:port from the loopback address `from` (any of 127.0.0.0/8 reaches the
// server as a different client); -1 when it cannot be made.
int Connect(int port, const std::string& from = "127.0.0.1");

struct Answer {
    int status = 0; // 0: no answer
    std::string body;
    std::chrono::milliseconds took{0};
};
// Sends `bytes` on a new connection and reads one answer, waiting at most `deadline`.
Answer Exchange(int port, const std::string& bytes, std::chrono::milliseconds deadline,
                const std::string& from = "127.0.0.1");

// The text of a POST with the API key and any extra header lines ("Name: value\r\n").
std::string Post(const std::string& path, const std::string& body, const std::string& key,
                 const std::string& extraHeaders = "");

std::string Gzip(const std::string& text);
// `inflated` spaces, compressed as hard as each coding allows.
std::string GzipBomb(size_t inflated);
// `window`: log2 of the brotli window the stream declares (a decoder must be able to hold it).
std::string BrotliBomb(size_t inflated, int window = 22);

// Resident memory of a process in kB (VmRSS); -1 when it cannot be read.
long RssKb(pid_t pid);

// `count` connections spread over `addresses` loopback addresses from 127.0.<n>.1, each sending the start of
// a request and then one byte per `interval`; a connection the server drops is made again.
class SlowClients {
public:
    SlowClients(int port, int count, int addresses, std::chrono::milliseconds interval = std::chrono::seconds(1));
    ~SlowClients();
    int Open() const { return open.load(); }
    long Dropped() const { return dropped.load(); }

private:
    void Run();
    int port, count, addresses;
    std::chrono::milliseconds interval;
    std::atomic<bool> stop{false};
    std::atomic<int> open{0};
    std::atomic<long> dropped{0};
    std::thread thread;
};

} // namespace plonk::server::hostile
