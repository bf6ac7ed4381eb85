// The HTTP front on its own: how connections are shared among the event loops.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "http_server.hpp"

namespace plonk::server::testing {
namespace {

// A handler holds its loop while it waits (on the database, in the real server), so connections opened in a
// burst must land on different loops: here each request waits until all of them are inside their handlers,
// which only happens if no two share a loop.
TEST(HttpServerTest, ConnectionsOpenedAtOnceAreAnsweredAtOnce) {
    constexpr int kLoops = 8;
    HttpServerOptions options;
    options.workers = kLoops;
    HttpServer server(options);
    std::mutex mutex;
    std::condition_variable arrived;
    int inside = 0;
    server.Handle("GET", "/together", [&](const HttpRequest&, HttpResponse& response) {
        std::unique_lock lock(mutex);
        ++inside;
        arrived.notify_all();
        const bool all = arrived.wait_for(lock, std::chrono::seconds(3), [&] { return inside >= kLoops; });
        response.status = all ? 200 : 503;
        response.body = all ? "together" : "alone";
    });
    const int port = server.Bind();
    std::thread serving([&] { server.Serve(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // every loop asleep

    // A burst: every connection started before any is accepted.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> sockets;
    for (int i = 0; i < kLoops; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        sockets.push_back(fd);
    }
    const std::string request = "GET /together HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (int fd : sockets) {
        pollfd ready{fd, POLLOUT, 0};
        ASSERT_EQ(poll(&ready, 1, 2000), 1);
        fcntl(fd, F_SETFL, 0);
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    }
    for (int fd : sockets) {
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, size_t(n));
        close(fd);
        EXPECT_NE(answer.find("together"), std::string::npos) << answer;
    }
    server.Stop();
    serving.join();
}

} // namespace
} // namespace plonk::server::testing
