#pragma once
// Health checks share the database's ping: the checks that come while a ping runs wait for the next one and
// share it, so at most one runs at a time and each answer still comes from a ping that started after its
// check came. Under many checks at once the database sees a ping per round trip, not one per check.
#include <functional>
#include <mutex>
#include <vector>

namespace plonk::server {

class SharedPing {
public:
    // `start` runs the work it is given on some other thread; `ping` is true while the database answers.
    SharedPing(std::function<void(std::function<void()>)> start, std::function<bool()> ping);
    // `answer` is called once, on the thread that pinged.
    void Ask(std::function<void(bool ok)> answer);

private:
    void PingForWaiting();

    std::function<void(std::function<void()>)> start;
    std::function<bool()> ping;
    std::mutex mutex;
    std::vector<std::function<void(bool)>> waiting;
    bool pinging = false;
};

} // namespace plonk::server
