// plonkaroo-server-hostile: abuse of a running server for as long as asked, with the figures the server must
// keep to: resident memory during and after a burst of compression bombs, and the time a normal sync takes
// while hundreds of connections trickle a byte a second. bench/server/hostile.sh starts a server and runs both.
#include <CLI/CLI.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "hostile_clients.hpp"

using namespace plonk::server;
using Clock = std::chrono::steady_clock;

namespace {
// Each subcommand loads a running server, prints its figures and turns them into the exit status,
// 0 when the limits hold and 1 when they don't. Bombs has client threads post inflated bodies
// while the calling thread samples the server's memory; they share a stop flag and two counters.
// Slow holds trickling connections open and times ordinary syncs one after another beside them.
// Before either runs, main raises the limit on open files.
std::string SyncBody(int i) {
    return R"({"IdentityId":"","IdentityPoolId":"local:plonkaroo-dev","Dataset":{"DatasetSyncCount":0,"Name":"UserInfo",)"
           R"("RecordPatches":{"keyJewels":")" +
           std::to_string(i) + R"("}}})";
}

int Bombs(int port, pid_t pid, const std::string& key, int clients, int seconds, int after) {
    // Built once, before any thread starts, and only read afterwards. The threads hold it by
    // reference, so they must be joined before it goes out of scope.
    const std::vector<std::pair<std::string, std::string>> bombs = {{"gzip", hostile::GzipBomb(64u << 20)},
                                                                    {"br", hostile::BrotliBomb(64u << 20)},
                                                                    {"br", hostile::BrotliBomb(64u << 20, 24)}};
    std::cout << "bomb sizes: gzip " << bombs[0].second.size() << " B, br " << bombs[1].second.size() << " B and "
              << bombs[2].second.size() << " B, each 64 MiB inflated\n";
    const long start = hostile::RssKb(pid);
    std::atomic<bool> stop{false};
    std::atomic<long> refused{0}, other{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            // Starting at c puts neighbouring clients on different bombs: client 0 begins with
            // gzip, clients 1 and 2 with the two br ones. The flag is read only between exchanges,
            // so a client finishes the one it is in.
            for (int i = c; !stop; ++i) {
                const auto& [coding, bomb] = bombs[size_t(i) % bombs.size()];
                auto a = hostile::Exchange(
                    port, hostile::Post("/puzzle/cognito", bomb, key, "Content-Encoding: " + coding + "\r\n"),
                    std::chrono::seconds(10), "127.0.5." + std::to_string(c % 250 + 1));
                (a.status == 413 || a.status == 503 ? refused : other).fetch_add(1);
            }
        });
    long peak = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The peak is the highest of readings 100 ms apart, taken only while the clients run.
        peak = std::max(peak, hostile::RssKb(pid));
    }
    stop = true;
    // All clients must have ended before the quiet period starts, or the idle figure would still
    // include their load.
    for (auto& t : threads) t.join();
    std::this_thread::sleep_for(std::chrono::seconds(after));
    const long idle = hostile::RssKb(pid);
    std::cout << "bombs: " << clients << " clients for " << seconds << " s: " << refused.load()
              << " refused (413 or 503), " << other.load() << " other answers; RSS " << start / 1024
              << " MB before, peak " << peak / 1024 << " MB, " << idle / 1024 << " MB " << after << " s after\n";
    // RssKb counts in KB, so the limits are 256 MB at the peak and 64 MB after the quiet period.
    return peak < 256 * 1024 && idle < 64 * 1024 && other.load() == 0 ? 0 : 1;
}

int Slow(int port, const std::string& key, int connections, int seconds) {
    // One twentieth of the connections, 25 for 500; the max keeps it at 1 when there are fewer
    // than 20.
    hostile::SlowClients slow(port, connections, std::max(1, connections / 20));
    // Waits at most 400 x 25 ms, about 10 s, then measures with however many are open.
    for (int i = 0; i < 400 && slow.Open() < connections; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::vector<long> took;
    long failed = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; Clock::now() < end; ++i) {
        auto a = hostile::Exchange(port, hostile::Post("/puzzle/cognito", SyncBody(i), key), std::chrono::seconds(5));
        // Only answered syncs enter the percentiles; a failure would otherwise distort the times.
        if (a.status == 200) took.push_back(long(a.took.count()));
        else ++failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::sort(took.begin(), took.end());
    auto at = [&](double q) {
        // Needs took sorted. With 200 times, q = 0.99 picks index 198; the min keeps q = 1 inside
        // the array, and -1 stands for no times.
        return took.empty() ? -1 : took[std::min(took.size() - 1, size_t(q * double(took.size())))];
    };
    std::cout << "slow: " << slow.Open() << " of " << connections << " trickling connections open, " << slow.Dropped()
              << " dropped by the server at their deadline and made again; " << took.size() << " syncs in " << seconds
              << " s: p50 " << at(0.5) << " ms, p99 " << at(0.99) << " ms, max " << (took.empty() ? -1 : took.back())
              << " ms, " << failed << " failed\n";
    // One failed sync fails the run however good the median is; p99 and max are only printed.
    return failed == 0 && at(0.5) < 100 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv) {
    CLI::App app{"plonkaroo-server-hostile: compression bombs and trickling connections against a running server"};
    int port = 0, clients = 32, seconds = 60, after = 60, connections = 500;
    pid_t pid = 0;
    std::string key;
    app.add_option("--port", port, "the server's loopback port")->required();
    app.add_option("--key", key, "the API key")->required();
    auto* bombs = app.add_subcommand("bombs", "compression bombs from many clients; RSS during and after");
    bombs->add_option("--pid", pid, "the server's process id, for its RSS")->required();
    bombs->add_option("--clients", clients)->capture_default_str();
    bombs->add_option("--seconds", seconds)->capture_default_str();
    bombs->add_option("--after", after, "seconds of quiet before the last RSS reading")->capture_default_str();
    auto* slow = app.add_subcommand("slow", "connections sending a byte a second; normal syncs timed meanwhile");
    slow->add_option("--connections", connections)->capture_default_str();
    slow->add_option("--seconds", seconds)->capture_default_str();
    // Exactly one subcommand is required, which is why main can take "not bombs" to mean slow.
    app.require_subcommand(1);
    CLI11_PARSE(app, argc, argv);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Each connection held here takes a descriptor of this process, so the soft limit goes up to
    // the hard one, which needs no privilege.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    if (*bombs) return Bombs(port, pid, key, clients, seconds, after);
    return Slow(port, key, connections, seconds);
}
