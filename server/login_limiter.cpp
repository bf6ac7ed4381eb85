#include "login_limiter.hpp"

#include <algorithm>

namespace plonk::server {

LoginLimiter::LoginLimiter(LoginLimits limits) : limits(std::move(limits)) {}

int64_t LoginLimiter::Now() const {
    if (limits.now) return limits.now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<int64_t> LoginLimiter::Wait(Window& window, int limit, int64_t now) {
    while (!window.times.empty() && window.times.front() <= now - limits.windowSeconds) window.times.pop_front();
    if (int(window.times.size()) < limit) return std::nullopt;
    return std::max<int64_t>(1, window.times.front() + limits.windowSeconds - now);
}

void LoginLimiter::Trim(std::unordered_map<std::string, Window>& map, int64_t now) {
    if (map.size() < limits.maxTracked) return;
    // Full: drop what has aged out, and when that is not enough, everything older than half the window.
    for (int64_t cutoff : {now - limits.windowSeconds, now - limits.windowSeconds / 2}) {
        std::erase_if(
            map, [&](const auto& entry) { return entry.second.times.empty() || entry.second.times.back() <= cutoff; });
        if (map.size() < limits.maxTracked) return;
    }
    map.clear();
}

std::optional<int64_t> LoginLimiter::Admit(const std::string& account, const std::string& address) {
    std::lock_guard lock(mutex);
    const int64_t now = Now();
    if (auto it = addresses.find(address); it != addresses.end())
        if (auto wait = Wait(it->second, limits.attemptsPerAddress, now)) return wait;
    if (!account.empty())
        if (auto it = accounts.find(account); it != accounts.end())
            if (auto wait = Wait(it->second, limits.failuresPerAccount, now)) return wait;
    Trim(addresses, now);
    addresses[address].times.push_back(now);
    return std::nullopt;
}

void LoginLimiter::Failed(const std::string& account) {
    if (account.empty()) return;
    std::lock_guard lock(mutex);
    const int64_t now = Now();
    Trim(accounts, now);
    auto& window = accounts[account];
    window.times.push_back(now);
    // More than the limit is never needed to know when the next attempt is allowed.
    while (int(window.times.size()) > limits.failuresPerAccount) window.times.pop_front();
}

void LoginLimiter::Succeeded(const std::string& account) {
    std::lock_guard lock(mutex);
    accounts.erase(account);
}

} // namespace plonk::server
