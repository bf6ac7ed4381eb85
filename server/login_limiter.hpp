#pragma once
// Limits on password attempts of the development social network, so that names cannot be tried over and over
// (each attempt also costs a slow password hash): failed logins per account, and attempts of any kind (logins
// and sign-ups) per client address, each within a sliding window. Held in memory, per server process.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace plonk::server {

struct LoginLimits {
    int failuresPerAccount = 5;  // within the window
    int attemptsPerAddress = 30; // within the window
    int64_t windowSeconds = 300;
    size_t maxTracked = 100000;   // accounts and addresses remembered at once; the oldest are forgotten
    std::function<int64_t()> now; // seconds; the steady clock when empty
};

class LoginLimiter {
public:
    explicit LoginLimiter(LoginLimits limits = {});

    // Before an attempt: none when it may go ahead, else the seconds to wait. An allowed attempt counts
    // against the address at once.
    std::optional<int64_t> Admit(const std::string& account, const std::string& address);
    // After a login: a failure counts against the account; a success forgets its failures.
    void Failed(const std::string& account);
    void Succeeded(const std::string& account);

private:
    struct Window {
        std::deque<int64_t> times; // oldest first
    };
    int64_t Now() const;
    // Seconds until `window` has room for one more under `limit`; none when it has room now.
    std::optional<int64_t> Wait(Window& window, int limit, int64_t now);
    void Trim(std::unordered_map<std::string, Window>& map, int64_t now);

    LoginLimits limits;
    std::mutex mutex;
    std::unordered_map<std::string, Window> accounts, addresses;
};

} // namespace plonk::server
