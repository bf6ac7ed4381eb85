#include "shared_ping.hpp"

namespace plonk::server {

SharedPing::SharedPing(std::function<void(std::function<void()>)> start, std::function<bool()> ping)
    : start(std::move(start)), ping(std::move(ping)) {}

void SharedPing::Ask(std::function<void(bool ok)> answer) {
    {
        std::lock_guard lock(mutex);
        waiting.push_back(std::move(answer));
        if (pinging) return;
        pinging = true;
    }
    start([this] { PingForWaiting(); });
}

void SharedPing::PingForWaiting() {
    for (;;) {
        std::vector<std::function<void(bool)>> these;
        {
            std::lock_guard lock(mutex);
            if (waiting.empty()) {
                pinging = false;
                return;
            }
            these.swap(waiting);
        }
        bool ok = false;
        try {
            ok = ping();
        } catch (...) {
        }
        for (auto& answer : these) answer(ok);
    }
}

} // namespace plonk::server
