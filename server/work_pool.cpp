#include "work_pool.hpp"

#include <pthread.h>

namespace plonk::server {

WorkPool::WorkPool(int count) {
    for (int i = 0; i < (count < 1 ? 1 : count); ++i)
        threads.emplace_back([this] {
            pthread_setname_np(pthread_self(), "store-work");
            Work();
        });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    given.notify_all();
    for (auto& t : threads) t.join();
}

void WorkPool::Run(std::function<void()> work) {
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(work));
    }
    given.notify_one();
}

void WorkPool::RunNext(std::function<void()> work) {
    {
        std::lock_guard lock(mutex);
        queue.push_front(std::move(work));
    }
    given.notify_one();
}

void WorkPool::Work() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex);
            given.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return;
            work = std::move(queue.front());
            queue.pop_front();
        }
        try {
            work();
        } catch (...) {
        }
    }
}

} // namespace plonk::server
